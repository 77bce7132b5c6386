#include "device/capture_bookkeeping.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_dslr_imaging.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_guider_frames.h"
#include "device/vantrel_link.h"
#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/incoming_image_decode.h"

#include "../tests/support/steady_link_status.h"
#include "null_channel.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

namespace {

class NoCcd : public CcdImagingControl {
public:
    QCoro::Task<bool> startCCDLiveView(bool) override { co_return false; }
    QCoro::Task<> pauseCCDLiveView() override { co_return; }
    void resetCCDCaptureState() override {}
    QCoro::Task<> resumeLiveViewAfterShortCcdRun() override { co_return; }
    void startViewerCCDLiveView() override {}
    void cancelViewerCcdFrameTimer() override {}
    void requestCCDPreview() override {}
};

// The imager's live view over a frame layer whose writes vanish, fed through the receiver as the
// socket would feed it. The CCD frames go to the device state as the CCD part hands them on.
struct LiveViewRig {
    QObject lifetime;
    SteadyLinkStatus status{std::make_shared<NullChannel>()};
    VantrelLink link{&lifetime, status};
    VantrelState state;
    VantrelClientHooks hooks;
    VantrelGuiderFrames guiderFrames{{&lifetime, status, []() -> QCoro::Task<bool> { co_return false; }, link, state, hooks}};
    CaptureBookkeeping capture;
    NoCcd ccd;
    VantrelDslrImaging dslr{{&lifetime, status, link, state, hooks, guiderFrames, capture, ccd}};

    LiveViewRig() {
        link.receiver().imageHandlers().ccdLiveViewData = [this](const QByteArray& jpeg) { state.updateccdLiveView(jpeg); };
    }
    void receive(VantrelCommands command, const QByteArray& payload) {
        link.receiver().onData(VantrelFrame::createHeader(vantrelCode(command), quint32(payload.size())) + payload);
    }
};

// A camera-like picture: smooth gradients with fine noise, so the JPEG is of a realistic size.
QByteArray cameraJpeg(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 noise = quint32(seed) * 2654435761u;
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 28);
            line[x] = qRgb((x * 255 / width + n) & 0xFF, (y * 255 / height + n) & 0xFF, ((x + y + seed) / 4 + n) & 0xFF);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// What the imager display does with the frame the state holds: the decoded picture (here at its
// own size).
QImage decode(const QByteArray& jpeg) {
    return IncomingImageDecode::decode(jpeg, kLiveViewPictures).image;
}

void liveViewFrames(benchmark::State& bench, VantrelCommands command, int width, int height,
                    const std::function<std::optional<QByteArray>(const VantrelState&)>& shown) {
    resetDebugLogForTests();
    LiveViewRig rig;
    rig.capture.dslrLiveViewActive = true;
    const QByteArray frames[2] = {cameraJpeg(width, height, 1), cameraJpeg(width, height, 2)};
    double longestLoopMs = 0;
    double loopMsTotal = 0;
    double longestDecodeMs = 0;
    qint64 handled = 0;
    QElapsedTimer timer;
    for (auto _ : bench) {
        const QByteArray& frame = frames[handled % 2];
        timer.start();
        rig.receive(command, frame);
        const double loopMs = double(timer.nsecsElapsed()) / 1e6;
        // The picture is decoded off the event loop, as a view must do it.
        const QByteArray held = shown(rig.state).value_or(QByteArray());
        QFuture<QImage> picture = QtConcurrent::run([held] { return decode(held); });
        const QImage image = picture.result();
        const double frameMs = double(timer.nsecsElapsed()) / 1e6;
        if (image.width() != width) bench.SkipWithError("the frame did not decode");
        longestLoopMs = std::max(longestLoopMs, loopMs);
        longestDecodeMs = std::max(longestDecodeMs, frameMs - loopMs);
        loopMsTotal += loopMs;
        ++handled;
    }
    bench.counters["frames/s"] = benchmark::Counter(double(handled), benchmark::Counter::kIsRate);
    bench.counters["loop_ms_per_frame"] = handled ? loopMsTotal / double(handled) : 0;
    bench.counters["longest_loop_ms"] = longestLoopMs;
    bench.counters["longest_decode_ms"] = longestDecodeMs;
    bench.counters["jpeg_kb"] = double(frames[0].size()) / 1024.0;
}

} // namespace

// A 1280 x 960 DSLR live-view JPEG from its arrival to the picture the imager display shows:
// received in one chunk, taken by the live-view part into the device state on the event loop,
// then decoded on a worker. Goal: under 2 ms of event loop per frame ("loop_ms_per_frame",
// "longest_loop_ms"); "frames/s" is the rate sustained with the decode included.
static void BM_DslrLiveViewFrame(benchmark::State& bench) {
    liveViewFrames(bench, VantrelCommands::GET_DSLR_LIVE_VIEW_FRAME, 1280, 960,
                   [](const VantrelState& state) { return state.dslrLiveViewFrame(); });
}
BENCHMARK(BM_DslrLiveViewFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 640 x 480 CCD live-view JPEG the same way: the receive path and the device state, then the
// decode on a worker. Same goal.
static void BM_CcdLiveViewFrame(benchmark::State& bench) {
    liveViewFrames(bench, VantrelCommands::GET_CCD_IMAGE, 640, 480,
                   [](const VantrelState& state) { return state.ccdLiveViewFrame(); });
}
BENCHMARK(BM_CcdLiveViewFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
