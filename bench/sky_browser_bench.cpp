#include "browser/sky_browser_state.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/messier_data_service.h"
#include "catalogues/ngc_ic_search_service.h"
#include "catalogues/star_kind_data_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include "turn_probe.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

namespace {

// The browser with every catalogue it reads loaded, the NGC/IC index included, at 47° N.
std::unique_ptr<SkyBrowserState> skyBrowserBenchState() {
    SkyBrowserInputs in;
    in.time = DateTime::utc(2025, 1, 15, 22, 0, 0);
    in.latitude = 47;
    in.longitude = 8.5;
    in.lst = 5.5;
    auto state = std::make_unique<SkyBrowserState>(appSkyBrowserServices(), in);
    state->start();
    state->openSearch();
    while (!state->catalogues().count(DsoCatalogue::messier) || state->anyCatalogueLoading() ||
           !NgcIcSearchService::instance().entries())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state->backToSelection();
    return state;
}

double skyBrowserThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One synchronous step, which is one turn of the event loop: its wall and its own CPU time.
struct SkyBrowserStepMs {
    double wall = 0, cpu = 0;
    void add(const std::function<void()>& step) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = skyBrowserThreadCpuMs();
        step();
        cpu = std::max(cpu, skyBrowserThreadCpuMs() - cpuStart);
        wall = std::max(wall, double(timer.nsecsElapsed()) / 1e6);
    }
};

} // namespace

// Opening every list of the browser with every catalogue loaded: each opener runs in one turn of
// the event loop, so its time is that turn. Goal: "longest_turn_ms" under 16 ms.
static void BM_SkyBrowserOpenEveryList(benchmark::State& bench) {
    std::unique_ptr<SkyBrowserState> state = skyBrowserBenchState();
    SkyBrowserStepMs longest;
    for (auto _ : bench) {
        longest.add([&] { state->openCatalogueList(); });
        for (DsoCatalogue catalogue : listedDsoCatalogues()) longest.add([&] { state->openDsoList(catalogue); });
        longest.add([&] { state->openStarKindList(); });
        for (SkyBrowserStarKind kind : kSkyBrowserStarKinds) longest.add([&] { state->openStarsList(kind); });
        longest.add([&] { state->openConstellationList(); });
        state->backToSelection();
    }
    bench.counters["longest_turn_ms"] = longest.wall;
    bench.counters["longest_turn_cpu_ms"] = longest.cpu;
}
BENCHMARK(BM_SkyBrowserOpenEveryList)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first search over every catalogue after the loads arrived, which prepares the searchable
// texts of every source once (on a worker) until its results show. Goal: no turn over 16 ms;
// "longest_turn_cpu_ms" is the loop thread's own work, which a busy machine does not inflate.
static void BM_SkyBrowserFirstSearch(benchmark::State& bench) {
    double longestWall = 0, longestCpu = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        std::unique_ptr<SkyBrowserState> state = skyBrowserBenchState();
        state->openSearch();
        bench.ResumeTiming();
        TurnProbe probe;
        probe.start();
        state->setSearchText(QStringLiteral("ngc"));
        while (state->searchResults().isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        probe.stop();
        longestWall = std::max(longestWall, probe.longestWallMs());
        longestCpu = std::max(longestCpu, probe.longestCpuMs());
    }
    bench.counters["longest_turn_ms"] = longestWall;
    bench.counters["longest_turn_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_SkyBrowserFirstSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

// One keystroke of the name search over every catalogue and the NGC/IC index. Goal: under 16 ms
// for the longest.
static void BM_SkyBrowserSearchKeystroke(benchmark::State& bench) {
    std::unique_ptr<SkyBrowserState> state = skyBrowserBenchState();
    state->openSearch();
    state->setSearchText(QStringLiteral("n"));
    while (state->anyCatalogueLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QStringList typed{"n", "ng", "ngc", "ngc ", "ngc 7", "ngc 70", "ngc 700", "ngc 7000", "o", "or", "ori", "orio",
                            "orion", "7", "70", "700", "7000", "m", "m4", "m42", "coal", "nebula", "a", "al", "alp"};
    SkyBrowserStepMs longest;
    for (auto _ : bench) {
        for (const QString& text : typed) longest.add([&] { state->setSearchText(text); });
    }
    bench.counters["longest_keystroke_ms"] = longest.wall;
    bench.counters["longest_keystroke_cpu_ms"] = longest.cpu;
}
BENCHMARK(BM_SkyBrowserSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);
