#include "astronomy/ephemeris_calculator.h"
#include "astronomy/rise_set_planetary.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_coefficients.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double kLatitude = 48.2, kLongitude = 16.4, kHeight = 180.0;
constexpr double kJd = 2460676.25; // 2024 December 31, 18:00 UT

} // namespace

// The ephemeris engine's load each second: every planet's apparent topocentric place, the Sun
// and the topocentric Moon at one instant.
static void BM_AllBodiesAtOneInstant(benchmark::State& state) {
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    double jd = kJd;
    for (auto _ : state) {
        for (const auto& [body, table] : tables.entries()) {
            if (body == TrackedObject::earth) continue;
            benchmark::DoNotOptimize(VSOP87::calculatePosition(*table, jd, kLatitude, kLongitude, kHeight));
        }
        benchmark::DoNotOptimize(EphemerisCalculator::calculateSunPosition(jd));
        benchmark::DoNotOptimize(EphemerisCalculator::_computeMoonPosition(jd, kLatitude, kLongitude, kHeight / 1000));
        jd += 1.0 / 86400.0;
    }
}
BENCHMARK(BM_AllBodiesAtOneInstant)->Unit(benchmark::kMicrosecond);

// One planet's place, at the same instant each time: the Earth's place is computed once and
// reused, as for the second and later planets of one instant.
static void BM_PlanetPosition(benchmark::State& state) {
    const auto body = static_cast<TrackedObject>(state.range(0));
    const VSOP87SeriesTable& table = *VSOP87Coefficients::coefficients().value(body);
    state.SetLabel(trackedObjectName(body).toStdString());
    for (auto _ : state)
        benchmark::DoNotOptimize(VSOP87::calculatePosition(table, kJd, kLatitude, kLongitude, kHeight));
}
BENCHMARK(BM_PlanetPosition)
    ->DenseRange(static_cast<int>(TrackedObject::mercury), static_cast<int>(TrackedObject::neptune))
    ->Unit(benchmark::kMicrosecond);

// One planet's place at a new instant each time, the Earth's place included: the cost of the
// first planet of an instant, or of a planet tracked alone.
static void BM_PlanetPositionNewInstant(benchmark::State& state) {
    const auto body = static_cast<TrackedObject>(state.range(0));
    const VSOP87SeriesTable& table = *VSOP87Coefficients::coefficients().value(body);
    state.SetLabel(trackedObjectName(body).toStdString());
    double jd = kJd;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VSOP87::calculatePosition(table, jd, kLatitude, kLongitude, kHeight));
        jd += 1.0 / 86400.0;
    }
}
BENCHMARK(BM_PlanetPositionNewInstant)
    ->DenseRange(static_cast<int>(TrackedObject::mercury), static_cast<int>(TrackedObject::neptune))
    ->Unit(benchmark::kMicrosecond);

// One rise/transit/set refresh of a planet: three days, up to four positions each.
static void BM_PlanetEvents(benchmark::State& state) {
    const auto body = static_cast<TrackedObject>(state.range(0));
    const VSOP87SeriesTable& table = *VSOP87Coefficients::coefficients().value(body);
    state.SetLabel(trackedObjectName(body).toStdString());
    const DateTime when = DateTime::utc(2025, 1, 1, 18);
    for (auto _ : state)
        benchmark::DoNotOptimize(RiseSetPlanetary::calculatePlanetEvents(table, when, kLatitude, kLongitude, kHeight));
}
BENCHMARK(BM_PlanetEvents)
    ->DenseRange(static_cast<int>(TrackedObject::mercury), static_cast<int>(TrackedObject::neptune))
    ->Unit(benchmark::kMicrosecond);
