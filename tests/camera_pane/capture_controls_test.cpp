// The pane's capture controls over a recorded capture service: which device operations each
// button asks for, the video countdown on the manual clock, the preview panel, the stored
// intervalometer settings and the moon-disc dry run.

#include "support/camera_pane_fixture.h"

#include "focus/moon_disc_simulator.h"
#include "support/event_loop.h"

#include <limits>

namespace {

// Opens a camera pane with a chosen set of known cameras, presses its controls and compares the
// operations the recorder wrote down, as strings, with the expected ones. News from the device is
// played in by updating the shared device state, and time is moved by advancing the manual clock.
// Answers arrive through the event loop, so a test runs processEvents before it checks what
// follows a finished operation. The moon-disc fixture further down builds on the same helpers and
// adds a real wait, because its readings come later.
class CaptureControlsTest : public CameraPaneFixture {
protected:
    void SetUp() override {
        CameraPaneFixture::SetUp();
        // The simulator is one instance for the whole process. Without the reset its run count and
        // last scene would carry over, and the test that expects exactly 0 runs would depend on
        // the order of the tests.
        MoonDiscSimulator::resetForTests();
    }
    // The two flags are what the pane is told at opening. A test that needs a camera to appear or
    // vanish later changes the device state instead. The positions default to null for the tests
    // that have nothing to do with the Moon.
    CameraPaneController& openWith(bool dslr, bool ccd, CelestialPositionsPtr positions = nullptr) {
        CameraPaneController::Inputs inputs;
        inputs.dslrInitialized = dslr;
        inputs.ccdInitialized = ccd;
        inputs.celestialPositions = std::move(positions);
        return open(std::move(inputs));
    }
    VantrelState& state() { return *device->deviceState; }
    // Returns a copy, so a list taken before a step does not grow with it; ask again after each
    // step.
    QStringList calls() const { return capture->calls; }
};

TEST_F(CaptureControlsTest, PhotoTakesTheCcdPathWhenBothCamerasAreKnown) {
    struct Row {
        const char* what;
        bool dslr, ccd;
        QStringList calls;
    };
    // The lists are compared whole and in order: live view is halted before the exposure and
    // brought back after it. Without a camera the control check still comes first, and then
    // nothing follows.
    const Row rows[] = {
        {"both", true, true,
         {"requireControl Taking a photo", "pauseCCDLiveView", "captureQuickCCD", "resumeCCDLiveView"}},
        {"DSLR", true, false,
         {"requireControl Taking a photo", "stopLiveViewRequests", "quickCaptureDSLR", "handleStartLiveView 1",
          "startLiveViewRequests"}},
        {"none", false, false, {"requireControl Taking a photo"}},
    };
    for (const Row& row : rows) {
        capture->calls.clear();
        // The log is emptied for each row, so the count after the loop covers the last row alone,
        // the one without a camera.
        resetDebugLogForTests();
        openWith(row.dslr, row.ccd);
        int busyShown = 0;
        // The progress flag is already down again once the events have run, so it is sampled at
        // each change notification. The bool adds 0 or 1, and any sum above 0 means that the
        // symbol was shown at some point.
        QObject::connect(pane.get(), &ChangeNotifier::changed, pane.get(), [&] { busyShown += pane->capture().photoInProgress(); });
        pane->capture().pressPhoto();
        testing_support::processEvents();
        EXPECT_EQ(calls(), row.calls) << row.what;
        EXPECT_FALSE(pane->capture().photoInProgress()) << row.what;
        EXPECT_EQ(busyShown > 0, row.dslr || row.ccd) << row.what << ": the progress symbol shows only for a capture";
    }
    EXPECT_EQ(loggedLines("No camera initialized for capture").size(), 1);
}

TEST_F(CaptureControlsTest, TheVideoCountsDownAMinuteAndWaitsAtZeroForTheDevice) {
    openWith(false, true);
    pane->capture().pressVideo();
    EXPECT_EQ(pane->capture().videoSecondsLeft(), 60);
    pane->capture().pressVideo();
    EXPECT_EQ(calls().count(QStringLiteral("captureQuickVideo")), 1) << "a second tap does nothing";
    // Both counters are connected after the two taps, so the notifications of the start itself are
    // not counted.
    int rebuilds = 0, lineChanges = 0;
    QObject::connect(pane.get(), &ChangeNotifier::changed, pane.get(), [&] { ++rebuilds; });
    QObject::connect(pane.get(), &CameraPaneController::statusLineChanged, pane.get(), [&] { ++lineChanges; });
    clock.advance(1000);
    EXPECT_EQ(pane->capture().videoSecondsLeft(), 59);
    // The first advance gave one tick and this one gives 59 more, which makes the 60 line changes
    // expected below and takes the count from 59 to 0.
    clock.advance(59000);
    EXPECT_EQ(pane->capture().videoSecondsLeft(), 0);
    EXPECT_EQ(lineChanges, 60);
    EXPECT_EQ(rebuilds, 0) << "a second of the countdown changes the button's text, nothing else";
    // Ten more seconds must not push the count below zero or end the recording; the end comes from
    // the device's answer.
    clock.advance(10000);
    EXPECT_EQ(pane->capture().videoSecondsLeft(), 0) << "0:00 until the device answers";
    // The test holds the recording's answer back until here. Only then does the count become
    // nullopt, which means no recording, as opposed to 0, which means still waiting.
    capture->videoDone.complete(true);
    testing_support::processEvents();
    EXPECT_EQ(pane->capture().videoSecondsLeft(), std::nullopt);
    EXPECT_EQ(calls().last(), QStringLiteral("resumeCCDLiveView"));
}

TEST_F(CaptureControlsTest, VideoWithOnlyADslrDoesNothing) {
    openWith(true, false);
    pane->capture().pressVideo();
    // Comparing the whole list shows that control is asked for and that no video call follows it.
    EXPECT_EQ(calls(), QStringList{QStringLiteral("requireControl Recording video")});
    EXPECT_EQ(pane->capture().videoSecondsLeft(), std::nullopt);
}

TEST_F(CaptureControlsTest, TheGuiderTapKeepsTheImagerRunningDuringACapture) {
    openWith(true, false);
    pane->display().handleGuiderStateChange(true);
    // The capture flag has to be set before the tap, since the tap decides by the state it finds.
    // The log line is the evidence that it took the branch that leaves live view alone.
    state().updateCaptureActive(true);
    pane->display().tapImager();
    EXPECT_EQ(loggedLines("Not pausing live view: capture is in progress").size(), 1);
}

TEST_F(CaptureControlsTest, ThePreviewPanelTakesTheCameraThatIsKnown) {
    openWith(false, false);
    // The pane was opened with no camera, so the device's own list is the sole source that can
    // lead to the DSLR request.
    state().updateAvailableDSLRs({QStringLiteral("Canon EOS 600D")});
    pane->panels().toggleMode(PanelId::preview);
    EXPECT_TRUE(calls().contains(QStringLiteral("requestDSLRPreview"))) << "a DSLR known only to the device";
    pane->panels().toggleMode(PanelId::preview);
    // The list is emptied before the CCD's turn; otherwise a DSLR would still be known, and the
    // exact comparison below could not single out the CCD request.
    state().updateAvailableDSLRs({});

    capture->calls.clear();
    state().updateCCDInitialization(true);
    pane->panels().toggleMode(PanelId::preview);
    EXPECT_EQ(calls(), QStringList{QStringLiteral("requestCCDPreview")}) << "no CCD preview stored: ask the Pi";
    EXPECT_TRUE(pane->panels().isOpen(PanelId::preview));
    pane->panels().toggleMode(PanelId::preview);

    state().updateCCDInitialization(false);
    pane->panels().toggleMode(PanelId::preview);
    // The panel was closed just before, so the toggle tries to open it. With neither camera left
    // it must end up closed, with one log line.
    EXPECT_FALSE(pane->panels().isOpen(PanelId::preview)) << "nothing to show: the panel closes again";
    EXPECT_EQ(loggedLines("No preview image available to show").size(), 1);
}

TEST_F(CaptureControlsTest, TheStoredModeAndFiguresLoadAtStartAndPBecomesT) {
    // The preferences are written before the pane opens because the figures are loaded at its
    // start.
    prefs.store().setString(QStringLiteral("selectedIntervalometerButton"), QStringLiteral("P"));
    prefs.store().setInt(QStringLiteral("remote_timelapse_frame_count"), 10);
    prefs.store().setInt(QStringLiteral("remote_timelapse_interval_time"), 5);
    prefs.store().setInt(QStringLiteral("remote_astro_3840seconds"), 2);
    openWith(false, false);
    EXPECT_EQ(pane->capture().selectedIntervalometerButton(), QStringLiteral("T"));
    // The replacement is also written back to the store, so the next start finds T and has nothing
    // to convert.
    EXPECT_EQ(prefs.store().getString(QStringLiteral("selectedIntervalometerButton")).valueOr(QString()), QStringLiteral("T"));
    EXPECT_EQ(pane->capture().intervalometerFigures().timelapseFrameCount, 10);
    // The twelve astro counts run from the shortest step to the longest, so the key for 3840
    // seconds fills the last one, index 11.
    EXPECT_EQ(pane->capture().intervalometerFigures().astroFrameCounts[11], 2);
    EXPECT_EQ(pane->capture().intervalometerFigures().astroIntervalTime, 10) << "an absent key keeps the field";
    // A time-lapse lasts frames times interval, here 10 x 5 = 50 s, with no extra gap added.
    EXPECT_EQ(pane->capture().intervalometerDurationSeconds(), 50);
    EXPECT_EQ(pane->capture().scriptPanelInputs().shutterSeconds, 5) << "a time-lapse's shutter is its interval";
}

TEST_F(CaptureControlsTest, StoredFiguresPastTheFieldsAreRefusedAndTheLargestDurationsDoNotOverflow) {
    prefs.store().setInt(QStringLiteral("remote_timelapse_frame_count"), std::numeric_limits<qint64>::max());
    prefs.store().setInt(QStringLiteral("remote_timelapse_interval_time"), -5);
    // 4294967297 is 2^32 + 1, so the range has to be checked on the 64-bit value. Narrowed first
    // it would become 1 and pass as a valid hour.
    prefs.store().setInt(QStringLiteral("remote_bulb_hours"), 4294967297); // 1 as a 32-bit int
    prefs.store().setInt(QStringLiteral("remote_astro_3840seconds"), 10000);
    openWith(false, false);
    const IntervalometerFigures& figures = pane->capture().intervalometerFigures();
    EXPECT_EQ(figures.timelapseFrameCount, 0);
    EXPECT_EQ(figures.timelapseIntervalTime, 0);
    EXPECT_EQ(figures.bulbHours, 0);
    EXPECT_EQ(figures.astroFrameCounts[11], 0);
    // Each refused key must leave exactly one log line. The space after %1 ends the key, so a
    // longer key with the same beginning would not match.
    for (const char* key : {"remote_timelapse_frame_count", "remote_timelapse_interval_time", "remote_bulb_hours",
                            "remote_astro_3840seconds"})
        EXPECT_EQ(loggedLines(QStringLiteral("Preferences: %1 ").arg(QLatin1String(key))).size(), 1) << key;

    // The fields' own largest figures run past an int of seconds: held to the largest int.
    pane->capture().handleBulbValuesChanged(99, 59, 59, 9999, 86400);
    // 99999 frames x 86400 s is 8,639,913,600 s, about four times the largest int, so the product
    // needs a wider type before it is held down.
    pane->capture().handleTimelapseValuesChanged(99999, 86400);
    // The gaps alone pass the limit here: 12 x 9999 frames leave 119,987 gaps of 86400 s, more
    // than 10 billion seconds.
    pane->capture().handleAstroValuesChanged({9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999}, 86400);
    for (const char* mode : {"B", "T", "A"}) {
        pane->capture().handleSelectedButtonChange(QString::fromLatin1(mode));
        EXPECT_EQ(pane->capture().intervalometerDurationSeconds(), std::numeric_limits<int>::max()) << mode;
    }
}

TEST_F(CaptureControlsTest, PlannedDurationsByMode) {
    openWith(false, false);
    pane->capture().handleBulbValuesChanged(1, 0, 0, 3, 10);
    pane->capture().handleTimelapseValuesChanged(10, 5);
    pane->capture().handleAstroValuesChanged({0, 0, 0, 0, 2, 1}, 10);
    // Bulb and astro count the gaps between frames, one fewer than the frames. B is 3 x 3600 + 2 x
    // 10 = 10820, A is 2 x 30 + 60 + 2 x 10 = 140, and T is 10 x 5 = 50. An unknown mode such as X
    // gives 0.
    const std::pair<const char*, int> rows[] = {{"15", 15}, {"30", 30}, {"B", 10820}, {"T", 50}, {"A", 140}, {"X", 0}};
    for (const auto& [mode, seconds] : rows) {
        pane->capture().handleSelectedButtonChange(QString::fromLatin1(mode));
        EXPECT_EQ(pane->capture().intervalometerDurationSeconds(), seconds) << mode;
    }
    pane->capture().handleSelectedButtonChange(QStringLiteral("B"));
    const PaneScriptPanelInputs in = pane->capture().scriptPanelInputs();
    // 10820 s is 3 h 0 min 20 s, so the text covers the whole run, while the shutter below is one
    // exposure of 3600 s.
    EXPECT_EQ(in.durationText, QStringLiteral("03:00:20"));
    EXPECT_EQ(in.shutterSeconds, 3600);
    EXPECT_EQ(in.frameCount, 3);
    // The script panel gets one flat list: the twelve step counts followed by the interval, which
    // is why the last entry is 10.
    EXPECT_EQ(in.astroValues.size(), 13);
    EXPECT_EQ(in.astroValues.last(), 10);
}

TEST_F(CaptureControlsTest, AModeChangeSetsTheAstroControls) {
    openWith(false, false);
    pane->capture().handleSelectedButtonChange(QStringLiteral("A"));
    EXPECT_TRUE(pane->capture().astroStopped());
    // The run is marked at once, with no events processed in between. Choosing A again must
    // therefore not fall back to the stopped state that a fresh change to A sets.
    pane->capture().startAstroCapture();
    EXPECT_TRUE(pane->capture().astroRunning());
    pane->capture().handleSelectedButtonChange(QStringLiteral("A"));
    EXPECT_TRUE(pane->capture().astroRunning()) << "A after A leaves them";
    pane->capture().handleSelectedButtonChange(QStringLiteral("B"));
    // Outside astro mode none of the three flags is set, not even the stopped one.
    EXPECT_FALSE(pane->capture().astroRunning() || pane->capture().astroPaused() || pane->capture().astroStopped());
}

TEST_F(CaptureControlsTest, APausedAstroRunIsResetWhenTheDevicesFlagClears) {
    openWith(false, true);
    pane->capture().handleSelectedButtonChange(QStringLiteral("A"));
    // One frame in the first step is enough to get past the check for an empty astro plan; the
    // steps left out are zero.
    pane->capture().handleAstroValuesChanged({1}, 10);
    pane->capture().startAstroCapture();
    testing_support::processEvents();
    ASSERT_TRUE(state().captureActive());
    pane->capture().pauseAstroCapture();
    EXPECT_TRUE(calls().contains(QStringLiteral("pauseCCDSequence")));
    // The device drops its flag while the pane is paused. The pane has to follow, or it would
    // offer to resume a run that no longer exists.
    state().updateCaptureActive(false);
    EXPECT_TRUE(pane->capture().astroStopped());
    EXPECT_FALSE(pane->capture().astroPaused());
}

TEST_F(CaptureControlsTest, AFalseStartTakesTheCaptureMarkBack) {
    // Makes the recorder answer that an operation failed. The start is still recorded, so the test
    // can tell a refused start from one that was never sent.
    capture->answer = false;
    openWith(true, false);
    pane->capture().handleIntervalometerStateChange(true);
    pane->capture().handleSelectedButtonChange(QStringLiteral("15"));
    pane->capture().pressIntervalometerButton();
    testing_support::processEvents();
    // The figures are exposure, frames and interval; the fixed 15 s mode asks for a single frame.
    EXPECT_TRUE(calls().contains(QStringLiteral("startCaptureDSLR 15 1 1")));
    EXPECT_FALSE(state().captureActive());
    EXPECT_EQ(loggedLines("Failed to start bulb sequence").size(), 1);
}

TEST_F(CaptureControlsTest, StoppingAShortCcdRunBringsLiveViewBack) {
    openWith(false, true);
    pane->capture().handleIntervalometerStateChange(true);
    pane->capture().handleSelectedButtonChange(QStringLiteral("30"));
    pane->capture().pressIntervalometerButton();
    testing_support::processEvents();
    ASSERT_TRUE(state().captureActive());
    // The same button stops a run that is active, hence the assertion above: without a running
    // capture this press would be another start.
    pane->capture().pressIntervalometerButton();
    testing_support::processEvents();
    // Only the last two calls are compared, because their order matters here: the stop goes out
    // before live view is brought back.
    EXPECT_EQ(calls().mid(calls().size() - 2),
              (QStringList{QStringLiteral("stopCaptureCCD"), QStringLiteral("resumeLiveViewAfterShortCcdRun")}));
    EXPECT_EQ(state().captureTimeElapsed(), QStringLiteral("00:00:00"));
}

TEST_F(CaptureControlsTest, AFrameCycledFilterRunTakesOneFramePerRun) {
    openWith(true, false);
    FilterSequenceController& filters = pane->capture().filterController();
    // The sequence begins with the blank slot. Switching the blank off after the others leaves L,
    // R, G in the order they were added.
    for (FilterSlot slot : {FilterSlot::l, FilterSlot::r, FilterSlot::g, FilterSlot::blank})
        filters.toggleSlot(slot); // [L, R, G]
    filters.setCycleMode(FilterCycleMode::frame);
    filters.toggleArmed();
    pane->capture().handleIntervalometerStateChange(true);
    pane->capture().handleSelectedButtonChange(QStringLiteral("B"));
    pane->capture().handleBulbValuesChanged(0, 0, 20, 4, 2);
    pane->capture().pressIntervalometerButton();
    EXPECT_EQ(filters.totalShots(), 12) << "three filters, four frames each";
    // The wheel must finish its move before the exposure is sent, so the clock passes one move
    // time first. Frame cycling turns the 4 frames set into runs of 1, hence "20 1 2".
    clock.advance(MockFilterHardware::kMoveMs);
    testing_support::processEvents();
    EXPECT_EQ(calls().count(QStringLiteral("startCaptureDSLR 20 1 2")), 1) << calls().join(u',').toStdString();

    state().updateCaptureActive(false); // the shot is done
    clock.advance(MockFilterHardware::kMoveMs);
    testing_support::processEvents();
    // The end of the first shot moved the wheel on by itself; this second start belongs to R.
    EXPECT_EQ(calls().count(QStringLiteral("startCaptureDSLR 20 1 2")), 2);
    EXPECT_EQ(pane->capture().intervalometerFilterLetter(), QStringLiteral("R"));

    pane->capture().pressIntervalometerButton(); // Stop
    testing_support::processEvents();
    EXPECT_TRUE(filters.userStopped());
    // The same end of a shot that led to the next filter before must now lead nowhere, because the
    // user has stopped the run.
    state().updateCaptureActive(false);
    clock.advance(MockFilterHardware::kMoveMs);
    testing_support::processEvents();
    EXPECT_EQ(calls().count(QStringLiteral("startCaptureDSLR 20 1 2")), 2) << "a stopped run goes no further";
}

// The dry run on the placeholder picture.
class MoonDiscDryRunTest : public CaptureControlsTest {
protected:
    // A thin Moon with the Sun 12 degrees below the horizon. The sign of moonWaxing carries the
    // direction: +30 is waxing, and a test below uses -30 for waning.
    static CelestialPositionsPtr crescent() {
        CelestialPositions p;
        p.moonPhase = 0.2;
        p.moonElongation = 50;
        p.moonWaxing = 30;
        p.sunAlt = -12;
        p.moonSemiDiameter = 0.26;
        p.moonRA = 10;
        p.moonDec = 5;
        p.sunRA = 8;
        p.sunDec = 2;
        return CelestialPositions::make(std::move(p));
    }
    // The meter's result does not arrive within the call that asks for it, so this waits for the
    // flag; it returns false if the flag does not come up in time.
    bool readingsWritten() { return testing_support::waitUntil([&] { return pane->watchdog().moonDiscDryRunActive(); }); }
};

TEST_F(MoonDiscDryRunTest, WithoutACameraACrescentWritesReadingsOnceAndOffResetsThem) {
    openWith(false, false, crescent());
    state().updateProgrammedSettings(1);
    ASSERT_TRUE(readingsWritten());
    EXPECT_TRUE(state().exposureWatchdogActive());
    // The count is taken after the first readings are in, so a rise can come only from the
    // repeated notifications below.
    const int runs = MoonDiscSimulator::instance().analyzeCount();
    state().updateGuidingStatus(false); // a notification with the same inputs
    state().updateProgrammedSettings(1);
    testing_support::processEvents();
    EXPECT_EQ(MoonDiscSimulator::instance().analyzeCount(), runs) << "the same key skips the meter";

    state().updateProgrammedSettings(0);
    testing_support::processEvents();
    EXPECT_FALSE(pane->watchdog().moonDiscDryRunActive());
    EXPECT_FALSE(state().exposureWatchdogActive());
    // Switching off puts back the neutral readings, frame mode with the match point at the centre
    // (0.5, 0.5), and does not leave the last ones standing.
    EXPECT_EQ(state().watchdogMode(), QStringLiteral("frame"));
    EXPECT_DOUBLE_EQ(state().watchdogMatchX(), 0.5);
    EXPECT_DOUBLE_EQ(state().watchdogMatchY(), 0.5);
}

TEST_F(MoonDiscDryRunTest, TheMeterIsToldWhetherTheMoonWaxes) {
    openWith(false, false, crescent()); // the Moon 30 degrees east of the Sun's opposite point: waxing
    state().updateProgrammedSettings(1);
    ASSERT_TRUE(readingsWritten());
    ASSERT_TRUE(MoonDiscSimulator::instance().lastScene());
    EXPECT_TRUE(MoonDiscSimulator::instance().lastScene()->waxing);

    // Works on a copy and hands the pane a new object, so the positions it already holds are not
    // changed behind its back.
    CelestialPositions waning = *crescent();
    waning.moonWaxing = -30;
    CameraPaneController::Inputs inputs = pane->inputs();
    inputs.celestialPositions = CelestialPositions::make(std::move(waning));
    // Read before the new inputs go in. The wait then needs a further run, as lastScene would
    // otherwise still hold the waxing scene.
    const int runs = MoonDiscSimulator::instance().analyzeCount();
    pane->setInputs(std::move(inputs));
    ASSERT_TRUE(testing_support::waitUntil([&] { return MoonDiscSimulator::instance().analyzeCount() > runs; }));
    EXPECT_FALSE(MoonDiscSimulator::instance().lastScene()->waxing);
}

TEST_F(MoonDiscDryRunTest, WithACameraKnownNothingIsWritten) {
    openWith(true, false, crescent());
    state().updateProgrammedSettings(1);
    testing_support::processEvents();
    EXPECT_FALSE(pane->watchdog().moonDiscDryRunActive());
    // Exactly 0 can be expected because SetUp reset the simulator's counter.
    EXPECT_EQ(MoonDiscSimulator::instance().analyzeCount(), 0);
}

TEST_F(MoonDiscDryRunTest, TheOverlayShowsForTheMoonsScenesAndTheGuideWatchdog) {
    openWith(true, false);
    // Profiles 1, 3 and 6 show the overlay and the others do not. The last row leaves profile 7
    // set, which hides it, so the guide watchdog alone accounts for the final check.
    const std::pair<int, bool> rows[] = {{0, false}, {1, true}, {2, false}, {3, true},
                                         {4, false}, {5, false}, {6, true}, {7, false}};
    for (const auto& [profile, shown] : rows) {
        state().updateProgrammedSettings(profile);
        EXPECT_EQ(pane->watchdog().showMoonDiscOverlay(), shown) << profile;
    }
    state().updateWatchdogGuide(true);
    EXPECT_TRUE(pane->watchdog().showMoonDiscOverlay());
}

} // namespace
