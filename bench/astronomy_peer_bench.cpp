// The planner's astronomy beside the Swiss Ephemeris reading its files, each in fresh processes, so
// nothing is warm that a first answer would not find warm: the nine bodies at a date met for the
// first time, one planet at such a date, and each event search run on both the application's places
// and the Swiss Ephemeris's (the same search algorithm, its sky swapped). Each iteration starts one
// child for each side; the counters are the means over the iterations, in the thread's processor
// time, and "ratio" is the application's over the peer's (goal: at most 1).
#include "astronomy/ephemeris_calculator.h"
#include "astronomy/site_clock.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_coefficients.h"
#include "planner/conjunction_search.h"
#include "planner/eclipse_search.h"

#include <benchmark/benchmark.h>

#include "bench_child.h"
#include "swiss_ephemeris_sky.h"
#include "turn_probe.h"

#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr double kPeerLatitude = 48.2, kPeerLongitude = 16.4, kPeerHeight = 180.0;
// The first date a child asks for (2026 December 17, 18:00 UT), then kPeerNewDates more, each
// 182.6 days past the last, over 1900-2100.
constexpr double kPeerFirstJd = 2461392.25;
constexpr double kPeerFirstNewJd = 2415020.5;
constexpr double kPeerNewDateStep = 182.6137;
constexpr int kPeerNewDates = 400;

enum PeerSide { korvo, swiss };

PeerSide peerSideOf(const QString& text) {
    return text == QLatin1String("swiss") ? swiss : korvo;
}

void korvoNineBodies(const VSOP87CoefficientMap& tables, double jd) {
    for (const auto& [body, table] : tables.entries()) {
        if (body == TrackedObject::earth) continue;
        benchmark::DoNotOptimize(VSOP87::calculatePosition(*table, jd, kPeerLatitude, kPeerLongitude, kPeerHeight));
    }
    benchmark::DoNotOptimize(EphemerisCalculator::calculateSunPosition(jd));
    benchmark::DoNotOptimize(
        EphemerisCalculator::_computeMoonPosition(jd, kPeerLatitude, kPeerLongitude, kPeerHeight / 1000));
}

void swissNineBodies(double jd) {
    for (TrackedObject body :
         {TrackedObject::sun, TrackedObject::moon, TrackedObject::mercury, TrackedObject::venus, TrackedObject::mars,
          TrackedObject::jupiter, TrackedObject::saturn, TrackedObject::uranus, TrackedObject::neptune}) {
        double x[6] = {};
        SwissEphemerisSky::equatorial(SwissEphemeris::bodyCode(body), jd, true, x);
        benchmark::DoNotOptimize(x);
    }
}

// Times the first date and then the new ones; prints both in microseconds.
template <typename AtDate> int printNewDateFigures(AtDate atDate) {
    double cpu = TurnProbe::threadCpuMs();
    atDate(kPeerFirstJd);
    const double firstUs = (TurnProbe::threadCpuMs() - cpu) * 1000.0;
    cpu = TurnProbe::threadCpuMs();
    for (int i = 0; i < kPeerNewDates; ++i)
        atDate(kPeerFirstNewJd + i * kPeerNewDateStep);
    const double newUs = (TurnProbe::threadCpuMs() - cpu) * 1000.0 / kPeerNewDates;
    std::printf("%.3f %.3f\n", firstUs, newUs);
    return 0;
}

// Arguments: the side.
int nineBodiesAtNewDates() {
    if (peerSideOf(benchChildArguments().value(0)) == swiss) {
        SwissEphemerisSky::setSite(kPeerLatitude, kPeerLongitude, kPeerHeight / 1000);
        return printNewDateFigures(swissNineBodies);
    }
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    return printNewDateFigures([&](double jd) { korvoNineBodies(tables, jd); });
}
const bool kNineBodiesAtNewDates = registerBenchChild("nine-bodies-at-new-dates", nineBodiesAtNewDates);

// Mars, as the planner follows a tracked planet. Arguments: the side.
int marsAtNewDates() {
    if (peerSideOf(benchChildArguments().value(0)) == swiss) {
        SwissEphemerisSky::setSite(kPeerLatitude, kPeerLongitude, kPeerHeight / 1000);
        return printNewDateFigures([](double jd) {
            double x[6] = {};
            SwissEphemerisSky::equatorial(SE_MARS, jd, true, x);
            benchmark::DoNotOptimize(x);
        });
    }
    const VSOP87SeriesTable& mars = *VSOP87Coefficients::coefficients().value(TrackedObject::mars);
    return printNewDateFigures([&](double jd) {
        benchmark::DoNotOptimize(VSOP87::calculatePosition(mars, jd, kPeerLatitude, kPeerLongitude, kPeerHeight));
    });
}
const bool kMarsAtNewDates = registerBenchChild("mars-at-new-dates", marsAtNewDates);

enum class PeerSearch { solarEclipse, lunarEclipse, moonPlanet, planetPlanet };

// One search from a start 400 days on per iteration, run to its end; prints its processor time in
// milliseconds. Arguments: the search, the side, the iteration.
int searchOnce() {
    const QStringList arguments = benchChildArguments();
    const auto search = PeerSearch(arguments.value(0).toInt());
    const PeerSide side = peerSideOf(arguments.value(1));
    const DateTime start = SiteClock::toLocal(DateTime::utc(2025, 1, 1) +
                                              std::chrono::hours(24 * 400) * (arguments.value(2).toInt() % 60));
    std::unique_ptr<EphemerisSky> sky;
    if (side == swiss)
        sky = std::make_unique<SwissEphemerisSky>();
    else
        sky = std::make_unique<CoreEphemerisSky>();
    const EventSearchSite site{sky.get(), 50, 10, 200};
    std::unique_ptr<EventSearchStepper> stepper;
    switch (search) {
    case PeerSearch::solarEclipse:
        stepper = std::make_unique<EclipseSearch>(site, EclipseSearch::Kind::solar, start);
        break;
    case PeerSearch::lunarEclipse:
        stepper = std::make_unique<EclipseSearch>(site, EclipseSearch::Kind::lunar, start);
        break;
    case PeerSearch::moonPlanet:
        stepper = std::make_unique<ConjunctionSearch>(site, ConjunctionSearch::Kind::moonPlanet, start);
        break;
    case PeerSearch::planetPlanet:
        stepper = std::make_unique<ConjunctionSearch>(site, ConjunctionSearch::Kind::planetPlanet, start);
        break;
    }
    const double cpu = TurnProbe::threadCpuMs();
    while (!stepper->step()) {
    }
    std::printf("%.4f\n", TurnProbe::threadCpuMs() - cpu);
    return 0;
}
const bool kSearchOnce = registerBenchChild("search-once", searchOnce);

// Runs a child for each side once per iteration and reports the means of the figures it prints.
void reportAgainstSwissEphemeris(benchmark::State& state, const char* child, const QStringList& arguments,
                                 const QStringList& figureNames, double toSeconds) {
    const qsizetype count = figureNames.size();
    QList<double> sums[2] = {QList<double>(count, 0.0), QList<double>(count, 0.0)};
    int iteration = 0;
    for (auto _ : state) {
        for (PeerSide side : {korvo, swiss}) {
            QStringList childArguments = arguments;
            childArguments.insert(arguments.isEmpty() ? 0 : 1,
                                  side == swiss ? QStringLiteral("swiss") : QStringLiteral("korvo"));
            childArguments.append(QString::number(iteration));
            const std::optional<QList<double>> figures = runBenchChildFigures(child, count, childArguments);
            if (!figures) {
                state.SkipWithError("the benchmark's child process failed");
                return;
            }
            for (qsizetype i = 0; i < count; ++i)
                sums[side][i] += figures->at(i);
            if (side == korvo) state.SetIterationTime(figures->last() * toSeconds);
        }
        ++iteration;
    }
    if (iteration == 0) return;
    for (qsizetype i = 0; i < count; ++i) {
        const std::string name = figureNames[i].toStdString();
        state.counters["korvo_" + name] = sums[korvo][i] / iteration;
        state.counters["swiss_" + name] = sums[swiss][i] / iteration;
    }
    state.counters["ratio"] = sums[korvo].last() / sums[swiss].last();
    state.counters["swiss_files"] = SwissEphemerisSky::usesFiles() ? 1 : 0;
}

} // namespace

// The ephemeris engine's instant at a date no answer has met: seven planets topocentric, the Sun
// and the topocentric Moon. The time is the application's mean over the new dates; "first_us" is a
// fresh process's first date, "new_date_us" the mean of the 400 after it.
static void BM_NineBodiesAtANewDateAgainstSwissEphemeris(benchmark::State& state) {
    reportAgainstSwissEphemeris(state, "nine-bodies-at-new-dates", {},
                                {QStringLiteral("first_us"), QStringLiteral("new_date_us")}, 1e-6);
}
BENCHMARK(BM_NineBodiesAtANewDateAgainstSwissEphemeris)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

// One planet (Mars, topocentric) at a date no answer has met.
static void BM_PlanetAtANewDateAgainstSwissEphemeris(benchmark::State& state) {
    reportAgainstSwissEphemeris(state, "mars-at-new-dates", {},
                                {QStringLiteral("first_us"), QStringLiteral("new_date_us")}, 1e-6);
}
BENCHMARK(BM_PlanetAtANewDateAgainstSwissEphemeris)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

// Each event search from its start to its answer in a fresh process, on the application's places
// and on the Swiss Ephemeris's: the next solar eclipse seen from 10° E, 50° N, the next lunar
// eclipse, and the next conjunction of the Moon with a planet and of two planets.
static void BM_EventSearchAgainstSwissEphemeris(benchmark::State& state) {
    static const char* const kNames[] = {"solar eclipse", "lunar eclipse", "moon-planet", "planet-planet"};
    state.SetLabel(kNames[state.range(0)]);
    reportAgainstSwissEphemeris(state, "search-once", {QString::number(state.range(0))}, {QStringLiteral("ms")}, 1e-3);
}
BENCHMARK(BM_EventSearchAgainstSwissEphemeris)
    ->DenseRange(int(PeerSearch::solarEclipse), int(PeerSearch::planetPlanet))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
