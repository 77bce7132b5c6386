// The camera pane on screen while the device state notifies for things the pane's frame does not
// show: a DSLR live-view frame five times a second and a mount position with each. Every rebuild
// of the pane rebuilds its views and hands the chart square's sky chart a new chart, which it
// renders again. Counted per 100 such notifications; the goal of both is 0.

#include "../bench_pane_device.h"
#include "bench_imaging_device.h"
#include "catalogues/bright_star_data_service.h"
#include "charts/sky_chart_view.h"
#include "pane/camera_screen.h"
#include "pane/panel_factory.h"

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

void BM_CameraPaneUnrelatedDeviceNotifications(benchmark::State& bench) {
    // The bright stars loaded first: their arrival redraws the chart, as it should.
    BrightStarDataService::instance();
    for (int i = 0; i < 2000 && !BrightStarDataService::instance().brightStars(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto device = std::make_shared<BenchPaneDevice>();
    VantrelState& state = device->deviceState;
    state.updateAvailableDSLRs({QStringLiteral("Canon EOS 600D")});
    CameraPaneServices services{device, nullptr};
    services.imaging = std::make_shared<BenchImagingDevice>(&state);
    CameraPaneController::Inputs inputs;
    inputs.celestialPositions = benchSnapshot();
    inputs.dslrInitialized = true;
    CameraScreen screen(std::move(services), inputs, std::make_shared<PanelFactory>());
    screen.resize(402, 720);
    screen.show();
    auto* chart = screen.findChild<SkyChartView*>();
    if (!chart) {
        bench.SkipWithError("the chart square shows no sky chart");
        return;
    }
    PaneBenchPaints chartPaints;
    chart->installEventFilter(&chartPaints);
    int rebuilds = 0;
    QObject::connect(&screen.controller(), &ChangeNotifier::changed, [&] { ++rebuilds; });
    const QByteArray frames[] = {paneBenchJpeg(40), paneBenchJpeg(80)};
    // The first notification shows the device's look. The pane's start-up waits (the capture check
    // after 1 s, the live-view restart after 2 s) and the chart's first render on its worker are
    // over before counting starts.
    state.updateMountStatus(1.0, 2.0);
    QElapsedTimer started;
    started.start();
    for (int quiet = 0; (quiet < 30 || started.elapsed() < 2500) && started.elapsed() < 20000;) {
        const int before = chartPaints.paints;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
        quiet = chartPaints.paints == before ? quiet + 1 : 0;
    }
    rebuilds = 0;
    chartPaints.paints = 0;
    qint64 notifications = 0;
    for (auto _ : bench) {
        state.updatedslrLiveView(frames[notifications % 2]);
        state.updateMountStatus(1.0 + double(notifications) * 1e-5, 2.0);
        notifications += 2;
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    bench.counters["paneRebuildsPer100"] = 100.0 * double(rebuilds) / double(std::max<qint64>(1, notifications));
    bench.counters["chartPaintsPer100"] =
        100.0 * double(chartPaints.paints) / double(std::max<qint64>(1, notifications));
}
BENCHMARK(BM_CameraPaneUnrelatedDeviceNotifications)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace
