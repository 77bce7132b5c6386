#include "astronomy/star_finder.h"
#include "models/celestial_positions.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A guider frame: sky background with noise and a few Gaussian stars.
QByteArray guiderFrame(int width, int height, int stars, int hotPixels) {
    QRandomGenerator random(7);
    std::vector<double> px(size_t(width) * height);
    for (double& v : px) v = 30 + random.bounded(7);
    for (int s = 0; s < stars; ++s) {
        const double cx = 8 + random.bounded(width - 16);
        const double cy = 8 + random.bounded(height - 16);
        const double peak = 60 + random.bounded(180);
        for (int y = int(cy) - 6; y <= int(cy) + 6; ++y)
            for (int x = int(cx) - 6; x <= int(cx) + 6; ++x)
                px[size_t(y) * width + x] += peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 4.5);
    }
    for (int h = 0; h < hotPixels; ++h) px[random.bounded(int(px.size()))] = 255;
    QByteArray bytes(qsizetype(px.size()), '\0');
    for (size_t i = 0; i < px.size(); ++i) bytes[qsizetype(i)] = char(std::min(255.0, px[i]));
    return bytes;
}

} // namespace

// The polar-alignment view searches 0.4 of the frame height around the centre on the event loop;
// the goal is under 2 ms for 640 x 480.
static void BM_FindBrightestStar640x480(benchmark::State& state) {
    const QByteArray frame = guiderFrame(640, 480, 40, 50);
    for (auto _ : state) benchmark::DoNotOptimize(findBrightestStar(frame, 640, 480, 320, 240, 0.4 * 480));
}
BENCHMARK(BM_FindBrightestStar640x480)->Unit(benchmark::kMicrosecond);

// Many bright pixels (a crowded field and hot pixels) put the 3 x 3 test on many candidates.
static void BM_FindBrightestStar1280x960Crowded(benchmark::State& state) {
    const QByteArray frame = guiderFrame(1280, 960, 1500, 5000);
    for (auto _ : state) benchmark::DoNotOptimize(findBrightestStar(frame, 1280, 960, 640, 480, 0.4 * 960));
}
BENCHMARK(BM_FindBrightestStar1280x960Crowded)->Unit(benchmark::kMicrosecond);

namespace {
CelestialPositions engineSnapshot() {
    CelestialPositions p;
    for (auto planet : {TrackedObject::mercury, TrackedObject::venus, TrackedObject::mars, TrackedObject::jupiter,
                        TrackedObject::saturn, TrackedObject::uranus, TrackedObject::neptune}) {
        p.planetaryRA[planet] = 3.0;
        p.planetaryDec[planet] = 10.0;
        p.planetaryAz[planet] = 120.0;
        p.planetaryAlt[planet] = 20.0;
    }
    p.dsoName = QStringLiteral("M 31");
    p.starName = QStringLiteral("Vega");
    p.serverTrackedObjectName = QStringLiteral("M 31");
    p.currentTime = DateTime::utc(2025, 3, 1, 20);
    return p;
}
} // namespace

// The engine builds one snapshot a second.
static void BM_BuildSnapshot(benchmark::State& state) {
    const CelestialPositions fields = engineSnapshot();
    for (auto _ : state) benchmark::DoNotOptimize(CelestialPositions::make(fields));
}
BENCHMARK(BM_BuildSnapshot);

// The camera pane copies the snapshot on every pane change.
static void BM_SnapshotCopyWith(benchmark::State& state) {
    const CelestialPositionsPtr source = CelestialPositions::make(engineSnapshot());
    CelestialPositionsChanges changes;
    changes.trackedObject = TrackedObject::dso;
    changes.dsoName = QStringLiteral("M 42");
    changes.replaceDsoRiseSet = true;
    changes.serverTrackedObjectIsTracking = true;
    for (auto _ : state) benchmark::DoNotOptimize(source->copyWith(changes));
}
BENCHMARK(BM_SnapshotCopyWith);
