#include "browser/catalogue_list_model.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/constellation_lines_data_service.h"
#include "catalogues/messier_data_service.h"
#include "charts/finder_star_chart_painter.h"
#include "widgets/catalogue_list_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <benchmark/benchmark.h>

#include "../turn_probe.h"

namespace {

void loadFinderCatalogues() {
    BrightStarDataService::instance();
    MessierDataService::instance();
    ConstellationLinesDataService::instance();
    QElapsedTimer waited;
    waited.start();
    while ((!BrightStarDataService::instance().brightStars() || !MessierDataService::instance().messierObjects() ||
            !ConstellationLinesDataService::instance().lines()) &&
           waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// One paint of the stars panel's finder chart around Orion with the full bright-star list (every
// star also selectable), the Messier objects, the figures, the Moon and the planets, on the event
// loop's thread as the panel paints it. Goal: under 8 ms.
static void BM_FinderChartPaint(benchmark::State& state) {
    loadFinderCatalogues();
    FinderChartInputs in;
    in.latitude = 47;
    in.lst = 5;
    in.moonRA = 5.6;
    in.moonDec = -3;
    in.moonPhase = 0.6;
    in.moonSemiDiameter = 0.26;
    in.sunRA = 17;
    in.sunDec = -23;
    in.planetRA = std::make_shared<const PlanetValues>(PlanetValues{{TrackedObject::jupiter, 5.5}});
    in.planetDec = std::make_shared<const PlanetValues>(PlanetValues{{TrackedObject::jupiter, 1.0}});
    in.brightStars = BrightStarDataService::instance().brightStars();
    in.selectableStars = in.brightStars;
    in.messierObjects = MessierDataService::instance().messierObjects();
    in.constellationLines = ConstellationLinesDataService::instance().lines();
    QImage image(400, 186, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        // A new painter per paint, as the view makes one per rebuild: its memo starts empty.
        const StarChartPainter painter(5.6, 0, in);
        QPainter canvas(&image);
        painter.paint(canvas, QSizeF(image.size()));
        canvas.end();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_FinderChartPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the largest catalogue's list (PGC, ten thousand entries, copied and sorted): the event
// loop's longest turn from the view's first show until its rows are listed. Goal: under 16 ms.
static void BM_LargestCatalogueListOpen(benchmark::State& state) {
    double longestWallMs = 0;
    double longestCpuMs = 0;
    double firstWallMs = -1;
    double firstCpuMs = -1;
    {
        // In the application the pane is on screen before any list opens, so the process's first
        // widget show (style, fonts, the platform's first expose) is not the list's cost: pay it
        // here, outside the measured turns.
        QWidget shown;
        auto* bar = new QProgressBar(&shown);
        bar->setRange(0, 0);
        auto* label = new QLabel(QStringLiteral("Loading…"), &shown);
        label->move(0, 30);
        shown.resize(380, 180);
        shown.show();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    for (auto _ : state) {
        TurnProbe probe;
        probe.start();
        CatalogueListView view(
            CatalogueListKind::dsoCatalogue, DsoCatalogue::pgc, [](DeepSkyRecord) {}, {}, {},
            std::make_shared<PageStorage>());
        view.resize(380, 180);
        view.show();
        QElapsedTimer waited;
        waited.start();
        while (view.model().state() == CatalogueListModel::State::loading && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // One more turn paints the first rows.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
        // The first opening also reads and decodes the catalogue file: reported on its own.
        if (firstWallMs < 0) {
            firstWallMs = probe.longestWallMs();
            firstCpuMs = probe.longestCpuMs();
        } else {
            longestWallMs = std::max(longestWallMs, probe.longestWallMs());
            longestCpuMs = std::max(longestCpuMs, probe.longestCpuMs());
        }
        if (view.model().count() < 10000) state.SkipWithError("the PGC list did not load");
    }
    state.counters["first_open_longest_turn_ms"] = firstWallMs;
    state.counters["first_open_longest_turn_cpu_ms"] = firstCpuMs;
    state.counters["longest_turn_ms"] = longestWallMs;
    state.counters["longest_turn_cpu_ms"] = longestCpuMs;
}
BENCHMARK(BM_LargestCatalogueListOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
