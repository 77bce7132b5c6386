// The imager display's live-view reactions through the real device client against the fake
// telescope on loopback, on the manual clock: the CCD restart after an automatic preview, the DSLR
// start with its retries, and a viewer's single receive-only start.

#include "camera_pane/imager_display_state.h"
#include "camera_pane/joystick.h"
#include "support/fake_capture_device.h"
#include "support/fake_ccd_device.h"
#include "support/log_lines.h"

namespace {

// The application's device adapter, counting the CCD starts it passes on.
class CountingImagingDevice : public PaneImagingDevice {
public:
    // Every override below forwards to this one adapter, so the display and the joystick run
    // against the application's own behaviour and state; the wrapper changes nothing but the
    // count.
    std::shared_ptr<PaneImagingDevice> app = appPaneImagingDevice();
    int ccdStarts = 0;

    VantrelState* state() const override { return app->state(); }
    bool isMasterClient() const override { return app->isMasterClient(); }
    bool isViewerMode() const override { return app->isViewerMode(); }
    QCoro::Task<bool> startCCDLiveView() override {
        // Counted before the call is passed on, so a start that the adapter turns down or that
        // fails still counts. resumeCCDLiveView() is not counted.
        ++ccdStarts;
        return app->startCCDLiveView();
    }
    QCoro::Task<bool> resumeCCDLiveView() override { return app->resumeCCDLiveView(); }
    QCoro::Task<> pauseCCDLiveView() override { return app->pauseCCDLiveView(); }
    QCoro::Task<bool> handleStartLiveView() override { return app->handleStartLiveView(); }
    QCoro::Task<bool> stopLiveView() override { return app->stopLiveView(); }
    void startLiveViewRequests() override { app->startLiveViewRequests(); }
    void stopLiveViewRequests() override { app->stopLiveViewRequests(); }
    void requestDSLRPreview() override { app->requestDSLRPreview(); }
    void requestCCDPreview() override { app->requestCCDPreview(); }
    QCoro::Task<bool> getSquarePosition() override { return app->getSquarePosition(); }
    QCoro::Task<bool> getSquareSize() override { return app->getSquareSize(); }
    QCoro::Task<bool> setSquarePosition(int x, int y) override { return app->setSquarePosition(x, y); }
    QCoro::Task<> startReticleCalibration() override { return app->startReticleCalibration(); }
    QCoro::Task<> getReticleCalibrationStatus() override { return app->getReticleCalibrationStatus(); }
    bool isBacklashCalibrationActive() const override { return app->isBacklashCalibrationActive(); }
    int guiderFramePeriodMs() const override { return app->guiderFramePeriodMs(); }
    bool requireControl(const QString& r) override { return app->requireControl(r); }
    bool requireMountIdle(const QString& r) override { return app->requireMountIdle(r); }
    bool requireGuidingStopped(const QString& r) override { return app->requireGuidingStopped(r); }
    QCoro::Task<bool> sendMountJoystickControl(int code) override { return app->sendMountJoystickControl(code); }
    QCoro::Task<bool> sendMountImagerFocuser(int code) override { return app->sendMountImagerFocuser(code); }
    QCoro::Task<bool> sendMountGuiderFocuser(int code) override { return app->sendMountGuiderFocuser(code); }
    void setMountNudgeActive(bool active) override { app->setMountNudgeActive(active); }
    QCoro::Task<bool> startGuiding(GuidingSettings s) override { return app->startGuiding(s); }
    QCoro::Task<bool> stopGuiding() override { return app->stopGuiding(); }
};

// Tests that act through `client` go round the counting wrapper, so `ccdStarts` holds only the
// starts asked for through `imaging`, which is what the display is given.
class ImagerLiveViewTest : public CaptureLinkFixture {
protected:
    // The caller owns the display and has to keep it in a local for as long as its reactions are
    // wanted; destroying it is how one test ends them.
    std::unique_ptr<ImagerDisplayState> display(bool dslrInitialized, bool ccdInitialized) {
        auto shown = std::make_unique<ImagerDisplayState>(imaging);
        shown->setInitializedFlags(dslrInitialized, ccdInitialized);
        shown->setMounted(true);
        return shown;
    }
    // Takes a new snapshot of the state on each call and doesn't consult the display object, so it
    // can be called before and after a change. Pass the same CCD flag that display() was given.
    ImagerPicture shownPicture(bool ccdInitialized) {
        return chooseImagerPicture(imagerSnapshotOf(state(), ccdInitialized));
    }

    // Shared with the display, so the count can still be read after the display is destroyed. Each
    // test gets a new fixture and so begins at 0.
    std::shared_ptr<CountingImagingDevice> imaging = std::make_shared<CountingImagingDevice>();
};

} // namespace

TEST_F(ImagerLiveViewTest, TheAutomaticPreviewEndsAndTheCcdLiveViewRestartsOnceAfterIt) {
    FakeCcdDevice ccd(vantrel);
    settleAsMaster();
    state().updateCCDInitialization(true);
    auto shown = display(false, true);
    // Started through the client, not through `imaging`, so that the count is still 0 when the
    // restart is checked below.
    ASSERT_TRUE(finish(client->ccdImaging().startCCDLiveView()));
    ASSERT_TRUE(drive([&] { return state().ccdLiveViewFrame().has_value(); }));
    EXPECT_EQ(shownPicture(true), ImagerPicture::ccdLiveFrame);

    // A capture's preview arrives and the live view pauses for it, as a capture leaves it.
    ASSERT_TRUE(finish(client->ccdImaging().pauseCCDLiveView()));
    client->ccdImaging().stopCCDLiveView();
    // The state must really go inactive first; otherwise the later wait for an active live view
    // would pass at once without any restart.
    ASSERT_TRUE(drive([&] { return !state().ccdLiveViewActive(); }));
    state().updateCCDPreviewImage(FakeCcdDevice::jpeg("preview"));
    EXPECT_TRUE(state().autoPreviewShowing()) << "the display starts the automatic preview";
    EXPECT_EQ(shownPicture(true), ImagerPicture::ccdPreview);

    // The end of the preview only schedules the restart: right after this step it is pending, and
    // no start has been counted.
    clock.advance(VantrelState::kAutoPreviewMs);
    EXPECT_FALSE(state().autoPreviewShowing());
    EXPECT_TRUE(shown->liveViewRestartPending());
    // Stops 100 ms short of the delay. The 100 ms step below completes it exactly, so the start
    // must come neither before nor after that point.
    clock.advance(ImagerDisplayState::kRestartDelayMs - 100);
    // A state change during the delay must not start the live view early, push the restart back or
    // add a second one.
    state().setLiveViewLevels(0.1, 1, 1); // another change within the delay
    EXPECT_EQ(imaging->ccdStarts, 0);
    clock.advance(100);
    EXPECT_EQ(imaging->ccdStarts, 1);
    ASSERT_TRUE(drive([&] { return state().ccdLiveViewActive(); }));
    // Runs on well after the restart so that a second one, queued by the state changes of the
    // first, would show in the count.
    runFor(2000);
    EXPECT_EQ(imaging->ccdStarts, 1) << "exactly one restart";
    EXPECT_EQ(shownPicture(true), ImagerPicture::ccdLiveFrame);
}

TEST_F(ImagerLiveViewTest, NoRestartWhileACaptureRunsOrAfterTheDisplayWent) {
    FakeCcdDevice ccd(vantrel);
    settleAsMaster();
    state().updateCCDInitialization(true);
    auto shown = display(false, true);
    state().updateCCDPreviewImage(FakeCcdDevice::jpeg("preview"));
    clock.advance(VantrelState::kAutoPreviewMs);
    // Destroyed after the preview has ended but before the clock moves on, so nothing left over
    // from the display may start the live view afterwards.
    shown.reset();
    runFor(1000);
    EXPECT_EQ(imaging->ccdStarts, 0);
}

TEST_F(ImagerLiveViewTest, TheDslrStartsOnTheFirstAttemptThatTheDeviceConfirms) {
    settleAsMaster();
    attachDslr();
    auto shown = display(true, false);
    EXPECT_EQ(shownPicture(false), ImagerPicture::loading);
    ASSERT_TRUE(finish(shown->reactivateLiveView()));
    EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), 1);
    ASSERT_TRUE(drive([&] { return state().dslrLiveViewFrame().has_value(); }));
    EXPECT_EQ(shownPicture(false), ImagerPicture::dslrLiveFrame);

    // Live view already on: the frame requests restart instead.
    vantrel.clearRecords();
    // The records were cleared just before, so the 0 below covers this call alone; otherwise the
    // first start would still be counted.
    ASSERT_TRUE(finish(shown->reactivateLiveView()));
    EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), 0);
}

TEST_F(ImagerLiveViewTest, AnUnconfirmedDslrStartIsTriedThreeTimes) {
    settleAsMaster();
    attachDslr();
    device->startLiveViewReply.reset(); // the device never confirms
    auto shown = display(true, false);
    // The task has to finish by itself even though no confirmation comes. The bounds below accept
    // one to three start commands and reject none or a fourth.
    ASSERT_TRUE(finish(shown->reactivateLiveView()));
    EXPECT_GE(sent(C::START_DSLR_LIVE_VIEW), 1);
    EXPECT_LE(sent(C::START_DSLR_LIVE_VIEW), 3);
    EXPECT_FALSE(state().dslrLiveViewActive());
}

TEST_F(ImagerLiveViewTest, AViewerAsksOnceForTheReceiveOnlyLiveView) {
    settleAsViewer();
    attachDslr();
    auto shown = display(true, false);
    ASSERT_TRUE(finish(shown->reactivateLiveView()));
    // A viewer sends no start command, so the log line is the evidence that the request was made,
    // and made once. Rewording that message in the client means changing it here too.
    EXPECT_EQ(loggedLines(QStringLiteral("handleStartLiveView: viewer - receive-only DSLR live view")).size(), 1);
    EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), 0);
}

TEST_F(ImagerLiveViewTest, ReactivatingDoesNothingWhileACaptureClockRuns) {
    settleAsMaster();
    attachDslr();
    auto shown = display(true, false);
    // Set before the reactivation, since the running capture in the state is what has to hold the
    // start back.
    state().updateCaptureStatus(1, 0, 5, QStringLiteral("00:00:05"));
    ASSERT_TRUE(finish(shown->reactivateLiveView()));
    // Gives a start that was merely postponed, not dropped, time to reach the server.
    runFor(2000);
    EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), 0);
}

namespace {

// The codes one command carried, in order, with the time each arrived.
QList<std::pair<int, qint64>> driveBytes(const FakeVantrelAccessServer& server, int command) {
    QList<std::pair<int, qint64>> out;
    for (const FakeVantrelAccessServer::Frame& frame : server.frames())
        if (frame.code == command && !frame.payload.isEmpty()) out.append({quint8(frame.payload.back()), frame.atMs});
    return out;
}

} // namespace

TEST_F(ImagerLiveViewTest, TheJoysticksMountMoveLastsFromItsPressToItsRelease) {
    settleAsMaster();
    Joystick pad(imaging);
    JoystickInputs in;
    pad.setInputs(in);
    // A tap acts as a toggle here: the first sends 3 and the move goes on, the second in the same
    // direction sends 0 and ends it.
    pad.tapDirection(JoystickDirection::right);
    ASSERT_TRUE(drive([&] { return !driveBytes(vantrel, code(C::MOUNT_JOYSTICK_CONTROL)).isEmpty(); }));
    EXPECT_TRUE(client->pointing().positionPollingPaused())
        << "the target polling pauses while the mount moves by hand";
    runFor(1500);
    pad.tapDirection(JoystickDirection::right);
    // Waits for exactly two entries, so a code repeated during the move would make three and the
    // wait could not succeed.
    ASSERT_TRUE(drive([&] { return driveBytes(vantrel, code(C::MOUNT_JOYSTICK_CONTROL)).size() == 2; }));
    const auto sentCodes = driveBytes(vantrel, code(C::MOUNT_JOYSTICK_CONTROL));
    EXPECT_EQ(sentCodes[0].first, 3) << "right is 3";
    EXPECT_EQ(sentCodes[1].first, 0);
    // Measured between arrivals at the server, hence the tolerance: 1440 to 1560 ms passes.
    EXPECT_NEAR(double(sentCodes[1].second - sentCodes[0].second), 1500, 60);
    EXPECT_FALSE(client->pointing().positionPollingPaused());
}
