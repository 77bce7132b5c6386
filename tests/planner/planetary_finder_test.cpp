/*
 * Tests the model behind the planet panel: choosing a planet, starting and stopping its tracking,
 * and following the pane's own state. A stage object stands in for the pane and for the guards,
 * and writes every call into one list, so the tests can compare both which calls were made and in
 * what order. A start runs through the slew guard, the idle guard, the chosen planet and the start
 * request, and ends at the first refusal. A stop asks the idle guard alone.
 */
#include "planner/planetary_finder_model.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The pane and the client's guards, recording what the panel asked in order.
struct PlanetaryFinderStage {
    // Guards and pane callbacks share this list, since separate ones would lose the order between
    // them.
    QStringList calls;
    bool slewAllowed = true;
    bool mountIdle = true;
    bool startAnswer = true;

    // The callbacks capture this stage, so it must outlive the model built from them; each test
    // declares it first. They read the flags when called, so a test can change an answer on a
    // model that already exists.
    PlanetaryFinderInputs inputs(bool tracking = false, std::optional<TrackedObject> object = std::nullopt) {
        PlanetaryFinderInputs in;
        in.onPlanetChosen = [this](TrackedObject planet) {
            calls << QStringLiteral("chosen ") + PlanetaryFinderModel::planetNameFromTrackedObject(planet);
        };
        in.onStartTracking = [this] {
            calls << QStringLiteral("start");
            return startAnswer;
        };
        in.onStopTracking = [this] { calls << QStringLiteral("stop"); };
        in.isTrackingActive = tracking;
        in.trackedObject = object;
        return in;
    }
    PlanetaryFinderGuards guards() {
        PlanetaryFinderGuards g;
        // The reason is recorded with the call, so the text handed to the guard is tested as well.
        g.requireSlewControl = [this](const QString& reason) {
            calls << QStringLiteral("slew guard ") + reason;
            return slewAllowed;
        };
        g.requireMountIdle = [this](const QString& reason) {
            calls << QStringLiteral("idle guard ") + reason;
            return mountIdle;
        };
        return g;
    }
};

TEST(PlanetaryFinder, PlanetTableAndNames) {
    const auto& planets = PlanetaryFinderModel::planets();
    QStringList names;
    for (const auto& planet : planets)
        names << QString::fromLatin1(planet.name);
    EXPECT_EQ(names, (QStringList{"Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune"}));
    EXPECT_EQ(PlanetaryFinderModel::planetNameFromTrackedObject(TrackedObject::saturn), "Saturn");
    for (TrackedObject other : {TrackedObject::earth, TrackedObject::moon, TrackedObject::home, TrackedObject::star})
        EXPECT_EQ(PlanetaryFinderModel::planetNameFromTrackedObject(other), QString());
    // The lookup by name gives nothing for an unknown one, and the reverse lookup above gives an
    // empty name for bodies outside the seven.
    EXPECT_EQ(PlanetaryFinderModel::planetFromName("Neptune"), TrackedObject::neptune);
    EXPECT_EQ(PlanetaryFinderModel::planetFromName("Pluto"), std::nullopt);
}

TEST(PlanetaryFinder, StartPassesBothGuardsInOrderThenAsksThePane) {
    PlanetaryFinderStage stage;
    PlanetaryFinderModel model(stage.inputs(), stage.guards());
    EXPECT_EQ(model.statusText(), "Select planetary search mode below");
    model.handleStartStop();
    EXPECT_TRUE(stage.calls.isEmpty()) << "nothing selected, nothing asked";

    model.handlePlanetSelection("Jupiter");
    EXPECT_EQ(model.statusText(), "Jupiter");
    model.handleStartStop();
    // The pane learns the planet before it is asked to start, and neither happens until both
    // guards have agreed.
    EXPECT_EQ(stage.calls, (QStringList{"slew guard GoTo", "idle guard GoTo", "chosen Jupiter", "start"}));
    EXPECT_TRUE(model.isTrackingActive());
    EXPECT_EQ(model.statusText(), "Tracking Jupiter");

    // While tracking, planet taps change nothing; a stop asks only whether the mount is idle.
    model.handlePlanetSelection("Mars");
    EXPECT_EQ(model.selectedPlanet(), "Jupiter");
    stage.calls.clear();
    stage.mountIdle = false;
    model.handleStartStop();
    EXPECT_EQ(stage.calls, QStringList{"idle guard GoTo"});
    EXPECT_TRUE(model.isTrackingActive()) << "a stop is refused while a slew is announced";
    stage.mountIdle = true;
    stage.calls.clear();
    model.handleStartStop();
    EXPECT_EQ(stage.calls, (QStringList{"idle guard GoTo", "stop"}));
    EXPECT_FALSE(model.isTrackingActive());
    // A stop also clears the selection, unlike a refused start, which keeps it.
    EXPECT_EQ(model.selectedPlanet(), std::nullopt);
}

TEST(PlanetaryFinder, RefusalsLeaveThePanelAsItWas) {
    // Each case lists the answers of the stage and the calls expected from them. The list breaks
    // off at the first refusal; in the last case the pane itself declines, after it has been told
    // the planet.
    struct Case {
        bool slew, idle, start;
        QStringList calls;
    } cases[] = {
        {false, true, true, {"slew guard GoTo"}},
        {true, false, true, {"slew guard GoTo", "idle guard GoTo"}},
        {true, true, false, {"slew guard GoTo", "idle guard GoTo", "chosen Venus", "start"}},
    };
    for (const Case& c : cases) {
        // A new stage for each case, so the recorded calls start empty.
        PlanetaryFinderStage stage;
        stage.slewAllowed = c.slew;
        stage.mountIdle = c.idle;
        stage.startAnswer = c.start;
        PlanetaryFinderModel model(stage.inputs(), stage.guards());
        model.handlePlanetSelection("Venus");
        model.handleStartStop();
        EXPECT_EQ(stage.calls, c.calls);
        EXPECT_FALSE(model.isTrackingActive());
        EXPECT_EQ(model.selectedPlanet(), "Venus") << "the planet stays selected";
    }
}

TEST(PlanetaryFinder, FollowsThePanesTrackingOnEveryRebuild) {
    PlanetaryFinderStage stage;
    PlanetaryFinderModel opened(stage.inputs(true, TrackedObject::mars), stage.guards());
    EXPECT_TRUE(opened.isTrackingActive());
    EXPECT_EQ(opened.selectedPlanet(), "Mars");

    int changes = 0;
    QObject::connect(&opened, &ChangeNotifier::changed, [&] { ++changes; });
    // inputs() makes new callbacks each time, so silence here also shows that they do not count as
    // a change.
    opened.update(stage.inputs(true, TrackedObject::mars));
    EXPECT_EQ(changes, 0) << "the same inputs change nothing";
    opened.update(stage.inputs(true, TrackedObject::saturn));
    EXPECT_EQ(opened.selectedPlanet(), "Saturn");
    // The pane left planet tracking another way.
    opened.update(stage.inputs(false, TrackedObject::saturn));
    EXPECT_FALSE(opened.isTrackingActive());
    // The inputs still name Saturn, but without tracking the object is no selection.
    EXPECT_EQ(opened.selectedPlanet(), std::nullopt);
    // One notice for the move to Saturn and one for the end of tracking, though the latter changes
    // two values at once.
    EXPECT_EQ(changes, 2);

    // Not tracking when opened: the pane's object is not taken as a selection.
    PlanetaryFinderModel idle(stage.inputs(false, TrackedObject::venus), stage.guards());
    EXPECT_EQ(idle.selectedPlanet(), std::nullopt);
}

} // namespace
