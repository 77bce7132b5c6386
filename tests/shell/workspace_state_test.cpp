/*
 * Drives the state behind the workspace through start-up, camera start, background and resume,
 * link loss, the back prompt and the ephemeris engine. Most tests set the answers of services,
 * call open() and then step the clock by hand, so a deadline is pinned by one check just before it
 * and one right on it. Results are read from services->sent and services->calls, the debug log,
 * emitted signals and the state's getters. These records grow over a test, so a test that opens
 * several states disposes the earlier one and clears the records it checks again.
 */
#include "camera_pane/shell_messages.h"
#include "support/event_loop.h"
#include "support/status_line_recorder.h"
#include "support/workspace_state_fixture.h"

#include <QTimeZone>

namespace {

class WorkspaceStartUpTest : public WorkspaceStateFixture {};

TEST_F(WorkspaceStartUpTest, ControllerPushesTheWelcomeLocationWithTheLocalOffsetAndLeavesTheCardOnceSettled) {
    struct Case {
        const char* zone;
        double altitude;
        double offset;
        QString line;
    };
    // 7400 m is the scale height of the formula checked below, so the pressure is 1013.25 / e =
    // 372.75, printed as 372.8. At 0 m it is 1013.25, which the expected text rounds up to 1013.3.
    // The half-hour zones on both sides of UTC would show an offset cut to whole hours or stripped
    // of its sign. St John's has -3.5 in standard time only, so the fixture's clock must stand
    // outside summer time.
    for (const Case& c :
         {Case{"Asia/Kolkata", 7400, 5.5,
               "Location data sent to server: 47.3700°, 8.5400°, Alt: 7400m, P: 372.8hPa, T: 25.0°C, TZ: UTC+5.5"},
          Case{"America/St_Johns", 0, -3.5,
               "Location data sent to server: 47.3700°, 8.5400°, Alt: 0m, P: 1013.3hPa, T: 25.0°C, TZ: UTC-3.5"}}) {
        SCOPED_TRACE(c.zone);
        // Without this the second pass would find the first one's location line too, and the
        // comparison of the whole log after the loop would fail.
        resetDebugLogForTests();
        DeviceTimeZone::set(QTimeZone(QByteArray(c.zone)));
        services->sent.clear();
        services->calls.clear();
        open(47.37, 8.54, c.altitude);
        // Asserted, not expected, because first() on an empty list is undefined behaviour.
        ASSERT_EQ(services->sent.size(), 1);
        const LocationAndTime& sent = services->sent.first();
        EXPECT_EQ(sent.latitude, 47.37);
        EXPECT_EQ(sent.longitude, 8.54);
        EXPECT_EQ(sent.altitude, c.altitude);
        EXPECT_EQ(sent.timestampMs, clock.nowUtcMicros() / 1000);
        EXPECT_EQ(sent.timezoneOffsetHours, c.offset);
        EXPECT_NEAR(sent.pressureHpa, 1013.25 * std::exp(-c.altitude / 7400), 1e-9);
        EXPECT_EQ(sent.temperatureC, 25.0);
        EXPECT_EQ(loggedLines("Location data sent to server: "), QStringList{c.line});
        // No setup is named in this test, unlike the relay tests, and so the telescope's own site
        // is not asked for.
        EXPECT_FALSE(services->calls.contains("fetch site"));
        finishStartUp();
        EXPECT_TRUE(state->isInitialized());
        state->dispose();
    }
    // Compares the whole log in order, so an extra, missing or moved message fails here, where
    // loggedLines looks at one kind of message. Only the St John's pass is left in it, since each
    // pass starts with a reset.
    EXPECT_EQ(
        *debugMessages().value(),
        (QStringList{"InitializationScreen: Using location from WelcomeScreen - lat: 47.37, lon: 8.54",
                     "Using calculated pressure from altitude: 1013.3 hPa", "Using CPU temperature: 25.0°C",
                     "Using device temperature: 25.0°C",
                     "Location data sent to server: 47.3700°, 8.5400°, Alt: 0m, P: 1013.3hPa, T: 25.0°C, "
                     "TZ: UTC-3.5",
                     "Location data sent to server successfully", "No cameras initialized - starting camera detection",
                     "No live view started (active=none ccd=false dslr=false)",
                     "Initialization completed with pre-obtained location"}));
}

TEST_F(WorkspaceStartUpTest, TheSiteClockOffsetWinsOverTheComputersZone) {
    // The two sources disagree clearly, +5.5 against -7.0, so the value sent shows which one was
    // used.
    DeviceTimeZone::set(QTimeZone(QByteArray("Asia/Kolkata")));
    SiteClock::setOffsetHours(-7.0);
    open();
    ASSERT_EQ(services->sent.size(), 1);
    EXPECT_EQ(services->sent.first().timezoneOffsetHours, -7.0);
    EXPECT_TRUE(loggedLines("Location data sent to server: ").first().endsWith("TZ: UTC-7.0"));
}

// No location found is no site: sending 0°, 0° would overwrite the one the telescope keeps.
TEST_F(WorkspaceStartUpTest, NoLocationFoundSendsNoZeroSite) {
    open(0, 0, 0);
    EXPECT_TRUE(services->sent.isEmpty());
    EXPECT_EQ(loggedLines("InitializationScreen: no location found").size(), 1);
    EXPECT_EQ(loggedLines("Failed to send location data to server").size(), 1);
    // The row is found by its position: a row inserted before it on the card would make this line
    // read another one.
    EXPECT_EQ(state->statusCard().rows[2].value, "Not set");
    finishStartUp();
}

TEST_F(WorkspaceStartUpTest, RelayAdoptsAPlausibleTelescopeSiteAndKeepsTheWelcomeCoordinatesOtherwise) {
    services->setup = "s1";
    // A latitude of exactly 0 is enough to have the site turned down, although its longitude,
    // elevation and offset are all filled in.
    services->site = ObserverSite{0.0, 151.21, 58, 10};
    open();
    EXPECT_EQ(loggedLines("InitializationScreen: relay site unavailable"),
              QStringList{"InitializationScreen: relay site unavailable — keeping client coords 47.3700°, 8.5400°"});
    // The site is taken or left as a whole: the offset of 10 that came with the rejected one must
    // not reach the site clock either.
    EXPECT_FALSE(services->calls.contains("adopt site clock"));
    EXPECT_FALSE(SiteClock::offsetHours().has_value());
    EXPECT_EQ(services->sent.first().latitude, 47.37);
    state->dispose();

    // The second round reads sent.first() and the log again, so the push and the messages of the
    // first round have to go before the new state opens.
    resetDebugLogForTests();
    services->sent.clear();
    services->site = ObserverSite{-33.86, 151.21, 0, 10};
    open();
    EXPECT_EQ(loggedLines("InitializationScreen: adopting"),
              QStringList{"InitializationScreen: adopting Pi telescope site -33.8600°, 151.2100° tz=UTC+10.0 "
                          "(was 47.3700°, 8.5400°)"});
    EXPECT_EQ(state->latitude(), -33.86);
    EXPECT_EQ(state->longitude(), 151.21);
    EXPECT_EQ(state->altitude(), 408); // an elevation of 0 keeps the welcome altitude
    EXPECT_EQ(services->sent.first().latitude, -33.86);
    // The adopted offset has to be in place before the push, otherwise the telescope would get its
    // own coordinates with this computer's zone.
    EXPECT_EQ(services->sent.first().timezoneOffsetHours, 10.0);
}

TEST_F(WorkspaceStartUpTest, RelaySiteReplacesAMissingWelcomeLocation) {
    services->setup = "s1";
    // An offset of 0 is treated as not given, which the log shows as tz=?. The elevation of 58 is
    // used here, in contrast to the 0 of the previous test that kept the welcome altitude.
    services->site = ObserverSite{-33.86, 151.21, 58, 0};
    open(0, 0, 0);
    EXPECT_TRUE(state->hasLocation());
    ASSERT_EQ(services->sent.size(), 1);
    EXPECT_EQ(services->sent.first().altitude, 58);
    EXPECT_TRUE(loggedLines("InitializationScreen: adopting").first().contains("tz=?"));
}

TEST_F(WorkspaceStartUpTest, ViewerSyncsTheCamerasSevenHundredMillisecondsAfterThePush) {
    services->master = false;
    services->connected = true;
    open();
    // Being a viewer holds back the cameras, not the location, which has already gone out before
    // the pause begins.
    EXPECT_EQ(loggedLines("Location data sent to server successfully").size(), 1);
    clock.advance(699);
    EXPECT_TRUE(loggedLines("Viewer mode").isEmpty());
    clock.advance(1);
    EXPECT_EQ(loggedLines("Viewer mode"), QStringList{"Viewer mode - syncing camera status from Pi"});
    // A viewer takes over the camera status it is told and starts no detection of its own.
    EXPECT_FALSE(services->calls.contains("scan"));
    finishStartUp();
}

TEST_F(WorkspaceStartUpTest, SettleWaitEndsThreeSecondsInWhenTheCardKeepsChanging) {
    services->master = false;
    const qint64 start = clock.monotonicMs();
    open();
    qint64 endedAt = -1;
    // Notes the first moment at which loading is over. The test on endedAt keeps later signals,
    // such as those from further device changes, from overwriting it.
    QObject::connect(state.get(), &InitializationScreenState::changed, [&] {
        if (!state->isLoading() && endedAt < 0) endedAt = clock.monotonicMs();
    });
    // Changes come every 500 ms, less than the 800 ms of quiet that would end the wait, so only
    // the upper limit can end it. The limit of 20 rounds, ten seconds, makes a wait that never
    // ends fail the test instead of hanging it. The end at 3700 ms falls inside the step from 3500
    // to 4000, so the clock must read the due time while a timer runs, not the end of the step.
    for (int flips = 0; flips < 20 && state->isLoading(); ++flips) {
        clock.advance(500);
        services->changeDevice([](WorkspaceDeviceView& d) { d.guiding = !d.guiding; });
    }
    // The viewer's 700 ms camera pause, then the three seconds at most.
    EXPECT_EQ(endedAt - start, 700 + 3000);
}

TEST_F(WorkspaceStartUpTest, SettleWaitEndsAtOnceWhenTheCardWasQuietLongEnough) {
    services->view.ccdInitialized = true;
    // The held live view keeps the camera start unfinished while the card itself stays unchanged.
    services->holdLiveView();
    open();
    EXPECT_TRUE(state->isInitializingCameras());
    // 1000 ms is more than the 800 ms of quiet needed, yet loading goes on because the live view
    // has not answered.
    clock.advance(1000);
    EXPECT_TRUE(state->isLoading());
    services->releaseLiveView();
    // No clock step stands between the release and this check: quiet time counts from the last
    // change of the card, not from the end of the camera start, so nothing is left to wait for.
    EXPECT_FALSE(state->isLoading());
}

TEST_F(WorkspaceStartUpTest, SettleWaitEndsEightHundredMillisecondsAfterTheLastChange) {
    open();
    // A controller has no 700 ms camera pause, so the 800 ms of quiet run from open() itself.
    clock.advance(799);
    EXPECT_TRUE(state->isLoading());
    clock.advance(1);
    EXPECT_FALSE(state->isLoading());
}

TEST_F(WorkspaceStartUpTest, ClosingTheFrameDuringTheStartUpLetsItFinishWithoutRebuilding) {
    services->master = false;
    open();
    int rebuilds = 0;
    QObject::connect(state.get(), &InitializationScreenState::changed, [&] { ++rebuilds; });
    // A weak pointer watches the lifetime without prolonging it, so after the reset below only the
    // running start-up can keep the state alive.
    std::weak_ptr<InitializationScreenState> weak = state;
    state->dispose();
    state.reset();
    ASSERT_FALSE(weak.expired()); // the start-up holds it
    // The viewer's camera pause ends here. The completion is logged and the state freed in the
    // same step, so a closed frame does not go through the settle wait.
    clock.advance(700);
    EXPECT_EQ(loggedLines("Viewer mode").size(), 1);
    // A signal after dispose() would ask a closed frame to rebuild itself.
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(loggedLines("Initialization completed").size(), 1);
    EXPECT_TRUE(weak.expired());
}

class WorkspaceCamerasTest : public WorkspaceStateFixture {};

TEST_F(WorkspaceCamerasTest, SimulatorModeDetectsNothingAndStartsNoLiveView) {
    prefs.store().setBool("simulator_mode", true);
    // A DSLR is already known, which would start its live view outside simulator mode. The mode
    // has to win over it, and the labels must not show the camera either.
    services->view.availableDSLRs = {"Canon EOS 6D"};
    open();
    EXPECT_EQ(loggedLines("Simulation mode detected").size(), 1);
    // filter() matches part of an entry, so this covers both "dslr live view" and "ccd live view".
    EXPECT_TRUE(services->calls.filter("live view").isEmpty());
    EXPECT_FALSE(services->calls.contains("scan"));
    EXPECT_FALSE(state->dslrInitialized());
    EXPECT_EQ(state->dslrStatusLabel(), "not found");
    EXPECT_EQ(state->ccdStatusLabel(), "not found");
    EXPECT_FALSE(state->isInitializingCameras());
}

TEST_F(WorkspaceCamerasTest, KnownCamerasChooseTheLiveViewWithoutDetection) {
    struct Case {
        const char* name;
        QStringList dslrs;
        bool ccd;
        bool capturing;
        QString activeType;
        QStringList liveViews;
    };
    // The rows fix the order of choice. A known DSLR gets the live view even when a CCD is
    // initialised and is the active type, the CCD gets it only when it is alone, and a running
    // capture holds back the DSLR's.
    for (const Case& c : {Case{"DSLR known", {"Canon EOS 6D"}, false, false, "none", {"dslr live view"}},
                          Case{"DSLR known during a capture", {"Canon EOS 6D"}, false, true, "none", {}},
                          Case{"CCD and DSLR", {"Canon EOS 6D"}, true, false, "ccd", {"dslr live view"}},
                          Case{"CCD only", {}, true, false, "none", {"ccd live view"}}}) {
        SCOPED_TRACE(c.name);
        services->calls.clear();
        // A fresh view for each row, so that a flag set by the row before cannot decide the next
        // one.
        services->view = {};
        services->view.availableDSLRs = c.dslrs;
        services->view.ccdInitialized = c.ccd;
        services->view.capturing = c.capturing;
        services->view.activeImagerType = c.activeType;
        open();
        EXPECT_FALSE(services->calls.contains("scan"));
        EXPECT_EQ(services->calls.filter("live view"), c.liveViews);
        EXPECT_EQ(state->dslrStatusLabel(), c.dslrs.value(0, "not found"));
        EXPECT_EQ(state->dslrInitialized(), !c.dslrs.isEmpty());
        state->dispose();
    }
}

TEST_F(WorkspaceCamerasTest, DetectedButUninitialisedDslrIsShownUntilTheDeviceStateNextChanges) {
    services->scanResult.dslrDetected = true;
    services->scanResult.error = "DSLR not responding";
    // Created directly and not through open(), so the camera sync below is the only step that runs
    // and no start-up changes the label afterwards.
    state = InitializationScreenState::create(47.37, 8.54, 408, services);
    state->syncCameraStateFromClient();
    EXPECT_EQ(state->dslrStatusLabel(), "detected but not initialized");
    EXPECT_EQ(loggedLines("Camera initialization warning: "),
              QStringList{"Camera initialization warning: DSLR not responding"});
    // The detected-only label comes from the scan result, while a device notification works the
    // label out again from the device view, which lists no DSLR. Even a change unrelated to
    // cameras, such as guiding, therefore replaces it.
    services->changeDevice([](WorkspaceDeviceView& d) { d.guiding = true; });
    EXPECT_EQ(state->dslrStatusLabel(), "not found");
}

TEST_F(WorkspaceCamerasTest, DetectionFillsTheFlagsAndStartsTheLiveViewOfWhatItFound) {
    services->scanResult.ccdDetected = true;
    services->scanResult.ccdInitialized = true;
    // The scan reports its findings in two ways, by its result and by changing the device view
    // while it runs. The camera's name for the label is found only in the view.
    services->duringScan = [](WorkspaceDeviceView& d) {
        d.ccdInitialized = true;
        d.ccdCameraNames = {"ASI533MC"};
        d.currentCCDName = "ASI533MC";
    };
    open();
    EXPECT_TRUE(state->ccdInitialized());
    EXPECT_EQ(state->ccdStatusLabel(), "ASI533MC");
    // The order matters as well as the count: the live view can be chosen only after the scan has
    // filled the flags.
    EXPECT_EQ(services->calls.filter(QRegularExpression("scan|live view")), (QStringList{"scan", "ccd live view"}));
    finishStartUp();
}

// Control taken in the workspace (signing in from the profile panel) starts the cameras as
// connecting as the controller does, once the new controller's start-up requests had their time.
TEST_F(WorkspaceCamerasTest, ControlTakenAfterTheStartUpDetectsTheCamerasAndStartsTheLiveView) {
    services->master = false;
    services->scanResult.ccdDetected = true;
    services->scanResult.ccdInitialized = true;
    services->duringScan = [](WorkspaceDeviceView& d) { d.ccdInitialized = true; };
    open();
    finishStartUp();
    EXPECT_FALSE(services->calls.contains("scan"));
    const auto takeControl = [&] {
        services->master = true;
        // Setting master alone tells the state nothing. The device notification is what makes it
        // look at the role again, and the user name is merely the change that carries it.
        services->changeDevice([](WorkspaceDeviceView& d) { d.userName = QStringLiteral("observer"); });
    };
    takeControl();
    // Further notifications while the cameras wait start nothing more.
    services->changeDevice([](WorkspaceDeviceView& d) { d.guiding = true; });
    clock.advance(InitializationScreenState::kControlTakenCameraDelayMs - 1);
    EXPECT_FALSE(services->calls.contains("scan"));
    // Exactly one scan and one live view are expected, which also shows that the extra
    // notification above neither restarted the wait nor queued a second start.
    clock.advance(1);
    EXPECT_EQ(services->calls.filter(QRegularExpression("scan|live view")), (QStringList{"scan", "ccd live view"}));
    EXPECT_TRUE(state->ccdInitialized());

    // Control given away before the wait ends starts nothing.
    services->calls.clear();
    services->master = false;
    // The state has to notice the loss of control first, otherwise taking it again would be no
    // change of role and would start no new wait.
    services->changeDevice([](WorkspaceDeviceView& d) { d.guiding = false; });
    takeControl();
    services->master = false;
    services->changeDevice([](WorkspaceDeviceView& d) { d.guiding = true; });
    // The wait runs out in full here, so the role must be checked again at its end and not only
    // when it begins.
    clock.advance(InitializationScreenState::kControlTakenCameraDelayMs);
    EXPECT_TRUE(services->calls.filter(QRegularExpression("scan|live view")).isEmpty());
}

TEST_F(WorkspaceCamerasTest, SecondCcdLiveViewStartWhileOneRunsReturnsAtOnce) {
    services->view.ccdInitialized = true;
    state = InitializationScreenState::create(47.37, 8.54, 408, services);
    // While the first start is held unanswered, the two further calls must return without reaching
    // the services.
    services->holdLiveView();
    state->startCCDLiveView();
    state->startCCDLiveView();
    state->startCCDLiveView();
    EXPECT_EQ(services->calls.filter("ccd live view").size(), 1);
    services->releaseLiveView();
    // Once the first start has finished, a new one goes through: the guard covers a start in
    // progress, not a live view that was started before.
    state->startCCDLiveView();
    EXPECT_EQ(services->calls.filter("ccd live view").size(), 2);
}

TEST_F(WorkspaceCamerasTest, DeviceChangesKeepTheCameraFieldsCurrent) {
    open();
    finishStartUp();
    int rebuilds = 0;
    QObject::connect(state.get(), &InitializationScreenState::changed, [&] { ++rebuilds; });
    services->changeDevice([](WorkspaceDeviceView& d) { d.guiding = true; });
    EXPECT_EQ(rebuilds, 0); // nothing the workspace shows changed
    services->changeDevice([](WorkspaceDeviceView& d) { d.availableDSLRs = {"Nikon D750"}; });
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(state->dslrInitialized());
    EXPECT_EQ(state->dslrStatusLabel(), "Nikon D750");
}

// Starts each test from a settled workspace, so that the start-up's own timers and camera calls do
// not mix with those of the lifecycle. The wake lock list is emptied last and then holds only what
// the test causes.
class WorkspaceLifecycleTest : public WorkspaceStateFixture {
protected:
    void SetUp() override {
        WorkspaceStateFixture::SetUp();
        open();
        finishStartUp();
        wakeLockCalls.clear();
    }
    static void enter(AppLifecycleState s) { AppLifecycle::instance().setState(s); }

    // The link's line in words on the status line, as the application shows it.
    ShellMessages shellMessages;
};

TEST_F(WorkspaceLifecycleTest, SuspendClosesTheApplicationAfterOneHundredTwentySeconds) {
    enter(AppLifecycleState::Paused);
    EXPECT_TRUE(state->isInBackground());
    EXPECT_EQ(wakeLockCalls, QStringList{"acquireWakeLock"});
    clock.advance(119999);
    EXPECT_EQ(closes.requests, 0);
    clock.advance(1);
    EXPECT_EQ(closes.requests, 1);
    // The wake lock keeps the countdown running in the background, so it is given back only when
    // the close is requested.
    EXPECT_EQ(wakeLockCalls, (QStringList{"acquireWakeLock", "releaseWakeLock"}));
}

TEST_F(WorkspaceLifecycleTest, ResumeBeforeTheDeadlineCancelsTheCloseAndReconnectsADroppedLink) {
    services->view.availableDSLRs = {"Canon EOS 6D"};
    enter(AppLifecycleState::Paused);
    clock.advance(119000);
    services->connected = false;
    // Cleared just before the resume, so the list compared below holds what the resume does and in
    // which order: the link first, then the live view that needs it.
    services->calls.clear();
    enter(AppLifecycleState::Active);
    EXPECT_FALSE(state->isInBackground());
    EXPECT_EQ(wakeLockCalls, (QStringList{"acquireWakeLock", "releaseWakeLock"}));
    EXPECT_EQ(services->calls, (QStringList{"connect", "dslr live view"}));
    // 119 s and these 10 s make 129 s since the pause, past the original deadline of 120 s, so a
    // close that was not cancelled would show.
    clock.advance(10000);
    EXPECT_EQ(closes.requests, 0);
}

// On a desktop the window loses focus while the user works elsewhere: that is no background.
TEST_F(WorkspaceLifecycleTest, FocusLossNeverClosesTheApplication) {
    enter(AppLifecycleState::Inactive);
    enter(AppLifecycleState::Hidden);
    // Ten minutes, five times the delay after which a paused application closes.
    clock.advance(600000);
    EXPECT_EQ(closes.requests, 0);
    EXPECT_FALSE(state->isInBackground());
    EXPECT_TRUE(wakeLockCalls.isEmpty());
}

TEST_F(WorkspaceLifecycleTest, DetachedInTheBackgroundCancelsTheClose) {
    enter(AppLifecycleState::Paused);
    enter(AppLifecycleState::Detached);
    EXPECT_FALSE(state->isInBackground());
    // 200 s is well past the 120 s deadline that the pause had set.
    clock.advance(200000);
    EXPECT_EQ(closes.requests, 0);
}

TEST_F(WorkspaceLifecycleTest, ReconnectionIsSkippedInSimulatorModeAndLoggedWhenItFails) {
    services->connected = false;
    prefs.store().setBool("simulator_mode", true);
    enter(AppLifecycleState::Paused);
    enter(AppLifecycleState::Active);
    EXPECT_FALSE(services->calls.contains("connect"));

    prefs.store().setBool("simulator_mode", false);
    services->connectSucceeds = false;
    enter(AppLifecycleState::Paused);
    enter(AppLifecycleState::Active);
    // The simulator round above added no entry, so the single one belongs to the failed attempt.
    // The filter would also count a "reconnect".
    EXPECT_EQ(services->calls.filter("connect").size(), 1);
    EXPECT_EQ(loggedLines("Reconnection failed").size(), 1);
}

// A link lost by itself: said with the telescope's name at once, taken up again a second later
// and then every 10 s with the attempt counted on the status line, at once on Reconnect; the
// attempts stop when the link is back.
TEST_F(WorkspaceLifecycleTest, ALostLinkIsSaidAndTakenUpAgainEveryTenSecondsUntilItIsBack) {
    StatusLineRecorder statusLine;
    // One answer is used up by each attempt: the two timed ones fail and the one asked for by hand
    // succeeds.
    services->reconnectAnswers = {false, false, true};
    services->calls.clear();
    services->loseLink();
    EXPECT_TRUE(state->linkLost());
    ASSERT_FALSE(statusLine.shown.isEmpty());
    EXPECT_EQ(statusLine.shown.last().text, "Link to Korvo Simulator lost — reconnecting…");
    EXPECT_FALSE(state->linkNoticeIsGood());
    clock.advance(InitializationScreenState::kFirstReconnectMs - 1);
    EXPECT_TRUE(services->calls.filter("reconnect").isEmpty());
    clock.advance(1);
    // The clock only makes the timer due. Pending events are run before the attempt and its
    // outcome are checked.
    testing_support::processEvents();
    EXPECT_EQ(services->calls.filter("reconnect").size(), 1);
    EXPECT_TRUE(state->linkLost()) << "the first attempt failed";
    EXPECT_EQ(statusLine.shown.last().text, state->linkNotice()) << "the line changes with the strip";
    EXPECT_EQ(state->linkNotice(), "Link to Korvo Simulator lost — reconnecting… (attempt 1)");

    clock.advance(InitializationScreenState::kReconnectRetryMs - 1);
    testing_support::processEvents();
    EXPECT_EQ(services->calls.filter("reconnect").size(), 1);
    clock.advance(1);
    testing_support::processEvents();
    EXPECT_EQ(services->calls.filter("reconnect").size(), 2);
    EXPECT_EQ(statusLine.shown.last().text, "Link to Korvo Simulator lost — reconnecting… (attempt 2)");
    EXPECT_EQ(state->linkStatusText(), "Link to Korvo Simulator lost — reconnecting… (attempt 2)");

    // Reconnect: the next attempt at once, which brings the link back.
    state->reconnectNow();
    testing_support::processEvents();
    EXPECT_EQ(services->calls.filter("reconnect").size(), 3);
    EXPECT_FALSE(state->linkLost());
    // The strip and the status line say so together, as good news, and go together.
    const QString restored = QStringLiteral("Link to Korvo Simulator restored");
    EXPECT_EQ(state->linkNotice(), restored);
    EXPECT_TRUE(state->linkNoticeIsGood());
    EXPECT_EQ(statusLine.shown.last().text, restored);
    EXPECT_EQ(statusLine.shown.last().durationMs, InitializationScreenState::kLinkRestoredMessageMs);
    // Three retry periods, 30 s, would show a timer left running, and are also long enough for the
    // restored message to run out.
    clock.advance(3 * InitializationScreenState::kReconnectRetryMs);
    testing_support::processEvents();
    EXPECT_EQ(services->calls.filter("reconnect").size(), 3) << "no attempt once it is back";
    EXPECT_TRUE(state->linkNotice().isEmpty());
    // Only the good news is withdrawn when its time is over. The lines about the lost link were
    // each replaced by the next one.
    EXPECT_EQ(statusLine.withdrawn, QStringList({restored}));
}

// Refused for good, the sign-in would be refused at every attempt: said, and not tried again.
TEST_F(WorkspaceLifecycleTest, ASignInRefusedWhileTheLinkIsTakenUpStopsTheAttemptsAndSaysSo) {
    StatusLineRecorder statusLine;
    services->reconnectAnswers = {false};
    services->refusedAccount = QStringLiteral("ann");
    services->calls.clear();
    services->loseLink();
    clock.advance(InitializationScreenState::kFirstReconnectMs);
    testing_support::processEvents();
    const QString refused = QStringLiteral("The telescope refused the sign-in of ann: sign in again");
    EXPECT_EQ(state->linkNotice(), refused);
    ASSERT_FALSE(statusLine.shown.isEmpty());
    EXPECT_EQ(statusLine.shown.last().text, refused);
    // Time for three more attempts, so the count of one below shows that the refusal ended the
    // timer and not just the current try.
    clock.advance(3 * InitializationScreenState::kReconnectRetryMs);
    testing_support::processEvents();
    EXPECT_EQ(services->calls.filter("reconnect").size(), 1);
    EXPECT_TRUE(state->linkLost()) << "the user goes back, or signs in and presses Reconnect";
}

class WorkspaceBackPromptTest : public WorkspaceStateFixture {};

TEST_F(WorkspaceBackPromptTest, SecondBackWithinFiveSecondsCloses) {
    open();
    finishStartUp();
    int shown = 0, ended = 0;
    QObject::connect(state.get(), &InitializationScreenState::exitPromptShown, [&] { ++shown; });
    QObject::connect(state.get(), &InitializationScreenState::exitPromptEnded, [&] { ++ended; });
    // False in both cases, also when the second press closes: the application ends through the
    // close request, not by letting the frame pop.
    EXPECT_FALSE(state->onWillPop());
    EXPECT_EQ(shown, 1);
    clock.advance(5000);
    EXPECT_EQ(ended, 1);
    clock.advance(100);
    EXPECT_FALSE(state->onWillPop()); // 5.1 s after the first: a new prompt
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(closes.requests, 0);
    // 4.9 s after the second prompt, though 10 s after the first. The window counts from the
    // latest prompt, so this press closes.
    clock.advance(4900);
    EXPECT_FALSE(state->onWillPop());
    EXPECT_EQ(closes.requests, 1);
    EXPECT_FALSE(state->exitPromptArmed());
}

// Keeps what the state hands over, in order of arrival, so a test can tell a single delivery from
// a repeated one.
class RecordingEngine : public EphemerisEngineLink {
public:
    void updateTrackedObject(const TrackedObjectUpdate& update) override { tracked << update; }
    void updateFromCamera(const CelestialPositionsPtr& positions) override { fromCamera << positions; }
    QList<TrackedObjectUpdate> tracked;
    QList<CelestialPositionsPtr> fromCamera;
};

TEST_F(WorkspaceStartUpTest, SnapshotsAndTrackedObjectsReachTheEngineOnceTheWorkspaceShows) {
    RecordingEngine engine;
    open();
    state->setEphemerisEngine(&engine);
    const auto first = std::make_shared<const CelestialPositions>();
    state->handlePositionsUpdate(first);
    // The shared notifier gets the snapshot even while the card shows. Only the engine is kept
    // waiting.
    EXPECT_EQ(celestialPositionsNotifier().value(), first);
    EXPECT_TRUE(engine.fromCamera.isEmpty()); // still the status card
    finishStartUp();
    int paneUpdates = 0;
    QObject::connect(state.get(), &InitializationScreenState::cameraPaneInputsChanged, [&] { ++paneUpdates; });
    // Equal in content to the first but a separate object. Snapshots are compared by pointer, so
    // this one counts as new, while handing over the same pointer twice does not.
    const auto second = std::make_shared<const CelestialPositions>();
    state->handlePositionsUpdate(second);
    state->handlePositionsUpdate(second); // the same snapshot notifies nobody
    // The snapshot from the time of the card is not delivered later: the engine starts with the
    // first one that arrives once the workspace shows.
    EXPECT_EQ(engine.fromCamera, QList<CelestialPositionsPtr>{second});
    EXPECT_EQ(paneUpdates, 1);

    TrackedObjectUpdate update;
    update.trackedObject = TrackedObject::dso;
    update.dsoName = "M31";
    update.shouldActivateTracking = true;
    state->handleTrackedObjectChanged(update);
    ASSERT_EQ(engine.tracked.size(), 1);
    EXPECT_EQ(engine.tracked.first().dsoName, "M31");
    // The engine is a local of this test while the state belongs to the fixture and outlives it,
    // so the link has to be cut before the test returns.
    state->setEphemerisEngine(nullptr);
    state->handleTrackedObjectChanged(update);
    EXPECT_EQ(engine.tracked.size(), 1);
}

} // namespace
