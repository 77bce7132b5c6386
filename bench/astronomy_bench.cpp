#include "astronomy/ephemeris_calculator.h"
#include "astronomy/rise_set_planetary.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_coefficients.h"
#include "astronomy/vsop87_segments.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

constexpr double kLatitude = 48.2, kLongitude = 16.4, kHeight = 180.0;
constexpr double kJd = 2460676.25; // 2024 December 31, 18:00 UT

// How the planets' heliocentric places are read: summed from the full series (the reference), at a
// date next to the last one (warm), or at a date no iteration has used before (cold), whose records
// of the fitted table are not yet decoded.
enum Path { series, warm, cold };
constexpr const char* kPathNames[] = {"series", "warm", "cold"};

// The cold dates of the whole run, one cursor for every benchmark and every call of one: each
// date lies 65 days past the last, beyond every body's record of the table, over 1900-2100, the
// years the table holds. Past 2100 the next lap starts again in 1900, a little later in the day, so
// that no date comes twice.
constexpr double kColdStepDays = 65.0;

double nextColdJd() {
    constexpr double kFirstColdJd = 2415020.5; // 1900 January 0.5
    constexpr double kLastColdJd = 2488069.5;  // 2100 January 1.0
    static double next = kFirstColdJd;
    static int lap = 0;
    const double jd = next;
    next += kColdStepDays;
    if (next > kLastColdJd) next = kFirstColdJd + ++lap / 1024.0;
    return jd;
}

// Runs a cold benchmark's loop on a thread of its own, whose decoded records (and segments) start
// empty: a lap of the dates may meet a record an earlier benchmark decoded, which the main thread
// would answer warm. The timers read the thread that runs the loop.
template <typename Loop> void onFreshThread(Loop loop) {
    std::thread worker(loop);
    worker.join();
}

double firstJdFor(Path path) {
    return path == cold ? nextColdJd() : kJd;
}

double nextJdFor(Path path, double jd) {
    return path == cold ? nextColdJd() : jd + 1.0 / 86400.0;
}

VSOP87::ApparentPlace planetAt(Path path, const VSOP87SeriesTable& table, double jd) {
    return path == series ? VSOP87::calculatePositionFromSeries(table, jd, kLatitude, kLongitude, kHeight)
                          : VSOP87::calculatePosition(table, jd, kLatitude, kLongitude, kHeight);
}

void planetArguments(benchmark::internal::Benchmark* bench) {
    for (int body = static_cast<int>(TrackedObject::mercury); body <= static_cast<int>(TrackedObject::neptune);
         ++body) {
        if (body == static_cast<int>(TrackedObject::earth)) continue;
        for (int path : {series, warm, cold})
            bench->Args({body, path});
    }
}

} // namespace

// The ephemeris engine's load each second: every planet's apparent topocentric place, the Sun
// and the topocentric Moon at one instant. Goal: under 80 us warm.
static void BM_AllBodiesAtOneInstant(benchmark::State& state) {
    const auto path = static_cast<Path>(state.range(0));
    state.SetLabel(kPathNames[path]);
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    const auto loop = [&] {
        double jd = firstJdFor(path);
        for (auto _ : state) {
            for (const auto& [body, table] : tables.entries()) {
                if (body == TrackedObject::earth) continue;
                benchmark::DoNotOptimize(planetAt(path, *table, jd));
            }
            benchmark::DoNotOptimize(EphemerisCalculator::calculateSunPosition(jd));
            benchmark::DoNotOptimize(
                EphemerisCalculator::_computeMoonPosition(jd, kLatitude, kLongitude, kHeight / 1000));
            jd = nextJdFor(path, jd);
        }
    };
    if (path == cold)
        onFreshThread(loop);
    else
        loop();
}
BENCHMARK(BM_AllBodiesAtOneInstant)->DenseRange(series, cold)->Unit(benchmark::kMicrosecond);

// The two bodies outside the planets' series, measured apart: they are not worth a cache.
static void BM_SunAndMoon(benchmark::State& state) {
    double jd = kJd;
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(EphemerisCalculator::calculateSunPosition(jd));
        else
            benchmark::DoNotOptimize(
                EphemerisCalculator::_computeMoonPosition(jd, kLatitude, kLongitude, kHeight / 1000));
        jd += 1.0 / 86400.0;
    }
    state.SetLabel(state.range(0) == 0 ? "sun" : "moon");
}
BENCHMARK(BM_SunAndMoon)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// One planet's apparent topocentric place. Goal: under 10 us warm.
static void BM_PlanetPosition(benchmark::State& state) {
    const auto body = static_cast<TrackedObject>(state.range(0));
    const auto path = static_cast<Path>(state.range(1));
    const VSOP87SeriesTable& table = *VSOP87Coefficients::coefficients().value(body);
    state.SetLabel(trackedObjectName(body).toStdString() + " " + kPathNames[path]);
    const auto loop = [&] {
        double jd = firstJdFor(path);
        for (auto _ : state) {
            benchmark::DoNotOptimize(planetAt(path, table, jd));
            jd = nextJdFor(path, jd);
        }
    };
    if (path == cold)
        onFreshThread(loop);
    else
        loop();
}
BENCHMARK(BM_PlanetPosition)->Apply(planetArguments)->Unit(benchmark::kMicrosecond);

// One rise/transit/set refresh of a planet: three days, each event refined with the place at its
// estimate. Goal: under 200 us warm. The series path runs on a copy of the planet's table, which
// the fitted table does not know and sums in full; the Earth still comes from the fitted table
// there, so the series figure is the lower bound of its cost.
static void BM_PlanetEvents(benchmark::State& state) {
    const auto body = static_cast<TrackedObject>(state.range(0));
    const auto path = static_cast<Path>(state.range(1));
    const VSOP87SeriesTable& shared = *VSOP87Coefficients::coefficients().value(body);
    const VSOP87SeriesTable copy = shared;
    const VSOP87SeriesTable& table = path == series ? copy : shared;
    state.SetLabel(trackedObjectName(body).toStdString() + " " + kPathNames[path]);
    const DateTime start = DateTime::utc(2025, 1, 1, 18);
    const auto loop = [&] {
        for (auto _ : state) {
            // A refresh spans three days: a cold one starts on a fresh date and skips the next past it.
            const DateTime when =
                path == cold ? start + std::chrono::days(static_cast<long>(nextColdJd() - kJd)) : start;
            if (path == cold) nextColdJd();
            benchmark::DoNotOptimize(
                RiseSetPlanetary::calculatePlanetEvents(table, when, kLatitude, kLongitude, kHeight));
        }
    };
    if (path == cold)
        onFreshThread(loop);
    else
        loop();
}
BENCHMARK(BM_PlanetEvents)->Apply(planetArguments)->Unit(benchmark::kMicrosecond);

// The segments a year of the engine's instants leaves in the cache (every body every ten
// minutes), on a thread of its own so that the other benchmarks' segments do not count: 1850, before
// the fitted table's years, where the segments answer (within them the cache stays empty). Goal:
// under 2 MB.
static void BM_SegmentCacheForAYear(benchmark::State& state) {
    constexpr double kJd1850 = 2396758.5;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::thread year([&bytes] {
            const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
            for (double jd = kJd1850; jd < kJd1850 + 365.25; jd += 10.0 / 1440) {
                for (const auto& [body, table] : tables.entries())
                    benchmark::DoNotOptimize(VSOP87::heliocentricRectangular(*table, jd));
            }
            bytes = VSOP87::segmentCacheBytes();
        });
        year.join();
    }
    state.counters["cache_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SegmentCacheForAYear)->Iterations(1)->Unit(benchmark::kMillisecond);

namespace {

// Every planet's apparent place and the Sun's and the Moon's at count instants step days apart
// from a date no iteration has used; items_per_second counts instants, to set beside the warm
// figure.
void allBodiesStepping(benchmark::State& state, double stepDays, int count) {
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    onFreshThread([&] {
        for (auto _ : state) {
            // Past the longest span the stepping covers, so that no record of another pass is left.
            double jd = nextColdJd();
            for (double skipped = kColdStepDays; skipped < stepDays * count; skipped += kColdStepDays)
                nextColdJd();
            for (int i = 0; i < count; ++i, jd += stepDays) {
                for (const auto& [body, table] : tables.entries()) {
                    if (body == TrackedObject::earth) continue;
                    benchmark::DoNotOptimize(planetAt(warm, *table, jd));
                }
                benchmark::DoNotOptimize(EphemerisCalculator::calculateSunPosition(jd));
                benchmark::DoNotOptimize(
                    EphemerisCalculator::_computeMoonPosition(jd, kLatitude, kLongitude, kHeight / 1000));
            }
        }
    });
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

// A fast simulation of a year: the nine bodies at every hour of it (8,766 instants), each record
// met for the first time as the year goes on. Goal: within a few times the warm figure.
static void BM_AllBodiesHourlyThroughAYear(benchmark::State& state) {
    allBodiesStepping(state, 1.0 / 24.0, 8766);
}
BENCHMARK(BM_AllBodiesHourlyThroughAYear)->Unit(benchmark::kMillisecond)->Iterations(2);

// A scan stepping past records, as a conjunction search by lunations does: the nine bodies at 248
// lunations, 29.53 days apart, every one at a date met once.
static void BM_AllBodiesAt248Lunations(benchmark::State& state) {
    allBodiesStepping(state, 29.530589, 248);
}
BENCHMARK(BM_AllBodiesAt248Lunations)->Unit(benchmark::kMillisecond)->Iterations(3);

// An eclipse scan's own load: the Sun's and the Moon's places at 248 lunations, from series that
// keep no cache, so any date costs what a known one does. Goal: within a few times the warm figure.
static void BM_SunAndMoonAt248Lunations(benchmark::State& state) {
    for (auto _ : state) {
        double jd = kJd;
        for (int i = 0; i < 248; ++i, jd += 29.530589) {
            benchmark::DoNotOptimize(EphemerisCalculator::calculateSunPosition(jd));
            benchmark::DoNotOptimize(EphemerisCalculator::calculateMoonPosition(jd));
        }
    }
    state.SetItemsProcessed(state.iterations() * 248);
}
BENCHMARK(BM_SunAndMoonAt248Lunations)->Unit(benchmark::kMillisecond);
