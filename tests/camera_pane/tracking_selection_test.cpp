// The pane's object buttons, tracking handlers, GoTo checks and snapshot copies, over the
// recording device and pointing fakes.

#include "support/camera_pane_fixture.h"
#include "support/scripted_dialogs.h"

#include "pointing/plate_solve_assist.h"
#include "shell/celestial_positions_notifier.h"

namespace {

// Base for the tests below. It records what the pane reports and what the dialogs are asked, while
// the pointing fake keeps the guards asked and the commands sent. The helpers open a pane on a
// fixed sky and read those records back.
class TrackingSelectionTest : public CameraPaneFixture {
protected:
    // The base set-up runs first. The snapshot notifier, the applied tracking state and the assist
    // are then reset through static or free functions, because they do not belong to a pane and
    // would otherwise carry one test's state into the next.
    void SetUp() override {
        CameraPaneFixture::SetUp();
        resetCelestialPositionsNotifierForTests();
        PaneHomeSync::resetAppliedTrackingStateForTests();
        PlateSolveAssist::resetForTests();
        // The Sun's question is answered yes: these tests follow the GoTo road past it.
        dialogs = ScriptedDialogs::install();
        dialogs->onConfirm = [](const ConfirmRequest&) { return true; };
    }
    void TearDown() override {
        ScriptedDialogs::uninstall();
        CameraPaneFixture::TearDown();
        resetCelestialPositionsNotifierForTests();
    }

    // Builds a sky in which the Sun, the Moon and Jupiter are all up, so altitude does not refuse
    // them. At LST 17 they stand east of the meridian: hour angle is LST minus RA, so the Sun at
    // 19 h is at -2 h, the Moon at -1 h and Jupiter at -0.5 h. A different lst moves the hour
    // angles but leaves the altitudes as written here.
    static CelestialPositionsPtr sky(double lst = 17.0) {
        CelestialPositions p;
        p.currentLst = lst;
        p.currentLatitude = 47.0;
        p.currentLongitude = 8.5;
        p.sunRA = 19.0;
        p.sunDec = 10;
        p.sunAlt = 30;
        p.moonRA = 18.0;
        p.moonDec = -5;
        p.moonAlt = 25;
        p.planetaryRA[TrackedObject::jupiter] = 17.5;
        p.planetaryDec[TrackedObject::jupiter] = 5;
        p.planetaryAlt[TrackedObject::jupiter] = 40;
        return CelestialPositions::make(std::move(p));
    }

    // Opens a pane whose inputs hold just the snapshot and a callback that appends to updates. The
    // list is not cleared here, so a second call in one test keeps adding to it. Loops that want a
    // fresh pointing fake assign it before they call this.
    CameraPaneController& openWith(CelestialPositionsPtr positions) {
        CameraPaneController::Inputs inputs;
        inputs.celestialPositions = std::move(positions);
        inputs.onTrackedObjectChanged = [this](const TrackedObjectUpdate& update) { updates.push_back(update); };
        return open(std::move(inputs));
    }

    // Keeps the order of sending and drops the coordinates, so one comparison checks the number,
    // the order and the names of the commands.
    std::vector<QString> sentNames() const {
        std::vector<QString> names;
        for (const FakePointingDevice::Sent& s : pointing->sent)
            names.push_back(s.name);
        return names;
    }

    // A request down the pane's GoTo road; it answers at once.
    GotoOutcome goTo(GotoRequest request) { return QCoro::waitFor(pane->gotoRoad().go(std::move(request))); }
    // A running count for the current pointing fake. A test that wants the checks of a single
    // request takes the difference before and after it.
    qsizetype slewChecks() const { return pointing->guards.filter(QStringLiteral("slew:GoTo")).size(); }

    // In order of arrival, so back() is the state the pane reported last.
    std::vector<TrackedObjectUpdate> updates;
    std::shared_ptr<ScriptedDialogs> dialogs;
};

// The prefix matches in either case and may be followed by a space, an underscore, a hyphen or
// nothing. A prefix with digits is not enough: M0, C0 and M1000 fail on their number, while Vega
// and Mizar fail as plain names.
TEST_F(TrackingSelectionTest, DeepSkyNames) {
    for (const char* name : {"M31", "m 31", "NGC 224", "ngc_7000", "IC-434", "C14", "Sh2-155", "Barnard 33"})
        EXPECT_TRUE(looksLikeDso(QString::fromUtf8(name))) << name;
    for (const char* name : {"M0", "M1000", "Vega", "C0", "Mizar", ""})
        EXPECT_FALSE(looksLikeDso(QString::fromUtf8(name))) << name;
}

// The fake logs guards in the order they are asked, and whole lists are compared, so an extra,
// dropped or reordered check fails the row. The Moon takes one pass of four guards plus one more
// slew check, five entries. The Sun has four before the question and five after the yes, nine in
// all.
TEST_F(TrackingSelectionTest, WhichGuardsEachButtonAsks) {
    struct Row {
        ActiveButton button;
        // When true, the Sun is already tracked and the press under test turns it off. That asks
        // whether the mount is idle and sends nothing.
        bool sunTrackedBefore;
        QStringList guards;
        std::vector<QString> sent;
    };
    const Row rows[] = {
        // The Sun asks once the guards pass, then takes the road again on the yes.
        {ActiveButton::sun,
         false,
         {"control:GoTo", "guiding:GoTo", "idle:GoTo", "slew:GoTo", "control:GoTo", "guiding:GoTo", "idle:GoTo",
          "slew:GoTo", "slew:GoTo"},
         {"sun"}},
        {ActiveButton::sun, true, {"idle:GoTo"}, {}},
        {ActiveButton::moon, false, {"control:GoTo", "guiding:GoTo", "idle:GoTo", "slew:GoTo", "slew:GoTo"}, {"moon"}},
        {ActiveButton::stars, false, {}, {}},
        {ActiveButton::planetary, false, {}, {}},
        {ActiveButton::dso, false, {}, {}},
        {ActiveButton::events, false, {}, {}},
    };
    for (const Row& row : rows) {
        // A new fake per row starts with empty records. It has to be in place before the pane is
        // opened, so that the pane works with this one.
        pointing = std::make_shared<FakePointingDevice>();
        openWith(sky());
        if (row.sunTrackedBefore) {
            pane->pressObjectButton(ActiveButton::sun);
            // The first press started the Sun's tracking and left nine guards and one command
            // behind. Both lists are emptied so that the second press is measured alone.
            pointing->guards.clear();
            pointing->sent.clear();
        }
        pane->pressObjectButton(row.button);
        EXPECT_EQ(pointing->guards, row.guards) << int(row.button) << row.sunTrackedBefore;
        EXPECT_EQ(sentNames(), row.sent) << int(row.button) << row.sunTrackedBefore;
    }
    EXPECT_FALSE(pane->tracked().isTrackingSun);
}

// A refusal has to come before any change, so the test looks at each place a GoTo would write to:
// the tracked state, the mount side, the published snapshot, the command list and the state saved
// for going back.
TEST_F(TrackingSelectionTest, ARefusedGotoLeavesStateSideAndSnapshotUntouched) {
    openWith(sky());
    // Set to a known side first, so that a side written by the refused GoTo would show up against
    // it.
    mountSideNotifier().setValue(MountSide::west);
    // The pointer itself is kept. The later comparison is by identity, so publishing even an equal
    // copy would fail it.
    const CelestialPositionsPtr before = celestialPositionsNotifier().value();
    // LST 17, RA 14.06: 2.9 h west of the meridian at Dec -60.4: below the horizon at 47° N.
    EXPECT_FALSE(pane->handleStarsTracking(true, QStringLiteral("Hadar"), 14.06, -60.4, {}));
    // The figure follows from sin(alt) = sin(lat)·sin(dec) + cos(lat)·cos(dec)·cos(hour angle).
    // With 47°, -60.4° and 2.94 h = 44.1° this is -0.636 + 0.242 = -0.394, which gives -23.2°.
    EXPECT_EQ(pane->statusMessage(), "Hadar is below the horizon (Alt -23.2°) — GoTo not allowed");
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::home);
    EXPECT_FALSE(pane->tracked().isTrackingStar);
    EXPECT_FALSE(pane->tracked().starName.has_value());
    EXPECT_EQ(mountSideNotifier().value(), MountSide::west);
    EXPECT_EQ(celestialPositionsNotifier().value(), before);
    EXPECT_TRUE(pointing->sent.empty());
    EXPECT_FALSE(pane->gotoRoad().snapshot().has_value());

    // A star named without coordinates is never refused for its altitude.
    EXPECT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Hadar"), std::nullopt, std::nullopt, {}));
    // Without coordinates no altitude can be worked out, so the same star that was refused above
    // goes out by name. It is the single entry because the refused attempt sent nothing.
    EXPECT_EQ(sentNames(), std::vector<QString>{"Hadar"});
}

// The rows bracket the floor instead of naming it. With profile 0 it lies above -0.5°, since both
// -5° and -0.5° are refused. With profile 1 it lies between -11° and -5°, since the first is
// refused and the second is sent.
TEST_F(TrackingSelectionTest, TheCrescentProfileLowersTheMoonsFloor) {
    struct Row {
        int profile;
        double moonAlt;
        bool sent;
    };
    for (const Row row : {Row{0, -5, false}, Row{1, -5, true}, Row{1, -11, false}, Row{0, -0.5, false}}) {
        pointing = std::make_shared<FakePointingDevice>();
        // The profile belongs to the device state, which the rows share, so every row sets it, the
        // zero rows included.
        device->deviceState->updateProgrammedSettings(row.profile);
        // Works on a copy, so this row's Moon can be changed before make() wraps it as a new
        // snapshot.
        CelestialPositions p = *sky();
        p.moonAlt = row.moonAlt;
        p.moonSetTime = DateTime::now().subtract(DateTime::Duration(3'600'000'000)); // set an hour ago
        p.moonRA = 15.0;                                                             // west of the meridian
        // The side notifier outlives the pane. Clearing it keeps a side left by the row that did
        // send from influencing the next one.
        mountSideNotifier().setValue(std::nullopt);
        openWith(CelestialPositions::make(std::move(p)));
        pane->pressObjectButton(ActiveButton::moon);
        EXPECT_EQ(!pointing->sent.empty(), row.sent) << row.profile << " " << row.moonAlt;
    }
}

// The second GoTo starts before the first has been answered. The state to go back to is therefore
// the one before Vega, not Vega itself, which the mount never confirmed.
TEST_F(TrackingSelectionTest, TwoGotosThenAFailureRestoreTheFirstState) {
    openWith(sky());
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Vega"), 18.6, 38.8, {}));
    pane->handleDsoTracking(true, QStringLiteral("M13"), 17.5, 36.5, QStringLiteral("GC"), 20);
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::dso);
    // One failed reply undoes both GoTos. Flags, name, active button, published snapshot and the
    // callback's last update must all agree on home, or parts of the screen would show different
    // targets.
    pointing->reply({false, 0, 0, 0, QStringLiteral("Mount busy")});
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::home);
    EXPECT_TRUE(pane->tracked().isHomeMode);
    EXPECT_FALSE(pane->tracked().isTrackingDso);
    EXPECT_FALSE(pane->tracked().dsoName.has_value());
    EXPECT_EQ(pane->tracked().activeButton, ActiveButton::home);
    EXPECT_EQ(celestialPositionsNotifier().value()->trackedObject, TrackedObject::home);
    EXPECT_EQ(updates.back().trackedObject, TrackedObject::home);
    EXPECT_FALSE(pointing->polling) << "back at home the polling stops";
}

// The kind is decided by the name, since all rows carry the same coordinates. Names of the Sun,
// Moon and planets are matched without regard to case and go out in lower case, M13 is recognised
// as a deep-sky name, and anything else becomes a star. Earth falls into that last group and keeps
// its coordinates.
TEST_F(TrackingSelectionTest, NamedObjectsFindTheirKind) {
    struct Row {
        const char* name;
        TrackedObject tracked;
        const char* sentName;
        std::optional<double> sentRa; // the Sun, the Moon and the planets go by name alone
    };
    const Row rows[] = {{"Jupiter", TrackedObject::jupiter, "jupiter", std::nullopt},
                        {"moon", TrackedObject::moon, "moon", std::nullopt},
                        {"M13", TrackedObject::dso, "M13", 17.5},
                        {"Earth", TrackedObject::star, "Earth", 17.5},
                        {"Vega", TrackedObject::star, "Vega", 17.5}};
    for (const Row& row : rows) {
        pointing = std::make_shared<FakePointingDevice>();
        openWith(sky());
        // Read after the pane is open, so the difference below covers this request and nothing
        // that opening did.
        const qint64 slews = gotoSlewExpectedNotifier().value();
        const qsizetype checks = slewChecks();
        EXPECT_EQ(goTo(GotoRequest{QString::fromLatin1(row.name), 17.5, 36.5, true, {}, {}, {}, {}}), GotoOutcome::begun())
            << row.name;
        EXPECT_EQ(pane->tracked().trackedObject, row.tracked) << row.name;
        // Begun once and sent once, with control checked once at the road's entry.
        EXPECT_EQ(gotoSlewExpectedNotifier().value() - slews, 2) << row.name;
        EXPECT_EQ(slewChecks() - checks, 1) << row.name;
        ASSERT_EQ(pointing->sent.size(), 1u) << row.name;
        EXPECT_EQ(pointing->sent[0].name, row.sentName);
        // A name-only command leaves ra at 0.0 even though the request carried 17.5, so a missing
        // sentRa is compared as zero.
        EXPECT_EQ(pointing->sent[0].ra, row.sentRa.value_or(0.0)) << row.name;
    }
}

// The ephemeris goes out after the control check and before the target checks. A client with
// control therefore sends it even if the object is then refused, while a viewer is stopped earlier
// and sends nothing at all.
TEST_F(TrackingSelectionTest, ARequestPastTheControlCheckSendsItsEphemerisEvenWhenRefused) {
    SmallBodyEphemeris ephemeris;
    ephemeris.name = QStringLiteral("C/2023 A3");
    struct Row {
        const char* what;
        bool viewer;
        double dec;
        GotoOutcome outcome;
        QStringList calls;
    };
    // At latitude 47° an object at Dec -80 culminates at 90 - 127 = -37°, so the first row is
    // below the horizon at any hour. The viewer's object at Dec 10 culminates at 53°, which leaves
    // missing control as the reason for its refusal.
    const Row rows[] = {
        {"below the horizon", false, -80, GotoOutcome::refusedFor(GotoRefusal::targetChecks),
         {"sendSmallBodyEphemeris C/2023 A3"}},
        {"a viewer's", true, 10, GotoOutcome::refusedFor(GotoRefusal::control), {}},
    };
    for (const Row& row : rows) {
        // The device fake is shared by the rows, unlike the pointing fake, so its call list is
        // emptied by hand.
        device->calls.clear();
        pointing = std::make_shared<FakePointingDevice>();
        // Set before the pane is opened, so the pane sees a viewer from the start.
        pointing->viewer = row.viewer;
        openWith(sky());
        EXPECT_EQ(goTo(GotoRequest{ephemeris.name, 16.7, row.dec, false, QStringLiteral("comet"), {}, ephemeris, {}}),
                  row.outcome)
            << row.what;
        EXPECT_EQ(device->calls.filter(QStringLiteral("sendSmallBodyEphemeris")), row.calls) << row.what;
        EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::home) << row.what;
        EXPECT_TRUE(pointing->sent.empty()) << row.what;
    }
}

// The caller learns the result from the returned outcome alone, so a question, a failed send and a
// closed pane each need a value of their own that cannot be taken for begun.
TEST_F(TrackingSelectionTest, TheRoadSaysWhatBecameOfEachGoto) {
    const GotoRequest vega{QStringLiteral("Vega"), 18.6, 38.8, true, {}, {}, {}, {}};

    // Near the Sun the question is asked first; its yes takes the road again and sends.
    openWith(sky());
    // The outcome belongs to the first pass, which ended in the question. The scripted yes then
    // ran a second pass, and that one sent the command. A caller must not read sunQuestion as
    // proof that nothing went out.
    EXPECT_EQ(goTo(GotoRequest{QStringLiteral("Sun"), 19.0, 10, true, {}, {}, {}, {}}), GotoOutcome::sunQuestion());
    EXPECT_EQ(dialogs->confirms.size(), 1);
    EXPECT_EQ(sentNames(), std::vector<QString>{QStringLiteral("sun")});
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::sun);

    // A send the client could not queue is no GoTo begun: the pane goes back.
    pointing = std::make_shared<FakePointingDevice>();
    // The request itself passes the checks; just the send fails. The state changed for the GoTo
    // has to be taken back without waiting for a reply, since none will come.
    pointing->sendSucceeds = false;
    openWith(sky());
    EXPECT_EQ(goTo(vega), GotoOutcome::notSent());
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::home);

    // A pane that was closed takes none.
    pointing = std::make_shared<FakePointingDevice>();
    openWith(sky());
    // Disposing leaves the object in place, so the road can still be called. It has to refuse by
    // itself, before anything is sent.
    pane->dispose();
    EXPECT_EQ(goTo(vega), GotoOutcome::refusedFor(GotoRefusal::paneClosed));
    EXPECT_TRUE(pointing->sent.empty());
}

// A star sent from the object screen keeps its distance on the data card, and the next star
// without one shows none rather than the last star's.
TEST_F(TrackingSelectionTest, AStarsGotoCarriesItsDistanceToTheCard) {
    openWith(sky());
    // The eighth value of the request is the distance. The second request below leaves it empty,
    // which must overwrite the 51 in the snapshot and not be skipped as nothing to change.
    GotoRequest castor{QStringLiteral("Castor"), 18.6, 38.8, true, {}, {}, {}, 51.0};
    ASSERT_EQ(goTo(castor), GotoOutcome::begun());
    EXPECT_EQ(celestialPositionsNotifier().value()->starDistance, 51.0);
    GotoRequest unnamed{QStringLiteral("HR 1234"), 18.2, 36.0, true, {}, {}, {}, {}};
    ASSERT_EQ(goTo(unnamed), GotoOutcome::begun());
    EXPECT_EQ(celestialPositionsNotifier().value()->starDistance, std::nullopt);
}

// One pane goes through all the steps, so each block starts from the state the previous one left.
// What the chart shows and what the mount tracks are separate here: a selection changes the first,
// and shouldActivateTracking is needed to change the second.
TEST_F(TrackingSelectionTest, TheChartObjectAndTheStarsPanelsFirstObject) {
    openWith(sky());
    EXPECT_EQ(pane->objectPanels().chartObject(), TrackedObject::home);
    EXPECT_EQ(pane->objectPanels().initialObjectName(), "Home");
    EXPECT_DOUBLE_EQ(*pane->objectPanels().initialRA(), 23.0) << "LST 17 + 6 h on the east side";
    EXPECT_EQ(pane->objectPanels().initialDec(), 0.0);

    // Jupiter's coordinates are not passed in. They come from the snapshot, hence the 17.5 h
    // expected as the initial RA.
    ASSERT_TRUE(pane->handlePlanetaryTracking(true, TrackedObject::jupiter));
    EXPECT_EQ(pane->objectPanels().chartObject(), TrackedObject::jupiter);
    EXPECT_EQ(pane->objectPanels().initialObjectName(), "jupiter");
    EXPECT_EQ(pane->objectPanels().initialRA(), 17.5);

    pane->objectPanels().starsObjectSelected({.object = TrackedObject::star,
                                              .starName = QStringLiteral("Vega"),
                                              .starRA = 18.6,
                                              .starDec = 38.8,
                                              .starDistance = 25});
    EXPECT_EQ(pane->objectPanels().chartObject(), TrackedObject::star) << "a selected star shows even without tracking";
    EXPECT_FALSE(pane->tracked().isTrackingStar);
    EXPECT_EQ(pane->objectPanels().chartFigures().starName, std::nullopt)
        << "the star's fields feed the chart only while tracked";
    // The same star again, now with tracking switched on. This is what makes the stars button
    // active, puts the distance into the snapshot and lets the chart figures carry the name.
    pane->objectPanels().starsObjectSelected({.object = TrackedObject::star,
                                              .starName = QStringLiteral("Vega"),
                                              .starRA = 18.6,
                                              .starDec = 38.8,
                                              .starDistance = 25,
                                              .shouldActivateTracking = true});
    EXPECT_EQ(pane->tracked().activeButton, ActiveButton::stars);
    EXPECT_EQ(celestialPositionsNotifier().value()->starDistance, 25);
    EXPECT_EQ(pane->objectPanels().chartFigures().starName, "Vega");

    // Selecting the Earth gives the chart no object, and it also ends the star tracking started
    // just before.
    pane->objectPanels().starsObjectSelected({.object = TrackedObject::earth});
    EXPECT_EQ(pane->objectPanels().chartObject(), std::nullopt);
    EXPECT_FALSE(pane->tracked().isTrackingStar || pane->tracked().isTrackingPlanet || pane->tracked().isTrackingSun);

    // Clearing after the Sun leaves no tracked object, yet the snapshot keeps the Sun's name and
    // RA in its dso fields, so those fields may hold something that is not a deep-sky object.
    pane->objectPanels().starsObjectSelected({.object = TrackedObject::sun, .shouldActivateTracking = true});
    pane->objectPanels().starsClear();
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::none);
    EXPECT_EQ(celestialPositionsNotifier().value()->dsoName, "Sun");
    EXPECT_EQ(celestialPositionsNotifier().value()->dsoRA, 19.0);

    // A deep-sky object behaves differently from the Sun when cleared: its tracking flag goes off,
    // but it remains the tracked object.
    pane->objectPanels().dsoObjectSelected(QStringLiteral("M13"), 16.7, 36.5, QStringLiteral("GC"), 20);
    pane->objectPanels().starsObjectSelected({.object = TrackedObject::dso,
                                              .dsoName = QStringLiteral("M13"),
                                              .dsoRA = 16.7,
                                              .dsoDec = 36.5,
                                              .shouldActivateTracking = true});
    pane->objectPanels().starsClear();
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::dso) << "a deep-sky object stays the tracked object";
    EXPECT_FALSE(pane->tracked().isTrackingDso);
}

// Each search mode has its own viewpoint: the Moon for a lunar eclipse, the Sun for a solar one
// and Jupiter for the planet conjunction. The simulation publishes that body as the tracked object
// without moving the mount.
TEST_F(TrackingSelectionTest, EventSimulationViewpoints) {
    struct Row {
        SearchMode mode;
        TrackedObject perspective;
    };
    for (const Row row :
         {Row{SearchMode::lunarEclipse, TrackedObject::moon}, Row{SearchMode::solarEclipse, TrackedObject::sun},
          Row{SearchMode::planetConjunction, TrackedObject::jupiter}}) {
        openWith(sky());
        // The mode has to be set before the simulation starts, because the start picks the
        // viewpoint from it.
        pane->objectPanels().setSearchMode(row.mode);
        pane->objectPanels().startEventSimulation();
        const CelestialPositionsPtr latest = celestialPositionsNotifier().value();
        EXPECT_TRUE(latest->isEventSimulation);
        EXPECT_EQ(latest->trackedObject, row.perspective);
        EXPECT_EQ(pane->objectPanels().simulationPerspective(), row.perspective);
    }
    // The workspace hands the simulated snapshot back; the Sun button then only turns the view.
    CameraPaneController::Inputs inputs = pane->inputs();
    // The pane takes its view of the simulation from its inputs, not straight from the notifier.
    // Without this hand-back the Sun button would be handled as a real GoTo.
    inputs.celestialPositions = celestialPositionsNotifier().value();
    pane->setInputs(std::move(inputs));
    ASSERT_TRUE(pane->objectPanels().isEventSimulation());
    pane->pressObjectButton(ActiveButton::sun);
    EXPECT_EQ(pane->objectPanels().simulationPerspective(), TrackedObject::sun);
    // The pointing fake is the same one throughout this test, so the empty lists also cover the
    // three simulations started in the loop.
    EXPECT_TRUE(pointing->guards.isEmpty());
    EXPECT_TRUE(pointing->sent.empty());
    // Stopping puts the real tracked object back. That is home, because nothing was tracked before
    // the simulation.
    pane->objectPanels().stopEventSimulation();
    EXPECT_FALSE(celestialPositionsNotifier().value()->isEventSimulation);
    EXPECT_EQ(celestialPositionsNotifier().value()->trackedObject, TrackedObject::home);
}

// Plays the server's report into an open pane and checks which target the pane adopts. The mount
// is already where the server says, so adopting must not command it: the slew counter stays put
// and no sync goes out.
TEST_F(TrackingSelectionTest, ServerTrackingStateBranches) {
    struct Row {
        const char* what;
        ServerTrackingState state;
        // Changes the device state between opening the pane and the server's report. An empty
        // function leaves it as it is.
        std::function<void(VantrelState&)> device;
        TrackedObject tracked;
        const char* logLine;
        // False for the rows with active tracking, where the snapshot's server RA is not checked.
        bool publishesPointing = true;
    };
    // Target and pointing get the same coordinates. Rows for a mount at rest take the result and
    // switch trackingActive off.
    const auto tracking = [](QString name, std::optional<TrackedObject> kind, double ra, double dec) {
        ServerTrackingState s;
        s.synced = true;
        s.trackingActive = true;
        s.name = std::move(name);
        s.kind = kind;
        s.targetRa = ra;
        s.targetDec = dec;
        s.pointingRa = ra;
        s.pointingDec = dec;
        return s;
    };
    ServerTrackingState home = tracking("home", std::nullopt, 0, 0);
    home.trackingActive = false;
    ServerTrackingState synced = tracking("Vega", TrackedObject::star, 18.6, 38.8);
    synced.trackingActive = false;
    ServerTrackingState dsoAtRest = tracking("M13", TrackedObject::dso, 16.7, 36.5);
    dsoAtRest.trackingActive = false;
    // A name without a kind that is no known object. The pane stays at home and still publishes
    // the pointing, 5 h.
    ServerTrackingState astap = tracking("ASTAP", std::nullopt, 5, 5);
    astap.trackingActive = false;
    const Row rows[] = {
        {"tracking a star",
         tracking("Vega", TrackedObject::star, 18.6, 38.8),
         {},
         TrackedObject::star,
         "🔁 Resumed server tracking of Vega",
         false},
        {"tracking a planet by name",
         tracking("jupiter", std::nullopt, 0, 0),
         {},
         TrackedObject::jupiter,
         "🔁 Resumed server tracking of jupiter",
         false},
        {"at home", home, {}, TrackedObject::home, "🔁 Server reports mount at home"},
        {"synced to a star", synced, {}, TrackedObject::star, "🔁 Server reports mount synced to Vega"},
        {"resting on a deep-sky object", dsoAtRest, {}, TrackedObject::dso, "🔁 Server reports mount on DSO M13"},
        {"a plate-solve sync", astap, {}, TrackedObject::home, nullptr},
        {"a script busy with another target", tracking("Vega", TrackedObject::star, 18.6, 38.8),
         // The script's own target is adopted; the server's report only publishes where it points.
         [](VantrelState& s) { s.updateScriptState(true, 1, "ann", 0, 4, "M13"); }, TrackedObject::dso, nullptr},
        {"a script parking", tracking("Vega", TrackedObject::star, 18.6, 38.8),
         [](VantrelState& s) { s.updateScriptState(true, 1, "ann", 0, 9, "Vega"); }, TrackedObject::home, nullptr},
    };
    for (const Row& row : rows) {
        // The log is searched for whole lines, so entries from an earlier row could satisfy this
        // one.
        resetDebugLogForTests();
        resetCelestialPositionsNotifierForTests();
        device->deviceState = std::make_unique<ProbedVantrelState>();
        pointing = std::make_shared<FakePointingDevice>();
        // The device owns the state and the pointing fake borrows a raw pointer to it. The state
        // was just replaced, so the pointer has to be taken again or it would dangle.
        pointing->deviceState = device->deviceState.get();
        openWith(sky());
        if (row.device) row.device(*device->deviceState);
        // Read after the script hook, so the comparison covers the server's report alone.
        const qint64 slews = gotoSlewExpectedNotifier().value();
        serverTrackingStateNotifier().setValue(std::make_shared<const ServerTrackingState>(row.state));
        EXPECT_EQ(pane->tracked().trackedObject, row.tracked) << row.what;
        EXPECT_EQ(gotoSlewExpectedNotifier().value(), slews) << row.what << ": an adoption sends no GoTo";
        for (const FakePointingDevice::Sent& s : pointing->sent) EXPECT_FALSE(s.name.startsWith("sync:")) << row.what;
        if (row.logLine) {
            EXPECT_TRUE(debugMessages().value()->contains(QString::fromUtf8(row.logLine))) << row.what;
        }
        if (row.publishesPointing) {
            EXPECT_EQ(celestialPositionsNotifier().value()->serverTrackedObjectRA, row.state.pointingRa) << row.what;
        }
    }
}

// The wait is the slew time from the reply plus four seconds: 30 + 4 = 34 s. The clock stops at
// 33,999 ms with no solve and the next millisecond brings it.
TEST_F(TrackingSelectionTest, TheAssistCentresSlewPlusFourSecondsAfterTheReplyUnlessDisarmed) {
    openWith(sky());
    pointing->target = TrackedTarget{QStringLiteral("Vega"), TrackedObject::star, 18.6, 38.8};
    // This sync is what arms the assist; the GoTo alone would not lead to a solve.
    pane->homeSync().handlePlateSolveSyncFromView();
    ASSERT_TRUE(pane->astapAssistArmed());
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Vega"), 18.6, 38.8, {}));
    pointing->reply({true, 18.6, 38.8, 30, QStringLiteral("Slewing")});
    clock.advance(33999);
    EXPECT_EQ(pointing->solves, 0);
    clock.advance(1);
    EXPECT_EQ(pointing->solves, 1);
    EXPECT_TRUE(debugMessages().value()->contains("⚠️ ASTAP assist: Center stopped: solve failed"));

    // Disarmed during the wait: nothing is solved.
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Deneb"), 20.7, 45.3, {}));
    pointing->reply({true, 20.7, 45.3, 30, QStringLiteral("Slewing")});
    clock.advance(10000);
    pane->panels().pressStripButton(StripButton::home);
    pane->homeSync().handleGoHomeFromView();
    EXPECT_FALSE(pane->astapAssistArmed());
    // The clock is now 40 s past the reply, beyond the 34 s at which the solve was due. The count
    // stays at the one from Vega.
    clock.advance(30000);
    EXPECT_EQ(pointing->solves, 1);
}

// A star that sets makes the pane park the mount, but a slew in progress can refuse that. The pane
// must then keep the star as its target and the limit armed, since reporting home would be untrue
// and a limit left unarmed would not try again.
TEST_F(TrackingSelectionTest, AParkRefusedByASlewKeepsTheLimitAndNoHomeIsReported) {
    mountSideNotifier().setValue(MountSide::west);
    openWith(sky(18.5));
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Tau Star"), 18.0, 5.0, {}));
    pointing->reply({true, 18.0, 5.0, 3, QStringLiteral("Slewing")});
    // The slew the server announced is not over when the star drops below the floor.
    mountSlewNotifier().setValue(
        std::make_shared<const MountSlew>(MountSlew{DateTime::now(), std::chrono::seconds(600)}));
    pointing->mountIdle = false;
    // Moves the sky on to LST 0.5, which puts the star 6.5 h west of the meridian. At Dec 5 and
    // 47° N that gives about -1.4°, the altitude reported in the next line.
    celestialPositionsNotifier().setValue(sky(0.5));
    Q_EMIT device->positionUpdate({18.0, 5.0, -1.4, 270});
    EXPECT_TRUE(pane->polling().isParkingForSetting());
    // One minute is enough for the parking attempt to give up, and far less than the 600 s the
    // slew was announced for.
    clock.advance(60000);
    EXPECT_FALSE(pane->polling().isParkingForSetting());
    EXPECT_FALSE(pane->tracked().isHomeMode);
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::star);
    EXPECT_EQ(pane->gotoManager().phase(), TrackingLimitPhase::armed) << "armed again for the next update";
    EXPECT_FALSE(debugMessages().value()->contains("🏠 Sent mount to home (west horizon): RA=18.5000h, Dec=0.0°"));

    // Once the mount is free the next update parks.
    pointing->mountIdle = true;
    mountSlewNotifier().setValue(nullptr);
    // The same position again. The target did not move, so it is the freed mount and the limit
    // still being armed that let this update park.
    Q_EMIT device->positionUpdate({18.0, 5.0, -1.4, 270});
    clock.advance(10);
    EXPECT_TRUE(pane->tracked().isHomeMode);
    EXPECT_EQ(pointing->sent.back().name, "home");
}

} // namespace
