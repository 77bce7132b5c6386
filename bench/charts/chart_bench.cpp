#include "catalogues/bright_star_data_service.h"
#include "catalogues/messier_data_service.h"
#include "charts/earth_shadow.h"
#include "charts/grid_painter.h"
#include "charts/zoom_painter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <utility>

#include <time.h>

namespace {

// The shipped catalogues, loaded as the application loads them.
void loadCatalogues() {
    BrightStarDataService::instance();
    MessierDataService::instance();
    QElapsedTimer waited;
    waited.start();
    while ((!BrightStarDataService::instance().brightStars() || !MessierDataService::instance().messierObjects()) &&
           waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// An evening with the Moon near Orion's sword, tracked, and the Sun set.
ChartInputs evening(DisplayMode mode) {
    ChartInputs in;
    in.displayMode = mode;
    in.latitude = 47;
    in.longitude = 8.5;
    in.lst = 5;
    in.sunRA = 17;
    in.sunDec = -23;
    in.sunAz = 10;
    in.sunAlt = -40;
    in.sunSemiDiameter = 0.267;
    const Horizontal m42 = EarthShadow::altAzFromRaDec(-5.39, in.latitude, in.lst, 5.59);
    in.trackedObject = TrackedObject::moon;
    in.moonAz = m42.azDeg;
    in.moonAlt = m42.altDeg;
    in.moonSemiDiameter = 0.259;
    in.moonIllumination = 0.97;
    in.moonSignedElongation = 10;
    in.planetaryAz = {{TrackedObject::saturn, m42.azDeg + 2}};
    in.planetaryAlt = {{TrackedObject::saturn, m42.altDeg - 1}};
    return in;
}

enum class PaintOn { worker, eventLoop };

// The calling thread's own processor time: the machine's other load does not count.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void paintChart(benchmark::State& state, DisplayMode mode, bool freshStarSearch, PaintOn where) {
    loadCatalogues();
    if (!BrightStarDataService::instance().brightStars()) {
        state.SkipWithError("the bright stars did not load");
        return;
    }
    const QSize size(1024, 768);
    ChartInputs in = evening(mode);
    double paintCpuMs = 0;
    double labelCpuMs = 0;
    QImage spare;
    for (auto _ : state) {
        // The pane's 1 Hz snapshot moves the sidereal time, so each paint searches the stars again.
        if (freshStarSearch) in.lst += 1e-6;
        const ChartView view = GridPainter(in).buildView();
        RenderedChart rendered;
        const auto paint = [&] {
            const double started = threadCpuMs();
            rendered = renderChart(view, size, 1.0, std::exchange(spare, QImage()));
            paintCpuMs += threadCpuMs() - started;
        };
        if (where == PaintOn::worker) {
            // Waited for by the pool, never by the future: a future's wait may run the task itself.
            QThreadPool::globalInstance()->start(paint);
            QThreadPool::globalInstance()->waitForDone();
        } else {
            paint();
        }
        const double labelsStarted = threadCpuMs();
        finishChart(rendered);
        labelCpuMs += threadCpuMs() - labelsStarted;
        benchmark::DoNotOptimize(rendered.image.constBits());
        spare = std::move(rendered.image);
    }
    state.counters["paint_cpu_ms"] = paintCpuMs / static_cast<double>(state.iterations());
    state.counters["labels_cpu_ms"] = labelCpuMs / static_cast<double>(state.iterations());
    state.counters["stars"] = static_cast<double>(BrightStarDataService::instance().brightStars()->size());
}

} // namespace

// One paint of the horizontal chart with every bright star and Messier object on 1024 x 768, built
// on the event loop and painted on a worker as SkyChartView does it, the Moon near full with the
// Earth's shadow. Goal: under 8 ms.
static void BM_HorizontalChartPaint(benchmark::State& state) {
    paintChart(state, DisplayMode::horizontal, true, PaintOn::worker);
}
BENCHMARK(BM_HorizontalChartPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// One paint of the zoom chart after a new snapshot (a fresh star search). Goal: under 8 ms.
static void BM_ZoomChartPaint(benchmark::State& state) {
    paintChart(state, DisplayMode::zoom, true, PaintOn::worker);
}
BENCHMARK(BM_ZoomChartPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// A repaint of the zoom chart with unchanged inputs: the star search is reused.
static void BM_ZoomChartRepaint(benchmark::State& state) {
    paintChart(state, DisplayMode::zoom, false, PaintOn::worker);
}
BENCHMARK(BM_ZoomChartRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same horizontal paint on the event loop's own thread, for comparison: there the painting
// engine hands the spans of every translucent fill to the thread pool in small batches.
static void BM_HorizontalChartPaintOnEventLoop(benchmark::State& state) {
    paintChart(state, DisplayMode::horizontal, true, PaintOn::eventLoop);
}
BENCHMARK(BM_HorizontalChartPaintOnEventLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
