#include "device/vantrel_client_hooks.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_guider_frames.h"
#include "device/vantrel_link.h"
#include "device/vantrel_state.h"
#include "platform/debug_log.h"

#include "../tests/support/steady_link_status.h"
#include "null_channel.h"
#include "turn_probe.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

// The guider-frame part over a frame layer whose writes vanish, fed through the receiver as the
// socket would feed it.
struct GuiderFramesRig {
    QObject lifetime;
    SteadyLinkStatus status{std::make_shared<NullChannel>()};
    VantrelLink link{&lifetime, status};
    VantrelState state;
    VantrelClientHooks hooks;
    VantrelGuiderFrames frames{{&lifetime, status, []() -> QCoro::Task<bool> { co_return false; }, link, state, hooks}};

    void receive(const QByteArray& payload) {
        link.receiver().onData(VantrelFrame::createHeader(vantrelCode(VantrelCommands::GET_IMAGE), quint32(payload.size())) +
                               payload);
    }
};

QByteArray wholeFrame(int seed) {
    QByteArray bytes(640 * 480, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

QByteArray colourJpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace

// 640 x 480 gray frames end to end: received in one chunk, dispatched, checked against the last
// frame, and handed to the state with a new image provider; every other frame repeats the one
// before (the device answering with the same picture). Goal: well over 100 frames/s, and no
// frame holding the event loop 5 ms or more ("longest_frame_ms").
static void BM_GuiderFramesEndToEnd(benchmark::State& bench) {
    resetDebugLogForTests();
    GuiderFramesRig rig;
    const QByteArray a = wholeFrame(1);
    const QByteArray b = wholeFrame(2);
    double longestMs = 0;
    qint64 handled = 0;
    QElapsedTimer timer;
    for (auto _ : bench) {
        const QByteArray& payload = (handled / 2) % 2 ? a : b;
        timer.start();
        rig.receive(payload);
        longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
        ++handled;
    }
    bench.counters["frames/s"] = benchmark::Counter(double(handled), benchmark::Counter::kIsRate);
    bench.counters["longest_frame_ms"] = longestMs;
    benchmark::DoNotOptimize(rig.state.guiderFrame());
}
BENCHMARK(BM_GuiderFramesEndToEnd)->Unit(benchmark::kMicrosecond);

// A 640 x 480 colour JPEG frame: decoded and turned gray on a worker while the event loop goes
// on. Goal: no event-loop turn of 5 ms or more ("longest_turn_ms", "longest_turn_cpu_ms").
static void BM_GuiderColourJpegFrame(benchmark::State& bench) {
    resetDebugLogForTests();
    GuiderFramesRig rig;
    const QByteArray jpegs[2] = {colourJpeg(640, 480), colourJpeg(640, 479)};
    int next = 0;
    auto showNextFrame = [&] {
        const qint64 before = rig.state.guiderFrameHeight();
        rig.receive(jpegs[next]);
        next = 1 - next;
        while (rig.state.guiderFrameHeight() == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    for (auto _ : bench)
        showNextFrame();
    // The turns in untimed passes of their own: the probe's zero timer takes CPU from the worker.
    TurnProbe probe;
    for (int pass = 0; pass < 10; ++pass) {
        probe.start();
        showNextFrame();
        probe.stop();
    }
    bench.counters["longest_turn_ms"] = probe.longestWallMs();
    bench.counters["longest_turn_cpu_ms"] = probe.longestCpuMs();
}
BENCHMARK(BM_GuiderColourJpegFrame)->Unit(benchmark::kMillisecond);
