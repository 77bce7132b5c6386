// The pane's captures and intervalometer runs end to end: the pane over the application's
// adapters and the real device client, against the fake telescope on loopback and the manual clock.

#include "camera_pane/camera_pane_controller.h"

#include "camera_pane/camera_pane_services.h"
#include "camera_pane/imager_frame_notifier.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/preferences.h"
#include "shell/celestial_positions_notifier.h"
#include "support/fake_capture_device.h"
#include "support/log_lines.h"

#include <memory>

namespace {

// Presses the pane's buttons and follows each request down to the bytes that the fake telescope
// receives, then back through the device state to what the pane shows. A test first settles the
// link as master or viewer, attaches a DSLR if it needs one, and then opens the pane. From there
// drive waits for a condition, runFor lets a span of time pass, and sent and payloadsOf read the
// telescope's records. Those records and the log add up until they are cleared, so tests that loop
// over rows either clear them or count from a baseline.
class PaneCaptureTest : public CaptureLinkFixture {
protected:
    void SetUp() override {
        CaptureLinkFixture::SetUp();
        // The mount, the sky positions and the applied tracking state live outside the fixture, so
        // they are cleared here to keep one test's values from reaching the next pane.
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        PaneHomeSync::resetAppliedTrackingStateForTests();
    }
    void TearDown() override {
        // The pane goes first, while the client and the notifiers it was built over are still
        // there; the base fixture is taken down last.
        pane.reset();
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        CaptureLinkFixture::TearDown();
    }

    CameraPaneController& openPane(bool dslr, bool ccd) {
        CameraPaneController::Inputs inputs;
        inputs.dslrInitialized = dslr;
        inputs.ccdInitialized = ccd;
        pane = std::make_unique<CameraPaneController>(appCameraPaneServices(), std::move(inputs));
        pane->start();
        // Lets the work due at this very moment run without moving time on. Start-up work with a
        // real delay, such as the check one second after start, is still pending when this
        // returns.
        clock.advance(0);
        return *pane;
    }
    // Switches the intervalometer on in a mode, as the panel does.
    void choose(const QString& mode) {
        pane->capture().handleIntervalometerStateChange(true);
        pane->capture().handleSelectedButtonChange(mode);
    }
    // A filter sequence of L then R armed, in bulb mode.
    FilterSequenceController& armLThenRInBulb() {
        // The sequence starts out with the blank slot, so it takes three toggles to get two
        // filters. Arming comes last, when the slots are final.
        FilterSequenceController& filters = pane->capture().filterController();
        filters.toggleSlot(FilterSlot::l);     // [—, L]
        filters.toggleSlot(FilterSlot::blank); // [L]
        filters.toggleSlot(FilterSlot::r);     // [L, R]
        filters.toggleArmed();
        choose(QStringLiteral("B"));
        return filters;
    }
    // The device reports the run's end.
    void runEnds() {
        // The flag is set directly in the device state, not sent by the fake telescope. The event
        // pass then delivers what the pane makes of it, so a caller can check the next filter's
        // state at once.
        state().updateCaptureActive(false);
        testing_support::processEvents();
    }
    // Builds the expected payload as 32-bit integers, highest byte first. 65 becomes 00 00 00 41,
    // and the cast to unsigned keeps negatives in two's complement, so -12250 becomes FF FF D0 26.
    static QByteArray ints(std::initializer_list<int> values) {
        QByteArray bytes;
        for (int v : values)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.append(char((quint32(v) >> shift) & 0xFF));
        return bytes;
    }

    // Tests that need special inputs or services fill this themselves; it must be empty before the
    // fixture's base is torn down.
    std::unique_ptr<CameraPaneController> pane;
};

TEST_F(PaneCaptureTest, ABulbRunWithFiltersAwaitsEachWheelMoveBeforeItsRun) {
    settleAsMaster();
    attachDslr();
    openPane(true, false);
    FilterSequenceController& filters = armLThenRInBulb();
    pane->capture().handleBulbValuesChanged(0, 1, 5, 2, 3);

    pane->capture().pressIntervalometerButton();
    EXPECT_TRUE(filters.running());
    // Running and moving are both set before anything is sent. A run counts as started from the
    // press, not from the first exposure.
    EXPECT_TRUE(filters.moving()) << "the wheel turns first";
    // 700 ms falls within the wheel's move, so a start sent too early would show up here.
    runFor(700);
    EXPECT_EQ(sent(C::CAPTURE_DSLR), 0) << "nothing goes out while the wheel turns";
    ASSERT_TRUE(drive([&] { return sent(C::CAPTURE_DSLR) == 1; }));
    EXPECT_EQ(payloadsOf(C::CAPTURE_DSLR)[0].toHex(), ints({65, 2, 3}).toHex()) << "1 min 5 s, 2 frames, 3 s apart";
    EXPECT_TRUE(state().captureActive());
    EXPECT_EQ(state().captureCameraType(), CaptureCamera::dslr);
    EXPECT_EQ(pane->capture().intervalometerFilterLetter(), QStringLiteral("L"));

    runEnds();
    // The end of L's run moves the index on at once, while R's start has to wait for the wheel.
    // The continuing flag covers that gap, in which no capture is active.
    EXPECT_EQ(filters.sequenceIndex(), 1);
    EXPECT_TRUE(pane->capture().continuingFilterSequence());
    ASSERT_TRUE(drive([&] { return sent(C::CAPTURE_DSLR) == 2; }));
    EXPECT_EQ(pane->capture().intervalometerFilterLetter(), QStringLiteral("R"));
    // The joined log proves the order of the moves as well as their number: one to L, one to R and
    // no other.
    EXPECT_EQ(loggedLines("Filter mock: now at ").join(u'/'),
              QStringLiteral("Filter mock: now at L/Filter mock: now at R"));

    runEnds();
    EXPECT_FALSE(filters.running()) << "two filters, two runs";
    // Two further seconds give a third start time to appear before the count is checked again.
    runFor(2000);
    EXPECT_EQ(sent(C::CAPTURE_DSLR), 2);
    EXPECT_EQ(loggedLines("Filter sequence finished after 2 filter(s)").size(), 1);
}

TEST_F(PaneCaptureTest, ASecondStartWhileTheWheelTurnsIsIgnored) {
    settleAsMaster();
    attachDslr();
    openPane(true, false);
    // The blank slot stays in this sequence, and the wheel still has to move before the first run.
    pane->capture().filterController().toggleSlot(FilterSlot::g); // [—, G]
    pane->capture().filterController().toggleArmed();
    choose(QStringLiteral("15"));
    pane->capture().pressIntervalometerButton();
    runFor(100);
    // This press falls in the wheel's move. It must neither start a second run nor act as a stop,
    // so exactly one start goes out.
    pane->capture().pressIntervalometerButton();
    ASSERT_TRUE(drive([&] { return sent(C::CAPTURE_DSLR) == 1; }));
    // Long enough for a second start that had merely been queued to reach the device.
    runFor(3000);
    EXPECT_EQ(sent(C::CAPTURE_DSLR), 1);
}

TEST_F(PaneCaptureTest, RefusedStartsSendNothingAndLeaveNothingMarked) {
    settleAsMaster();
    attachDslr();
    openPane(true, false);
    struct Row {
        const char* mode;
        // The figures are held as a function, so a row's values are set only when its turn comes,
        // after its mode has been chosen.
        std::function<void()> figures;
        const char* line;
    };
    const Row rows[] = {
        {"B", [&] { pane->capture().handleBulbValuesChanged(0, 0, 0, 3, 10); }, "Invalid exposure time: 0s"},
        {"B", [&] { pane->capture().handleBulbValuesChanged(0, 0, 5, 0, 10); }, "Invalid frame count: 0"},
        {"B", [&] { pane->capture().handleBulbValuesChanged(0, 0, 5, 2, -1); }, "Invalid interval time: -1s"},
        {"T", [&] { pane->capture().handleTimelapseValuesChanged(0, 5); }, "Invalid frame count: 0"},
        {"T", [&] { pane->capture().handleTimelapseValuesChanged(4, -2); }, "Invalid interval time: -2s"},
        {"A", [&] { pane->capture().handleAstroValuesChanged({}, 10); }, "No frames configured for astro mode"},
    };
    for (const Row& row : rows) {
        // Several rows expect the same text, so the log is emptied for each one; otherwise the
        // count of 1 would fail at the second "Invalid frame count: 0".
        resetDebugLogForTests();
        choose(QString::fromLatin1(row.mode));
        row.figures();
        // Astro has a start control of its own; the other modes share the intervalometer button.
        if (QLatin1String(row.mode) == QLatin1String("A"))
            pane->capture().startAstroCapture();
        else
            pane->capture().pressIntervalometerButton();
        runFor(1500);
        EXPECT_EQ(loggedLines(QString::fromLatin1(row.line)).size(), 1) << row.mode << " " << row.line;
        EXPECT_FALSE(state().captureActive()) << row.line;
        // The second half makes the check pass for the modes other than A, so only astro has to be
        // back at Start.
        EXPECT_TRUE(pane->capture().astroStopped() || QLatin1String(row.mode) != QLatin1String("A")) << "astro shows Start again";
    }
    // The records are not cleared between the rows, so this one sum covers every refusal above.
    EXPECT_EQ(sent(C::CAPTURE_DSLR) + sent(C::START_TIMELAPSE_DSLR) + sent(C::START_SEQUENCE_DSLR), 0);
}

TEST_F(PaneCaptureTest, WithoutACameraTheMountRunsTheModeAndStopGoesToTheMount) {
    settleAsMaster();
    openPane(false, false);
    struct Row {
        const char* mode;
        std::function<void()> figures;
        QByteArray text;
    };
    // The mount takes text, with the interval before the frame count. B is 1 h 2 min 3 s = 3723 s,
    // then 10 and 3. T repeats its interval as the shutter, 5 and 5, then 10 frames. A is the
    // twelve counts followed by the interval.
    const Row rows[] = {
        {"15", [] {}, "15s"},
        {"30", [] {}, "30s"},
        {"B", [&] { pane->capture().handleBulbValuesChanged(1, 2, 3, 3, 10); }, "B|3723|10|3"},
        {"T", [&] { pane->capture().handleTimelapseValuesChanged(10, 5); }, "T|5|5|10"},
        {"A",
         [&] {
             pane->capture().handleAstroValuesChanged({0, 0, 0, 0, 2, 1}, 10);
         },
         "A|0,0,0,0,2,1,0,0,0,0,0,0,10"},
    };
    for (const Row& row : rows) {
        // Cleared for each row so that the counts of one start and one stop belong to this mode.
        vantrel.clearRecords();
        choose(QString::fromLatin1(row.mode));
        row.figures();
        pane->capture().pressIntervalometerButton();
        ASSERT_TRUE(drive([&] { return sent(C::MOUNT_START_CAPTURE) == 1; })) << row.mode;
        EXPECT_EQ(payloadsOf(C::MOUNT_START_CAPTURE)[0], row.text);
        EXPECT_EQ(state().captureCameraType(), CaptureCamera::mount) << row.mode;

        pane->capture().pressIntervalometerButton(); // now "Stop"
        ASSERT_TRUE(drive([&] { return sent(C::MOUNT_STOP_CAPTURE) == 1; })) << row.mode;
        // Leaves time for a stop sent to a camera by mistake to arrive before the two counts are
        // checked.
        runFor(500);
        EXPECT_EQ(sent(C::STOP_CAPTURE_DSLR) + sent(C::STOP_CCD_CAPTURE), 0) << row.mode;
        // A run still marked active would turn the next row's press into a stop, so it is ended
        // here unless the stop has already done so.
        if (state().captureActive()) runEnds();
    }
}

TEST_F(PaneCaptureTest, AnAstroRunOnTheCcdSendsTheLadderAndItsControlsFollowTheDevice) {
    settleAsMaster();
    openPane(false, true);
    choose(QStringLiteral("A"));
    EXPECT_TRUE(pane->capture().astroStopped());
    pane->capture().handleAstroValuesChanged({0, 0, 0, 0, 2, 1}, 10);
    // Three frames have two gaps: 60 + 60 + 20 = 140 s.
    EXPECT_EQ(pane->capture().intervalometerDurationSeconds(), 2 * 30 + 60 + 10 * 2);
    pane->capture().startAstroCapture();
    // The pane shows the run from the press on, before the device has received the sequence.
    EXPECT_TRUE(pane->capture().astroRunning());
    ASSERT_TRUE(drive([&] { return sent(C::SEQUENCE_CCD) == 1; }));
    // The CCD gets the same thirteen figures that the mount gets as text, here as integers with
    // the interval last.
    EXPECT_EQ(payloadsOf(C::SEQUENCE_CCD)[0].toHex(), ints({0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 10}).toHex());

    pane->capture().pauseAstroCapture();
    ASSERT_TRUE(drive([&] { return sent(C::PAUSE_SEQUENCE_CCD) == 1; }));
    EXPECT_TRUE(pane->capture().astroPaused());
    pane->capture().resumeAstroCapture();
    // Resuming is a command of its own; the sequence is not sent a second time with its figures.
    ASSERT_TRUE(drive([&] { return sent(C::RESUME_SEQUENCE_CCD) == 1; }));
    EXPECT_FALSE(pane->capture().astroPaused());

    runEnds();
    EXPECT_TRUE(pane->capture().astroStopped()) << "the run's end resets the controls to Start";
    EXPECT_FALSE(pane->capture().astroRunning());
}

// Before Start the row shows the figures set for the chosen mode, not the device's zeros of no run.
TEST_F(PaneCaptureTest, BeforeStartTheRowShowsTheFiguresSet) {
    settleAsMaster();
    attachDslr();
    openPane(true, false);
    // The fixed mode 30 replaces only the shutter and keeps the bulb figures' 3 frames and 4 s
    // gap. A time-lapse shows its interval as both shutter and gap. Astro shows the total of its
    // frames, 2 + 1 = 3.
    const struct {
        const char* mode;
        const char* expected;
    } rows[] = {{"B", "00:00:00 2s 3x 4s"}, {"T", "00:00:00 5s 3x 5s"}, {"30", "00:00:00 30s 3x 4s"},
                {"A", "00:00:00 4s 3x 10s"}};
    // The figures are set once, before any mode is chosen, so the loop also shows that changing
    // modes does not lose them.
    pane->capture().handleBulbValuesChanged(0, 0, 2, 3, 4);
    pane->capture().handleTimelapseValuesChanged(3, 5);
    std::array<int, IntervalometerFigures::kAstroSteps> counts{};
    counts[1] = 2;
    counts[3] = 1;
    pane->capture().handleAstroValuesChanged(counts, 10);
    for (const auto& row : rows) {
        choose(QString::fromLatin1(row.mode));
        EXPECT_EQ(pane->capture().intervalometerStatusText(), QString::fromLatin1(row.expected)) << row.mode;
    }
}

TEST_F(PaneCaptureTest, ARunStartedByAnotherClientIsShownToAViewer) {
    settleAsViewer();
    openPane(false, false);
    EXPECT_EQ(pane->statusRow(), StatusLineRow::captureButtons);
    // The arguments are frames, interval, shutter and clock, while the row prints clock, shutter,
    // frames and interval: "00:01:10 30s 3x 5s". The figures go in before the active flag, so they
    // are there when the pane reacts to the run.
    state().updateCaptureStatus(3, 5, 30, QStringLiteral("00:01:10"));
    state().updateCaptureActive(true, CaptureCamera::dslr, CaptureMode::bulb);
    EXPECT_TRUE(pane->capture().intervalometerActive());
    // Nobody chose a mode on this pane; B is taken over from the mode reported with the run.
    EXPECT_EQ(pane->capture().selectedIntervalometerButton(), QStringLiteral("B"));
    EXPECT_EQ(pane->statusRow(), StatusLineRow::intervalometer);
    EXPECT_EQ(pane->capture().intervalometerStatusText(), QStringLiteral("00:01:10 30s 3x 5s"));

    // A viewer's Stop is the client's refusal, nothing more.
    pane->capture().pressIntervalometerButton();
    // Time for a stop command to arrive, had the client let one through.
    runFor(500);
    EXPECT_EQ(sent(C::STOP_CAPTURE_DSLR), 0);
}

TEST_F(PaneCaptureTest, APhotoReturnsOnceItsPreviewIsDrawnOrWhenTheWaitRunsOut) {
    settleAsMaster();
    attachDslr();
    CameraPaneServices services = appCameraPaneServices();
    // The services are moved into the pane below, so the test keeps its own share of the notifier
    // to act as the display.
    const std::shared_ptr<ImagerFrameNotifier> frames = services.imagerFrames;
    ASSERT_TRUE(frames);
    CameraPaneController::Inputs inputs;
    inputs.dslrInitialized = true;
    pane = std::make_unique<CameraPaneController>(std::move(services), std::move(inputs));
    pane->start();
    runFor(2500); // the start-up's live-view restart is over
    // A display that has every new picture of the device state still to draw.
    QObject::connect(&state(), &VantrelState::changed, frames.get(), [&] { frames->markPending(); });

    // Both ways out of the wait are tried: the display reports the picture drawn, or nobody does
    // and the time limit ends it.
    for (const bool drawn : {true, false}) {
        SCOPED_TRACE(drawn ? "drawn" : "never drawn");
        vantrel.clearRecords();
        pane->capture().pressPhoto();
        ASSERT_TRUE(drive([&] { return sent(C::QUICK_CAPTURE_DSLR) == 1; }));
        // The capture is over once live view is asked for again; the wait for the display begins.
        ASSERT_TRUE(drive([&] { return sent(C::GET_DSLR_LIVE_VIEW_FRAME) >= 1; }));
        EXPECT_EQ(state().lastDSLRPreview(), device->preview);
        // Guards the timing checks that follow: with nothing pending there would be no wait to
        // measure.
        ASSERT_TRUE(frames->pending());
        // Stops 300 ms short of the limit, so the button must still be busy. The 600 ms further
        // down then pass the limit by about 300 ms.
        runFor(PaneCapture::kPhotoFrameWait.count() - 300);
        EXPECT_TRUE(pane->capture().photoInProgress()) << "the preview is not on screen yet";
        if (drawn) {
            frames->markDrawn();
            testing_support::processEvents();
            EXPECT_FALSE(pane->capture().photoInProgress());
        } else {
            runFor(600);
            EXPECT_FALSE(pane->capture().photoInProgress()) << "the button returns after the time-out";
        }
    }
    // Running out of time is a normal end for a photo and must not be logged as a capture error.
    EXPECT_FALSE(logHas("Error capturing image"));

    // Without a display to draw anything, the button returns with the capture.
    frames->markDrawn();
    // With the connection gone, the state changes of the next photo no longer mark a picture as
    // pending, so there is nothing to wait for.
    QObject::disconnect(&state(), &VantrelState::changed, frames.get(), nullptr);
    vantrel.clearRecords();
    pane->capture().pressPhoto();
    ASSERT_TRUE(drive([&] { return sent(C::GET_DSLR_LIVE_VIEW_FRAME) >= 1; }));
    // No further time is given here: the flag must be down as soon as live view is asked for
    // again.
    EXPECT_FALSE(pane->capture().photoInProgress());
}

TEST_F(PaneCaptureTest, ARefusedPhotoIsSaidOnTheStatusLine) {
    settleAsMaster();
    attachDslr();
    openPane(true, false);
    // Lets the live-view restart of the pane's start finish, so it does not mix with the photo's
    // own requests.
    runFor(2500);
    // One zero byte is the device's refusal. It is built by count, since a "\0" literal would be
    // read as an empty string and give no byte at all.
    device->runReplies[FakeCaptureDevice::code(C::QUICK_CAPTURE_DSLR)] = QByteArray(1, '\x00');
    pane->capture().pressPhoto();
    // Both conditions are needed: the busy flag alone could be read before the request has even
    // reached the device.
    ASSERT_TRUE(drive([&] { return sent(C::QUICK_CAPTURE_DSLR) == 1 && !pane->capture().photoInProgress(); }));
    EXPECT_EQ(pane->statusMessage(), PaneCapture::kPhotoRefusedText);
}

// Every start that ends without a run gives the live view its frame requests back.
TEST_F(PaneCaptureTest, ARefusedIntervalometerStartKeepsTheLiveViewRunning) {
    settleAsMaster();
    attachDslr();
    openPane(true, false);
    runFor(2500);
    struct Row {
        const char* what;
        const char* mode;
        std::function<void()> setUp;
        const char* status;
    };
    const Row rows[] = {
        {"no exposure", "B", [&] { pane->capture().handleBulbValuesChanged(0, 0, 0, 2, 1); },
         "Capture not started: Invalid exposure time: 0s"},
        {"no frames", "T", [&] { pane->capture().handleTimelapseValuesChanged(0, 5); },
         "Capture not started: Invalid frame count: 0"},
    };
    for (const Row& row : rows) {
        choose(QString::fromLatin1(row.mode));
        row.setUp();
        pane->capture().pressIntervalometerButton();
        // Waiting for the text on the status line marks the moment at which the refusal has been
        // dealt with.
        ASSERT_TRUE(drive([&] { return pane->statusMessage() == row.status; })) << row.what;
        // The baseline is taken after the refusal, so a higher count can come only from requests
        // made since then. An unchanged count would mean that the live view was left stopped.
        const int before = sent(C::GET_DSLR_LIVE_VIEW_FRAME);
        runFor(2000);
        EXPECT_GT(sent(C::GET_DSLR_LIVE_VIEW_FRAME), before) << row.what << ": the live view still asks for frames";
        EXPECT_FALSE(state().captureActive()) << row.what;
    }
}

// The next filter's run that cannot start ends the sequence, and the live view its first run
// stopped asks for frames again.
TEST_F(PaneCaptureTest, AFailedStartOfTheNextFilterGivesTheLiveViewItsFramesBack) {
    settleAsMaster();
    attachDslr();
    openPane(true, false);
    runFor(2500);
    FilterSequenceController& filters = armLThenRInBulb();
    pane->capture().handleBulbValuesChanged(0, 0, 5, 1, 1);
    pane->capture().pressIntervalometerButton();
    ASSERT_TRUE(drive([&] { return sent(C::CAPTURE_DSLR) == 1; }));
    // The figures are read again at each filter's start, so the change spares L's run, which is
    // already out, and makes R's start fail.
    pane->capture().handleBulbValuesChanged(0, 0, 0, 1, 1); // no exposure left for the next filter
    runEnds();
    // The sequence ends only when R's start has been tried after the wheel's move, so this has to
    // be waited for.
    ASSERT_TRUE(drive([&] { return !filters.running(); }));
    EXPECT_EQ(sent(C::CAPTURE_DSLR), 1);
    EXPECT_EQ(pane->statusMessage(), "Capture not started: Invalid exposure time: 0s");
    EXPECT_FALSE(state().captureActive());
    // L's run had stopped the requests and the sequence was to hand them back at its end. Counting
    // from here shows that they also return when the sequence breaks off halfway.
    const int before = sent(C::GET_DSLR_LIVE_VIEW_FRAME);
    runFor(3000);
    EXPECT_GT(sent(C::GET_DSLR_LIVE_VIEW_FRAME), before) << "the live view asks for frames again";
}

// A DSLR run has no reply of its own: the camera's idle status before the run's clock is its
// refusal. It is said, nothing stays marked running and the live view asks for frames again.
TEST_F(PaneCaptureTest, ARefusedDslrRunIsSaidAndThePaneRollsBack) {
    settleAsMaster();
    attachDslr();
    openPane(true, false);
    runFor(2500);
    choose(QStringLiteral("B"));
    pane->capture().handleBulbValuesChanged(0, 0, 5, 2, 1);
    pane->capture().pressIntervalometerButton();
    ASSERT_TRUE(drive([&] { return sent(C::CAPTURE_DSLR) == 1; }));
    // The pane marks the run as soon as the command is out, so the refusal has something to take
    // back.
    EXPECT_TRUE(state().captureActive());
    // The fake camera is given no running status in this test, so its idle one is what the pane
    // goes by.
    ASSERT_TRUE(drive([&] { return pane->statusMessage() == "The camera did not start the capture"; }));
    EXPECT_FALSE(state().captureActive());
    // This is the client's own flag, not the pane's. Both have to be cleared, or one side would
    // still hold a run that the other has given up.
    EXPECT_FALSE(capture().dslrCaptureRunning);
    const int before = sent(C::GET_DSLR_LIVE_VIEW_FRAME);
    runFor(3000);
    EXPECT_GT(sent(C::GET_DSLR_LIVE_VIEW_FRAME), before) << "the live view asks for frames again";
    // A refused run is reported and not tried again.
    EXPECT_EQ(sent(C::CAPTURE_DSLR), 1);
}

// A run whose clock the camera shows is the camera's: its end is an end, not a refusal.
TEST_F(PaneCaptureTest, ADslrRunTheCameraShowsRunningIsNotTakenForARefusal) {
    settleAsMaster();
    attachDslr();
    openPane(true, false);
    runFor(2500);
    choose(QStringLiteral("B"));
    pane->capture().handleBulbValuesChanged(0, 0, 5, 1, 1);
    // Two statuses with a moving clock come first, then an idle one at zero. The idle status alone
    // would read as a refusal; after a running one it is the normal end. The figures 5s, 1x and 1s
    // match the bulb values set above.
    device->statuses = {"00:00:02,5s,1x,1s,exposing", "00:00:04,5s,1x,1s,exposing", "00:00:00,5s,1x,1s"};
    pane->capture().pressIntervalometerButton();
    ASSERT_TRUE(drive([&] { return sent(C::CAPTURE_DSLR) == 1; }));
    // The limit is raised so that all three statuses can be read before the wait gives up.
    ASSERT_TRUE(drive([&] { return !state().captureActive(); }, 10000));
    EXPECT_NE(pane->statusMessage(), "The camera did not start the capture");
}

// Each filter's run the device refuses ends the sequence there: no wheel move, no next run.
TEST_F(PaneCaptureTest, AFilterSequenceStopsOnARefusedStep) {
    settleAsMaster();
    attachDslr();
    openPane(true, false);
    runFor(2500);
    struct Row {
        const char* what;
        const char* mode;
        // Sets up the refusal for the row. The bulb row needs nothing, since an idle status is
        // enough; the time-lapse has a reply, so it is told to answer with a zero byte.
        std::function<void()> refuse;
        C start;
        const char* said;
    };
    const Row rows[] = {
        {"a bulb run the status shows idle", "B", [] {}, C::CAPTURE_DSLR,
         "The camera did not start the capture; the filter sequence stopped"},
        {"a time-lapse answered 0", "T",
         [&] { device->runReplies[FakeCaptureDevice::code(C::START_TIMELAPSE_DSLR)] = QByteArray(1, '\x00'); },
         C::START_TIMELAPSE_DSLR, "Failed to start timelapse; the filter sequence stopped"},
    };
    for (const Row& row : rows) {
        FilterSequenceController& filters = pane->capture().filterController();
        // The toggles flip what they find. If the first row's sequence is still armed, going
        // through them again would take the filters out and disarm it.
        if (!filters.armed()) {
            filters.toggleSlot(FilterSlot::l);
            filters.toggleSlot(FilterSlot::blank);
            filters.toggleSlot(FilterSlot::r);
            filters.toggleArmed();
        }
        choose(QString::fromLatin1(row.mode));
        pane->capture().handleBulbValuesChanged(0, 0, 5, 1, 1);
        pane->capture().handleTimelapseValuesChanged(2, 1);
        row.refuse();
        vantrel.clearRecords();
        // The log runs on across the rows, so a move to R is judged against the count before the
        // press.
        const qsizetype wheelToR = loggedLines("Filter mock: now at R").size();
        pane->capture().pressIntervalometerButton();
        ASSERT_TRUE(drive([&] { return sent(row.start) == 1; })) << row.what;
        ASSERT_TRUE(drive([&] { return pane->statusMessage() == row.said; })) << row.what;
        EXPECT_FALSE(filters.running()) << row.what;
        // Enough time for a wheel move and a second start, had the sequence gone on.
        runFor(5000);
        EXPECT_EQ(sent(row.start), 1) << row.what << ": no run for the next filter";
        EXPECT_EQ(loggedLines("Filter mock: now at R").size(), wheelToR) << row.what;
        EXPECT_FALSE(state().captureActive()) << row.what;
    }
}

TEST_F(PaneCaptureTest, ACaptureRunningAtStartShowsTheRowASecondLater) {
    settleAsMaster();
    // The run is already in the state when the pane is built, so no change reaches the pane to
    // tell it; it has to look for itself.
    state().updateCaptureActive(true, CaptureCamera::ccd, CaptureMode::timeLapse);
    openPane(false, true);
    EXPECT_FALSE(pane->capture().intervalometerActive());
    // The check comes one second after start, which is why the row is still off just before this
    // step.
    clock.advance(1000);
    testing_support::processEvents();
    EXPECT_TRUE(pane->capture().intervalometerActive());
    EXPECT_EQ(pane->capture().selectedIntervalometerButton(), std::nullopt) << "the start-up check adopts no mode";
    pane->capture().handleSelectedButtonChange(QStringLiteral("T"));
    // Switching the intervalometer off while the device is capturing must not clear the mode
    // chosen just above.
    pane->capture().handleIntervalometerStateChange(false);
    EXPECT_EQ(pane->capture().selectedIntervalometerButton(), QStringLiteral("T")) << "a running capture keeps its mode";
}

// The exposure watchdog: the 52 bytes a time-lapse arms it with.
class PaneWatchdogTest : public PaneCaptureTest {
protected:
    // The fractions are picked to show the scaling by 1000 in the payload: -12.25 goes out as
    // -12250, 60.5 as 60500, and 0.2594 is rounded to 259.
    static CelestialPositionsPtr sky() {
        CelestialPositions p;
        p.moonPhase = 0.25;
        p.moonElongation = 60.5;
        p.moonWaxing = -12.25;
        p.sunAlt = -18.125;
        p.moonSemiDiameter = 0.2594;
        p.moonRA = 10;
        p.moonDec = 5;
        p.sunRA = 12;
        p.sunDec = -3;
        return CelestialPositions::make(std::move(p));
    }
    // The positions are part of the inputs from the start, so the first arming already has a scene
    // to send.
    void openWithSky(bool dslr, bool ccd) {
        CameraPaneController::Inputs inputs;
        inputs.dslrInitialized = dslr;
        inputs.ccdInitialized = ccd;
        inputs.celestialPositions = sky();
        pane = std::make_unique<CameraPaneController>(appCameraPaneServices(), std::move(inputs));
        pane->start();
        clock.advance(0);
    }
    // Reads one integer back, highest byte first. Each byte goes through quint8 because a plain
    // char may be signed and would smear its sign over the higher bits. The offset must leave four
    // bytes in the array.
    static qint32 intAt(const QByteArray& bytes, int offset) {
        return qint32((quint32(quint8(bytes[offset])) << 24) | (quint32(quint8(bytes[offset + 1])) << 16) |
                      (quint32(quint8(bytes[offset + 2])) << 8) | quint32(quint8(bytes[offset + 3])));
    }
};

TEST_F(PaneWatchdogTest, ATimelapseArmsTheWatchdogWithTheSceneByteForByte) {
    settleAsMaster();
    prefs.store().setInt(QStringLiteral("ccd_auto_exp_max_gain"), 120);
    prefs.store().setInt(QStringLiteral("ccd_auto_max_exp_ms"), 250000);
    prefs.store().setInt(QStringLiteral("ccd_auto_exp_target_brightness"), 140);
    // The profile is set before the pane opens, so it is the start of the time-lapse that arms the
    // watchdog, not a change of profile.
    state().updateProgrammedSettings(7);
    state().updateWatchdogGuide(std::nullopt, true);
    openWithSky(false, true);
    choose(QStringLiteral("T"));
    pane->capture().handleTimelapseValuesChanged(10, 5);
    pane->capture().pressIntervalometerButton();
    ASSERT_TRUE(drive([&] { return sent(C::TIMELAPSE_CCD) == 1; }));
    // The time-lapse command is waited for first, and by then the watchdog's setting must have
    // arrived. More than one is allowed; the first is examined.
    ASSERT_GE(sent(C::SET_EXPOSURE_WATCHDOG), 1);
    const QByteArray payload = payloadsOf(C::SET_EXPOSURE_WATCHDOG)[0];
    ASSERT_EQ(payload.size(), 52);
    // The angle is taken from the payload itself, so the comparison below proves the other twelve
    // figures only. The angle is checked on its own after that, against the device state in
    // thousandths.
    const int angle = intAt(payload, 48);
    EXPECT_EQ(payload.toHex(), ints({1, 3, 140, 120, 250000, 250, 60500, -12250, -18125, 7, 259, 1, angle}).toHex());
    EXPECT_NE(angle, 0);
    EXPECT_EQ(angle, qRound(state().moonIlluminationAngle() * 1000)) << "the bright limb as the device state holds it";
    EXPECT_EQ(payloadsOf(C::TIMELAPSE_CCD)[0].toHex(), ints({10, 5}).toHex());
}

TEST_F(PaneWatchdogTest, TheLimitsFollowTheCamera) {
    settleAsMaster();
    struct Row {
        const char* what;
        bool ccd;
        std::optional<int> storedMaxExp;
        int maxGain;
        int maxExp;
    };
    // The DSLR row has 250000 stored and must still send its own 30000000. A stored 0 counts as
    // not set, so it gives the same 500000 as a missing key.
    const Row rows[] = {
        {"a DSLR ignores the CCD limits", false, 250000, 6400, 30000000},
        {"a CCD takes them", true, 250000, 120, 250000},
        {"a CCD with 0 stored takes the default", true, 0, 120, 500000},
        {"a CCD with nothing stored", true, std::nullopt, 120, 500000},
    };
    state().updateProgrammedSettings(1);
    prefs.store().setInt(QStringLiteral("ccd_auto_exp_max_gain"), 120);
    for (const Row& row : rows) {
        vantrel.clearRecords();
        if (row.storedMaxExp)
            prefs.store().setInt(QStringLiteral("ccd_auto_max_exp_ms"), *row.storedMaxExp);
        else
            prefs.store().remove(QStringLiteral("ccd_auto_max_exp_ms"));
        // The stored limits are in place before the pane opens, so each row's pane starts with its
        // own values.
        openWithSky(!row.ccd, row.ccd);
        if (!row.ccd) attachDslr();
        choose(QStringLiteral("T"));
        pane->capture().handleTimelapseValuesChanged(2, 5);
        pane->capture().pressIntervalometerButton();
        ASSERT_TRUE(drive([&] { return sent(C::SET_EXPOSURE_WATCHDOG) >= 1; })) << row.what;
        const QByteArray payload = payloadsOf(C::SET_EXPOSURE_WATCHDOG)[0];
        // Offsets count bytes, four to a figure: 4 is the metering mode, 8 the target, 12 the
        // largest gain and 16 the longest exposure.
        EXPECT_EQ(intAt(payload, 4), 2) << row.what << ": the crescent meters the Moon";
        EXPECT_EQ(intAt(payload, 12), row.maxGain) << row.what;
        EXPECT_EQ(intAt(payload, 16), row.maxExp) << row.what;
        EXPECT_EQ(intAt(payload, 8), 160) << row.what << ": the default target";
        runFor(1000);
        // The run is ended and the pane destroyed, so the next row starts with no capture active
        // and with a pane opened for its own camera.
        if (state().captureActive()) runEnds();
        pane.reset();
    }
}

TEST_F(PaneWatchdogTest, AProfileChangeDuringATimelapseRearmsAndAReconnectSendsItAgain) {
    settleAsMaster();
    openWithSky(false, true);
    // Setting 0 and then 2 makes sure there is a real change of profile, so sending nothing is not
    // just the result of an unchanged value.
    state().updateProgrammedSettings(0);
    state().updateProgrammedSettings(2);
    runFor(500);
    EXPECT_EQ(sent(C::SET_EXPOSURE_WATCHDOG), 0) << "no capture runs: nothing is sent";

    choose(QStringLiteral("T"));
    pane->capture().handleTimelapseValuesChanged(100, 5);
    pane->capture().pressIntervalometerButton();
    ASSERT_TRUE(drive([&] { return sent(C::TIMELAPSE_CCD) == 1; }));
    runFor(500);
    // Later counts are relative to this one, which must be exactly 1: the start arms once and does
    // not repeat itself.
    const int afterStart = sent(C::SET_EXPOSURE_WATCHDOG);
    EXPECT_EQ(afterStart, 1);

    state().updateProgrammedSettings(0); // the settings panel switches it off
    ASSERT_TRUE(drive([&] { return sent(C::SET_EXPOSURE_WATCHDOG) == afterStart + 1; }));
    // The first figure says whether the watchdog is armed. Switching off is therefore sent as a
    // message of its own, not by falling silent.
    EXPECT_EQ(intAt(payloadsOf(C::SET_EXPOSURE_WATCHDOG).last(), 0), 0) << "disarmed";
    state().updateProgrammedSettings(5);
    ASSERT_TRUE(drive([&] { return sent(C::SET_EXPOSURE_WATCHDOG) == afterStart + 2; }));
    EXPECT_EQ(intAt(payloadsOf(C::SET_EXPOSURE_WATCHDOG).last(), 4), 1) << "the Sun";
    EXPECT_EQ(pane->statusMessage(), QStringLiteral("Solar filter required"));
    // Half a second without a change must not produce another message, although the time-lapse
    // goes on.
    runFor(500);
    EXPECT_EQ(sent(C::SET_EXPOSURE_WATCHDOG), afterStart + 2) << "the same decision is not sent twice";

    // The link drops and comes back while the time-lapse runs on the device.
    client->connection().disconnect();
    testing_support::processEvents();
    // Cleared while the link is down, so whatever is counted next was sent after the reconnect.
    vantrel.clearRecords();
    connectAsMaster();
    // Marks the time-lapse as still running once the link is back; without a running capture
    // nothing would be sent, as the first part showed.
    state().updateCaptureActive(true, CaptureCamera::ccd, CaptureMode::timeLapse);
    ASSERT_TRUE(drive([&] { return sent(C::SET_EXPOSURE_WATCHDOG) >= 1; })) << "the device gets the decision again";
    // Byte 36 holds the profile, so the device gets 5 again, the last one chosen before the link
    // dropped.
    EXPECT_EQ(intAt(payloadsOf(C::SET_EXPOSURE_WATCHDOG).last(), 36), 5);
}

TEST(PaneWatchdogModes, EachProfileHasItsMode) {
    // Values outside 0 to 7 fall back to 0, the mode of no metering, as the rows for 8 and -1
    // show.
    const std::pair<int, int> rows[] = {{0, 0}, {1, 2}, {2, 2}, {3, 2}, {4, 1},
                                        {5, 1}, {6, 2}, {7, 3}, {8, 0}, {-1, 0}};
    for (const auto& [profile, mode] : rows)
        EXPECT_EQ(PaneWatchdog::watchdogModeForProfile(profile), mode) << "profile " << profile;
}

TEST(PaneCaptureFormats, TimesReadAsTheButtonsAndTheScriptPanelShowThem) {
    EXPECT_EQ(PaneCapture::formatVideoRemaining(60), QStringLiteral("1:00"));
    EXPECT_EQ(PaneCapture::formatVideoRemaining(9), QStringLiteral("0:09"));
    EXPECT_EQ(PaneCapture::formatVideoRemaining(0), QStringLiteral("0:00"));
    // 3725 s is 3600 + 2 x 60 + 5. The next row shows that hours are neither cut at two digits nor
    // wrapped into days, and the last one that a negative time is held at zero.
    EXPECT_EQ(PaneCapture::formatHms(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(PaneCapture::formatHms(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(PaneCapture::formatHms(-5), QStringLiteral("00:00:00"));
}

} // namespace

// Figures that cannot make a time-lapse send nothing at all, the watchdog's setting included,
// even with a programmed profile that arms it.
TEST_F(PaneWatchdogTest, BadTimelapseFiguresLeaveTheWatchdogUnarmed) {
    settleAsMaster();
    state().updateProgrammedSettings(1);
    openWithSky(false, true);
    // One pair fails on the frame count and the other on the interval, so both checks have to come
    // before the watchdog's message.
    const std::pair<int, int> figures[] = {{0, 5}, {4, -2}};
    for (const auto& [frames, interval] : figures) {
        choose(QStringLiteral("T"));
        pane->capture().handleTimelapseValuesChanged(frames, interval);
        pane->capture().pressIntervalometerButton();
        // Waits long enough for a late message. The records are not cleared between the pairs, so
        // the zeros below hold for all attempts so far.
        runFor(1500);
        EXPECT_EQ(sent(C::SET_EXPOSURE_WATCHDOG), 0) << frames << " frames, " << interval << " s";
        EXPECT_EQ(sent(C::TIMELAPSE_CCD), 0);
        EXPECT_FALSE(state().captureActive());
        EXPECT_TRUE(pane->statusMessage().value_or(QString()).startsWith("Capture not started: Invalid"));
    }
    // Good figures arm it.
    pane->capture().handleTimelapseValuesChanged(4, 5);
    // Same pane, same profile, and T is still chosen: only the figures differ, which shows that
    // they alone held the watchdog back above.
    pane->capture().pressIntervalometerButton();
    ASSERT_TRUE(drive([&] { return sent(C::TIMELAPSE_CCD) == 1; }));
    EXPECT_GE(sent(C::SET_EXPOSURE_WATCHDOG), 1);
}
