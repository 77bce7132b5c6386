#include "platform/debug_log.h"

#include <benchmark/benchmark.h>

// An append on a full log copies 100 string handles and does no I/O.
static void BM_AddDebugMessageFullLog(benchmark::State& state) {
    resetDebugLogForTests();
    for (int i = 0; i < kDebugLogCapacity; ++i) addDebugMessage(QStringLiteral("warm-up %1").arg(i));
    const QString message = QStringLiteral("VantrelClient: frame received");
    for (auto _ : state) {
        addDebugMessage(message);
        benchmark::DoNotOptimize(debugMessages().value());
    }
}
BENCHMARK(BM_AddDebugMessageFullLog);
