#include "catalogues/bright_star_data_service.h"
#include "catalogues/messier_data_service.h"
#include "charts/earth_shadow.h"
#include "charts/grid_painter.h"
#include "charts/sky_chart_view.h"
#include "charts/telescope_cone_animation.h"
#include "charts/zoom_painter.h"
#include "models/mount_notifiers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include "../bench_child.h"
#include "../turn_probe.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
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
    in.moonRA = 5.59;
    in.moonDec = -5.39;
    in.moonHA = in.lst - in.moonRA;
    in.sunHA = in.lst - in.sunRA + 24;
    // Every planet, spread over the view round the Moon.
    int i = 0;
    for (const TrackedObject planet :
         {TrackedObject::mercury, TrackedObject::venus, TrackedObject::mars, TrackedObject::jupiter,
          TrackedObject::saturn, TrackedObject::uranus, TrackedObject::neptune}) {
        const double dx = (i % 4) - 1.5;
        const double dy = (i / 4) - 0.5;
        in.planetaryAz[planet] = m42.azDeg + 2 * dx;
        in.planetaryAlt[planet] = m42.altDeg + 2 * dy;
        in.planetaryRA[planet] = in.moonRA + dx / 7.5;
        in.planetaryDec[planet] = in.moonDec + 2 * dy;
        ++i;
    }
    in = GridPainter::geocentricInputs(in);
    in.mercuryHA = -1.2;
    in.jupiterHA = 2.5;
    in.saturnHA = -4;
    return in;
}

enum class PaintOn { worker, eventLoop };

// The calling thread's own processor time: the machine's other load does not count.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The same evening in a rise/set close-up: the tracked Moon sets next, five hours from now.
ChartInputs riseSetEvening(bool equatorial) {
    ChartInputs in = evening(DisplayMode::riseSet);
    in.isEquatorialRiseSet = equatorial;
    in.dateTime = DateTime::fromMillisecondsSinceEpoch(1'750'000'000'000, true);
    const auto at = [&](double hours) {
        return in.dateTime + std::chrono::microseconds(static_cast<qint64>(hours * 3600e6));
    };
    in.moonRiseTime = at(-6);
    in.moonSetTime = at(5);
    in.sunRiseTime = at(10);
    in.sunSetTime = at(-5);
    in.moonElongation = 170;
    in.moonRiseAz = 100;
    in.moonSetAz = 262;
    in.moonRiseDec = -5;
    in.moonSetDec = -5.5;
    in.moonRiseRA = 5.5;
    in.moonSetRA = 5.7;
    for (int i = 0; i <= 48; ++i) {
        in.moonRAPath.append(5 + i / 24.0);
        in.moonDecPath.append(-5 - i / 48.0);
        in.moonAzPath.append(100 + 3.4 * i);
        in.moonAltPath.append(40 * std::sin(i / 48.0 * 3.14159));
    }
    return in;
}

void paintChart(benchmark::State& state, ChartInputs in, bool freshStarSearch, PaintOn where);

void paintChart(benchmark::State& state, DisplayMode mode, bool freshStarSearch, PaintOn where) {
    paintChart(state, evening(mode), freshStarSearch, where);
}

void paintChart(benchmark::State& state, ChartInputs in, bool freshStarSearch, PaintOn where) {
    loadCatalogues();
    if (!BrightStarDataService::instance().brightStars()) {
        state.SkipWithError("the bright stars did not load");
        return;
    }
    const QSize size(1024, 768);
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

// One paint of the equatorial chart about the Moon with every bright star, Messier object and
// planet. Goal: under 8 ms.
static void BM_EquatorialChartPaint(benchmark::State& state) {
    paintChart(state, DisplayMode::equatorial, true, PaintOn::worker);
}
BENCHMARK(BM_EquatorialChartPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// One paint of the geocentric chart with every planet and the telescope cone. Goal: under 8 ms.
static void BM_GeocentricChartPaint(benchmark::State& state) {
    paintChart(state, DisplayMode::geocentric, true, PaintOn::worker);
}
BENCHMARK(BM_GeocentricChartPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// The geocentric chart in its view on 1024 x 768 with the telescope cone, shown, its first paint
// and the fonts of its labels done.
class ConeAnimationScene {
public:
    ConeAnimationScene() : _gotoReplies(std::make_unique<ValueNotifier<std::optional<TargetGotoReply>>>()),
                           _cone(*_gotoReplies) {
        loadCatalogues();
        resetMountNotifiersForTests();
        _view.resize(1024, 768);
        _view.show();
        ChartInputs in = evening(DisplayMode::geocentric);
        in.telescopeCone = &_cone;
        _view.setChart(GridPainter(in));
        QElapsedTimer warmUp;
        warmUp.start();
        while (warmUp.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ~ConeAnimationScene() {
        _view.hide();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // One slew of a second from -target to target, the event loop's longest turn measured (wall,
    // then the loop thread's own processor time).
    std::pair<double, double> slew() {
        _target = -_target;
        _cone.setTarget(-_target);
        signalGotoSlewExpected();
        _cone.setTarget(_target);
        mountSlewNotifier().setValue(
            std::make_shared<const MountSlew>(MountSlew{DateTime::now(), std::chrono::seconds(1)}));
        TurnProbe probe;
        probe.start();
        QElapsedTimer second;
        second.start();
        while (second.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
        return {probe.longestWallMs(), probe.longestCpuMs()};
    }

private:
    std::unique_ptr<ValueNotifier<std::optional<TargetGotoReply>>> _gotoReplies;
    TelescopeConeAnimation _cone;
    SkyChartView _view;
    double _target = 2;
};

// A fresh process's first slew: prints its longest turn, wall and processor time.
int firstSlewChild() {
    ConeAnimationScene scene;
    const auto [wallMs, cpuMs] = scene.slew();
    std::printf("%.3f %.3f\n", wallMs, cpuMs);
    return 0;
}
const bool kFirstSlewChildRegistered = registerBenchChild("first-slew", firstSlewChild);

} // namespace

// The geocentric chart in its view while the telescope cone moves: the cone notifies 20 times a
// second and the view repaints on a worker each time. Goal: the event loop's longest turn stays
// under 16 ms. Each iteration is one second of the animation, after a first slew in this process.
static void BM_GeocentricRepaintDuringConeAnimation(benchmark::State& state) {
    ConeAnimationScene scene;
    scene.slew();
    double longestWallMs = 0;
    double longestCpuMs = 0;
    for (auto _ : state) {
        const auto [wallMs, cpuMs] = scene.slew();
        longestWallMs = std::max(longestWallMs, wallMs);
        longestCpuMs = std::max(longestCpuMs, cpuMs);
    }
    state.counters["longest_turn_ms"] = longestWallMs;
    state.counters["longest_turn_cpu_ms"] = longestCpuMs;
}
BENCHMARK(BM_GeocentricRepaintDuringConeAnimation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The first slew after the start, each in a fresh process, so that nothing another benchmark
// did before is warm: the first frames' images, the worker thread, the glyphs of the labels.
// Goal: the longest turn under 16 ms. Each iteration is one process.
static void BM_FirstSlewAfterStartLongestTurn(benchmark::State& state) {
    reportWorstTurnOfFreshProcesses(state, "first-slew");
}
BENCHMARK(BM_FirstSlewAfterStartLongestTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

// The same horizontal paint on the event loop's own thread, for comparison: there the painting
// engine hands the spans of every translucent fill to the thread pool in small batches.
static void BM_HorizontalChartPaintOnEventLoop(benchmark::State& state) {
    paintChart(state, DisplayMode::horizontal, true, PaintOn::eventLoop);
}
BENCHMARK(BM_HorizontalChartPaintOnEventLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rise/set close-ups on 1024 x 768 with every bright star and Messier object, painted on a
// worker. A first paint of new inputs (the sidereal time moves) must stay under 16 ms; a repaint
// of the same inputs reuses the grid, the horizon and the kept stars and must stay under 8 ms.
static void BM_RiseSetHorizontalFirstPaint(benchmark::State& state) {
    paintChart(state, riseSetEvening(false), true, PaintOn::worker);
}
BENCHMARK(BM_RiseSetHorizontalFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_RiseSetHorizontalRepaint(benchmark::State& state) {
    paintChart(state, riseSetEvening(false), false, PaintOn::worker);
}
BENCHMARK(BM_RiseSetHorizontalRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_RiseSetEquatorialFirstPaint(benchmark::State& state) {
    paintChart(state, riseSetEvening(true), true, PaintOn::worker);
}
BENCHMARK(BM_RiseSetEquatorialFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_RiseSetEquatorialRepaint(benchmark::State& state) {
    paintChart(state, riseSetEvening(true), false, PaintOn::worker);
}
BENCHMARK(BM_RiseSetEquatorialRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (const auto code = runBenchChildFromArguments(argc, argv)) return *code;
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
