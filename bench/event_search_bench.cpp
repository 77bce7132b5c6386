// The event searches: each one's total time and its longest slice, the longest turn it takes of the
// event loop (a sliced search runs one slice per turn; a lunar-phase search is one turn). Goal: no
// turn over 16 ms, read from "longest_turn_cpu_ms", the loop thread's own processor time in the
// turn; "longest_turn_ms" is its wall time, which a loaded machine lengthens. Starts move on by
// 400 days each iteration, so the planets' records of the fitted table are mostly met cold, as in a
// first search.
// The conjunction searches' slices are sized by work; their goal is no slice over 8 ms.
#include "astronomy/site_clock.h"
#include "planner/conjunction_search.h"
#include "planner/eclipse_search.h"
#include "planner/ephemeris_rise_set.h"
#include "planner/lunar_phase_search.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include "turn_probe.h"

#include <algorithm>
#include <chrono>

namespace {

DateTime eventSearchBenchStart(int iteration) {
    return SiteClock::toLocal(DateTime::utc(2025, 1, 1) + std::chrono::hours(24 * 400) * (iteration % 60));
}

// The longest turn a search took, by the wall clock and by the thread's processor time.
struct EventSearchTurns {
    double longestWallMs = 0;
    double longestCpuMs = 0;
    int slices = 0;

    // Times one turn's work; adds its wall time to totalMs.
    template <typename Work> auto time(Work&& work, double& totalMs) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = TurnProbe::threadCpuMs();
        auto result = work();
        const double cpuMs = TurnProbe::threadCpuMs() - cpuStart;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        longestWallMs = std::max(longestWallMs, ms);
        longestCpuMs = std::max(longestCpuMs, cpuMs);
        totalMs += ms;
        ++slices;
        return result;
    }

    void report(benchmark::State& state, int searches) const {
        state.counters["longest_turn_ms"] = longestWallMs;
        state.counters["longest_turn_cpu_ms"] = longestCpuMs;
        state.counters["slices_per_search"] = searches ? double(slices) / searches : 0.0;
    }
};

// Runs a sliced search to its end, timing every slice.
template <typename Search> void eventSearchBenchRun(Search& search, EventSearchTurns& turns, double& totalMs) {
    while (!turns.time([&] { return search.step(); }, totalMs)) {
    }
}

} // namespace

// Solar eclipses seen from 10° E, 50° N, searched one after another until 248 lunations have
// been examined: the work of one search that looks over all of them.
static void BM_EclipseSearchOver248Lunations(benchmark::State& state) {
    CoreEphemerisSky sky;
    const EventSearchSite site{&sky, 50, 10, 200};
    EventSearchTurns turns;
    int searches = 0, iteration = 0;
    for (auto _ : state) {
        double total = 0;
        DateTime start = eventSearchBenchStart(iteration++);
        int lunations = 0;
        while (lunations < EclipseSearch::kLunations) {
            EclipseSearch search(site, EclipseSearch::Kind::solar, start);
            eventSearchBenchRun(search, turns, total);
            ++searches;
            lunations += search.lunationsExamined();
            if (!search.contacts()) break;
            start = search.contacts()->lastContact + std::chrono::hours(24);
        }
        state.SetIterationTime(total / 1000.0);
    }
    turns.report(state, searches);
}
BENCHMARK(BM_EclipseSearchOver248Lunations)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_LunarEclipseSearch(benchmark::State& state) {
    CoreEphemerisSky sky;
    const EventSearchSite site{&sky, 50, 10, 200};
    EventSearchTurns turns;
    int searches = 0, iteration = 0;
    for (auto _ : state) {
        double total = 0;
        EclipseSearch search(site, EclipseSearch::Kind::lunar, eventSearchBenchStart(iteration++));
        eventSearchBenchRun(search, turns, total);
        ++searches;
        state.SetIterationTime(total / 1000.0);
    }
    turns.report(state, searches);
}
BENCHMARK(BM_LunarEclipseSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

template <ConjunctionSearch::Kind kind> static void BM_ConjunctionSearch(benchmark::State& state) {
    CoreEphemerisSky sky;
    const EventSearchSite site{&sky, 50, 10, 200};
    EventSearchTurns turns;
    int searches = 0, iteration = 0;
    for (auto _ : state) {
        double total = 0;
        ConjunctionSearch search(site, kind, eventSearchBenchStart(iteration++));
        eventSearchBenchRun(search, turns, total);
        ++searches;
        state.SetIterationTime(total / 1000.0);
    }
    turns.report(state, searches);
}
BENCHMARK(BM_ConjunctionSearch<ConjunctionSearch::Kind::planetPlanet>)
    ->Name("BM_PlanetPlanetConjunctionSearch")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_ConjunctionSearch<ConjunctionSearch::Kind::moonPlanet>)
    ->Name("BM_MoonPlanetConjunctionSearch")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The lunar-phase searches run in one turn: their time is their turn.
template <DateTime (*search)(const EventSearchSite&, const DateTime&)>
static void BM_LunarPhaseSearch(benchmark::State& state) {
    CoreEphemerisSky sky;
    const EventSearchSite site{&sky, 50, 10, 200};
    EventSearchTurns turns;
    int iteration = 0;
    double totalMs = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(turns.time([&] { return search(site, eventSearchBenchStart(iteration++)); }, totalMs));
    turns.report(state, iteration);
}
BENCHMARK(BM_LunarPhaseSearch<&LunarPhaseSearch::findNextCLosestElongation>)
    ->Name("BM_NewMoonSearch")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LunarPhaseSearch<&LunarPhaseSearch::findNextNewMoonBeforeSunset>)
    ->Name("BM_YoungCrescentSearch")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LunarPhaseSearch<&LunarPhaseSearch::findNextFullMoonRise>)
    ->Name("BM_FullMoonRiseSearch")
    ->Unit(benchmark::kMillisecond);

// The Moon's rise, transit and set of one day at 50° N, a day 37 days on each iteration: the
// rise/set search the planner's pages and the full-moon searches run.
static void BM_MoonRiseTransitSetOfADay(benchmark::State& state) {
    CoreEphemerisSky sky;
    int iteration = 0;
    for (auto _ : state) {
        const DateTime day = DateTime::utc(2025, 1, 1) + std::chrono::hours(24 * 37) * (iteration++ % 400);
        benchmark::DoNotOptimize(EphemerisRiseSet::calculateMoonRiseSetTimes(sky, day, 50, 10, 0.2));
    }
}
BENCHMARK(BM_MoonRiseTransitSetOfADay)->Unit(benchmark::kMicrosecond);
