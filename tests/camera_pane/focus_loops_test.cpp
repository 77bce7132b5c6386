// The pane's focus loops over a call log of the device client and a real device state, on the
// manual clock: the fresh-frame wait, the live loops' generations, the metric toggle and the
// Bahtinov spikes' source rule.

#include "support/camera_pane_fixture.h"
#include "support/fake_pane_imaging_device.h"
#include "support/task_runner.h"

#include <QSignalSpy>

namespace {

// Checks how the pane decides which camera picture it measures, how long it waits for one and what
// it tells the user. Each test opens a pane over the shared device client and the recording
// imaging fake, then drives it through panel toggles, guider state changes and taps on the
// picture. Frames enter through the device state, and time passes only when a test advances the
// clock, so a wait that depends on time stays pending until then. Results are read back from the
// status message, the controllers and the fake's call log.
class FocusLoopsTest : public CameraPaneFixture {
protected:
    using Inputs = CameraPaneController::Inputs;
    // The pane lives in the fixture, so the returned reference dies with the next reset or
    // openPane call. Inputs stay at their defaults, so a test selects objects and modes through
    // the pane itself.
    CameraPaneController& openPane() {
        pane = std::make_unique<CameraPaneController>(CameraPaneServices{device, ssh, pointing, {}, {}, imaging}, Inputs());
        pane->start();
        return *pane;
    }
    VantrelState& state() { return *device->deviceState; }
    // Wraps eight copies of the fill character in the JPEG start and end markers. The picture
    // cannot be decoded, but the fill tells one frame from another.
    void newDslrFrame(char fill) { state().updatedslrLiveView(QByteArray::fromHex("FFD8") + QByteArray(8, fill) + QByteArray::fromHex("FFD9")); }

    // Built while the fixture is constructed, before SetUp runs, so the base class must already
    // have created the device and its state by then. The fake gets a plain pointer to that state.
    std::shared_ptr<FakePaneImagingDevice> imaging = std::make_shared<FakePaneImagingDevice>(device->deviceState.get());
};

} // namespace

TEST_F(FocusLoopsTest, AfterAMoveTheSecondNewFrameIsMeasured) {
    CameraPaneController& p = openPane();
    // This frame is there before the wait begins, so it counts as old: b is the first new frame
    // and c the second.
    newDslrFrame('a');
    auto waiting = testing_support::startTask(p.focusLoops().waitForFreshFrame(true, {}, false));
    clock.advance(100);
    newDslrFrame('b'); // exposed while the focuser moved
    clock.advance(100);
    EXPECT_FALSE(waiting->done);
    newDslrFrame('c');
    clock.advance(100);
    ASSERT_TRUE(waiting->done);
    EXPECT_TRUE(waiting->value->error.isEmpty());
    EXPECT_EQ(waiting->value->source, QStringLiteral("DSLR live view"));
    // Bytes 0 and 1 are the start marker, so index 2 is the first fill byte.
    EXPECT_EQ(waiting->value->bytes->at(2), 'c');
}

TEST_F(FocusLoopsTest, NoFrameWithinTenSecondsOrAnAbortEndTheWait) {
    CameraPaneController& p = openPane();
    auto imager = testing_support::startTask(p.focusLoops().waitForFreshFrame(false, {}, false));
    // Set before the guider wait starts: its limit becomes 10000 + 2 × 2000 = 14000 ms, which the
    // two advances below reach exactly.
    imaging->framePeriodMs = 2000;
    auto guider = testing_support::startTask(p.focusLoops().waitForFreshFrame(false, {}, true));
    clock.advance(10000);
    ASSERT_TRUE(imager->done);
    EXPECT_EQ(imager->value->error, QStringLiteral("No new live view frame"));
    EXPECT_FALSE(guider->done) << "the guider waits two frame periods longer";
    clock.advance(4000);
    ASSERT_TRUE(guider->done);
    EXPECT_EQ(guider->value->error, QStringLiteral("No new guider frame"));

    bool aborted = false;
    // The callback reads the local flag by reference, so the flag must outlive the wait. It turns
    // true only after the start, which shows that the wait asks again while running.
    auto stopped = testing_support::startTask(p.focusLoops().waitForFreshFrame(false, [&] { return aborted; }, false));
    aborted = true;
    clock.advance(100);
    ASSERT_TRUE(stopped->done);
    EXPECT_EQ(stopped->value->error, QStringLiteral("Aborted"));
}

TEST_F(FocusLoopsTest, ReopeningTheFocusPanelWithinASecondLeavesOneLoop) {
    CameraPaneController& p = openPane();
    p.panels().toggleMode(PanelId::focus);
    clock.advance(300);
    // Closes the panel, and the next line reopens it, both at 300 ms. The expected generation of 2
    // fits one count per opening.
    p.panels().toggleMode(PanelId::focus);
    p.panels().toggleMode(PanelId::focus);
    EXPECT_EQ(p.focusLoops().liveFocusGeneration(), 2);
    QSignalSpy readings(&p.focusLoops().autoFocusController(), &ChangeNotifier::changed);
    // Counted from the first opening, the clock reaches 10300 ms. That covers the deadline of the
    // first loop at 10000 and of the second at 10300, so a surviving first loop would add a second
    // reading.
    clock.advance(10000); // each running loop's wait times out now and records its failure
    EXPECT_EQ(p.focusLoops().autoFocusController().lastLiveFailure(), QStringLiteral("No new live view frame"));
    EXPECT_EQ(readings.count(), 1) << "the retired loop records nothing";
}

TEST_F(FocusLoopsTest, TheMetricToggleSaysWhichMetricAndWhetherItIsByHand) {
    CameraPaneController& p = openPane();
    // With the Moon selected, sharpness is the automatic choice. Toggling away from it is
    // therefore manual, and toggling back to it counts as automatic again.
    p.objectPanels().starsObjectSelected({TrackedObject::moon});
    p.panels().toggleMode(PanelId::focus);
    EXPECT_EQ(p.focusLoops().autoFocusController().metric(), FocusMetric::sharpness);
    p.focusLoops().toggleFocusMetric();
    EXPECT_EQ(*p.statusMessage(), QStringLiteral("Focus metric: HFR (manual)"));
    EXPECT_TRUE(p.focusLoops().focusMetricManual());
    p.focusLoops().toggleFocusMetric();
    EXPECT_EQ(*p.statusMessage(), QStringLiteral("Focus metric: sharpness (auto)"));
    EXPECT_FALSE(p.focusLoops().focusMetricManual());
}

TEST_F(FocusLoopsTest, AutofocusWithoutAFrameSaysWhatToStartAndMovesNothing) {
    CameraPaneController& p = openPane();
    p.panels().toggleMode(PanelId::focus);
    // The clock is not advanced before the message is checked, so the refusal has to come before
    // any timed wait.
    testing_support::startTask(p.focusLoops().toggleAutoFocus());
    EXPECT_EQ(*p.statusMessage(), QStringLiteral("Autofocus: start imager live view first"));
    p.display().handleGuiderStateChange(true);
    p.display().tapImager(); // the guider picture is measured now
    testing_support::startTask(p.focusLoops().toggleAutoFocus());
    EXPECT_EQ(*p.statusMessage(), QStringLiteral("Autofocus: no guider frame — start the guider camera"));
    // The log covers both attempts, so neither focuser may have been commanded in either one.
    EXPECT_TRUE(imaging->callsStartingWith(QStringLiteral("imagerFocuser")).isEmpty());
    EXPECT_TRUE(imaging->callsStartingWith(QStringLiteral("guiderFocuser")).isEmpty());
}

TEST_F(FocusLoopsTest, SpikesFoundOnTheImagerAreHiddenOnceTheGuiderIsMeasured) {
    CameraPaneController& p = openPane();
    p.panels().toggleMode(PanelId::bahtinov);
    // The outer spikes cross at their midpoints, (300+340)/2 = 320 and (200+280)/2 = 240, and the
    // middle one passes through the same point. That is the in-focus pattern, centred on the (320,
    // 240) given below.
    const std::vector<BahtinovSpike> spikes{{{300, 200}, {340, 280}}, {{320, 200}, {320, 280}}, {{340, 200}, {300, 280}}};
    // Recording the result directly skips image analysis. Its source text names the imager, which
    // is what stops matching once the guider is measured.
    p.focusLoops().bahtinovController().recordLive(BahtinovResult(BahtinovFocusState::inFocus, 0.1, 0.9, {320, 240},
                                                      QStringLiteral("DSLR live view"), QString(), spikes,
                                                      QLineF(320, 200, 320, 280)));
    ASSERT_TRUE(p.focusLoops().bahtinovController().result());
    EXPECT_TRUE(p.focusLoops().showBahtinovSpikes());
    p.display().handleGuiderStateChange(true);
    p.display().tapImager();
    EXPECT_TRUE(p.focusLoops().measuresGuider());
    EXPECT_FALSE(p.focusLoops().showBahtinovSpikes());
}

TEST_F(FocusLoopsTest, TheGuiderFocusersSlowSpeedOfZeroCountsAsOneMillisecond) {
    CameraPaneController& p = openPane();
    // Written after the pane has opened, so the step duration must come from the stored value at a
    // later time, not from a copy taken at the start.
    prefs.store().setInt(QStringLiteral("korvo_settings_guider_slow_focus_speed"), 0);
    p.display().handleGuiderStateChange(true);
    p.display().tapImager();
    EXPECT_EQ(p.focusLoops().focuserDriver().stepDuration(), 1);
}

TEST_F(FocusLoopsTest, TheChartSquareHoldsTheZoomedViewTheGuiderWindowOrTheSkyChart) {
    CameraPaneController& p = openPane();
    EXPECT_EQ(p.display().chartSquareContent(), ChartSquareContent::skyChart);
    p.display().handleGuiderStateChange(true);
    EXPECT_EQ(p.display().chartSquareContent(), ChartSquareContent::guiderWindow);
    p.panels().toggleMode(PanelId::zoom);
    EXPECT_EQ(p.display().chartSquareContent(), ChartSquareContent::zoomedView);
    // Zoom is closed first so that the last check rests on the Bahtinov panel alone. The guider is
    // still on, so in both modes the zoomed view wins over the guider window.
    p.panels().toggleMode(PanelId::zoom);
    p.panels().toggleMode(PanelId::bahtinov);
    EXPECT_EQ(p.display().chartSquareContent(), ChartSquareContent::zoomedView);
}

TEST_F(FocusLoopsTest, AStarPickOnTheCloseUpMovesTheZoomPositionAndSurvivesARestart) {
    CameraPaneController& p = openPane();
    p.display().handleZoomPositionChanged(QPointF(330, 240));
    // The offset is measured from (320, 240): 330 − 320 = 10 and 240 − 240 = 0.
    EXPECT_EQ(p.display().zoomOffset(), QPointF(10, 0));
    // The fractions would expose a position stored as whole pixels. The pick also clears the
    // offset, though the point lies far from the centre.
    p.display().handleStarPicked(QPointF(100.5, 50.25));
    EXPECT_EQ(p.display().zoomOffset(), QPointF());
    // Destroys the first pane before the second is built, so the position can only come back from
    // what was stored. The reference p is dangling from here on.
    pane.reset();
    CameraPaneController& again = openPane();
    ASSERT_TRUE(again.display().zoomPosition());
    EXPECT_EQ(*again.display().zoomPosition(), QPointF(100.5, 50.25));
}
