// The camera pane's tracking part, GoTo road and home-sync, each built on its own without the
// controller: small fakes of the narrow interfaces they are handed, the real GoTo manager over a
// recording pointing device.

#include "camera_pane/app_camera_pane_capture.h"
#include "camera_pane/pane_follower.h"
#include "camera_pane/pane_goto_road.h"
#include "camera_pane/pane_home_sync.h"
#include "camera_pane/pane_panels.h"
#include "camera_pane/pane_tracking.h"
#include "camera_pane/zoom_controller.h"

#include "models/mount_notifiers.h"
#include "shell/celestial_positions_notifier.h"
#include "support/event_loop.h"
#include "support/fake_pointing_device.h"
#include "support/scripted_dialogs.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The pane around a part: the status line's texts and the rebuilds, shown, no device state.
class RecordingFrame : public PaneFrame {
public:
    void rebuild() override { ++rebuilds; }
    void say(const QString& text, int, std::optional<int>) override { said << text; }
    bool shown() const override { return true; }
    // The parts get no device state from the frame, so what they do in these tests cannot rest on
    // one.
    VantrelState* state() const override { return nullptr; }

    int rebuilds = 0;
    QStringList said;
};

// A site at 47° N; the Sun at 10 h, +10° unless given, the Moon at its declination six hours
// east unless given, Jupiter half an hour west of the meridian.
CelestialPositionsPtr skyAt(double lst, double sunRa = 10.0, double sunDec = 10.0,
                            std::optional<double> moonRa = std::nullopt) {
    // Hours are used as given and not wrapped into 0 to 24: a sidereal time of 0 puts Jupiter at
    // -0.5 h. Callers pick values with that in mind.
    CelestialPositions p;
    p.currentLst = lst;
    p.currentLatitude = 47.0;
    p.currentLongitude = 8.5;
    p.sunRA = sunRa;
    p.sunDec = sunDec;
    p.sunAlt = 30;
    // Six hours of right ascension is a quarter turn, which keeps the Moon well outside the Sun's
    // limit unless a test places it nearer.
    p.moonRA = moonRa.value_or(sunRa + 6.0);
    p.moonDec = sunDec;
    p.moonAlt = 25;
    // The hour angle is sidereal time minus right ascension, here +0.5 h, so Jupiter has just
    // passed the meridian.
    p.planetaryRA[TrackedObject::jupiter] = lst - 0.5;
    p.planetaryDec[TrackedObject::jupiter] = 5;
    p.planetaryAlt[TrackedObject::jupiter] = 40;
    return CelestialPositions::make(std::move(p));
}

// Holds what the parts share: one recording pointing device, the tracking part and the GoTo
// manager. Derived fixtures build further parts on references to these members, which works
// because a base is constructed before its derived class and destroyed after it.
class PanePartsAloneTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        // The applied tracking state belongs to the class, not to an object. Left over from an
        // earlier test, it would make the same server state look already adopted.
        PaneHomeSync::resetAppliedTrackingStateForTests();
        dialogs = ScriptedDialogs::install();
        mountSideNotifier().setValue(std::nullopt); // no side latched: no GoTo crosses the meridian
        // No controller is here to show the pane, and a tracking part that is not shown refuses
        // every GoTo with paneClosed.
        tracking.setShown(true);
    }
    void TearDown() override {
        // The dialogs and notifiers are process-wide, so they are put back after the test as well,
        // for suites that run later and do not reset them.
        ScriptedDialogs::uninstall();
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        PaneHomeSync::resetAppliedTrackingStateForTests();
    }

    std::shared_ptr<ScriptedDialogs> dialogs;
    std::shared_ptr<FakePointingDevice> pointing = std::make_shared<FakePointingDevice>();
    PaneTracking tracking{nullptr};
    GotoManager manager{pointing};
    RecordingFrame frame;
};

// ---- The tracking part ----

TEST_F(PanePartsAloneTest, TheSunQuestionIsAskedWithinTenDegreesOfTheSunAndFromTheCopiedSkyWithoutASnapshot) {
    struct Row {
        const char* what;
        TrackedObject kind;
        std::optional<double> ra, dec;
        bool near;
    };
    // Along the Sun's hour circle the separation is the difference in declination.
    const Row rows[] = {
        {"the Sun itself", TrackedObject::sun, std::nullopt, std::nullopt, true},
        {"9° north of the Sun", TrackedObject::star, 10.0, 19.0, true},
        {"11° north of the Sun", TrackedObject::star, 10.0, 21.0, false},
        {"the Moon by the snapshot, 7.4° east", TrackedObject::moon, std::nullopt, std::nullopt, true},
        {"Jupiter by the snapshot", TrackedObject::jupiter, std::nullopt, std::nullopt, false},
        {"a planet with no place", TrackedObject::mars, std::nullopt, std::nullopt, false},
    };
    // The second pass hands over no snapshot, so the places of the Sun, Moon and Jupiter can only
    // come from the sky copied just before. The answers must be the same in both passes.
    for (const bool snapshot : {true, false}) {
        // The Moon at 10.5 h is half an hour from the Sun: 0.5 × 15° × cos 10° ≈ 7.4°, inside the
        // limit. Jupiter at 12 - 0.5 = 11.5 h is about 23° away. Mars has no entry, and an unknown
        // place raises no question.
        const CelestialPositionsPtr sky = skyAt(12.0, 10.0, 10.0, 10.5);
        tracking.copySky(*sky);
        tracking.setInputs(snapshot ? sky : nullptr, {});
        for (const Row& row : rows) {
            EXPECT_EQ(tracking.nearSun(row.kind, row.ra, row.dec), row.near) << row.what << " snapshot " << snapshot;
        }
    }
    // Home lies on the horizon six hours from the meridian: at this sidereal time, where the Sun is.
    const double lst = 10.0 + homeHaHours();
    // The Sun is put at home's right ascension and 5° from its declination of 0, so home is near
    // it. Three sidereal hours later home has moved on by 45° while the Sun in the snapshot has
    // not.
    tracking.setInputs(skyAt(lst, homeRaFromLst(lst), 5.0), {});
    EXPECT_TRUE(tracking.homePlaceNearSun(lst));
    EXPECT_FALSE(tracking.homePlaceNearSun(lst + 3.0));
}

TEST_F(PanePartsAloneTest, TheSunQuestionsYesRunsTheRetryOnceAndOnlyWhileThePaneIsShown) {
    struct Row {
        bool yes;
        bool shown;
        int retries;
    };
    // The third row answers yes but closes the pane while the question is up, so the retry must be
    // dropped all the same.
    for (const Row row : {Row{true, true, 1}, Row{false, true, 0}, Row{true, false, 0}}) {
        dialogs->confirms.clear();
        // Runs while the dialog is being answered, so the question has to count as open by then.
        // Hiding the pane here imitates a user who closes it before answering.
        dialogs->onConfirm = [&](const ConfirmRequest&) {
            EXPECT_TRUE(tracking.sunQuestionOpen());
            tracking.setShown(row.shown);
            return row.yes;
        };
        int retries = 0;
        bool confirmedInside = false;
        tracking.setShown(true);
        tracking.askAboutSun([&] {
            ++retries;
            // sunConfirmed() holds only while the retry runs. That lets the retried GoTo past the
            // Sun check without a second question, and the next GoTo is asked about again.
            confirmedInside = tracking.sunConfirmed();
        });
        // The answer arrives through the event loop. Waiting here also keeps the locals the retry
        // writes to alive until the question is closed.
        ASSERT_TRUE(testing_support::settle([&] { return !tracking.sunQuestionOpen(); }));
        EXPECT_EQ(dialogs->confirms.size(), 1);
        EXPECT_EQ(retries, row.retries) << row.yes << row.shown;
        EXPECT_EQ(confirmedInside, row.retries == 1);
        EXPECT_FALSE(tracking.sunConfirmed()) << "the yes stands for one GoTo only";
    }
}

TEST_F(PanePartsAloneTest, AGotoTargetCarriesTheNewestSiderealTimeKnown) {
    struct Row {
        const char* what;
        std::optional<double> notifierLst, inputLst;
        std::optional<double> lst;
    };
    const Row rows[] = {
        {"the notifier's latest first", 5.0, 7.0, 5.0},
        {"the input without a latest", std::nullopt, 7.0, 7.0},
        {"a latest at 0 h counts as none", 0.0, 7.0, 7.0},
        {"none before any snapshot", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        // The notifier keeps its value between rows; without this the 5 h of the first row would
        // still win in the second.
        resetCelestialPositionsNotifierForTests();
        if (row.notifierLst) celestialPositionsNotifier().setValue(skyAt(*row.notifierLst));
        tracking.setInputs(row.inputLst ? skyAt(*row.inputLst) : nullptr, {});
        // The sidereal time is looked up when the target is made: the notifier's value first, then
        // the input's. A notifier value of 0 is passed over, so row three gives 7.
        const GotoTarget target = tracking.gotoTarget(TrackedObject::star, QStringLiteral("Vega"), 18.6, 38.8);
        EXPECT_EQ(target.lst, row.lst) << row.what;
        EXPECT_EQ(target.name, QStringLiteral("Vega"));
        // Without a given name the target takes the name of its kind.
        EXPECT_EQ(tracking.gotoTarget(TrackedObject::moon).name, QStringLiteral("moon")) << row.what;
    }
}

// ---- The GoTo road ----

GotoRequest requestFor(const QString& name, double ra, double dec, bool isStar) {
    // isStar is only what the caller believes. The road classifies by name as well: M13 is sent in
    // as a star below and still goes out as a deep-sky object.
    GotoRequest request;
    request.name = name;
    request.ra = ra;
    request.dec = dec;
    request.isStar = isStar;
    return request;
}

// The selection's side of the road, as a log of what it was asked and how many GoTos had gone out.
class RecordingFollower : public GotoRequestFollower {
public:
    explicit RecordingFollower(const FakePointingDevice& pointing) : _pointing(pointing) {}
    void follow(TrackedObject kind, const GotoRequest& request) override {
        // The number of GoTos sent so far is written into each step, which turns the order into
        // text: "after 0" means before the send and "after 1" means after it.
        steps << QStringLiteral("follow %1 %2 after %3")
                     .arg(trackedObjectName(kind), request.name)
                     .arg(_pointing.sent.size());
    }
    void followed(TrackedObject kind) override {
        steps << QStringLiteral("followed %1 after %2").arg(trackedObjectName(kind)).arg(_pointing.sent.size());
    }
    QStringList steps;

private:
    const FakePointingDevice& _pointing;
};

class GotoRoadAloneTest : public PanePartsAloneTest {
protected:
    // Runs the asynchronous GoTo to its end and returns the outcome as a plain value. If it does
    // not finish in time the expectation fails, and the refusal returned then only lets the test
    // carry on to its other checks.
    GotoOutcome go(GotoRequest request) {
        auto going = road.go(std::move(request));
        std::optional<GotoOutcome> outcome;
        [&]() -> QCoro::Task<> { outcome = co_await std::move(going); }();
        EXPECT_TRUE(testing_support::settle([&] { return outcome.has_value(); }));
        return outcome.value_or(GotoOutcome::refusedFor(GotoRefusal::paneClosed));
    }

    // Declared before the road, which is handed a reference to it; members are built in the order
    // of their declaration.
    RecordingFollower follower{*pointing};
    PaneGotoRoad road{pointing, manager, tracking, follower, PaneGotoRoad::Hooks{[](const SmallBodyEphemeris&) {}}};
};

TEST_F(GotoRoadAloneTest, ARequestIsClassifiedOnceFollowedAroundItsSendAndPackedAsItsKindGoesOut) {
    struct Row {
        GotoRequest request;
        TrackedObject kind;
        QString sentName;
        double ra, dec;
    };
    const Row rows[] = {
        {requestFor(QStringLiteral("Vega"), 18.6, 38.8, true), TrackedObject::star, QStringLiteral("Vega"), 18.6, 38.8},
        {requestFor(QStringLiteral("M13"), 16.7, 36.5, true), TrackedObject::dso, QStringLiteral("M13"), 16.7, 36.5},
        {requestFor(QStringLiteral("NGC 7000"), 20.9, 44.3, false), TrackedObject::dso, QStringLiteral("NGC 7000"),
         20.9, 44.3},
        // By name: the telescope computes where the bodies are.
        {requestFor(QStringLiteral("Jupiter"), 3.0, 4.0, true), TrackedObject::jupiter, QStringLiteral("jupiter"), 0,
         0},
        {requestFor(QStringLiteral("moon"), 3.0, 4.0, true), TrackedObject::moon, QStringLiteral("moon"), 0, 0},
    };
    // The Sun at 6 h, -20° is far from the places in all the rows, as well as from this sky's Moon
    // at 12 h and Jupiter at 17.5 h. No request is held up by the Sun question.
    tracking.setInputs(skyAt(18.0, 6.0, -20.0), {});
    for (const Row& row : rows) {
        pointing->sent.clear();
        follower.steps.clear();
        EXPECT_EQ(go(row.request), GotoOutcome::begun()) << qPrintable(row.request.name);
        const QString kind = trackedObjectName(row.kind);
        // For Vega this reads "follow star Vega after 0", then "followed star after 1": the
        // selection changes before the send and is told again once it is out. The follower gets
        // the request's own name, "Jupiter", while the device gets "jupiter".
        EXPECT_EQ(follower.steps, QStringList({QStringLiteral("follow %1 %2 after 0").arg(kind, row.request.name),
                                               QStringLiteral("followed %1 after 1").arg(kind)}));
        ASSERT_EQ(pointing->sent.size(), 1u) << qPrintable(row.request.name);
        const FakePointingDevice::Sent& sent = pointing->sent.front();
        EXPECT_EQ(sent.name, row.sentName);
        EXPECT_EQ(sent.ra, row.ra);
        EXPECT_EQ(sent.dec, row.dec);
        EXPECT_EQ(sent.send.kind, row.kind);
        // The sidereal time travels with the send and is the 18 h of the input, as the notifier is
        // empty.
        EXPECT_EQ(sent.send.lst, 18.0);
    }
    // The guards are not cleared between the rows, so five requests must have left five slew
    // checks, one each.
    EXPECT_EQ(pointing->guards.filter(QStringLiteral("slew")).size(), 5) << "one control check a request";
}

TEST_F(GotoRoadAloneTest, ARefusedRequestChangesNothingAndSendsNothing) {
    struct Row {
        const char* what;
        bool viewer;
        bool shown;
        bool snapshot;
        GotoRefusal refusal;
    };
    const Row rows[] = {
        {"a viewer", true, true, true, GotoRefusal::control},
        {"no pane shown", false, false, true, GotoRefusal::paneClosed},
        {"no sidereal time", false, true, false, GotoRefusal::targetChecks},
    };
    for (const Row& row : rows) {
        // Each row spoils one condition and sets all three again, so its refusal can only come
        // from that one. Without a snapshot the notifier is empty too, and no sidereal time can be
        // found.
        pointing->viewer = row.viewer;
        tracking.setShown(row.shown);
        tracking.setInputs(row.snapshot ? skyAt(18.0, 6.0, -20.0) : nullptr, {});
        EXPECT_EQ(go(requestFor(QStringLiteral("Vega"), 18.6, 38.8, true)), GotoOutcome::refusedFor(row.refusal))
            << row.what;
        EXPECT_TRUE(follower.steps.isEmpty()) << row.what;
        EXPECT_TRUE(pointing->sent.empty()) << row.what;
    }
}

TEST_F(GotoRoadAloneTest, ATargetNearTheSunAsksFirstAndOnlyAYesTakesTheRoad) {
    tracking.setInputs(skyAt(12.0), {});
    // The no comes first and the lists are not cleared between the rounds, so anything it sent or
    // followed would show up in the counts of the yes.
    for (const bool yes : {false, true}) {
        dialogs->confirms.clear();
        dialogs->onConfirm = [yes](const ConfirmRequest&) { return yes; };
        // Two degrees from the Sun.
        EXPECT_EQ(go(requestFor(QStringLiteral("Regulus"), 10.0, 12.0, true)), GotoOutcome::sunQuestion());
        ASSERT_TRUE(testing_support::settle([&] { return !tracking.sunQuestionOpen(); }));
        EXPECT_EQ(dialogs->confirms.size(), 1);
        EXPECT_EQ(pointing->sent.size(), yes ? 1u : 0u);
        EXPECT_EQ(follower.steps.size(), yes ? 2 : 0);
    }
    ASSERT_EQ(pointing->sent.size(), 1u);
    EXPECT_EQ(pointing->sent.front().name, QStringLiteral("Regulus"));
}

// ---- Home and sync ----

// The tracking handlers and the polling as calls logged.
class RecordingFollowing : public PaneFollowing, public PanePositionPolling {
public:
    void followDso(const QString& name, std::optional<double> ra, std::optional<double>, std::optional<QString>,
                   std::optional<double>, bool resume) override {
        // A missing right ascension is logged as -1. The last word tells whether tracking is only
        // taken up again or a new GoTo is wanted.
        calls << QStringLiteral("dso %1 at %2 %3").arg(name).arg(ra.value_or(-1)).arg(resume ? "resume" : "goto");
    }
    void resumeStar(const QString& name, std::optional<double>, std::optional<double>, std::optional<bool>) override {
        calls << QStringLiteral("star ") + name;
    }
    bool followPlanet(bool, std::optional<TrackedObject>) override { return false; }
    void activateHomeMode(bool goHome, bool safetyPark, bool syncMount) override {
        // The three digits are goHome, safetyPark and syncMount in that order, so "home 101" goes
        // home and syncs without a safety park.
        calls << QStringLiteral("home %1%2%3").arg(int(goHome)).arg(int(safetyPark)).arg(int(syncMount));
        if (goHome && homeSync) homeSync->sendMountToHomePosition(safetyPark); // as the pane does
    }
    void startPositionPolling() override { calls << QStringLiteral("poll"); }
    void stopPositionPolling() override { calls << QStringLiteral("stop polling"); }

    PaneHomeSync* homeSync = nullptr;
    QStringList calls;
};

class HomeSyncAloneTest : public PanePartsAloneTest {
protected:
    void SetUp() override {
        PanePartsAloneTest::SetUp();
        // The two need each other. homeSync takes references to following in its constructor, so
        // following is built first and gets its pointer back only here; until then it is null,
        // which is why activateHomeMode tests it.
        following.homeSync = &homeSync;
    }

    RecordingFollowing following;
    ZoomController zoom;
    PanePanels panels{absentCameraPaneCapture(), zoom, tracking, frame, {}};
    // The same object is passed twice, once for following and once for polling. The hook finds no
    // script job for any name.
    PaneHomeSync homeSync{
        pointing,  tracking, following, manager,
        following, panels,   frame,     PaneHomeSync::Hooks{[](const QString&) { return std::optional<ScriptJob>(); }}};
};

TEST_F(HomeSyncAloneTest, GoingHomeWaitsForTheSiderealTimeAsksNearTheSunAndElseSendsTheMountHome) {
    // No snapshot has been handed over yet. Home's right ascension is worked out from the sidereal
    // time, so without one the request ends in the status line.
    homeSync.handleGoHomeFromView();
    EXPECT_EQ(frame.said, QStringList{PaneHomeSync::kHomeNeedsLstText});
    EXPECT_TRUE(following.calls.isEmpty());

    const double lst = 20.0;
    const double homeRa = homeRaFromLst(lst);
    tracking.setInputs(skyAt(lst, homeRa, 3.0), {}); // the Sun rises where home lies
    homeSync.handleGoHomeFromView();
    EXPECT_EQ(dialogs->confirms.size(), 1);
    EXPECT_TRUE(following.calls.isEmpty());
    EXPECT_TRUE(pointing->sent.empty());

    // The Sun is back at its usual 10 h and no longer near home, which lies six hours from the
    // meridian at 20 h, so this request goes out without a question.
    tracking.setInputs(skyAt(lst), {});
    homeSync.handleGoHomeFromView();
    ASSERT_TRUE(testing_support::settle([&] { return !pointing->sent.empty(); }));
    // 101 has goHome set, so the fake calls back into homeSync, and that call sends the mount
    // home. The polling is stopped on this way, as home is a fixed direction and not a moving
    // target.
    EXPECT_EQ(following.calls, QStringList({QStringLiteral("home 101"), QStringLiteral("stop polling")}));
    EXPECT_EQ(pointing->sent.front().name, QStringLiteral("home"));
    EXPECT_DOUBLE_EQ(pointing->sent.front().ra, homeRa);
    EXPECT_EQ(pointing->sent.front().dec, 0.0);
    EXPECT_FALSE(homeSync.isSyncMode());
}

TEST_F(HomeSyncAloneTest, ASyncFollowsTheNamesKindAndTellsTheMount) {
    struct Row {
        QString name;
        double ra, dec;
        TrackedObject kind;
        QStringList calls;
        QString sentName;
    };
    // A star or the Moon is handled here: the kind is taken over, polling starts and the mount
    // gets "sync:" plus the name. M31 is passed on whole, so no sync is sent from here, and its
    // kind stays home because the fake handler only logs. The pair 0, 0 counts as a place never
    // known.
    const Row rows[] = {
        {QStringLiteral("Vega"),
         18.6,
         38.8,
         TrackedObject::star,
         {QStringLiteral("poll")},
         QStringLiteral("sync:Vega")},
        {QStringLiteral("Moon"), 11.0, 9.0, TrackedObject::moon, {QStringLiteral("poll")}, QStringLiteral("sync:moon")},
        // A deep-sky object is followed (and synced) by the deep-sky handler.
        {QStringLiteral("M31"), 0.7, 41.3, TrackedObject::home, {QStringLiteral("dso M31 at 0.7 goto")}, QString()},
        // A place never known is not written into the mount.
        {QStringLiteral("Vega"), 0.0, 0.0, TrackedObject::home, {}, QString()},
    };
    tracking.setInputs(skyAt(18.0), {});
    for (const Row& row : rows) {
        // Every row starts from home again, so a kind other than home at the end was set by that
        // row.
        tracking.tracked() = PaneTracked{};
        tracking.tracked().trackedObject = TrackedObject::home;
        following.calls.clear();
        pointing->sent.clear();
        frame.said.clear();
        homeSync.handleSyncStarFromView(row.name, row.ra, row.dec);
        EXPECT_EQ(following.calls, row.calls) << qPrintable(row.name);
        EXPECT_EQ(tracking.tracked().trackedObject, row.kind) << qPrintable(row.name);
        EXPECT_EQ(pointing->sent.empty() ? QString() : pointing->sent.front().name, row.sentName);
    }
    // The texts are cleared at the start of each row, so this is what the last row, the one with
    // the place 0, 0, has said.
    EXPECT_EQ(frame.said, QStringList{QStringLiteral("Position not ready yet — wait for coordinates")});
}

TEST_F(HomeSyncAloneTest, TheServersTrackingStateIsAdoptedOnceForTheSameActivity) {
    ServerTrackingState state;
    state.synced = true;
    state.trackingActive = true;
    state.name = QStringLiteral("M13");
    state.kind = TrackedObject::dso;
    state.targetRa = 16.7;
    state.targetDec = 36.5;
    // The test calls the handler itself after each new value. A server that is already tracking
    // M13 leads to a "resume", so the pane joins in without sending the mount anywhere.
    serverTrackingStateNotifier().setValue(std::make_shared<const ServerTrackingState>(state));
    homeSync.onServerTrackingState();
    EXPECT_EQ(following.calls, QStringList({QStringLiteral("dso M13 at 16.7 resume"), QStringLiteral("poll")}));

    // The same activity told again, as a viewer's periodic question gets it, changes nothing.
    serverTrackingStateNotifier().setValue(std::make_shared<const ServerTrackingState>(state));
    homeSync.onServerTrackingState();
    EXPECT_EQ(following.calls.size(), 2);

    // Kind and coordinates are still M13's; the new name and the inactive tracking are enough for
    // home.
    state.name = QStringLiteral("home");
    state.trackingActive = false;
    serverTrackingStateNotifier().setValue(std::make_shared<const ServerTrackingState>(state));
    homeSync.onServerTrackingState();
    // All three digits are 0: the pane only shows home mode and neither moves, parks nor syncs the
    // mount, which is already where the server says.
    EXPECT_EQ(following.calls.mid(2), QStringList{QStringLiteral("home 000")});
}

} // namespace
