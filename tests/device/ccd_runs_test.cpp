// CCD runs end to end: the real device client, its CCD imaging and its capture status together
// against the fake telescope answering each status request with the next status of a sequence, on
// the manual clock.

#include "support/flat_jpeg.h"
#include "support/fake_capture_device.h"
#include "support/fake_ccd_device.h"
#include "support/log_lines.h"

using Ccd = FakeCcdDevice;

namespace {

// The text posted when a run is over. It has zeros in all fields, even if the last status still
// named the run's shutter, frames and interval.
const QString kIdleText = QStringLiteral("00:00:00 0s 0x 0s");

// Two fakes share one server: the inherited device answers the status requests from its list, and
// ccd answers the camera's commands. A test scripts a run by filling device->statuses and then
// watches how imaging and polling react to each other.
class CcdRunTest : public CaptureLinkFixture {
protected:
    void SetUp() override {
        CaptureLinkFixture::SetUp();
        ccd = std::make_unique<FakeCcdDevice>(vantrel);
        QObject::connect(&client->captureTexts(), &CaptureTexts::posted, &client->captureTexts(),
                         [this](const QString& text) { texts << text; });
    }

    // The master with the camera initialised, its live view settings known and no request on record.
    void settleWithCamera() {
        settleAsMaster();
        state().updateCCDInitialization(true);
        // Reads the whole map, sets two entries and writes it back, so the camera's other
        // parameters are kept. These two values are what a short run has to restore later.
        QMap<QString, qint64> params = state().ccdCameraParams();
        params.insert(QStringLiteral("exposure"), 20000);
        params.insert(QStringLiteral("gain"), 150);
        state().updateCCDCameraParams(params);
        texts.clear();
    }
    // Live view on and its first frames in, then the record emptied.
    void withLiveView() {
        ASSERT_TRUE(finish(client->ccdImaging().startCCDLiveView(false)));
        runFor(1000);
        vantrel.clearRecords();
    }
    // A bulb run of the intervalometer, the mode stored first as the camera pane does.
    void startBulbRun(CaptureMode mode = CaptureMode::bulb, int shutter = 30, int frames = 3, int interval = 5) {
        // The mode decides how the run ends: bulb keeps the last preview, while fifteen returns to
        // live view. It has to be stored before the start, which is given only the numbers.
        state().updateCaptureActive(true, CaptureCamera::ccd, mode);
        ASSERT_TRUE(finish(client->ccdImaging().startCaptureCCD(shutter, frames, interval)));
    }
    // The codes the server received, of the given commands only, in order.
    QList<int> order(const QList<int>& of) const {
        QList<int> out;
        for (const FakeVantrelAccessServer::Frame& frame : vantrel.frames())
            if (of.contains(frame.code)) out << frame.code;
        return out;
    }

    std::unique_ptr<FakeCcdDevice> ccd;
    QStringList texts;
};

} // namespace

TEST_F(CcdRunTest, ABulbRunIgnoresTheZeroClockUntilItsClockRanAndEndsAtTheNextOne) {
    settleWithCamera();
    // Two zero clocks come before the run has been seen moving, then two running ones, then the
    // zero that ends it. The early zeros leave no text behind, as the list of texts below shows.
    device->statuses = {"00:00:00,30s,3x,5s", "00:00:00,30s,3x,5s", "00:00:03,30s,3x,5s,exposing",
                        "00:01:20,30s,3x,5s,exposing", "00:00:00,30s,3x,5s"};
    startBulbRun();
    ASSERT_TRUE(drive([&] { return device->statusRequests == 2; }));
    // The request count rises when the server is asked; the extra 200 ms let the answer reach the
    // client before its effect is checked.
    runFor(200);
    EXPECT_TRUE(state().captureActive()) << "a zero clock before the run was seen is no end";
    EXPECT_TRUE(client->captureStatus().captureStatusPollingActive());
    EXPECT_FALSE(texts.contains(kIdleText));

    ASSERT_TRUE(drive([&] { return device->statusRequests == 5; }));
    runFor(200);
    EXPECT_FALSE(state().captureActive());
    EXPECT_FALSE(client->captureStatus().captureStatusPollingActive());
    EXPECT_FALSE(capture().ccdCaptureRunning);
    EXPECT_EQ(texts,
              QStringList({"CCD capture sequence started", "00:00:03 30s 3x 5s", "00:01:20 30s 3x 5s", kIdleText}));
    EXPECT_EQ(logCount("Received 00:00:00 status after capture - cleaning up"), 1);
    EXPECT_EQ(logCount("CCD sequence finished, keeping the last preview"), 1);
    // Time for about four more polls at one per second, so an unchanged count shows that the
    // polling has stopped.
    runFor(4000);
    EXPECT_EQ(device->statusRequests, 5) << "the polling ended with the run";
}

namespace {
class CcdLastPreviewTest : public CcdRunTest, public ::testing::WithParamInterface<bool> {};
} // namespace

// A script's capture keeps the polling on at a zero clock; the preview that comes then is the
// run's last.
TEST_P(CcdLastPreviewTest, EndsTheRunWithoutAStaleClockThatWouldRefuseLiveView) {
    // True when live view was on before the run and so was merely paused by it; false when it was
    // off and has to be started afterwards.
    const bool liveViewBefore = GetParam();
    settleWithCamera();
    if (liveViewBefore) withLiveView();
    state().updateScriptState(true, 1, QStringLiteral("alice"), 0, 8, QStringLiteral("M 31"));
    // The last field is the preview number. Its step from 4 to 5 makes the client fetch the
    // preview, and by then two zero clocks have been reported, which is what marks that preview as
    // the last.
    device->statuses = {"00:00:03,30s,1x,5s,exposing,0,4", "00:00:00,30s,1x,5s,waiting,0,4",
                        "00:00:00,30s,1x,5s,waiting,0,5"};
    startBulbRun(CaptureMode::bulb, 30, 1, 5);
    ASSERT_TRUE(drive([&] { return state().ccdPreviewImage().has_value(); }, 6000, 10));
    const int statusesBefore = device->statusRequests;
    EXPECT_EQ(logCount("Idle capture status during script capture — keep polling"), 2);

    // Stays below the 800 ms after which live view may come back, so the end of the run can be
    // checked apart from the return of live view.
    runFor(700);
    EXPECT_EQ(device->statusRequests, statusesBefore + 1) << "one final status, then no more polling";
    EXPECT_FALSE(client->captureStatus().captureStatusPollingActive());
    EXPECT_FALSE(state().captureActive());
    EXPECT_EQ(texts.count(kIdleText), 2);
    EXPECT_FALSE(state().ccdPreviewImage().has_value()) << "the display returns to live view";
    EXPECT_EQ(state().captureTimeElapsed(), "00:00:00");
    EXPECT_EQ(sent(C::GET_CCD_IMAGE), 0) << "not before 800 ms";

    // Now 2200 ms after the preview. A live view paused by the run is left paused, and one that
    // was off has been started and asks for frames.
    runFor(1500);
    if (liveViewBefore) {
        EXPECT_TRUE(client->ccdImaging().liveViewPaused());
        EXPECT_EQ(sent(C::GET_CCD_IMAGE), 0);
    } else {
        EXPECT_TRUE(client->ccdImaging().liveViewRunning());
        EXPECT_GE(sent(C::GET_CCD_IMAGE), 1);
    }
    runFor(3000);
    EXPECT_EQ(device->statusRequests, statusesBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(LiveView, CcdLastPreviewTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // These become part of the test names, where only letters, digits and
                             // underscores are allowed.
                             return std::string(info.param ? "PausedByTheRun" : "Off");
                         });

TEST_F(CcdRunTest, ThePreviousRunsZeroClockDoesNotEndTheNextRunAtAPreviewBeforeItsFirstStatus) {
    settleWithCamera();
    device->statuses = {"00:00:03,30s,1x,5s,exposing,0,4", "00:00:00,30s,1x,5s,waiting,0,4"};
    startBulbRun(CaptureMode::bulb, 30, 1, 5);
    ASSERT_TRUE(drive([&] { return !state().captureActive(); }, 5000));

    // The next run starts; its polling is on before its first status, and a preview comes in
    // (the previous run's, late, or one the camera pane asked for).
    device->statuses = {"00:00:04,30s,1x,5s,exposing,0,4"};
    // Counting starts afresh, so the zero asserted below proves that the new run has not yet asked
    // for a status.
    device->statusRequests = 0;
    texts.clear();
    startBulbRun(CaptureMode::bulb, 30, 1, 5);
    runFor(700);
    ASSERT_TRUE(client->captureStatus().captureStatusPollingActive());
    ASSERT_EQ(device->statusRequests, 0);
    // At this point polling is on and the last clock known is the zero of the previous run. If
    // that clock survived the new start, this preview would pass for the last one and end a run
    // that has just begun.
    client->ccdImaging().requestCCDPreview();
    ASSERT_TRUE(drive([&] { return state().ccdPreviewImage().has_value(); }, 1000, 10));
    runFor(2000);
    EXPECT_TRUE(state().captureActive());
    EXPECT_TRUE(capture().ccdCaptureRunning);
    EXPECT_TRUE(client->captureStatus().captureStatusPollingActive());
    EXPECT_FALSE(texts.contains(kIdleText));
    EXPECT_GE(device->statusRequests, 2);
}

TEST_F(CcdRunTest, AShortRunBringsLiveViewBackOnceWithItsSettingsSentFirst) {
    settleWithCamera();
    withLiveView();
    // One running status, then a zero clock: the run is seen moving and ends at the second poll.
    device->statuses = {"00:00:05,15s,1x,1s,exposing", "00:00:00,15s,1x,1s"};
    startBulbRun(CaptureMode::fifteen, 15, 1, 1);
    ASSERT_TRUE(drive([&] { return logHas("CCD short capture finished, returning to live view"); }));
    ASSERT_TRUE(drive([&] { return sent(C::GET_CCD_IMAGE) > 0; }, 3000));
    // The record was emptied once live view was on, so this is the whole traffic of these commands
    // since then. Frames requested before the settings would still be exposed with the run's
    // values.
    EXPECT_EQ(order(codes({C::SET_CCD_EXPOSURE, C::SET_CCD_GAIN, C::GET_CCD_IMAGE})),
              codes({C::SET_CCD_EXPOSURE, C::SET_CCD_GAIN, C::GET_CCD_IMAGE}));
    // The values stored by settleWithCamera(): 20000 is 0x4e20 and 150 is 0x96.
    EXPECT_EQ(payloadsOf(C::SET_CCD_EXPOSURE), QList<QByteArray>{QByteArray::fromHex("00004e20")});
    EXPECT_EQ(payloadsOf(C::SET_CCD_GAIN), QList<QByteArray>{QByteArray::fromHex("00000096")});
    EXPECT_TRUE(client->ccdImaging().liveViewRunning());
    EXPECT_FALSE(client->ccdImaging().liveViewPaused());
    EXPECT_FALSE(state().captureActive());
    EXPECT_EQ(state().captureMode(), CaptureMode::none);

    // A second end of the same run restores nothing.
    ASSERT_TRUE(finish(client->ccdImaging().resumeLiveViewAfterShortCcdRun()));
    client->captureStatus().queueCaptureStatusCommand();
    runFor(2000);
    EXPECT_EQ(payloadsOf(C::SET_CCD_EXPOSURE).size(), 1);
    EXPECT_EQ(payloadsOf(C::SET_CCD_GAIN).size(), 1);
    EXPECT_EQ(logCount("CCD short capture finished, returning to live view"), 1);
}

TEST_F(CcdRunTest, ARunThisClientDidNotStartIsAdoptedForTheCamera) {
    settleWithCamera();
    device->statuses = {"00:01:00,30s,10x,5s,exposing"};
    // A single request made by hand, with no run started here. A moving clock in its answer is
    // enough to take the run over and switch the polling on.
    client->captureStatus().queueCaptureStatusCommand();
    ASSERT_TRUE(drive([&] { return logHas("Detected active ccd capture that we didn't start: 00:01:00"); }));
    EXPECT_TRUE(capture().ccdCaptureRunning);
    EXPECT_TRUE(state().captureActive());
    EXPECT_EQ(state().captureCameraType(), CaptureCamera::ccd);
    // Three polls fit into 3500 ms, which with the request made by hand gives 4.
    runFor(3500);
    EXPECT_TRUE(client->captureStatus().captureStatusPollingActive());
    EXPECT_EQ(device->statusRequests, 4) << "polled every second";
}

TEST_F(CcdRunTest, ANewPreviewNumberFetchesThePreviewOnceShowsItAndSavesIt) {
    settleWithCamera();
    ccd->preview = flatJpeg(Qt::red, QSize(64, 48)); // a picture that decodes, so it is kept
    // Number 4 is in the first status and is not fetched, since it only sets the starting point.
    // The change to 5 is fetched once, although polling goes on for another 3 s; that time also
    // covers the delay before saving.
    device->statuses = {"00:00:05,30s,3x,5s,exposing,0,4", "00:00:30,30s,3x,5s,exposing,0,4",
                        "00:00:31,30s,3x,5s,waiting,0,5"};
    startBulbRun();
    ASSERT_TRUE(drive([&] { return state().ccdPreviewImage().has_value(); }, 6000));
    runFor(3000);
    EXPECT_EQ(sent(C::GET_PREVIEW_CCD), 1);
    EXPECT_TRUE(logHas("New CCD preview on the server (#5) - requesting it"));
    EXPECT_EQ(state().ccdPreviewImage(), ccd->preview);
    EXPECT_EQ(state().imageMode(), ImageMode::preview) << "a bulb run keeps its preview on screen";
    EXPECT_TRUE(state().captureActive()) << "a preview within the run does not end it";
    const QStringList saved = savedPictures();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.first().startsWith("QV_CCD_")) << saved.first().toStdString();
}

namespace {
// One way for a run to fail. A refusal is the answer to the start itself; a camera error arrives
// unasked once the run is being polled.
struct FailedRunRow {
    const char* name;
    bool refused; // else the camera fails during the run
    const char* text;
};
class CcdFailedRunTest : public CcdRunTest, public ::testing::WithParamInterface<FailedRunRow> {};
} // namespace

TEST_P(CcdFailedRunTest, EndsTheRunAndLeavesTheConnection) {
    const FailedRunRow& row = GetParam();
    settleWithCamera();
    state().addControlRequest(QStringLiteral("bob"));
    // Users, control requests and the connection belong to the session and not to the run, so they
    // are filled in here and must come through the failure unchanged.
    const PiUsers users(QString(), QString(), {PiUser(QStringLiteral("alice"), 0), PiUser(QStringLiteral("bob"), 0)});
    state().updateUsers(users);
    device->statuses = {"00:00:05,30s,3x,5s,exposing"};
    if (row.refused) ccd->captureReply = Ccd::no();
    startBulbRun();
    if (!row.refused) {
        // Waits for a first status request, so that the error meets a run whose polling is already
        // active.
        ASSERT_TRUE(drive([&] { return device->statusRequests >= 1; }));
        ccd->send(C::CCD_ERROR, "exposure failed");
    }
    ASSERT_TRUE(drive([&] { return texts.contains(QString::fromUtf8(row.text)); }));
    runFor(200);
    // Taken after the failure has been handled; three polls would fall into the 3 s at the end if
    // the polling were still alive.
    const int statuses = device->statusRequests;
    EXPECT_FALSE(capture().ccdCaptureRunning);
    EXPECT_FALSE(state().captureActive());
    EXPECT_FALSE(client->captureStatus().captureStatusPollingActive());
    EXPECT_TRUE(client->connection().isConnected());
    EXPECT_TRUE(state().serverConnected());
    EXPECT_EQ(state().users(), users);
    EXPECT_EQ(state().controlRequests(), QStringList{"bob"});
    runFor(3000);
    EXPECT_EQ(device->statusRequests, statuses) << "no polling after the run ended";
}

INSTANTIATE_TEST_SUITE_P(Ends, CcdFailedRunTest,
                         ::testing::Values(FailedRunRow{"RefusedBulbRun", true, "Failed to start CCD capture"},
                                           FailedRunRow{"CameraError", false, "CCD capture error occurred"}),
                         [](const ::testing::TestParamInfo<FailedRunRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CcdRunTest, AQuickCaptureWhileTheGuideWatchdogPollsLeavesThePollingOn) {
    settleWithCamera();
    state().updateWatchdogGuide(true);
    device->statuses = {"00:00:00,0s,0x,0s"};
    // Polling here serves the watchdog and no run is active. The quick capture's preview therefore
    // arrives with polling on and a zero clock, the same signs that mark a run's last preview, and
    // must not be taken for one.
    client->captureStatus().startCaptureStatusPolling();
    ASSERT_TRUE(drive([&] { return device->statusRequests == 2; }));
    ASSERT_TRUE(finish(client->ccdImaging().captureQuickCCD()));
    EXPECT_EQ(state().ccdPreviewImage(), ccd->preview);
    runFor(3000);
    EXPECT_TRUE(client->captureStatus().captureStatusPollingActive()) << "the watchdog's readings keep coming";
    EXPECT_FALSE(texts.contains(kIdleText));
    EXPECT_FALSE(state().captureActive());
}
