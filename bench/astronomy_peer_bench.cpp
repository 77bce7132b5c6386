// The planner's astronomy beside the Swiss Ephemeris reading its files, each in fresh processes, so
// nothing is warm that a first answer would not find warm: the nine bodies at a date met for the
// first time, one planet at such a date, and each event search run on both the application's places
// and the Swiss Ephemeris's (the same search algorithm, its sky swapped). Each iteration starts one
// child for each side; the counters are the medians over the iterations, in the thread's processor
// time, and each "ratio_" the application's figure over the peer's (goal: at most 1). A fresh
// process's first answer is mostly page faults, whose cost a virtual machine makes erratic: their
// count is given beside it.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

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

// The page faults the process has taken so far: in a fresh process, what a first answer costs
// beyond its arithmetic is mostly the pages of code and data it touches for the first time.
double pageFaultsSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

// Times the first date, with the page faults it took, and then the new ones; prints the first's
// microseconds and faults and the mean of the others in microseconds.
template <typename AtDate> int printNewDateFigures(AtDate atDate) {
    const double faults = pageFaultsSoFar();
    double cpu = TurnProbe::threadCpuMs();
    atDate(kPeerFirstJd);
    const double firstUs = (TurnProbe::threadCpuMs() - cpu) * 1000.0;
    const double firstFaults = pageFaultsSoFar() - faults;
    cpu = TurnProbe::threadCpuMs();
    for (int i = 0; i < kPeerNewDates; ++i)
        atDate(kPeerFirstNewJd + i * kPeerNewDateStep);
    const double newUs = (TurnProbe::threadCpuMs() - cpu) * 1000.0 / kPeerNewDates;
    std::printf("%.3f %.0f %.3f\n", firstUs, firstFaults, newUs);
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

std::unique_ptr<EventSearchStepper> peerSearch(PeerSearch search, const EventSearchSite& site, const DateTime& start) {
    switch (search) {
    case PeerSearch::solarEclipse:
        return std::make_unique<EclipseSearch>(site, EclipseSearch::Kind::solar, start);
    case PeerSearch::lunarEclipse:
        return std::make_unique<EclipseSearch>(site, EclipseSearch::Kind::lunar, start);
    case PeerSearch::moonPlanet:
        return std::make_unique<ConjunctionSearch>(site, ConjunctionSearch::Kind::moonPlanet, start);
    case PeerSearch::planetPlanet:
        return std::make_unique<ConjunctionSearch>(site, ConjunctionSearch::Kind::planetPlanet, start);
    }
    return nullptr;
}

DateTime peerSearchStart(int iteration) {
    return SiteClock::toLocal(DateTime::utc(2025, 1, 1) + std::chrono::hours(24 * 400) * (iteration % 60));
}

// Runs a search from its start to its end; its processor time in milliseconds.
double peerSearchMs(PeerSearch search, const EventSearchSite& site, const DateTime& start) {
    const std::unique_ptr<EventSearchStepper> stepper = peerSearch(search, site, start);
    const double cpu = TurnProbe::threadCpuMs();
    while (!stepper->step()) {
    }
    return TurnProbe::threadCpuMs() - cpu;
}

// A search from a start 400 days on per iteration, the first the process runs, with the page
// faults it took, and then the same search from a start 30 iterations on (its code warm, its dates
// new); prints both times in milliseconds and the first's faults. Arguments: the search, the side,
// the iteration.
int searchOnce() {
    const QStringList arguments = benchChildArguments();
    const auto search = PeerSearch(arguments.value(0).toInt());
    const PeerSide side = peerSideOf(arguments.value(1));
    const int iteration = arguments.value(2).toInt();
    std::unique_ptr<EphemerisSky> sky;
    if (side == swiss)
        sky = std::make_unique<SwissEphemerisSky>();
    else
        sky = std::make_unique<CoreEphemerisSky>();
    const EventSearchSite site{sky.get(), 50, 10, 200};
    const double faults = pageFaultsSoFar();
    const double firstMs = peerSearchMs(search, site, peerSearchStart(iteration));
    const double firstFaults = pageFaultsSoFar() - faults;
    const double nextMs = peerSearchMs(search, site, peerSearchStart(iteration + 30));
    std::printf("%.4f %.0f %.4f\n", firstMs, firstFaults, nextMs);
    return 0;
}
const bool kSearchOnce = registerBenchChild("search-once", searchOnce);

double peerMedian(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a child for each side once per iteration and reports the medians of the figures it prints
// (a fresh process's first answer varies with what the machine is doing), each figure's ratio of
// the application's to the peer's, and the application's last figure as the iteration's time.
void reportAgainstSwissEphemeris(benchmark::State& state, const char* child, const QStringList& arguments,
                                 const QStringList& figureNames, double toSeconds) {
    const qsizetype count = figureNames.size();
    QList<QList<double>> figures[2] = {QList<QList<double>>(count), QList<QList<double>>(count)};
    int iteration = 0;
    for (auto _ : state) {
        for (PeerSide side : {korvo, swiss}) {
            QStringList childArguments = arguments;
            childArguments.append(side == swiss ? QStringLiteral("swiss") : QStringLiteral("korvo"));
            childArguments.append(QString::number(iteration));
            const std::optional<QList<double>> read = runBenchChildFigures(child, count, childArguments);
            if (!read) {
                state.SkipWithError("the benchmark's child process failed");
                return;
            }
            for (qsizetype i = 0; i < count; ++i)
                figures[side][i].append(read->at(i));
            if (side == korvo) state.SetIterationTime(read->last() * toSeconds);
        }
        ++iteration;
    }
    if (iteration == 0) return;
    for (qsizetype i = 0; i < count; ++i) {
        const std::string name = figureNames[i].toStdString();
        const double ours = peerMedian(figures[korvo][i]), theirs = peerMedian(figures[swiss][i]);
        state.counters["korvo_" + name] = ours;
        state.counters["swiss_" + name] = theirs;
        state.counters["ratio_" + name] = theirs > 0 ? ours / theirs : 0.0;
    }
    state.counters["swiss_files"] = SwissEphemerisSky::usesFiles() ? 1 : 0;
}

} // namespace

// The ephemeris engine's instant at a date no answer has met: seven planets topocentric, the Sun
// and the topocentric Moon. "first_us" is a fresh process's first date, "first_faults" the page
// faults it took, "new_date_us" the mean of the 400 new dates after it (the iteration's time).
static void BM_NineBodiesAtANewDateAgainstSwissEphemeris(benchmark::State& state) {
    reportAgainstSwissEphemeris(
        state, "nine-bodies-at-new-dates", {},
        {QStringLiteral("first_us"), QStringLiteral("first_faults"), QStringLiteral("new_date_us")}, 1e-6);
}
BENCHMARK(BM_NineBodiesAtANewDateAgainstSwissEphemeris)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(9);

// One planet (Mars, topocentric) at a date no answer has met, the same figures.
static void BM_PlanetAtANewDateAgainstSwissEphemeris(benchmark::State& state) {
    reportAgainstSwissEphemeris(
        state, "mars-at-new-dates", {},
        {QStringLiteral("first_us"), QStringLiteral("first_faults"), QStringLiteral("new_date_us")}, 1e-6);
}
BENCHMARK(BM_PlanetAtANewDateAgainstSwissEphemeris)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(9);

// Each event search from its start to its answer, on the application's places and on the Swiss
// Ephemeris's: the next solar eclipse seen from 10° E, 50° N, the next lunar eclipse, and the next
// conjunction of the Moon with a planet and of two planets. "first_ms" is the first search of a
// fresh process, "first_faults" its page faults, "next_ms" the same search from another start in
// that process (the iteration's time).
static void BM_EventSearchAgainstSwissEphemeris(benchmark::State& state) {
    static const char* const kNames[] = {"solar eclipse", "lunar eclipse", "moon-planet", "planet-planet"};
    state.SetLabel(kNames[state.range(0)]);
    reportAgainstSwissEphemeris(state, "search-once", {QString::number(state.range(0))},
                                {QStringLiteral("first_ms"), QStringLiteral("first_faults"), QStringLiteral("next_ms")},
                                1e-3);
}
BENCHMARK(BM_EventSearchAgainstSwissEphemeris)
    ->DenseRange(int(PeerSearch::solarEclipse), int(PeerSearch::planetPlanet))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
