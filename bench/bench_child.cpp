/*
 * Restarts the running program as a child process and, inside that child, finds and calls the
 * function registered under the given name. The name and arguments travel on the command line, and
 * the figures come back through standard output. A failed run or unreadable output reaches the
 * caller as an empty optional, so no partial figures are reported. Functions must be registered
 * before the command line is looked up.
 */
#include "bench_child.h"

#include "support/child_process.h"

#include <QCoreApplication>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr char kOption[] = "--bench-child=";

// The map is built on the first call, so static initializers in other source files can register in
// whatever order they run.
std::map<std::string, BenchChildMain>& children() {
    static std::map<std::string, BenchChildMain> registered;
    return registered;
}

} // namespace

// The result lets a namespace-scope constant make the call; registering a name twice keeps the
// later function.
bool registerBenchChild(const char* name, BenchChildMain run) {
    children()[name] = run;
    return true;
}

std::optional<QByteArray> runBenchChild(const char* name, const QStringList& arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    testing_support::endWithParent(child);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QString::fromLatin1(kOption) + QString::fromUtf8(name)} + arguments);
    // A child that fails to start, crashes, exits nonzero or runs past two minutes fails here; the
    // kill matters for the last, which is still running.
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished(5000);
        return std::nullopt;
    }
    return child.readAllStandardOutput();
}

std::optional<QList<double>> runBenchChildFigures(const char* name, qsizetype count, const QStringList& arguments) {
    const std::optional<QByteArray> output = runBenchChild(name, arguments);
    if (!output) return std::nullopt;
    QList<double> figures;
    // Trimming drops the final newline, so "12.5 3 0.75\n" gives three figures; empty output or a
    // doubled space leaves an empty field, which rejects the whole output.
    for (const QByteArray& field : output->trimmed().split(' ')) {
        bool ok = false;
        figures.append(field.toDouble(&ok));
        if (!ok) return std::nullopt;
    }
    if (figures.size() != count) return std::nullopt;
    return figures;
}

QStringList benchChildArguments() {
    const QStringList all = QCoreApplication::arguments();
    // Skips the program path; "--bench-child=search-once 2 swiss 0" gives 2, swiss and 0.
    for (qsizetype i = 1; i < all.size(); ++i) {
        if (all[i].startsWith(QLatin1String(kOption))) return all.mid(i + 1);
    }
    return {};
}

void reportWorstTurnOfFreshProcesses(benchmark::State& state, const char* name) {
    double longestWallMs = 0, longestCpuMs = 0;
    for (auto _ : state) {
        const std::optional<QList<double>> figures = runBenchChildFigures(name, 2);
        if (!figures) {
            state.SkipWithError("the benchmark's child process failed");
            return;
        }
        longestWallMs = std::max(longestWallMs, figures->at(0));
        longestCpuMs = std::max(longestCpuMs, figures->at(1));
    }
    state.counters["longest_turn_ms"] = longestWallMs;
    state.counters["longest_turn_cpu_ms"] = longestCpuMs;
}

std::optional<int> runBenchChildFromArguments(int argc, char** argv) {
    const std::size_t length = std::strlen(kOption);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, length) != 0) continue;
        const auto found = children().find(argv[i] + length);
        if (found == children().end()) {
            std::fprintf(stderr, "no benchmark child named %s\n", argv[i] + length);
            // Nonzero, so the parent counts the run as failed.
            return 2;
        }
        return found->second();
    }
    return std::nullopt;
}
