// Start-up to the first painted frame, each start in a fresh process: the application as its host
// starts it (the module loaded from the build's data folder, its entry called with the host's
// window) against a bare Qt widgets window of the same size, alternating in one run. The program
// starts itself again with --startup-child=bare or --startup-child=korvo for each measured start.
// With KORVO_STARTUP_BASELINE_MODULE naming another build's app.so (the landed tree's, say), that
// module is started in the same run too, for a before-and-after under one load.

#include "host/host_services.h"
#include "host/host_window.h"
#include "host/module_load.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr char kStartUpChildOption[] = "--startup-child=";
constexpr char kLaunchedEnv[] = "KORVO_BENCH_LAUNCHED_NS";
constexpr char kBaselineModuleEnv[] = "KORVO_STARTUP_BASELINE_MODULE";

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Reports once the first paint of the window has run: the next turn of the event loop comes after
// the paint and its flush. Prints the milliseconds since the parent launched this process, the
// peak resident memory and the processor time used so far (on a busy machine the wall time
// mostly measures the others' load), and ends the process at once, so no tear-down is counted.
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(QWidget* window) : _window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!_seen && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == _window) {
                _seen = true;
                QTimer::singleShot(0, [] { report(); });
            }
        }
        return false;
    }

private:
    // Shared objects mapped into the process: what the loader has mapped and bound so far.
    static int mappedLibraries() {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly)) return -1;
        QSet<QByteArray> files;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash >= 0 && line.indexOf(".so", slash) >= 0) files.insert(line.mid(slash));
        }
        return int(files.size());
    }

    static void report() {
        const qint64 launched = qgetenv(kLaunchedEnv).toLongLong();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        std::printf("%.3f %.3f %.3f %d\n", double(monotonicNs() - launched) / 1e6, double(usage.ru_maxrss) / 1024.0,
                    cpuMs, mappedLibraries());
        std::fflush(stdout);
        _exit(0);
    }

    QWidget* _window;
    bool _seen = false;
};

int runStartUpChild(int argc, char** argv, const char* which) {
    QApplication application(argc, argv);
    const bool bare = std::strcmp(which, "bare") == 0;
    const QString modulePath = std::strcmp(which, "baseline") == 0 ? qEnvironmentVariable(kBaselineModuleEnv)
                                                                   : QStringLiteral(KORVO_BENCH_APP_MODULE);
    // As the host does: the module loads on a worker while the window's surface is made ready.
    std::optional<ModuleLoad> module;
    if (!bare) module.emplace(modulePath);
    HostWindow window;
    FirstPaintProbe probe(&window);
    application.installEventFilter(&probe);
    if (!bare) {
        prepareWindowSurface(window);
        QString error;
        const KorvoAppMainFn entry = module->wait(&error);
        if (!entry) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(modulePath), qPrintable(error));
            return 1;
        }
        const QByteArray dataDir = QFileInfo(modulePath).absolutePath().toUtf8();
        const KorvoHostServices services{sizeof(KorvoHostServices), &window, dataDir.constData()};
        const char* const noArguments[] = {nullptr};
        if (entry(0, noArguments, &services) != 0) return 1;
    }
    // As the host does: shown once the first frame is laid out.
    QTimer::singleShot(0, &window, [&window] { window.show(); });
    return application.exec();
}

struct StartUpFigures {
    double firstPaintMs;
    double peakMb;
    double cpuMs;
    double libraries;
};

// One start in a fresh process, with its own empty home so that no user's files are read.
std::optional<StartUpFigures> startOnce(const char* which, const QString& home) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QString::fromLatin1(kLaunchedEnv), QString::number(monotonicNs()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kStartUpChildOption) + QString::fromLatin1(which)});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished(5000);
        return std::nullopt;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 4) return std::nullopt;
    return StartUpFigures{fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of one kind of start.
struct StartUpSeries {
    std::vector<double> wall, peak, cpu, libraries;

    void add(const StartUpFigures& figures) {
        wall.push_back(figures.firstPaintMs);
        peak.push_back(figures.peakMb);
        cpu.push_back(figures.cpuMs);
        libraries.push_back(figures.libraries);
    }
    void report(benchmark::State& state, const std::string& name, const StartUpSeries* bare) const {
        state.counters[name + "_ms"] = median(wall);
        state.counters[name + "_cpu_ms"] = median(cpu);
        state.counters[name + "_peak_mb"] = median(peak);
        state.counters[name + "_libraries"] = median(libraries);
        if (!bare) return;
        state.counters[name + "_ratio"] = median(wall) / median(bare->wall);
        state.counters[name + "_cpu_ratio"] = median(cpu) / median(bare->cpu);
    }
};

} // namespace

// The application's start to its first painted frame against a bare widgets window's, both in
// fresh processes, one of each per iteration (and one of the baseline module when given). The time
// is the application's; the counters give the medians and their ratios to the bare window's, by
// the wall clock and in processor time, the peak memories and the shared objects mapped at the
// first paint. Goal: the ratio within 1.2.
static void BM_StartUpToFirstPaint(benchmark::State& state) {
    QTemporaryDir home;
    const bool withBaseline = !qEnvironmentVariableIsEmpty(kBaselineModuleEnv);
    std::vector<const char*> kinds = {"bare", "korvo"};
    if (withBaseline) kinds.push_back("baseline");
    // The first start of each lays out the home's folders and warms the file cache: not counted.
    for (const char* kind : kinds) {
        if (!startOnce(kind, home.path())) {
            state.SkipWithError("a start-up child failed");
            return;
        }
    }
    StartUpSeries bare, korvo, baseline;
    for (auto _ : state) {
        for (const char* kind : kinds) {
            const std::optional<StartUpFigures> figures = startOnce(kind, home.path());
            if (!figures) {
                state.SkipWithError("a start-up child failed");
                return;
            }
            StartUpSeries& series = std::strcmp(kind, "bare") == 0    ? bare
                                    : std::strcmp(kind, "korvo") == 0 ? korvo
                                                                      : baseline;
            series.add(*figures);
            if (&series == &korvo) state.SetIterationTime(figures->firstPaintMs / 1e3);
        }
        // Each kind takes each place in the order in turn: the first start after another one
        // waits longer on a loaded machine.
        std::rotate(kinds.begin(), kinds.begin() + 1, kinds.end());
    }
    bare.report(state, "bare", nullptr);
    korvo.report(state, "korvo", &bare);
    if (withBaseline) baseline.report(state, "baseline", &bare);
}
BENCHMARK(BM_StartUpToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

int main(int argc, char** argv) {
    const std::size_t length = std::strlen(kStartUpChildOption);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kStartUpChildOption, length) == 0)
            return runStartUpChild(argc, argv, argv[i] + length);
    }
    QCoreApplication application(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
