// Frame arrival to the picture on screen in the imager display: a 1280 x 960 DSLR JPEG and a
// 640 x 480 CCD frame, through the device state, the display's choice and request on the event
// loop, the decoding, scaling and levels on the worker, and one paint.

#include "bench_imaging_device.h"
#include "device/vantrel_state.h"
#include "pane/imager_display.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace {

double displaysBenchThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A JPEG with a gradient and noise, so the codec has real work.
QByteArray displaysBenchJpeg(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    quint32 noise = 2463534242u + quint32(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int n = int(noise & 15);
            row[x] = qRgb((x * 255 / size.width() + n) & 255, (y * 255 / size.height() + n) & 255, (seed * 40 + n) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// One frame a turn: counters give the event loop's CPU time per frame (state, choice, request,
// the loader's hand-back and one paint; the thread sleeps while the worker decodes) and the wall
// time from arrival to the finished picture.
void displaysBenchFrames(benchmark::State& bench, bool dslr) {
    VantrelState state;
    auto device = std::make_shared<BenchImagingDevice>(&state);
    ZoomController zoom;
    ImagerDisplay display(device, zoom);
    display.resize(640, 480);
    if (dslr) state.updateAvailableDSLRs({QStringLiteral("Canon EOS 600D")});
    else state.updateCCDInitialization(true);
    state.setLiveViewLevels(0.05, 1.2, 0.95);
    const QSize size = dslr ? QSize(1280, 960) : QSize(640, 480);
    QList<QByteArray> frames;
    for (int i = 0; i < 4; ++i) frames << displaysBenchJpeg(size, i);
    QImage screen(display.size(), QImage::Format_ARGB32_Premultiplied);
    double loopMs = 0, arrivalMs = 0, worstLoopMs = 0;
    int count = 0;
    for (auto _ : bench) {
        const QByteArray frame = frames[count % frames.size()];
        QElapsedTimer wall;
        wall.start();
        const quint64 before = display.loader().finished();
        double cpu = displaysBenchThreadCpuMs();
        double frameLoopMs = 0;
        if (dslr) state.updatedslrLiveView(frame);
        else state.updateccdLiveView(frame);
        frameLoopMs += displaysBenchThreadCpuMs() - cpu;
        while (display.loader().finished() == before) {
            cpu = displaysBenchThreadCpuMs();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            frameLoopMs += displaysBenchThreadCpuMs() - cpu;
        }
        cpu = displaysBenchThreadCpuMs();
        QPainter painter(&screen);
        display.render(&painter);
        painter.end();
        frameLoopMs += displaysBenchThreadCpuMs() - cpu;
        arrivalMs += double(wall.nsecsElapsed()) / 1e6;
        loopMs += frameLoopMs;
        worstLoopMs = std::max(worstLoopMs, frameLoopMs);
        ++count;
    }
    bench.counters["loop_ms_per_frame"] = loopMs / std::max(1, count);
    bench.counters["worst_loop_ms"] = worstLoopMs;
    bench.counters["arrival_to_screen_ms"] = arrivalMs / std::max(1, count);
    bench.counters["max_frames_per_s"] = 1000.0 / std::max(1e-6, arrivalMs / std::max(1, count));
}

} // namespace

static void BM_ImagerDisplayDslrJpeg1280x960(benchmark::State& bench) {
    displaysBenchFrames(bench, true);
}
BENCHMARK(BM_ImagerDisplayDslrJpeg1280x960)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

static void BM_ImagerDisplayCcdFrame640x480(benchmark::State& bench) {
    displaysBenchFrames(bench, false);
}
BENCHMARK(BM_ImagerDisplayCcdFrame640x480)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
