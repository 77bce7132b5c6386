#include "planner/ephemeris_screen_state.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// An engine at 10° E, 50° N whose start-up steps have run, publishing into a notifier of its own.
struct Engine {
    ValueNotifier<CelestialPositionsPtr> positions;
    CoreEphemerisSky sky;
    EphemerisScreenState state;

    Engine()
        : state(
              [this] {
                  EphemerisScreenInputs inputs;
                  inputs.onPositionsUpdate = [this](const CelestialPositionsPtr& p) { positions.setValue(p); };
                  inputs.longitude = 10;
                  inputs.latitude = 50;
                  inputs.time = DateTime::nowUtc();
                  inputs.hasPreInitializedValues = true;
                  inputs.isEngine = true;
                  return inputs;
              }(),
              {&positions, &sky}) {
        state.start();
        while (!state.context().isInitialized)
            QCoreApplication::processEvents();
    }
};

void runTicks(benchmark::State& state, TrackedObject tracked) {
    Engine engine;
    TrackedObjectUpdate change;
    change.trackedObject = tracked;
    engine.state.updateTrackedObject(change);
    engine.state.tick();
    for (auto _ : state)
        engine.state.tick();
}

} // namespace

// Home tracked: the clock, the hour angles of the stored places and the snapshot; no series. The
// goal is well under 1 ms.
static void BM_EngineTickHomeTracked(benchmark::State& state) {
    runTicks(state, TrackedObject::home);
}
BENCHMARK(BM_EngineTickHomeTracked)->Unit(benchmark::kMicrosecond);

// The Sun tracked: the Sun's and the Moon's places every tick, and the Sun's events again whenever
// one of them lies an hour past. No tick may take over 5 ms.
static void BM_EngineTickSunTracked(benchmark::State& state) {
    runTicks(state, TrackedObject::sun);
}
BENCHMARK(BM_EngineTickSunTracked)->Unit(benchmark::kMicrosecond);

// A planet tracked: the background hour angles and the planet's own step.
static void BM_EngineTickPlanetTracked(benchmark::State& state) {
    runTicks(state, TrackedObject::mars);
}
BENCHMARK(BM_EngineTickPlanetTracked)->Unit(benchmark::kMicrosecond);

// One step on a fresh engine following Mars, the engine's making and unmaking not timed.
template <typename Step> void runOnFreshMarsEngine(benchmark::State& state, Step step) {
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        TrackedObjectUpdate change;
        change.trackedObject = TrackedObject::mars;
        engine->state.updateTrackedObject(change);
        state.ResumeTiming();
        step(engine->state);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}

// A planet tracked, with its rise and set due: the first tick after the planet was chosen also
// takes the all-body snapshot (seven planets, the Sun and the Moon with their events) and the
// planet's events. Goal: under 2 ms.
static void BM_EngineTickPlanetTrackedEventsDue(benchmark::State& state) {
    runOnFreshMarsEngine(state, [](EphemerisScreenState& engine) { engine.tick(); });
}
BENCHMARK(BM_EngineTickPlanetTrackedEventsDue)->Unit(benchmark::kMicrosecond);

// Every planet's place and, all of them due, rise and set: what a full restart of the
// calculations asks of the planets.
static void BM_AllPlanetsUpdateEventsDue(benchmark::State& state) {
    runOnFreshMarsEngine(state, [](EphemerisScreenState& engine) { engine.updatePlanetaryPositions(); });
}
BENCHMARK(BM_AllPlanetsUpdateEventsDue)->Unit(benchmark::kMicrosecond);
