// DSLR live view and previews through the real device client against the fake telescope on
// loopback, on the manual clock.

#include "support/flat_jpeg.h"
#include "support/fake_capture_device.h"
#include "support/log_lines.h"

namespace {

// Shared steps for the live view tests. An ASSERT in a helper leaves only the helper, so a failed
// start is recorded but the calling test runs on.
class DslrImagingTest : public CaptureLinkFixture {
protected:
    // Live view started on the device and confirmed.
    void startLiveView() {
        // A finished call means only that the start was handled. The device's confirmation arrives
        // later as a reply of its own, so the flag has to be awaited separately.
        ASSERT_TRUE(finish(client->dslrImaging().handleStartLiveView()));
        ASSERT_TRUE(drive([&] { return capture().dslrLiveViewActive; }));
    }
    // Frames the device writes without being asked: empty ones (no JPEG) or pictures.
    void deviceSendsFrames(int count, const QByteArray& frame = {}) {
        for (int i = 0; i < count; ++i) device->send(C::GET_DSLR_LIVE_VIEW_FRAME, frame);
        testing_support::settle();
    }
};

} // namespace

TEST_F(DslrImagingTest, OneStartIsSentAndFramesFollowItsConfirmationEvery200ms) {
    settleAsMaster();
    device->startLiveViewReply.reset(); // not confirmed yet
    ASSERT_TRUE(finish(client->dslrImaging().handleStartLiveView()));
    runFor(1000);
    // With the reply withheld, a whole second passes without a repeated start: the client waits
    // for the confirmation instead of asking again.
    EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), 1);
    EXPECT_EQ(sent(C::GET_DSLR_LIVE_VIEW_FRAME), 0) << "no frame before the device confirms";

    // The one-byte payload is the device's verdict: 1 confirms the start, and 0, as used in the
    // refusal test, turns it down.
    device->send(C::START_DSLR_LIVE_VIEW, QByteArray(1, '\x01'));
    ASSERT_TRUE(drive([&] { return state().dslrLiveViewActive(); }));
    // From here the counts cover only the second start call, so the zero below means that the
    // duplicate sent nothing.
    vantrel.clearRecords();
    ASSERT_TRUE(finish(client->dslrImaging().handleStartLiveView()));
    EXPECT_TRUE(logHas("Live view already active, skipping duplicate start"));
    runFor(1000);
    EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), 0);
    // One request every 200 ms gives 1000 / 200 = 5, which works out only because each request is
    // answered before the next tick.
    EXPECT_EQ(sent(C::GET_DSLR_LIVE_VIEW_FRAME), 5);
    EXPECT_EQ(state().dslrLiveViewFrame(), device->liveViewFrame);
    EXPECT_EQ(state().imageMode(), ImageMode::liveView);

    // A device that stops answering gets one request, not one a tick.
    device->liveViewFrame.reset();
    // Two ticks pass first, so that the request left without an answer is already out when the
    // records are cleared. The ten ticks after that must add none.
    runFor(400);
    vantrel.clearRecords();
    runFor(2000);
    EXPECT_EQ(sent(C::GET_DSLR_LIVE_VIEW_FRAME), 0);
}

// A 2 MiB frame cut after 1 MiB, nothing after it: the link is not held by it and the frame
// requests go on within their time-out.
TEST_F(DslrImagingTest, ALargeFrameCutShortDoesNotStopTheFrameRequests) {
    settleAsMaster();
    startLiveView();
    device->liveViewFrame = FakeCaptureDevice::jpeg(2 * 1024 * 1024, 'L');
    vantrel.cutNextFrame(1024 * 1024);
    // The small frame may replace the large one only after the cut has happened, or the large one
    // might never be sent.
    ASSERT_TRUE(drive([&] { return !vantrel.cutPending(); }, 2000));
    vantrel.clearRecords();
    device->liveViewFrame = FakeCaptureDevice::jpeg(10, 'n');
    // The device holds the small frame only since the cut, so seeing it in the state proves that a
    // later request was sent and answered. The limit is the wait for a frame reply plus one
    // second.
    ASSERT_TRUE(drive([&] { return state().dslrLiveViewFrame() == device->liveViewFrame; },
                      VantrelCommandQueue::kFrameReplyWaitMs + 1000));
    EXPECT_GE(sent(C::GET_DSLR_LIVE_VIEW_FRAME), 1);
}

TEST_F(DslrImagingTest, ARefusedStartTurnsLiveViewOffAndHandsOverToTheGuiderFrames) {
    settleAsMaster();
    client->guiderFrames().manageGuiderImageRequests(false);
    device->startLiveViewReply = QByteArray(1, '\x00');
    // The call still reports success, because the refusal comes as a later reply. Its effect has
    // to be read from the state, not from the return value.
    ASSERT_TRUE(finish(client->dslrImaging().handleStartLiveView()));
    ASSERT_TRUE(drive([&] { return client->guiderFrames().periodicRequestsActive(); }));
    EXPECT_FALSE(client->dslrImaging().liveViewActive());
    EXPECT_FALSE(state().dslrLiveViewActive());
    runFor(1000);
    EXPECT_EQ(sent(C::GET_DSLR_LIVE_VIEW_FRAME), 0);
}

TEST_F(DslrImagingTest, AViewerNeverStartsLiveViewAndOnlyPollsTheFrames) {
    settleAsViewer();
    // For a viewer the call succeeds and the state turns active without any start being sent, and
    // the polls run at the same five a second as for a master.
    ASSERT_TRUE(finish(client->dslrImaging().handleStartLiveView()));
    EXPECT_TRUE(logHas("handleStartLiveView: viewer - receive-only DSLR live view"));
    runFor(1000);
    EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), 0);
    EXPECT_EQ(sent(C::GET_DSLR_LIVE_VIEW_FRAME), 5);
    EXPECT_TRUE(state().dslrLiveViewActive());
    ASSERT_TRUE(finish(client->dslrImaging().stopLiveView()));
    EXPECT_EQ(sent(C::STOP_DSLR_LIVE_VIEW), 0) << "a viewer never stops the device's live view";
}

TEST_F(DslrImagingTest, TwentyEmptyFramesForceOneRestartAtMostEveryFiveSeconds) {
    settleAsMaster();
    device->liveViewFrame.reset(); // only the frames sent below arrive
    startLiveView();
    ASSERT_EQ(sent(C::START_DSLR_LIVE_VIEW), 1);
    auto starts = [&] { return sent(C::START_DSLR_LIVE_VIEW); };

    // One short of the limit: 19 empty frames in a row must not restart anything, and the
    // twentieth does.
    deviceSendsFrames(19);
    EXPECT_EQ(starts(), 1);
    deviceSendsFrames(1);
    ASSERT_TRUE(drive([&] { return starts() == 2 && capture().dslrLiveViewActive; }));
    EXPECT_EQ(logCount("DSLR live view: empty frames — forcing START"), 1);

    // This run passes 20 again, but the last restart is less than 5 s old, so it is held back.
    deviceSendsFrames(25);
    runFor(4000);
    EXPECT_EQ(starts(), 2) << "a second restart within 5 s";

    // This completes the five seconds. The held run of 25 still counts, so one more empty frame is
    // enough for the third start.
    runFor(1000);
    deviceSendsFrames(1);
    ASSERT_TRUE(drive([&] { return starts() == 3; }));

    // A good frame ends the run of empty ones.
    ASSERT_TRUE(drive([&] { return capture().dslrLiveViewActive; }));
    // Waiting out the five seconds leaves the length of the run as the only thing that can hold
    // back a fourth start. The 38 empty frames below are split 19 and 19 by a good one, so no run
    // reaches 20.
    runFor(5000);
    deviceSendsFrames(19);
    deviceSendsFrames(1, FakeCaptureDevice::jpeg(3, 'g'));
    deviceSendsFrames(19);
    runFor(200);
    EXPECT_EQ(starts(), 3);
}

TEST_F(DslrImagingTest, FrameRequestsHoldBackDuringACaptureExceptBetweenTimelapseStills) {
    settleAsMaster();
    attachDslr();
    startLiveView();
    // The status line drives the phase: its last word goes from exposing to waiting and back
    // during this test, and the polls follow it.
    device->statuses = {"00:00:02,30s,10x,30s,exposing"};
    ASSERT_TRUE(finish(client->captureRuns().startDSLRTimelapse(10, 30)));
    ASSERT_TRUE(drive([&] { return state().captureMode() == CaptureMode::timeLapse; }));
    EXPECT_TRUE(logHas("Paused live view frame requests during timelapse capture"));
    client->dslrImaging().startLiveViewRequests(); // the timer runs, but a still is being taken
    // A short run lets requests already under way go out before the counting starts.
    runFor(100);
    vantrel.clearRecords();
    runFor(1500);
    EXPECT_EQ(sent(C::GET_DSLR_LIVE_VIEW_FRAME), 0);

    device->statuses = {"00:00:32,30s,10x,30s,waiting"};
    ASSERT_TRUE(drive([&] { return capture().timelapseIntervalLiveView && sent(C::GET_DSLR_LIVE_VIEW_FRAME) > 0; }));
    EXPECT_TRUE(logHas("T interval: resuming DSLR live view polls"));
    // The records were cleared during the exposure, so this one start belongs to the change to
    // waiting.
    EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), 1) << "forced, although live view was on";

    device->statuses = {"00:01:02,30s,10x,30s,exposing"};
    ASSERT_TRUE(drive([&] { return !capture().timelapseIntervalLiveView; }));
    EXPECT_TRUE(logHas("Paused live view frame requests during timelapse exposing"));
    runFor(100);
    vantrel.clearRecords();
    runFor(1500);
    EXPECT_EQ(sent(C::GET_DSLR_LIVE_VIEW_FRAME), 0);
    EXPECT_EQ(sent(C::PREVIEW_DSLR), 0) << "a time-lapse asks no preview at its frame ends";
}

TEST_F(DslrImagingTest, ADistinctPreviewIsSavedOnceAndAnIdenticalOneShownButNotSavedAgain) {
    settleAsMaster();
    attachDslr();
    state().updateCaptureActive(true); // previews of a capture are shown
    const QByteArray first = flatJpeg(Qt::red, QSize(64, 48)); // a picture that decodes, so it is kept
    device->preview = first;
    client->dslrImaging().requestDSLRPreview();
    // The file must hold exactly the bytes received, so the picture is stored as it came and not
    // encoded again.
    ASSERT_TRUE(drive([&] { return savedPictures().size() == 1 && savedPicture(savedPictures().first()) == first; }));
    EXPECT_EQ(state().dslrPreviewImage(), first);
    EXPECT_EQ(state().imageMode(), ImageMode::preview);
    EXPECT_TRUE(capture().previewReceived);
    const QString name = savedPictures().first();
    EXPECT_TRUE(QRegularExpression("^QV_\\d{8}_\\d{6}\\.jpg$").match(name).hasMatch()) << name.toStdString();

    // With the shown picture removed, its return proves that the second, identical preview was
    // displayed. The 500 ms afterwards give an unwanted second save time to appear.
    state().cleardslrPreviewImage();
    client->dslrImaging().requestDSLRPreview();
    ASSERT_TRUE(drive([&] { return state().dslrPreviewImage() == first; }));
    runFor(500);
    EXPECT_EQ(savedPictures().size(), 1);

    // A new picture in the same second gets a name of its own.
    const QByteArray second = flatJpeg(Qt::blue, QSize(64, 48));
    device->preview = second;
    client->dslrImaging().requestDSLRPreview();
    ASSERT_TRUE(drive([&] {
        const QStringList names = savedPictures();
        // The order in which the two names are listed is left open, so the new picture is accepted
        // in either place.
        return names.size() == 2 && (savedPicture(names[0]) == second || savedPicture(names[1]) == second);
    }));
}

TEST_F(DslrImagingTest, APreviewThatIsNotAWholeJpegOrNotReadyChangesNothing) {
    settleAsMaster();
    attachDslr();
    // The data begins with the JPEG start marker FF D8 but has no end marker FF D9, so looking at
    // the first bytes alone would accept it.
    device->preview = QByteArray::fromHex("FFD8") + "cut short";
    client->dslrImaging().requestDSLRPreview();
    ASSERT_TRUE(drive([&] { return sent(C::PREVIEW_DSLR) == 1; }));
    runFor(500);
    EXPECT_EQ(state().lastDSLRPreview(), std::nullopt);
    EXPECT_FALSE(capture().previewReceived);
    EXPECT_TRUE(savedPictures().isEmpty());

    device->previewNotReady = true;
    client->dslrImaging().requestDSLRPreview();
    ASSERT_TRUE(drive([&] { return logHas("DSLR preview not ready yet"); }));

    // Without a DSLR, a capture or a quick photo nothing is asked.
    state().updateAvailableDSLRs({});
    client->dslrImaging().requestDSLRPreview();
    runFor(500);
    // The two are the cut picture and the one that was not ready; the third call was skipped
    // before anything was sent.
    EXPECT_EQ(sent(C::PREVIEW_DSLR), 2);
    EXPECT_TRUE(logHas("Skipping DSLR preview request - DSLR not initialized and no active capture"));
}
