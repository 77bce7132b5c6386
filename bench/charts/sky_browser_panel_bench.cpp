#include "catalogues/ngc_ic_search_service.h"
#include "pane/sky_browser_panel.h"
#include "platform/assets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

namespace {

double skyBrowserPanelCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The panel over the application's services with every catalogue and the NGC/IC index loaded.
std::unique_ptr<SkyBrowserPanel> skyBrowserBenchPanel() {
    AssetReader::registerBuiltIn();
    SkyBrowserInputs in;
    in.time = DateTime::utc(2025, 1, 15, 22, 0, 0);
    in.latitude = 47;
    in.longitude = 8.5;
    in.lst = 5.5;
    auto state = std::make_shared<SkyBrowserState>(appSkyBrowserServices(), in);
    state->start();
    auto panel = std::make_unique<SkyBrowserPanel>(state);
    panel->resize(420, 640);
    panel->show();
    state->openSearch();
    while (!state->catalogues().count(DsoCatalogue::messier) || state->anyCatalogueLoading() ||
           !NgcIcSearchService::instance().entries())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state->backToSelection();
    QApplication::processEvents();
    return panel;
}

} // namespace

// Opening every list in the panel, the rows and the view rebuilt in the same turn, then one paint.
// Goal: no turn over 16 ms ("longest_turn_cpu_ms" is the loop thread's own work).
static void BM_SkyBrowserPanelOpenEveryList(benchmark::State& bench) {
    std::unique_ptr<SkyBrowserPanel> panel = skyBrowserBenchPanel();
    SkyBrowserState& state = panel->state();
    double wall = 0, cpu = 0;
    auto step = [&](const std::function<void()>& open) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = skyBrowserPanelCpuMs();
        open();
        panel->repaint();
        cpu = std::max(cpu, skyBrowserPanelCpuMs() - cpuStart);
        wall = std::max(wall, double(timer.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
    };
    for (auto _ : bench) {
        step([&] { state.openCatalogueList(); });
        for (DsoCatalogue catalogue : listedDsoCatalogues()) step([&] { state.openDsoList(catalogue); });
        step([&] { state.openStarKindList(); });
        for (SkyBrowserStarKind kind : kSkyBrowserStarKinds) step([&] { state.openStarsList(kind); });
        step([&] { state.openConstellationList(); });
        step([&] { state.openSearch(); });
        for (const char* text : {"n", "ng", "ngc", "ngc 7", "ngc 70", "ngc 700", "ngc 7000", "orion", "m42"})
            step([&] { state.setSearchText(QString::fromLatin1(text)); });
        step([&] { state.backToSelection(); });
    }
    bench.counters["longest_turn_ms"] = wall;
    bench.counters["longest_turn_cpu_ms"] = cpu;
}
BENCHMARK(BM_SkyBrowserPanelOpenEveryList)->Unit(benchmark::kMillisecond)->Iterations(3);
