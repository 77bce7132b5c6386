// DSLR and mount-driven capture runs through the real device client against the fake telescope
// on loopback, on the manual clock.

#include "support/fake_capture_device.h"
#include "support/log_lines.h"

#include <functional>

namespace {

// Runs DSLR and mount captures end to end: a test starts a coroutine of captureRuns, lets the
// fixture finish it, then reads what reached the fake telescope and what the client's state,
// bookkeeping, log and posted texts say. The fake's side is set beforehand through its run
// replies, silent runs, statuses and preview, so those lines come before the call they shape.
// Tests that need a link settle as master first, and those that run the camera attach the DSLR
// after that. A true answer from a DSLR run or stop start tells only that the command went out; a
// refusal by the device arrives later as a posted text.
class CaptureRunsTest : public CaptureLinkFixture {
protected:
    // The base set-up comes first because the connection reaches through client. The receiver is
    // the context object, so Qt drops the connection when it is destroyed, which happens before
    // the base fixture's own members go.
    void SetUp() override {
        CaptureLinkFixture::SetUp();
        QObject::connect(&client->captureTexts(), &CaptureTexts::posted, &receiver,
                         [this](const QString& text) { texts << text; });
    }
    static QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

    QObject receiver;
    QStringList texts;
};

} // namespace

// DSLR figures travel as 32-bit big-endian integers in the order of the arguments: 15, 1, 1
// becomes 0000000f 00000001 00000001, and the thirteen steps of the ladder make 52 bytes. The
// time-lapse sends 100 as 00000064 and 30 as 0000001e, followed by a zero word. Mount captures are
// text instead, with the method first and then shutter, interval and frames, as in T|20|20|50; a
// method without options is sent alone.
TEST_F(CaptureRunsTest, EveryRunCommandCarriesItsPayloadByteForByte) {
    settleAsMaster();
    attachDslr();
    QList<int> ladder;
    for (int i = 1; i <= 13; ++i) ladder << i;
    MountCaptureOptions timelapse;
    timelapse.shutterSeconds = 20;
    timelapse.intervalSeconds = 20;
    timelapse.frameCount = 50;
    MountCaptureOptions bulb;
    bulb.shutterSeconds = 120;
    bulb.intervalSeconds = 10;
    bulb.frameCount = 3;
    MountCaptureOptions astro;
    astro.astroSequence = ladder;

    struct Row {
        const char* what;
        // Holds a callable and not a task, because a QCoro task starts running as soon as it is
        // created. A table of tasks would send all the commands while it was being built.
        std::function<QCoro::Task<bool>()> run;
        C command;
        QByteArray payload;
    };
    const Row rows[] = {
        {"bulb capture", [&] { return client->captureRuns().startCaptureDSLR(15, 1, 1); }, C::CAPTURE_DSLR,
         hex("0000000f0000000100000001")},
        {"astro sequence", [&] { return client->captureRuns().startDSLRSequence(ladder); }, C::START_SEQUENCE_DSLR,
         hex("00000001000000020000000300000004000000050000000600000007000000080000000900"
             "00000a0000000b0000000c0000000d")},
        {"time-lapse", [&] { return client->captureRuns().startDSLRTimelapse(100, 30); }, C::START_TIMELAPSE_DSLR,
         hex("000000640000001e00000000")},
        {"pause", [&] { return client->captureRuns().pauseDSLRSequence(); }, C::PAUSE_SEQUENCE_DSLR, {}},
        {"resume", [&] { return client->captureRuns().resumeDSLRSequence(); }, C::RESUME_SEQUENCE_DSLR, {}},
        {"stop", [&] { return client->captureRuns().stopCaptureDSLR(); }, C::STOP_CAPTURE_DSLR, {}},
        {"quick capture", [&] { return client->captureRuns().quickCaptureDSLR(); }, C::QUICK_CAPTURE_DSLR, {}},
        {"mount T", [&] { return client->captureRuns().startMountCapture("T", timelapse); }, C::MOUNT_START_CAPTURE,
         "T|20|20|50"},
        {"mount B", [&] { return client->captureRuns().startMountCapture("B", bulb); }, C::MOUNT_START_CAPTURE,
         "B|120|10|3"},
        {"mount A", [&] { return client->captureRuns().startMountCapture("A"); }, C::MOUNT_START_CAPTURE, "A"},
        {"mount A steps", [&] { return client->captureRuns().startMountCapture("A", astro); }, C::MOUNT_START_CAPTURE,
         "A|1,2,3,4,5,6,7,8,9,10,11,12,13"},
        {"mount 15s", [&] { return client->captureRuns().startMountCapture("15s"); }, C::MOUNT_START_CAPTURE, "15s"},
        {"mount 30s", [&] { return client->captureRuns().startMountCapture("30s"); }, C::MOUNT_START_CAPTURE, "30s"},
        {"mount stop", [&] { return client->captureRuns().stopMountCapture(); }, C::MOUNT_STOP_CAPTURE, {}},
        {"mount pause", [&] { return client->captureRuns().pauseAstroSequence(); }, C::MOUNT_PAUSE_CAPTURE, {}},
        {"mount resume", [&] { return client->captureRuns().resumeAstroSequence(); }, C::MOUNT_RESUME_CAPTURE, {}},
    };
    for (const Row& row : rows) {
        // Six rows share MOUNT_START_CAPTURE, so the count of one below holds only when the
        // records of the row before are gone.
        vantrel.clearRecords();
        EXPECT_TRUE(finish(row.run())) << row.what;
        // The run's true does not yet prove arrival, so the clock is driven until the fake has the
        // command. It is an ASSERT because first() on the next line needs a list that is not
        // empty.
        ASSERT_TRUE(drive([&] { return sent(row.command) == 1; })) << row.what;
        // Both sides are compared as hex so that a mismatch in the binary payloads can be read in
        // the failure message.
        EXPECT_EQ(payloadsOf(row.command).first().toHex(), row.payload.toHex()) << row.what;
    }
}

// Live view is brought up first, since without frame requests running there would be nothing to
// pause and the zero count at the end would prove nothing.
TEST_F(CaptureRunsTest, ARunStartPausesTheFrameRequestsAndPollsTheStatusAtOnce) {
    settleAsMaster();
    attachDslr();
    ASSERT_TRUE(finish(client->dslrImaging().handleStartLiveView()));
    ASSERT_TRUE(drive([&] { return client->dslrImaging().liveViewActive(); }));
    ASSERT_TRUE(finish(client->captureRuns().startCaptureDSLR(15, 1, 1)));
    // These flags are read with no further clock movement after the start returned: a DSLR run is
    // marked as running and polled without waiting for an answer from the device.
    EXPECT_TRUE(client->captureStatus().captureStatusPollingActive());
    EXPECT_TRUE(capture().dslrCaptureRunning);
    EXPECT_TRUE(state().captureActive());
    EXPECT_TRUE(logHas("Paused live view frame requests during bulb capture start"));
    // Lets whatever the start itself put on the way arrive before the records are cleared. The
    // following 1100 ms are long enough for one tick of the one-second status poll and too short
    // for two.
    runFor(200);
    vantrel.clearRecords();
    runFor(1100);
    EXPECT_EQ(sent(C::GET_CAPTURE_STATUS), 1);
    EXPECT_EQ(sent(C::GET_DSLR_LIVE_VIEW_FRAME), 0);
}

// The first four calls run before any settling, so they meet a client without a connection. After
// settleAsMaster that reason is gone, and the wrong arguments are tried.
TEST_F(CaptureRunsTest, WrongArgumentsAndAMissingConnectionSendNothing) {
    EXPECT_FALSE(finish(client->captureRuns().startMountCapture("A")));
    EXPECT_TRUE(logHas("Mount capture: Not connected to server"));
    EXPECT_FALSE(finish(client->captureRuns().stopMountCapture()));
    EXPECT_FALSE(finish(client->captureRuns().pauseAstroSequence()));
    EXPECT_FALSE(finish(client->captureRuns().resumeAstroSequence()));
    EXPECT_TRUE(logHas("Not connected to server"));

    settleAsMaster();
    // Twelve steps, one short of the thirteen-step ladder that the payload test sends with
    // success.
    EXPECT_FALSE(finish(client->captureRuns().startDSLRSequence(QList<int>(12, 1))));
    // The method has to match as a whole: 15 without its s is refused although 15s is a valid
    // method.
    EXPECT_FALSE(finish(client->captureRuns().startMountCapture("15")));
    EXPECT_TRUE(logHas("Mount capture: Invalid capture method: 15 (must be 15s, 30s, A, B, or T)"));
    // Gives a command sent by mistake time to reach the fake, so that the zero below means more
    // than not yet. Neither count can be negative, so a sum of zero means both are zero.
    runFor(500);
    EXPECT_EQ(sent(C::START_SEQUENCE_DSLR) + sent(C::MOUNT_START_CAPTURE), 0);
}

TEST_F(CaptureRunsTest, NegativeDslrRunFiguresAreRefusedBeforeAnythingIsSent) {
    settleAsMaster();
    attachDslr();
    // The ladder has the full thirteen steps, which leaves the negative fifth step as the only
    // thing to refuse.
    QList<int> ladder(13, 1);
    ladder[4] = -1;
    struct Row {
        const char* what;
        std::function<QCoro::Task<bool>()> run;
        C command;
    };
    const Row rows[] = {
        {"bulb exposure", [&] { return client->captureRuns().startCaptureDSLR(-15, 1, 1); }, C::CAPTURE_DSLR},
        {"bulb interval", [&] { return client->captureRuns().startCaptureDSLR(15, 1, -1); }, C::CAPTURE_DSLR},
        {"sequence step", [&] { return client->captureRuns().startDSLRSequence(ladder); }, C::START_SEQUENCE_DSLR},
        {"time-lapse frames", [&] { return client->captureRuns().startDSLRTimelapse(-1, 30); },
         C::START_TIMELAPSE_DSLR},
        {"time-lapse interval", [&] { return client->captureRuns().startDSLRTimelapse(10, -30); },
         C::START_TIMELAPSE_DSLR},
    };
    // The records are not cleared between rows, because each command must stay at zero for the
    // whole test. The two flags show that the refusal comes before the run is marked as started; a
    // flag left up would make the client believe in a capture nobody began.
    for (const Row& row : rows) {
        EXPECT_FALSE(finish(row.run())) << row.what;
        runFor(300);
        EXPECT_EQ(sent(row.command), 0) << row.what;
        EXPECT_FALSE(capture().dslrCaptureRunning) << row.what;
        EXPECT_FALSE(state().captureActive()) << row.what;
    }
    EXPECT_TRUE(logHas("Error starting timelapse: negative value in capture parameters"));
}

// The refusal concerns the run alone. Its flags and polling are taken down, while the connection,
// the master role and the user figures must be the same as before.
TEST_F(CaptureRunsTest, ARefusedTimelapseEndsTheRunButLeavesTheConnectionAlone) {
    settleAsMaster();
    attachDslr();
    ASSERT_TRUE(state().serverConnected());
    const PiUsers users = state().users();
    // One byte of value zero is the device's no. It is built by count and value, since a string
    // literal of a single zero byte would convert to an empty array.
    device->runReplies[FakeCaptureDevice::code(C::START_TIMELAPSE_DSLR)] = QByteArray(1, '\x00');
    // True although the device will refuse: the command was sent, and the answer is handled
    // afterwards, which is why the next line drives the clock until the failure text is posted.
    ASSERT_TRUE(finish(client->captureRuns().startDSLRTimelapse(10, 30)));
    ASSERT_TRUE(drive([&] { return texts.contains("Failed to start timelapse"); }));
    EXPECT_TRUE(logHas("Timelapse failed to start"));
    EXPECT_FALSE(state().captureActive());
    EXPECT_FALSE(capture().dslrCaptureRunning);
    EXPECT_FALSE(client->captureStatus().captureStatusPollingActive());
    EXPECT_TRUE(state().serverConnected());
    EXPECT_EQ(state().users(), users);
    EXPECT_TRUE(client->connection().isConnected() && client->connection().isMasterClient());
}

// Covers the life of one wait: a second call is turned away while it is open, the timeout closes
// it with false, a late answer finds nothing to complete, and a new call then works from start to
// end.
TEST_F(CaptureRunsTest, AQuickCaptureTimeOutEndsItsWaitSoTheNextIsAcceptedAndALateReplyIgnored) {
    settleAsMaster();
    attachDslr();
    device->silentRuns << FakeCaptureDevice::code(C::QUICK_CAPTURE_DSLR);
    // Started without being finished, because the device stays silent and the task must still be
    // pending when the second capture is tried.
    auto first = testing_support::startTask(client->captureRuns().quickCaptureDSLR());
    ASSERT_TRUE(drive([&] { return sent(C::QUICK_CAPTURE_DSLR) == 1; }));
    EXPECT_TRUE(state().quickPhotoActive());
    EXPECT_FALSE(finish(client->captureRuns().quickCaptureDSLR()));
    EXPECT_TRUE(logHas("Quick DSLR capture already in progress"));

    // The limit of 121000 ms lies just past the 120000 ms timeout, and steps of 1000 ms keep the
    // walk there short.
    ASSERT_TRUE(drive([&] { return first->done; }, 121000, 1000));
    EXPECT_FALSE(first->result());
    EXPECT_TRUE(logHas("Quick DSLR capture timed out after 120000ms"));
    EXPECT_FALSE(state().quickPhotoActive());

    // A success answer after the wait has ended. If it were still matched to a capture, it would
    // set off a preview request and the completed text.
    device->send(C::QUICK_CAPTURE_DSLR, QByteArray(1, '\x01'));
    runFor(500);
    EXPECT_EQ(sent(C::PREVIEW_DSLR), 0) << "the late answer asks for no preview";
    EXPECT_FALSE(texts.contains("Quick capture completed"));

    device->silentRuns.clear();
    // With the device answering again, the call returns only after the preview has arrived, so the
    // stored preview can be compared without driving the clock any further.
    EXPECT_TRUE(finish(client->captureRuns().quickCaptureDSLR()));
    EXPECT_TRUE(texts.contains("Quick capture completed"));
    EXPECT_EQ(state().lastDSLRPreview(), device->preview);
    EXPECT_FALSE(state().quickPhotoActive());
}

// The wait must end through the disconnect and not through its timeout: the clock may move 1000 ms
// here, far less than the 120000 ms a silent device is given.
TEST_F(CaptureRunsTest, AQuickCaptureEndsAtOnceWhenTheLinkGoes) {
    settleAsMaster();
    attachDslr();
    device->silentRuns << FakeCaptureDevice::code(C::QUICK_CAPTURE_DSLR);
    auto quick = testing_support::startTask(client->captureRuns().quickCaptureDSLR());
    ASSERT_TRUE(drive([&] { return sent(C::QUICK_CAPTURE_DSLR) == 1; }));
    client->connection().disconnect();
    ASSERT_TRUE(drive([&] { return quick->done; }, 1000));
    EXPECT_FALSE(quick->result());
    EXPECT_FALSE(state().quickPhotoActive());
}

TEST_F(CaptureRunsTest, AQuickCaptureWhosePreviewNeverComesStillAnswersTrueAndDropsTheWait) {
    settleAsMaster();
    attachDslr();
    // The fake has no picture to hand out, so the capture is answered but the preview request that
    // follows it is not.
    device->preview.reset();
    auto quick = testing_support::startTask(client->captureRuns().quickCaptureDSLR());
    ASSERT_TRUE(drive([&] { return sent(C::PREVIEW_DSLR) == 1; }));
    ASSERT_TRUE(drive([&] { return quick->done; }, 21000, 1000));
    // The answer tells whether the capture succeeded, and it did. The missing preview is only
    // logged, and its completion is emptied so that it cannot linger into the next capture.
    EXPECT_TRUE(quick->result());
    EXPECT_TRUE(logHas("DSLR preview was not received after quick capture"));
    EXPECT_FALSE(capture().dslrPreviewCompletion.has_value());

    // A failed capture answers false at once and ends its preview wait too.
    device->runReplies[FakeCaptureDevice::code(C::QUICK_CAPTURE_DSLR)] = QByteArray(1, '\x00');
    // The clock limit of 2000 ms is far below the time a missing preview may take, so a failed
    // capture that still waited for its preview would not finish here.
    EXPECT_FALSE(finish(client->captureRuns().quickCaptureDSLR(), 2000));
    EXPECT_TRUE(texts.contains("Quick capture failed"));
    EXPECT_FALSE(capture().dslrPreviewCompletion.has_value());
}

// What follows a confirmed stop depends on the stored mode: astro keeps the last preview on
// screen, and the 15-second mode starts live view again after 1000 ms.
TEST_F(CaptureRunsTest, AConfirmedStopKeepsAnAstroPreviewAndRestartsLiveViewAfterAShortRun) {
    struct Row {
        CaptureMode mode;
        int liveViewStartsAfterStop;
    };
    for (const Row& row : {Row{CaptureMode::astro, 0}, Row{CaptureMode::fifteen, 1}}) {
        SCOPED_TRACE(toText(row.mode).toStdString());
        // The link is set up in the first pass only; the second row runs on the same connection.
        if (!client->connection().isConnected()) settleAsMaster();
        attachDslr();
        device->statuses = {"00:00:03,15s,1x,1s,exposing"};
        // startCaptureDSLR takes no mode, so the mode has to be in the state already; the stop
        // reads it from there.
        state().updateCaptureActive(true, CaptureCamera::dslr, row.mode);
        ASSERT_TRUE(finish(client->captureRuns().startCaptureDSLR(15, 1, 1)));
        runFor(1500);
        vantrel.clearRecords();
        texts.clear();
        ASSERT_TRUE(finish(client->captureRuns().stopCaptureDSLR()));
        ASSERT_TRUE(drive([&] { return !state().captureActive(); }));
        EXPECT_TRUE(texts.contains("00:00:00 0s 0x 0s"));
        EXPECT_FALSE(client->captureStatus().captureStatusPollingActive());
        // The 900 ms stay under the delay of 1000 ms, and the 300 ms after them take the clock
        // past it. A start that came too early and one that never came therefore both fail.
        runFor(900);
        EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), 0);
        runFor(300);
        EXPECT_EQ(sent(C::START_DSLR_LIVE_VIEW), row.liveViewStartsAfterStop);
        if (row.mode == CaptureMode::astro) {
            EXPECT_TRUE(logHas("DSLR stop — keeping last preview (mode A)"));
            EXPECT_EQ(state().imageMode(), ImageMode::preview);
        } else {
            EXPECT_TRUE(logHas("DSLR stop — live view in 1000ms"));
        }
    }
}

// The stop was sent, hence true, but the device answers zero. The run and its polling must stay,
// since otherwise the client would lose sight of a capture that is still going.
TEST_F(CaptureRunsTest, ARefusedStopLeavesTheRunAndItsPolling) {
    settleAsMaster();
    attachDslr();
    device->statuses = {"00:00:03,60s,2x,5s,exposing"};
    device->runReplies[FakeCaptureDevice::code(C::STOP_CAPTURE_DSLR)] = QByteArray(1, '\x00');
    ASSERT_TRUE(finish(client->captureRuns().startCaptureDSLR(60, 2, 5)));
    ASSERT_TRUE(finish(client->captureRuns().stopCaptureDSLR()));
    ASSERT_TRUE(drive([&] { return texts.contains("Failed to stop capture"); }));
    EXPECT_TRUE(state().captureActive());
    EXPECT_TRUE(client->captureStatus().captureStatusPollingActive());
}

TEST_F(CaptureRunsTest, AMountRunIsFollowedFromItsStartThroughPauseAndResumeToItsEnd) {
    settleAsMaster();
    MountCaptureOptions bulb;
    bulb.shutterSeconds = 120;
    bulb.intervalSeconds = 10;
    bulb.frameCount = 3;
    device->statuses = {"00:00:10,120s,3x,10s,exposing"};
    ASSERT_TRUE(finish(client->captureRuns().startMountCapture("B", bulb)));
    // Unlike a DSLR run, a mount run needs the clock driven here before its polling shows as
    // active.
    ASSERT_TRUE(drive([&] { return client->captureStatus().captureStatusPollingActive(); }));
    EXPECT_TRUE(capture().mountCaptureRunning);
    EXPECT_EQ(state().captureCameraType(), CaptureCamera::mount);
    for (const char* line : {"Mount capture B/T mode: shutter=120, interval=10, frames=3", "Mount capture started with method: B",
                             "Mount capture started successfully", "Started capture status polling for mount capture"})
        EXPECT_EQ(logCount(line), 1) << line;

    // Long enough for one status to come in, which gives the clock of 00:00:10 that the pause must
    // keep.
    runFor(1500);
    ASSERT_TRUE(finish(client->captureRuns().pauseAstroSequence()));
    EXPECT_TRUE(logHas("Astro sequence paused command sent"));
    EXPECT_FALSE(client->captureStatus().captureStatusPollingActive());
    EXPECT_EQ(state().captureMode(), CaptureMode::paused);
    EXPECT_EQ(state().captureTimeElapsed(), "00:00:10");

    ASSERT_TRUE(finish(client->captureRuns().resumeAstroSequence()));
    EXPECT_EQ(state().captureMode(), CaptureMode::active);
    EXPECT_TRUE(capture().mountCaptureRunning);
    // Polling is still off after 7500 ms, and 1000 ms more pass the 8-second mark. The two checks
    // together bracket the delay from both sides.
    runFor(7500);
    EXPECT_FALSE(client->captureStatus().captureStatusPollingActive())
        << "polling comes back 8 s after the device's answer";
    runFor(1000);
    EXPECT_TRUE(client->captureStatus().captureStatusPollingActive());

    // A zero clock counts as the end here because a running one was seen before it.
    device->statuses = {"00:00:00,120s,3x,10s"};
    ASSERT_TRUE(drive([&] { return logHas("Mount capture completed successfully"); }));
    EXPECT_FALSE(state().captureActive());
    EXPECT_FALSE(capture().mountCaptureRunning);

    // The run is already over, yet a stop is still sent, answered and logged as a success.
    ASSERT_TRUE(finish(client->captureRuns().stopMountCapture()));
    ASSERT_TRUE(drive([&] { return logHas("Mount capture stopped successfully"); }));
    EXPECT_TRUE(logHas("Mount capture stopped"));
}
