#include "catalogues/ngc_ic_search_service.h"
#include "pane/sky_browser_panel.h"
#include "platform/assets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "../bench_child.h"
#include "../turn_probe.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace {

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

// A fresh process opens every list in the panel twice, as taps and keystrokes do: each from a
// turn of its own, then the event loop runs until the list has been laid out and painted. Prints
// the longest turn by the wall clock and by the loop thread's processor time.
int skyBrowserPanelOpenEveryListChild() {
    std::unique_ptr<SkyBrowserPanel> panel = skyBrowserBenchPanel();
    SkyBrowserState& state = panel->state();
    const auto runFor = [](int ms) {
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    runFor(200);
    TurnProbe probe;
    probe.start();
    const auto open = [&](const std::function<void()>& step) {
        QTimer::singleShot(0, panel.get(), step);
        runFor(40);
    };
    for (int round = 0; round < 2; ++round) {
        open([&] { state.openCatalogueList(); });
        for (DsoCatalogue catalogue : listedDsoCatalogues())
            open([&, catalogue] { state.openDsoList(catalogue); });
        open([&] { state.openStarKindList(); });
        for (SkyBrowserStarKind kind : kSkyBrowserStarKinds)
            open([&, kind] { state.openStarsList(kind); });
        open([&] { state.openConstellationList(); });
        open([&] { state.openSearch(); });
        for (const char* text : {"n", "ng", "ngc", "ngc 7", "ngc 70", "ngc 700", "ngc 7000", "orion", "m42"})
            open([&, text] { state.setSearchText(QString::fromLatin1(text)); });
        open([&] { state.backToSelection(); });
    }
    probe.stop();
    std::printf("%.3f %.3f\n", probe.longestWallMs(), probe.longestCpuMs());
    return 0;
}
const bool kSkyBrowserPanelChildRegistered = registerBenchChild("sky-browser-panel", skyBrowserPanelOpenEveryListChild);

} // namespace

// Opening every list in the panel with every catalogue loaded, in fresh processes: the turn that
// opens a list (the state's lists and the panel's rows) and the turns that lay it out and paint
// it. Reports the worst turn of the processes. Goal: none over 16 ms ("longest_turn_cpu_ms").
static void BM_SkyBrowserPanelOpenEveryList(benchmark::State& state) {
    reportWorstTurnOfFreshProcesses(state, "sky-browser-panel");
}
BENCHMARK(BM_SkyBrowserPanelOpenEveryList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
