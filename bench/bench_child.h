#pragma once

#include <QByteArray>

#include <optional>

// What a benchmark must measure in a fresh process (a first load, before anything is warm) it runs
// in a child: the benchmark program started again with --bench-child=<name>, which runs only the
// registered function and prints what it measured on its standard output.
using BenchChildMain = int (*)();

// Registers a child under name; called from a static initializer in the benchmark's source.
bool registerBenchChild(const char* name, BenchChildMain run);

// Runs the child registered under name in a fresh process; its standard output, or none when it
// failed.
std::optional<QByteArray> runBenchChild(const char* name);

// For main: when the arguments name a child, runs it and gives its exit code.
std::optional<int> runBenchChildFromArguments(int argc, char** argv);
