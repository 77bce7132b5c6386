/*
 * Looks for a child's name before the benchmark library checks the arguments, because that check
 * would refuse the child option and end the program.
 */
#include "bench_child.h"
#include "platform/assets.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    AssetReader::registerBuiltIn();
    if (const auto code = runBenchChildFromArguments(argc, argv)) return *code;
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
