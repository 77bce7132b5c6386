// The camera pane on screen while things change that its frame does not show: the device state
// notifies for a DSLR live-view frame five times a second and a mount position with each, or the
// status line's countdown ticks. Every rebuild of the pane rebuilds its views and hands the chart
// square's sky chart a new chart, which it renders again. Counted per 100 such notifications or
// ticks; the goal of both is 0.

#include "../bench_pane_device.h"
#include "bench_imaging_device.h"
#include "catalogues/bright_star_data_service.h"
#include "charts/sky_chart_view.h"
#include "pane/camera_screen.h"
#include "pane/panel_factory.h"
#include "platform/display_snack_bar.h"
#include "support/manual_clock.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Counts the paint events a widget receives.
class PaneBenchPaints : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

QByteArray paneBenchJpeg(int shade) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(shade, shade, shade));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// The pane on screen over a bench device, its chart square's paints and its rebuilds counted.
class PaneOnScreen {
public:
    PaneOnScreen() : _device(std::make_shared<BenchPaneDevice>()) {
        // The bright stars loaded first: their arrival redraws the chart, as it should.
        BrightStarDataService::instance();
        for (int i = 0; i < 2000 && !BrightStarDataService::instance().brightStars(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state().updateAvailableDSLRs({QStringLiteral("Canon EOS 600D")});
        CameraPaneServices services{_device, nullptr};
        services.imaging = std::make_shared<BenchImagingDevice>(&state());
        CameraPaneController::Inputs inputs;
        inputs.celestialPositions = benchSnapshot();
        inputs.dslrInitialized = true;
        _screen = std::make_unique<CameraScreen>(std::move(services), inputs, std::make_shared<PanelFactory>());
        _screen->resize(402, 720);
        _screen->show();
        _chart = _screen->findChild<SkyChartView*>();
        if (_chart) _chart->installEventFilter(&_chartPaints);
        QObject::connect(&_screen->controller(), &ChangeNotifier::changed, [this] { ++_rebuilds; });
        // The first notification shows the device's look.
        state().updateMountStatus(1.0, 2.0);
    }

    VantrelState& state() { return _device->deviceState; }
    bool hasChart() const { return _chart != nullptr; }

    // Until the chart square has stopped painting for a while, at least minimumMs: its first
    // render runs on a worker.
    void settle(qint64 minimumMs) {
        QElapsedTimer started;
        started.start();
        for (int quiet = 0; (quiet < 30 || started.elapsed() < minimumMs) && started.elapsed() < 20000;) {
            const int before = _chartPaints.paints;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
            quiet = _chartPaints.paints == before ? quiet + 1 : 0;
        }
    }
    void startCounting() {
        _rebuilds = 0;
        _chartPaints.paints = 0;
    }
    void report(benchmark::State& bench, qint64 events) {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const double per100 = 100.0 / double(std::max<qint64>(1, events));
        bench.counters["paneRebuildsPer100"] = per100 * double(_rebuilds);
        bench.counters["chartPaintsPer100"] = per100 * double(_chartPaints.paints);
    }

private:
    std::shared_ptr<BenchPaneDevice> _device;
    std::unique_ptr<CameraScreen> _screen;
    SkyChartView* _chart = nullptr;
    PaneBenchPaints _chartPaints;
    int _rebuilds = 0;
};

void BM_CameraPaneUnrelatedDeviceNotifications(benchmark::State& bench) {
    PaneOnScreen pane;
    if (!pane.hasChart()) {
        bench.SkipWithError("the chart square shows no sky chart");
        return;
    }
    const QByteArray frames[] = {paneBenchJpeg(40), paneBenchJpeg(80)};
    // The pane's start-up waits (the capture check after 1 s, the live-view restart after 2 s) are
    // over before counting starts.
    pane.settle(2500);
    pane.startCounting();
    qint64 notifications = 0;
    for (auto _ : bench) {
        pane.state().updatedslrLiveView(frames[notifications % 2]);
        pane.state().updateMountStatus(1.0 + double(notifications) * 1e-5, 2.0);
        notifications += 2;
        QCoreApplication::processEvents();
    }
    pane.report(bench, notifications);
}
BENCHMARK(BM_CameraPaneUnrelatedDeviceNotifications)->Unit(benchmark::kMicrosecond)->Iterations(500);

// A status message counting down ("Mount is slewing for 40s"), one second of it an iteration on
// a manual clock.
void BM_CameraPaneStatusCountdownTicks(benchmark::State& bench) {
    ManualClock clock;
    clock.install();
    PaneOnScreen pane;
    if (!pane.hasChart()) {
        bench.SkipWithError("the chart square shows no sky chart");
        return;
    }
    clock.advance(3000); // the pane's start-up waits
    DisplaySnackBar::show(QStringLiteral("Mount is slewing"), 5000, 100000);
    pane.settle(500);
    pane.startCounting();
    qint64 ticks = 0;
    for (auto _ : bench) {
        clock.advance(1000);
        ++ticks;
        QCoreApplication::processEvents();
    }
    pane.report(bench, ticks);
}
BENCHMARK(BM_CameraPaneStatusCountdownTicks)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace
