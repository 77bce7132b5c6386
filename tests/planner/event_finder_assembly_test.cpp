// The camera pane's start and stop of an event simulation reach the engine through the
// process-wide snapshot notifier, as in the application, and the engine's result comes back there.
#include "astronomy/site_clock.h"
#include "planner/ephemeris_screen_state.h"
#include "platform/device_time_zone.h"
#include "shell/celestial_positions_notifier.h"
#include "support/camera_pane_fixture.h"

namespace {

// Joins a real engine to the camera pane fixture. The two meet only in the notifier, and the
// engine is built on request, so a test can connect a listener ahead of it.
class EventFinderAssemblyTest : public CameraPaneFixture {
protected:
    void SetUp() override {
        CameraPaneFixture::SetUp();
        DeviceTimeZone::set(QTimeZone::utc());
        SiteClock::setOffsetHours(std::nullopt);
        // Clears what an earlier test left in the process-wide notifier.
        resetCelestialPositionsNotifierForTests();
    }
    void TearDown() override {
        // The engine goes first, while the notifier and the base fixture it works with are still
        // in place.
        engine.reset();
        CameraPaneFixture::TearDown();
        resetCelestialPositionsNotifierForTests();
        DeviceTimeZone::reset();
    }

    EphemerisScreenState& startEngine() {
        EphemerisScreenInputs inputs;
        // The engine publishes into the same notifier it is given as a service below, so its own
        // snapshots come back to it as well.
        inputs.onPositionsUpdate = [](const CelestialPositionsPtr& p) { celestialPositionsNotifier().setValue(p); };
        inputs.longitude = 10;
        inputs.latitude = 50;
        inputs.time = DateTime::nowUtc();
        inputs.hasPreInitializedValues = true;
        inputs.isEngine = true;
        engine = std::make_unique<EphemerisScreenState>(std::move(inputs),
                                                        EphemerisServices{&celestialPositionsNotifier(), &sky});
        engine->start();
        // Lets the engine's first timed work run, since the tests then open the pane on the
        // notifier's current value.
        clock.advance(1350);
        return *engine;
    }

    // Declared before the engine, which keeps its address, so it is destroyed after it.
    CoreEphemerisSky sky;
    std::unique_ptr<EphemerisScreenState> engine;
};

TEST_F(EventFinderAssemblyTest, ThePanesStartRunsTheEnginesSearchAndItsStopEndsTheSimulation) {
    EphemerisScreenState& finder = startEngine();
    CameraPaneController::Inputs inputs;
    inputs.celestialPositions = celestialPositionsNotifier().value();
    CameraPaneController& cameraPane = open(std::move(inputs));

    cameraPane.objectPanels().setSearchMode(SearchMode::lunarEclipse);
    cameraPane.objectPanels().startEventSimulation();
    // Checked before the clock moves: the request has to reach the engine within the pane's call.
    EXPECT_TRUE(finder.context().isEventSimulation);
    EXPECT_EQ(finder.context().trackedObject, TrackedObject::moon);
    // Runs the queued search without moving the time on.
    clock.advance(0);

    ASSERT_TRUE(finder.events().eclipseFirstContact());
    const CelestialPositionsPtr result = celestialPositionsNotifier().value();
    EXPECT_TRUE(result->isEventSimulationResult);
    EXPECT_EQ(result->searchMode, SearchMode::lunarEclipse);
    EXPECT_EQ(result->eclipseBegin, finder.events().eclipseFirstContact());
    EXPECT_EQ(result->eventSimulationTime, finder.context().eventSimulationTime);

    cameraPane.objectPanels().stopEventSimulation();
    // The stop also takes effect within the call and clears the simulated instant; the published
    // snapshot is checked a second later.
    EXPECT_FALSE(finder.context().isEventSimulation);
    EXPECT_FALSE(finder.context().eventSimulationTime);
    clock.advance(1000);
    EXPECT_FALSE(celestialPositionsNotifier().value()->isEventSimulation);
    // Exact equality works because the test clock stands still between advances.
    EXPECT_EQ(celestialPositionsNotifier().value()->currentTime, DateTime::nowUtc());
}

// The workspace hands every snapshot to the engine's updateFromCamera before the engine's own
// listener reads it; moving to the search's perspective then publishes the engine's state, which
// must not replace the request the engine has not read yet. At every moment of the engine's second.
TEST_F(EventFinderAssemblyTest, AStartTheWorkspaceHandsOnFirstIsNotReplacedByTheEnginesOwnSnapshot) {
    // Stays null until startEngine() returns, so snapshots published during start-up are not
    // forwarded.
    EphemerisScreenState* forwardTo = nullptr;
    QObject workspace;
    // Connected before the engine exists, because Qt calls slots in the order of connection and
    // this one must run first. The workspace object as context ends the connection when the test
    // body ends, before the captured local is gone.
    QObject::connect(&celestialPositionsNotifier(), &ChangeNotifier::changed, &workspace, [&] {
        if (const CelestialPositionsPtr positions = celestialPositionsNotifier().value(); positions && forwardTo)
            forwardTo->updateFromCamera(*positions);
    });
    EphemerisScreenState& finder = startEngine();
    forwardTo = &finder;
    CameraPaneController::Inputs inputs;
    inputs.celestialPositions = celestialPositionsNotifier().value();
    CameraPaneController& cameraPane = open(std::move(inputs));

    // Twelve starts 250 ms apart, from 0 to 2750 ms, meet each quarter of the second three times.
    for (int step = 0; step < 12; ++step) {
        cameraPane.objectPanels().setSearchMode(SearchMode::lunarEclipse);
        cameraPane.objectPanels().startEventSimulation();
        EXPECT_TRUE(finder.context().isEventSimulation) << "started " << step * 250 << " ms on";
        EXPECT_EQ(finder.context().searchMode, SearchMode::lunarEclipse);
        clock.advance(0);
        EXPECT_TRUE(finder.events().eclipseFirstContact().has_value());
        // Each round has to end stopped, or the next start would not begin from a live engine.
        cameraPane.objectPanels().stopEventSimulation();
        EXPECT_FALSE(finder.context().isEventSimulation);
        clock.advance(250);
    }
}

} // namespace
