#include "focus/analyze_focus_frame.h"
#include "focus/bahtinov_analyzer.h"
#include "focus/crescent_disk_meter.h"
#include "focus/moon_disc_simulator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotimer.h>

#include "bench_child.h"
#include "turn_probe.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// A 4000 x 3000 star field with noise, as a camera's JPEG preview.
const QByteArray& starFieldJpeg() {
    static const QByteArray bytes = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QRandomGenerator random(1);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int v = 18 + int(random.bounded(7));
                line[x] = qRgb(v, v, v);
            }
        }
        for (int star = 0; star < 60; ++star) {
            const double cx = 100 + random.bounded(3800), cy = 100 + random.bounded(2800);
            const double peak = star == 0 ? 220 : 40 + random.bounded(120);
            const double sigma = 4 + random.bounded(4);
            for (int y = int(cy - 30); y <= int(cy + 30); ++y)
                for (int x = int(cx - 30); x <= int(cx + 30); ++x) {
                    const double add =
                        peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * sigma * sigma));
                    const int v = std::min(255, qRed(image.pixel(x, y)) + int(add));
                    image.setPixel(x, y, qRgb(v, v, v));
                }
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 90);
        return out;
    }();
    return bytes;
}

// A Bahtinov pattern filling a 1000 x 1000 crop: the spike search runs at the 400-pixel cap.
const FocusCrop& largestBahtinovCrop() {
    static const FocusCrop crop = [] {
        const int size = 1000;
        std::vector<double> pixels(size_t(size) * size);
        QRandomGenerator random(2);
        const auto line = [](double x, double y, double degrees, double offset) {
            const double across =
                -(x - 500) * std::sin(degrees * M_PI / 180) + (y - 500) * std::cos(degrees * M_PI / 180) - offset;
            return 40 * std::exp(-across * across / 4);
        };
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                pixels[size_t(y) * size + size_t(x)] =
                    20 + 255 * std::exp(-((x - 500.0) * (x - 500.0) + (y - 500.0) * (y - 500.0)) / 12) +
                    line(x, y, 5, 0) + line(x, y, 30, 1.5) + line(x, y, 55, 0) + random.bounded(5);
        return FocusCrop(std::move(pixels), size, size, 0, 0, size, size, 1);
    }();
    return crop;
}

struct LongestTurn {
    double wallMs = 0;
    double cpuMs = 0;
};

// The longest gap between two turns of a zero-interval timer while the task runs.
LongestTurn longestTurn(const std::function<QCoro::Task<>()>& start) {
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        QCoro::Task<> task = start();
        co_await std::move(task);
        done = true;
    };
    LongestTurn longest;
    QElapsedTimer sinceTick;
    sinceTick.start();
    double cpuAtTick = TurnProbe::threadCpuMs();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double cpu = TurnProbe::threadCpuMs();
        longest.wallMs = std::max(longest.wallMs, sinceTick.nsecsElapsed() / 1e6);
        longest.cpuMs = std::max(longest.cpuMs, cpu - cpuAtTick);
        sinceTick.restart();
        cpuAtTick = cpu;
    });
    ticker.start();
    auto running = body();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
}

// A fresh process's longest turn while one focus and one Bahtinov analysis run on workers.
int focusAnalysesTurnsChild() {
    const QByteArray& jpeg = starFieldJpeg();
    const LongestTurn turn = longestTurn([&]() -> QCoro::Task<> {
        const std::optional<QByteArray> bytes = jpeg;
        const std::optional<GrayRegion> noRegion;
        const std::optional<QPointF> noCentre;
        const std::optional<double> noSize;
        FocusReading reading = co_await analyzeFocusFrame(bytes, FocusMetric::hfr, noRegion, noCentre, noSize);
        benchmark::DoNotOptimize(reading);
        const QPointF centre(320, 240);
        const QString source = QStringLiteral("CCD live view");
        BahtinovResult result = co_await analyzeBahtinovFrame(bytes, noRegion, centre, 160.0, source, 0.75);
        benchmark::DoNotOptimize(result);
    });
    std::printf("%.3f %.3f\n", turn.wallMs, turn.cpuMs);
    return 0;
}
const bool kFocusAnalysesTurnsChild = registerBenchChild("focus-analyses-turns", focusAnalysesTurnsChild);

// A fresh process's longest turn over an idle loop for a tenth of a second.
int idleLoopTurnsChild() {
    const LongestTurn turn = longestTurn([]() -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(100);
        co_await qCoro(timer).waitForTimeout();
    });
    std::printf("%.3f %.3f\n", turn.wallMs, turn.cpuMs);
    return 0;
}
const bool kIdleLoopTurnsChild = registerBenchChild("idle-loop-turns", idleLoopTurnsChild);

// A fresh process's longest turn while the moon-disc dry run loads the placeholder picture and
// meters a crescent on it, as the camera pane does without a camera.
int moonDiscDryRunTurnsChild() {
    const LongestTurn turn = longestTurn([]() -> QCoro::Task<> {
        MoonDiscSimulator& simulator = MoonDiscSimulator::instance();
        co_await simulator.ensureLoaded();
        CrescentScene scene;
        scene.profile = 1;
        scene.moonPhase = 0.2;
        scene.moonElongationDeg = 50;
        scene.semiDiameterFrac = 0.26;
        scene.useLimb = true;
        const std::optional<CrescentMeterResult> result = co_await simulator.analyzeOnWorker(scene);
        benchmark::DoNotOptimize(result);
    });
    std::printf("%.3f %.3f\n", turn.wallMs, turn.cpuMs);
    return MoonDiscSimulator::instance().isLoaded() ? 0 : 1;
}
const bool kMoonDiscDryRunTurnsChild = registerBenchChild("moon-disc-dry-run-turns", moonDiscDryRunTurnsChild);

std::vector<quint8> moonLuma(int w, int h, double radiusFrac, double fraction) {
    std::vector<quint8> luma(size_t(w) * size_t(h), 12);
    const double r = radiusFrac * std::min(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x - w / 2.0) / r, v = (y - h / 2.0) / r;
            if (CrescentDiskMeter::isLit(true, u, v, fraction, 0.0))
                luma[size_t(y) * size_t(w) + size_t(x)] = quint8(200 + (x + y) % 30);
        }
    return luma;
}

} // namespace

// One focus measurement of a 4000 x 3000 JPEG on one core: decoding reduced to 640 pixels, then the
// HFR. Goal: under 100 ms.
static void BM_AnalyzeFocusFrame4000x3000Jpeg(benchmark::State& state) {
    const QByteArray& jpeg = starFieldJpeg();
    for (auto _ : state) {
        FocusReading reading = measureFocusFrame(jpeg, FocusMetric::hfr, std::nullopt, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(reading);
    }
}
BENCHMARK(BM_AnalyzeFocusFrame4000x3000Jpeg)->Unit(benchmark::kMillisecond);

// The same frame with the largest pick box (160 units): the box is decoded at full resolution.
static void BM_AnalyzeFocusFrame4000x3000JpegPickBox(benchmark::State& state) {
    const QByteArray& jpeg = starFieldJpeg();
    for (auto _ : state) {
        FocusReading reading = measureFocusFrame(jpeg, FocusMetric::sharpness, std::nullopt, QPointF(320, 240), 160.0);
        benchmark::DoNotOptimize(reading);
    }
}
BENCHMARK(BM_AnalyzeFocusFrame4000x3000JpegPickBox)->Unit(benchmark::kMillisecond);

// One Bahtinov analysis at the 400-pixel radius cap (a 160-unit pick box of a 4000-pixel frame). Goal:
// under 15 ms.
static void BM_BahtinovAnalysisLargestRadius(benchmark::State& state) {
    const FocusCrop& crop = largestBahtinovCrop();
    for (auto _ : state) {
        BahtinovResult result = BahtinovAnalyzer::analyze(crop, QStringLiteral("CCD live view"), 0.75);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BahtinovAnalysisLargestRadius)->Unit(benchmark::kMillisecond);

// The longest event-loop turn while the analyses run on their workers, worst of fresh processes
// (a first analysis starts the thread pool and the image plug-ins). Goal: under 16 ms.
static void BM_FocusAnalysesLongestEventLoopTurn(benchmark::State& state) {
    reportWorstTurnOfFreshProcesses(state, "focus-analyses-turns");
}
BENCHMARK(BM_FocusAnalysesLongestEventLoopTurn)->Unit(benchmark::kMillisecond)->Iterations(5);

// The crescent meter, which runs on the event loop. Goal: under 10 ms in the worst case: the disk
// search with the largest template, and frame metering of a large image.
static void crescentMeter(benchmark::State& state, int w, int h, int profile, double radiusFrac, bool useLimb,
                          double phase = 0.3) {
    const std::vector<quint8> luma = moonLuma(w, h, radiusFrac, profile == 1 ? phase : 1.0);
    CrescentScene scene;
    scene.profile = profile;
    scene.moonPhase = phase;
    scene.semiDiameterFrac = radiusFrac;
    scene.useLimb = useLimb;
    for (auto _ : state) {
        CrescentMeterResult result = CrescentDiskMeter::analyzeLuma(luma, w, h, scene);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK_CAPTURE(crescentMeter, DiskLargestRadius, 640, 480, 1, 0.45, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(crescentMeter, DiskSmallestRadius, 640, 480, 1, 0.04, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(crescentMeter, Frame4000x3000, 4000, 3000, 2, 0.25, false)->Unit(benchmark::kMillisecond);
// A thin crescent of a small Moon in a large frame: its limb is walked on the full picture.
BENCHMARK_CAPTURE(crescentMeter, ThinCrescent4000x3000, 4000, 3000, 1, 0.1, true, 0.05)->Unit(benchmark::kMillisecond);

// The moon-disc dry run's longest event-loop turn (its metering on a worker), worst of fresh
// processes. Goal: under 16 ms.
static void BM_MoonDiscDryRunLongestTurn(benchmark::State& state) {
    reportWorstTurnOfFreshProcesses(state, "moon-disc-dry-run-turns");
}
BENCHMARK(BM_MoonDiscDryRunLongestTurn)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same measure over an idle event loop for as long as the analyses take: the machine's own
// scheduling noise, to read the figure above against.
static void BM_IdleEventLoopLongestTurn(benchmark::State& state) {
    reportWorstTurnOfFreshProcesses(state, "idle-loop-turns");
}
BENCHMARK(BM_IdleEventLoopLongestTurn)->Unit(benchmark::kMillisecond)->Iterations(5);
