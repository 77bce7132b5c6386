/*
 * Exercises the client's central state object: updates go in, getters are read back, and the
 * change signals are counted, since displays refresh on those signals. Many tests check that a
 * repeated or ineffective update stays silent as closely as they check the stored value. Preview
 * behaviour depends on delays, which run on a manual clock so that a test can stop just before or
 * after a step. The later tests cover the concern flags sent along with each change, and one of
 * them scans the source tree for listeners to the general signal.
 */
#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "support/build_paths.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Members are destroyed in reverse order: the spy goes before the state it watches, and the clock
// goes last.
class StateTest : public ::testing::Test {
protected:
    // The clock is installed and the log emptied before the state exists, so whatever its
    // constructor schedules or logs falls under both and no earlier test's lines are found.
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        state = std::make_unique<VantrelState>();
        spy = std::make_unique<QSignalSpy>(state.get(), &VantrelState::changed);
    }
    // Notifications caused by the action alone.
    int notificationsOf(const std::function<void()>& action) {
        // Setup steps also notify; clearing first leaves the count to the action alone.
        spy->clear();
        action();
        return int(spy->count());
    }
    static bool logged(const QString& line) { return debugMessages().value()->contains(line); }

    ManualClock clock;
    std::unique_ptr<VantrelState> state;
    std::unique_ptr<QSignalSpy> spy;
};

const QByteArray kJpeg("\xFF\xD8jpeg\xFF\xD9", 8);

// Pins the starting values, several of which are not zero or empty: exposure 60000, gain 20,
// automatic backlash on and plate-solve code -1. A restart of LinGuider does not simply return to
// these, as its own test shows.
TEST_F(StateTest, FreshStateReadsOffline) {
    EXPECT_EQ(state->getConnectionDisplayName(), "Offline");
    EXPECT_FALSE(state->hasAnyPreview());
    EXPECT_FALSE(state->isDSLRInitialized());
    EXPECT_FALSE(state->currentCCDInfo().has_value());
    // This line is written by the currentCCDInfo call just above, so that call has to come first.
    EXPECT_TRUE(logged("currentCCDInfo returning: null (no cameras)"));
    EXPECT_EQ(state->hwStatus(), (QMap<QString, bool>{{"camera", false}, {"mount", false}}));
    EXPECT_EQ(state->ccdCameraParams(), (QMap<QString, qint64>{{"exposure", 60000}, {"gain", 20}}));
    EXPECT_EQ(state->imageMode(), ImageMode::none);
    EXPECT_TRUE(state->autoBacklash());
    EXPECT_EQ(state->plateSolveCode(), -1);
}

// A given name is shown as it is, and an empty one falls back to a label for its kind of
// connection. After the access point is cleared no kind is left to name, although the server still
// counts as connected.
TEST_F(StateTest, ConnectionDisplayNames) {
    struct Case {
        std::function<void(VantrelState&)> setUp;
        QString expected;
    };
    const QList<Case> cases = {
        {[](VantrelState& s) { s.updateLocalNetworkConnection("", "10.0.0.2"); }, "Local Network"},
        {[](VantrelState& s) { s.updateLocalNetworkConnection("Home", "10.0.0.2"); }, "Home"},
        {[](VantrelState& s) { s.updateCurrentAPConnection("", "10.0.0.1"); }, "Raspberry Pi AP"},
        {[](VantrelState& s) { s.updateCurrentAPConnection("Scope", "10.0.0.1"); }, "Scope"},
        {[](VantrelState& s) { s.updateVPSConnection("", "relay:7"); }, "Online Server"},
        {[](VantrelState& s) { s.clearCurrentAPConnection(); }, "Unknown Connection"},
    };
    for (const Case& c : cases) {
        // A new state for each case keeps the kind set by one row from deciding the name in the
        // next.
        VantrelState s;
        // A fresh state reads Offline, so the server is marked connected before the kind is set.
        s.updateServerConnection(true);
        c.setUp(s);
        EXPECT_EQ(s.getConnectionDisplayName(), c.expected);
    }
    // Restoring the offline kind changes nothing and stays silent, even with a name and address
    // given.
    EXPECT_EQ(notificationsOf([&] { state->restoreConnection(ConnectionKind::offline, "x", "y"); }), 0);
    state->restoreConnection(ConnectionKind::vps, "Cloud", "relay:1");
    EXPECT_EQ(state->connectionType(), ConnectionKind::vps);
    // The relay's name must not end up in the access point's field.
    EXPECT_EQ(state->apSsid(), "");
}

// A control request is kept only while its sender is listed and lacks control. Here bob gained
// control and cid is missing, so one list update removes both with a single notification and
// leaves ann.
TEST_F(StateTest, UsersPruneControlRequestsAndTheAskTarget) {
    state->updateMasterClientStatus(true);
    state->addControlRequest("ann");
    state->addControlRequest("bob");
    state->addControlRequest("cid");
    EXPECT_EQ(notificationsOf([&] { state->addControlRequest("bob"); }), 0) << "no duplicates";
    // bob now holds control, cid left; ann stays without control.
    EXPECT_EQ(notificationsOf([&] {
                  state->updateUsers(PiUsers("", "", {PiUser("ann", 0), PiUser("bob", PiUser::kHoldsControl)}));
              }),
              1);
    EXPECT_EQ(state->controlRequests(), QStringList({"ann"}));
    EXPECT_EQ(notificationsOf([&] { state->updateUsers(PiUsers("", "", {PiUser("ann", 0)})); }), 1)
        << "notifies once even when nothing was pruned";

    VantrelState viewer;
    viewer.updateControlAsk(QString("bob"));
    // While bob still holds control the question to him stands. Once eve holds it he can no longer
    // grant it, so the target is cleared although he is still in the list.
    viewer.updateUsers(PiUsers("", "", {PiUser("bob", PiUser::kHoldsControl)}));
    EXPECT_EQ(viewer.controlAskTarget(), QString("bob"));
    viewer.updateUsers(PiUsers("", "", {PiUser("bob", 0), PiUser("eve", PiUser::kHoldsControl)}));
    EXPECT_FALSE(viewer.controlAskTarget().has_value());
}

// Each operation notifies only if it changes something: marking seen twice, dismissing an unknown
// name and repeating the same target all count 0.
TEST_F(StateTest, ControlRequestBookkeeping) {
    state->addControlRequest("ann");
    EXPECT_TRUE(state->hasUnseenControlRequests());
    EXPECT_EQ(notificationsOf([&] { state->markControlRequestsSeen(); }), 1);
    EXPECT_EQ(notificationsOf([&] { state->markControlRequestsSeen(); }), 0);
    EXPECT_EQ(notificationsOf([&] { state->dismissControlRequest("zed"); }), 0);
    EXPECT_EQ(notificationsOf([&] { state->dismissControlRequest("ann"); }), 1);
    EXPECT_EQ(notificationsOf([&] { state->updateControlAsk(QString("x")); }), 1);
    EXPECT_EQ(notificationsOf([&] { state->updateControlAsk(QString("x")); }), 0);
}

TEST_F(StateTest, RoleOperationsKeepRequestsAndAsksConsistent) {
    state->updateAccessInfo("boss", "me", AccessResult::granted, ClientRole::admin);
    // Gaining control raises a viewer to master but must not lower an admin to it.
    state->updateMasterClientStatus(true);
    EXPECT_EQ(state->clientRole(), ClientRole::admin) << "an admin stays admin";
    state->addControlRequest("ann");
    // Becoming a viewer ends control, so requests that can no longer be answered go in the same
    // step.
    state->updateAccessInfo("boss", "me", AccessResult::viewOnly, ClientRole::viewer);
    EXPECT_TRUE(state->controlRequests().isEmpty());
    EXPECT_FALSE(state->masterClient());
    EXPECT_EQ(state->accessResult(), AccessResult::viewOnly);

    // Having gained control, the client has nothing left to ask for, so its own pending question
    // is dropped.
    state->updateControlAsk(QString("boss"));
    state->updateMasterClientStatus(true);
    EXPECT_EQ(state->clientRole(), ClientRole::master);
    EXPECT_FALSE(state->controlAskTarget().has_value());
    state->updateMasterClientStatus(false);
    EXPECT_EQ(state->clientRole(), ClientRole::viewer);

    // Requests belong to a live connection; losing the server clears them.
    state->addControlRequest("x");
    state->updateServerConnection(false);
    EXPECT_TRUE(state->controlRequests().isEmpty());
    EXPECT_TRUE(state->users().users().isEmpty());
}

// Each row gives the exact number of changed signals for its action, so both a missing and an
// extra one fail. The live-view frame counts 2 because it also switches the image mode.
TEST_F(StateTest, NotificationRulesOfTheUpdateOperations) {
    struct Case {
        const char* name;
        std::function<void(VantrelState&)> action;
        int notifications;
    };
    const QList<Case> cases = {
        {"overlay first", [](VantrelState& s) { s.updateGuideOverlay(1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }, 1},
        {"overlay same",
         [](VantrelState& s) {
             s.updateGuideOverlay(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
             // Same values as the line above, so this call adds no signal and the row's total
             // stays at 1.
             s.updateGuideOverlay(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
         },
         1},
        {"script same",
         [](VantrelState& s) {
             s.updateScriptState(true, 1, "o", 2, 3, "t");
             s.updateScriptState(true, 1, "o", 2, 3, "t");
         },
         1},
        {"script offline values", [](VantrelState& s) { s.updateScriptState(false, 0, "", 0, 0, ""); }, 0},
        {"clearWeather without weather", [](VantrelState& s) { s.clearWeather(); }, 0},
        {"weather then clear",
         [](VantrelState& s) {
             // Both calls count: storing the weather, and clearing it because there now is some.
             // The row above shows that clearing without weather is silent.
             s.updateWeather(DateTime::nowUtc(), std::nullopt, 1, 2, 3, 4, 5, 6, 7);
             s.clearWeather();
         },
         2},
        {"plate solve twice",
         [](VantrelState& s) {
             s.setPlateSolveInProgress();
             s.setPlateSolveInProgress();
         },
         1},
        {"quick photo same", [](VantrelState& s) { s.setQuickPhotoActive(false); }, 0},
        {"image mode same", [](VantrelState& s) { s.setImageMode(ImageMode::none); }, 0},
        {"detail none on none", [](VantrelState& s) { s.updateGuiderDetail(std::nullopt); }, 0},
        {"dark calibration", [](VantrelState& s) { s.updateDarkCalibrationStatus(3); }, 1},
        {"DSLR live view frame sets the mode",
         [](VantrelState& s) { s.updatedslrLiveView(QByteArray("\xFF\xD8", 2)); }, 2},
        {"hardware", [](VantrelState& s) { s.updateHwStatus({{"camera", true}}); }, 1},
    };
    for (const Case& c : cases) {
        VantrelState s;
        // Connected before the action runs, since a spy records only what is emitted after it is
        // attached.
        QSignalSpy counter(&s, &VantrelState::changed);
        c.action(s);
        EXPECT_EQ(counter.count(), c.notifications) << c.name;
    }
}

TEST_F(StateTest, StoredValuesFollowTheirRules) {
    // Profile 9 is not accepted and the value reads 0, while 7 is stored.
    state->updateProgrammedSettings(9);
    EXPECT_EQ(state->programmedProfile(), 0);
    state->updateProgrammedSettings(7);
    EXPECT_EQ(state->programmedProfile(), 7);

    // When inactive, the numbers are dropped but the mode text stays, so the reason can still be
    // read.
    state->updateExposureWatchdog(false, 90, 1000, QString("disk"));
    EXPECT_EQ(state->watchdogLitMean(), 0) << "stored, then zeroed when not active";
    EXPECT_EQ(state->watchdogExposureUs(), 0);
    EXPECT_EQ(state->watchdogMode(), "disk");
    state->updateExposureWatchdog(true, 90);
    EXPECT_EQ(state->watchdogLitMean(), 90);

    state->updateCaptureActive(true, CaptureCamera::ccd, CaptureMode::astro);
    // Leaving out the camera and mode keeps those already stored; only ending the capture sets
    // both back to none.
    state->updateCaptureActive(true);
    EXPECT_EQ(state->captureCameraType(), CaptureCamera::ccd) << "unchanged while active";
    EXPECT_EQ(state->captureMode(), CaptureMode::astro);
    state->updateCaptureActive(false);
    EXPECT_EQ(state->captureCameraType(), CaptureCamera::none);
    EXPECT_EQ(state->captureMode(), CaptureMode::none);

    state->updateDSLRSettings({{"iso", 100}, {"extra", "x"}});
    // New settings are merged into the old: iso is overwritten, and extra survives although this
    // call does not mention it.
    state->updateDSLRSettings({{"iso", 200}});
    EXPECT_EQ(state->dslrSettings().value("iso").toInt(), 200);
    EXPECT_EQ(state->dslrSettings().value("extra").toString(), "x");
    // Without a list of names, a single placeholder entry is stored, so the list of cameras is not
    // empty.
    state->updateDSLRInitialization();
    EXPECT_EQ(state->availableDSLRs(), QStringList({"DSLR Camera"}));

    // The capture time is left out here and reads 0.
    state->updatePlateSolveResult("ok", 0, true, 1, 2, 3, 4, 5);
    EXPECT_EQ(state->plateSolveCaptureUnixSec(), 0);
    EXPECT_FALSE(state->plateSolveInProgress());
}

TEST_F(StateTest, DriftDataKeepsTheNewestHundred) {
    // 101 records go in, one more than is kept, so record 0 is dropped. The first is then i = 1
    // with ra_pixels 1, and the last is i = 100 with dec_ms 3 * 100 = 300.
    for (int i = 0; i < 101; ++i) state->updateDriftData(i, -i, 2 * i, 3 * i);
    const QList<DriftRecord> drift = state->driftData();
    ASSERT_EQ(drift.size(), 100);
    EXPECT_EQ(drift.first().value("ra_pixels"), 1);
    EXPECT_EQ(drift.last().value("dec_ms"), 300);
    // The clock does not move during the loop, so the stamp is its start time, turned from
    // microseconds into milliseconds.
    EXPECT_EQ(drift.last().value("timestamp"), ManualClock::kDefaultStartUtcMicros / 1000);
}

// With cameras listed but none chosen, the answer has to stay empty: falling back to the first
// would present ASI120 as the chosen camera.
TEST_F(StateTest, CurrentCameraNeverFallsBackToTheFirst) {
    state->updateCCDCameras({ASICameraInfo{.id = 3, .name = "ASI120"}, ASICameraInfo{.id = 5, .name = "ASI294"}});
    // The logged number is the position counted from 0, so Camera 1 is the second entry, with id
    // 5.
    EXPECT_TRUE(logged("  Camera 1: ASI294 (ID: 5)"));
    EXPECT_FALSE(state->currentCCDInfo().has_value());
    EXPECT_TRUE(logged("currentCCDInfo: Current camera ID null not found, returning null instead of first camera"));
    // The choice goes by camera id, not by position.
    state->setCurrentCCDId(5);
    ASSERT_TRUE(state->currentCCDInfo().has_value());
    EXPECT_EQ(state->currentCCDInfo()->name, "ASI294");
}

// The black point is held to 0 to 0.95 and the level to 0.2 to 2.5. The white point ends at 1 at
// most and at least 0.01 above black, so black 0.5 with white 0.4 gives 0.51.
TEST_F(StateTest, LiveViewLevels) {
    struct Case {
        double black, level, white;
        double expectBlack, expectLevel, expectWhite;
        int notifications;
    };
    // Applied in order to one state.
    const QList<Case> cases = {
        {0.5, 1, 0.4, 0.5, 1, 0.51, 1},
        {0.5, 1, 0.4, 0.5, 1, 0.51, 1}, // the white point is derived again, and notifies again
        {0.5, 1.0004, 0.9, 0.5, 1, 0.9, 1},
        {0.5002, 1.0004, 0.9003, 0.5, 1, 0.9, 0}, // within 0.0005: no change
        {-1, 9, 2, 0, 2.5, 1, 1},                 // clamped
        {0.99, 0.1, 0.0, 0.95, 0.2, 0.96, 1},
    };
    // The rows share one state, so their order matters: the fourth is silent only because the
    // third left 0.5, 1 and 0.9, each within 0.0005 of the new value. In the last row black 0.99
    // becomes 0.95, and white 0.0 is raised to 0.96.
    for (const Case& c : cases) {
        const int count = notificationsOf([&] { state->setLiveViewLevels(c.black, c.level, c.white); });
        EXPECT_DOUBLE_EQ(state->liveViewBlackPoint(), c.expectBlack);
        EXPECT_DOUBLE_EQ(state->liveViewLevel(), c.expectLevel);
        // The white point can be a computed sum such as 0.5 + 0.01, so it is compared with a small
        // tolerance.
        EXPECT_NEAR(state->liveViewWhitePoint(), c.expectWhite, 1e-12);
        EXPECT_EQ(count, c.notifications) << c.black << " " << c.level << " " << c.white;
    }
    // The last row left values other than the defaults, so the first reset has something to change
    // and the second does not.
    EXPECT_EQ(notificationsOf([&] { state->resetLiveViewLevels(); }), 1);
    EXPECT_EQ(notificationsOf([&] { state->resetLiveViewLevels(); }), 0);
}

TEST_F(StateTest, ArmedPreviewIsHeldAndLeavingItSuppressesAutoPreview) {
    // Arming applies to the next picture: its arrival uses up the armed flag, makes the preview
    // active and switches the mode.
    state->armManualPreview();
    state->updateCCDPreviewImage(kJpeg);
    EXPECT_TRUE(state->manualPreviewActive());
    EXPECT_FALSE(state->manualPreviewArmed());
    EXPECT_EQ(state->imageMode(), ImageMode::preview);
    // A held preview must not turn into a timed one, which would take the picture away after three
    // seconds.
    state->checkForAutoPreview();
    EXPECT_FALSE(state->autoPreviewShowing());

    // Leaving drops the picture, returns to live view and starts 500 ms in which no automatic
    // preview begins. Without that pause, a frame arriving right after would bring the preview
    // straight back.
    state->deactivateManualPreview();
    EXPECT_EQ(state->imageMode(), ImageMode::liveView);
    EXPECT_FALSE(state->ccdPreviewImage().has_value());
    // The earlier picture was dropped, so a new one is needed; otherwise the check below could
    // fail for lack of a picture and not because of the suppression.
    state->updateCCDPreviewImage(kJpeg);
    state->checkForAutoPreview();
    EXPECT_FALSE(state->autoPreviewShowing()) << "suppressed for 500 ms";
    clock.advance(500);
    EXPECT_EQ(notificationsOf([] {}), 0);
    state->checkForAutoPreview();
    EXPECT_TRUE(state->autoPreviewShowing());
}

TEST_F(StateTest, AutoPreviewEndsAfterThreeSecondsAndTheLastPreviewComesBack) {
    // The last argument forces the picture to be shown although no preview is armed or held.
    state->updateDSLRPreviewImage(kJpeg, "a.jpg", true);
    state->checkForAutoPreview();
    EXPECT_TRUE(state->autoPreviewShowing());
    spy->clear();
    // At 3000 ms the timed preview ends: the picture is cleared and live view returns.
    clock.advance(3000);
    EXPECT_FALSE(state->autoPreviewShowing());
    EXPECT_FALSE(state->dslrPreviewImage().has_value());
    EXPECT_EQ(state->imageMode(), ImageMode::liveView);
    // The number of signals sent at the end itself is not fixed here; it is just the base for the
    // single delayed one.
    const int atEnd = int(spy->count());
    clock.advance(300);
    EXPECT_EQ(spy->count(), atEnd + 1) << "one more notification 300 ms later";

    // The shown picture is gone, but a copy of the last preview was kept, and manual mode brings
    // it back.
    EXPECT_TRUE(state->activateManualPreview());
    EXPECT_EQ(state->dslrPreviewImage(), kJpeg);
    EXPECT_EQ(state->imageMode(), ImageMode::preview);
}

TEST_F(StateTest, PreviewEdgeCases) {
    EXPECT_FALSE(state->activateManualPreview());
    EXPECT_TRUE(logged("State: No preview available for manual mode"));
    EXPECT_EQ(state->imageMode(), ImageMode::none);

    // A DSLR preview neither forced, armed nor held is only kept as the last one.
    state->updateDSLRPreviewImage(kJpeg, "b.jpg", false);
    EXPECT_FALSE(state->dslrPreviewImage().has_value());
    EXPECT_TRUE(state->lastDSLRPreview().has_value());

    state->updateCCDPreviewImage(kJpeg);
    // The timed preview is taken over by hand before it runs out. At 3000 ms its timer must leave
    // the picture alone.
    state->startAutoPreview();
    EXPECT_TRUE(state->activateManualPreview());
    clock.advance(3000);
    EXPECT_TRUE(state->ccdPreviewImage().has_value()) << "a held preview is not cleared";

    // The clock has not moved since leaving, so the suppression is still running; keeping a
    // capture's picture sets preview mode all the same.
    state->deactivateManualPreview();
    state->updateCCDPreviewImage(kJpeg);
    state->keepCapturePreview();
    EXPECT_EQ(state->imageMode(), ImageMode::preview);
}

// Leaves two delayed steps waiting, one of 300 ms and one of 500 ms, and destroys the state before
// either is due.
TEST_F(StateTest, DelayedStepsDoNotOutliveTheState) {
    state->updateCCDPreviewImage(kJpeg);
    state->startAutoPreview();
    clock.advance(3000); // the 300 ms re-notification is now pending
    state->deactivateManualPreview(); // and the 500 ms end of the suppression
    state.reset();
    // 1000 ms is beyond both delays, so a step that had not been cancelled would run now on the
    // destroyed object.
    clock.advance(1000); // must not touch the destroyed state
    EXPECT_EQ(clock.armedAlarmCount(), 0);
}

// After dispose the object still exists and accepts updates, but it neither notifies nor has a
// preview timer running.
TEST_F(StateTest, DisposeCancelsTheTimerAndEndsNotification) {
    state->updateCCDPreviewImage(kJpeg);
    state->startAutoPreview();
    state->dispose();
    EXPECT_FALSE(state->isAutoPreviewTimerActive());
    EXPECT_EQ(notificationsOf([&] { state->updateGuidingStatus(true); }), 0);
}

// The setup gives values to what must survive as well as to what must go. A survivor is told from
// a reset value by being unlike its default, so a new field belongs in the setup as well as in the
// checks.
TEST_F(StateTest, LinGuiderRestartResetsItsListAndKeepsTheRest) {
    state->updateMasterClientStatus(true);
    state->updateUsers(PiUsers("", "", {PiUser("me", PiUser::kHoldsControl)}));
    state->updateGuiderActiveStatus(true);
    state->updateGuideStarState(GuideStarState::lost);
    state->updateProgrammedSettings(3);
    state->setQuickVideoActive(true);
    state->updateMountStatus(5.5, 20);
    state->setLiveViewLevels(0.2, 1.5, 0.8);
    state->updateGuidingStatus(true);
    state->updateCaptureActive(true, CaptureCamera::dslr, CaptureMode::bulb);
    state->updateHwStatus({{"camera", true}, {"mount", true}});
    state->updateAvailableDSLRs({"EOS"});
    state->updateCCDPreviewImage(kJpeg);
    state->updateDriftData(1, 2, 3, 4);
    state->updateWeather(DateTime::nowUtc(), 1.0, 1, 2, 3, 4, 5, 6, 7);
    state->updateGuideOverlay(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

    // The first signal depends on the weather stored above: clearing sends nothing when there is
    // none.
    EXPECT_EQ(notificationsOf([&] { state->resetForLinGuiderRestart(); }), 2) << "clearWeather, then once";

    EXPECT_TRUE(state->masterClient());
    // The users stay although the server then reads as not connected;
    // updateServerConnection(false) would empty the list.
    EXPECT_EQ(state->users().users().size(), 1);
    EXPECT_TRUE(state->guiderActive());
    EXPECT_EQ(state->guideStarState(), GuideStarState::lost);
    EXPECT_EQ(state->programmedProfile(), 3);
    EXPECT_TRUE(state->quickVideoActive());
    // Only the camera type outlives the capture here: active and mode are reset below, while
    // updateCaptureActive(false) would set the type to none as well.
    EXPECT_EQ(state->captureCameraType(), CaptureCamera::dslr);
    EXPECT_DOUBLE_EQ(state->mountRaHours(), 5.5);
    EXPECT_DOUBLE_EQ(state->liveViewBlackPoint(), 0.2);

    EXPECT_FALSE(state->serverConnected());
    // A fresh state starts with this on, so the restart is not the same as building a new state.
    EXPECT_FALSE(state->autoBacklash());
    EXPECT_FALSE(state->guidingActive());
    EXPECT_FALSE(state->captureActive());
    EXPECT_EQ(state->captureMode(), CaptureMode::none);
    EXPECT_EQ(state->hwStatus(), (QMap<QString, bool>{{"camera", false}, {"mount", false}}));
    EXPECT_TRUE(state->availableDSLRs().isEmpty());
    EXPECT_FALSE(state->hasAnyPreview());
    EXPECT_TRUE(state->driftData().isEmpty());
    EXPECT_FALSE(state->weatherValid());
    EXPECT_FALSE(state->guideOverlayValid());
    EXPECT_EQ(state->squareX(), 160);
}

// Changing a returned list must leave the state alone; otherwise a caller could add a request
// without any notification.
TEST_F(StateTest, CollectionsAreHandedOutAsCopies) {
    state->addControlRequest("ann");
    QStringList requests = state->controlRequests();
    requests << "mallory";
    EXPECT_EQ(state->controlRequests(), QStringList({"ann"}));
}

} // namespace

// Each update names the concern it touched, so a display that follows only some re-reads only
// on those: the guider display never on a capture's status, the pane never on a live-view frame.
TEST_F(StateTest, EveryUpdateNamesTheConcernItTouched) {
    // This signal carries the flags and is recorded beside the plain one, so that the two can be
    // compared for each update.
    QSignalSpy concerns(state.get(), &VantrelState::concernsChanged);
    const struct {
        const char* what;
        std::function<void()> update;
        VantrelConcerns expected;
    } cases[] = {
        {"capture status", [&] { state->updateCaptureStatus(3, 10, 5, QStringLiteral("00:00:10")); },
         VantrelConcern::capture},
        {"a live-view frame", [&] { state->updateccdLiveView(kJpeg); }, VantrelConcern::imagerFrame},
        {"the guider picture", [&] { state->updateImageData(QByteArray(4, '\0'), 2, 2); }, VantrelConcern::guiderFrame},
        {"guiding", [&] { state->updateGuidingStatus(true); }, VantrelConcern::guiding},
        {"live-view levels", [&] { state->setLiveViewLevels(0.1, 1.0, 0.9); }, VantrelConcern::display},
        {"the mount", [&] { state->updateMountStatus(5.0, 20.0, 1); }, VantrelConcern::mount},
        {"the users", [&] { state->updateUsers(PiUsers()); }, VantrelConcern::usersAndControl},
        {"the script", [&] { state->updateScriptState(true, 1, QStringLiteral("observer"), 0, 1, QString()); }, VantrelConcern::script},
        {"a setting told again", [&] { state->notifyChanged(); }, kEveryVantrelConcern},
    };
    // All cases run on the same state, so both spies are emptied each time and only the current
    // update's signals remain.
    for (const auto& c : cases) {
        concerns.clear();
        spy->clear();
        c.update();
        // The two signals have to come in pairs, or a display following concerns would miss a
        // change that others see.
        ASSERT_EQ(concerns.count(), spy->count()) << c.what << ": one notice of each kind";
        // Guards the call to last() below, which needs at least one recorded signal.
        ASSERT_GE(concerns.count(), 1) << c.what;
        // The whole set of flags is compared, so an extra concern fails as well as a missing one.
        // Only the last signal of the update is looked at.
        EXPECT_EQ(concerns.last().at(0).value<VantrelConcerns>(), c.expected) << c.what;
    }
}

// A listener hears only its own concerns; the bare changed() (every update, guider frames
// included) is for the few that truly need everything, listed here. A new listener of it in the
// sources fails this test: follow concerns with onConcerns instead. VantrelState is no
// ChangeNotifier, so ChangeNotifier::changed cannot reach it either.
TEST(VantrelStateListeners, OnlyTheListedHearEveryChange) {
    // The list is empty, so a single use anywhere under src fails the test.
    const QStringList allowed = {};
    // The word boundary keeps longer names that begin with changed from matching. Plain text is
    // searched, so a mention in a comment counts too.
    static const QRegularExpression bare(QStringLiteral(R"(VantrelState::changed\b)"));
    QStringList found;
    // Only src is searched; the uses in this test do not count.
    QDirIterator files(testing_support::sourcePath(QStringLiteral("src")),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    int scanned = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++scanned;
        const QString text = QString::fromUtf8(file.readAll());
        const QString name = QFileInfo(file.fileName()).fileName();
        // Each match adds the file's name, so a file with two uses is reported twice.
        for (auto it = bare.globalMatch(text); it.hasNext(); it.next())
            if (!allowed.contains(name)) found << name;
    }
    // A wrong path would give no files and therefore no matches, and the test would pass without
    // having checked anything.
    EXPECT_GT(scanned, 100) << "the sources were found";
    EXPECT_TRUE(found.isEmpty()) << found.join(u' ').toStdString();
}

TEST_F(StateTest, AListenerRunsOnlyForItsConcerns) {
    QObject receiver;
    int guiding = 0;
    // Wrapping the first flag in VantrelConcerns makes the combination a set of flags, and the
    // listener runs when an update touches either one.
    state->onConcerns(VantrelConcerns(VantrelConcern::guiding) | VantrelConcern::connection, &receiver,
                      [&] { ++guiding; });
    state->updateImageData(QByteArray(4, '\0'), 2, 2);
    state->updateccdLiveView(kJpeg);
    state->updateMountStatus(5.0, 20.0, 1);
    EXPECT_EQ(guiding, 0) << "pictures and the mount are not its concern";
    state->updateGuidingStatus(true);
    state->updateServerConnection(true);
    state->notifyChanged();
    // One call each for guiding, for the connection, and for notifyChanged, which names every
    // concern and so reaches this listener too.
    EXPECT_EQ(guiding, 3);
}
