#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

namespace benchmark {
class State;
}

// What a benchmark must measure in a fresh process (a first load, before anything is warm) it runs
// in a child: the benchmark program started again with --bench-child=<name>, which runs only the
// registered function and prints what it measured on its standard output.
using BenchChildMain = int (*)();

// Registers a child under name; called from a static initializer in the benchmark's source.
bool registerBenchChild(const char* name, BenchChildMain run);

// Runs the child registered under name in a fresh process, with the arguments after its name; its
// standard output, or none when it failed.
std::optional<QByteArray> runBenchChild(const char* name, const QStringList& arguments = {});

// The numbers a child printed, separated by spaces; none when it failed or printed another count.
std::optional<QList<double>> runBenchChildFigures(const char* name, qsizetype count,
                                                  const QStringList& arguments = {});

// In a child, the arguments it was given after its name.
QStringList benchChildArguments();

// A longest-turn benchmark over fresh processes: each iteration runs the child, which prints its
// longest event-loop turn by the wall clock and by the loop thread's processor time (both in ms).
// Reports the worst of the processes as "longest_turn_ms" and "longest_turn_cpu_ms": a turn that
// is long only in some processes (a first load racing the first paint, say) still shows.
void reportWorstTurnOfFreshProcesses(benchmark::State& state, const char* name);

// For main: when the arguments name a child, runs it and gives its exit code.
std::optional<int> runBenchChildFromArguments(int argc, char** argv);
