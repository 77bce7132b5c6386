// The intervalometer panel, the filter panel and the status line's capture row, clicked as a
// user would.

#include "device/vantrel_state.h"
#include "pane/capture_status_row.h"
#include "pane/filter_view.h"
#include "pane/intervalometer_view.h"
#include "support/camera_pane_fixture.h"
#include "support/event_loop.h"
#include "support/log_lines.h"
#include "widgets/bordered_label_button.h"

#include "support/build_paths.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

// Keeps a picture of the view for a look by eye.
void saveCaptureViewShot(QWidget& view, const QString& name) {
    const QString folder = testing_support::buildPath(QStringLiteral("test-output/pane"));
    // Saving an image does not create missing folders, so the folder is made first. A failed save
    // marks the test as failed but lets it run on, since EXPECT does not return.
    QDir().mkpath(folder);
    EXPECT_TRUE(view.grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// Turns what the view reports into lines of text in one list, so a test can check values and their
// order across different callbacks. gtest builds a new fixture for each test, so the list starts
// empty and no capture is running.
class IntervalometerViewTest : public ::testing::Test {
protected:
    // The lambdas hold a pointer to the fixture, so a view must not outlive it. The views are
    // locals of the test bodies and are gone before the fixture is destroyed.
    IntervalometerCallbacks callbacks() {
        IntervalometerCallbacks c;
        // A bool is written as a number here, so the expected lines read "active 1" and "active
        // 0".
        c.onActiveChanged = [this](bool active) { reports << QStringLiteral("active %1").arg(active); };
        c.onModeChanged = [this](std::optional<QString> mode) {
            reports << QStringLiteral("mode ") + mode.value_or(QStringLiteral("none"));
        };
        // The order is hours, minutes, seconds, frame count, interval: two stored minutes and four
        // frames give "bulb 0 2 0 4 10".
        c.onBulbValues = [this](int h, int m, int s, int f, int i) {
            reports << QStringLiteral("bulb %1 %2 %3 %4 %5").arg(h).arg(m).arg(s).arg(f).arg(i);
        };
        c.onTimelapseValues = [this](int f, int i) { reports << QStringLiteral("timelapse %1 %2").arg(f).arg(i); };
        c.onAstroValues = [this](const std::array<int, 12>& counts, int i) {
            // Of the twelve counts just the first and the last go into the line, followed by the
            // interval, so a change to one in between does not show in the text.
            reports << QStringLiteral("astro %1 %2 %3").arg(counts[0]).arg(counts[11]).arg(i);
        };
        // Reads the member at the moment of the call, so a test can change it after the view has
        // been built. Changing it notifies nobody; the view has to be made to ask again.
        c.captureActive = [this] { return capturing; };
        return c;
    }
    // A null button ends this helper and not the calling test, because ASSERT returns from the
    // function it stands in. Posted events are handled before returning, so the checks after a tap
    // see their effects.
    static void tap(QAbstractButton* button) {
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }

    TemporaryPreferences prefs;
    QStringList reports;
    bool capturing = false;
};

} // namespace

TEST_F(IntervalometerViewTest, OneModeLightsUpAndTheSwitchReportsOnAndOff) {
    IntervalometerView view(callbacks(), false, std::nullopt);
    view.resize(400, 220);
    view.show();
    EXPECT_EQ(view.titleText(), QStringLiteral("Intervalometer : Inactive"));
    EXPECT_FALSE(view.onOffButton()->isEnabled()) << "no mode, not on, no capture";

    tap(view.modeButton(QStringLiteral("B")));
    EXPECT_TRUE(view.modeButton(QStringLiteral("B"))->isSelected());
    EXPECT_FALSE(view.modeButton(QStringLiteral("15"))->isSelected());
    EXPECT_EQ(view.currentValuesView(), view.bulbView());
    tap(view.modeButton(QStringLiteral("15")));
    EXPECT_FALSE(view.modeButton(QStringLiteral("B"))->isSelected());
    EXPECT_EQ(view.currentValuesView(), nullptr) << "a single exposure has no values";
    EXPECT_TRUE(view.onOffButton()->isEnabled());

    tap(view.onOffButton());
    EXPECT_EQ(view.titleText(), QStringLiteral("Intervalometer : Active"));
    tap(view.onOffButton());
    EXPECT_EQ(view.highlightedMode(), std::nullopt) << "switching off clears the highlight";
    EXPECT_TRUE(reports.contains(QStringLiteral("mode B")));
    // Compares the tail alone, as the earlier step through B can leave lines of its own. The order
    // matters: switching off is reported first, and the cleared mode follows as "mode none".
    EXPECT_EQ(reports.mid(reports.size() - 4),
              (QStringList{QStringLiteral("mode 15"), QStringLiteral("active 1"), QStringLiteral("active 0"),
                           QStringLiteral("mode none")}));

    // The view is off and has no mode at this point, so the capture is the one thing left that can
    // enable the switch. follow() repeats the same off state and missing mode, which makes the
    // view look again.
    capturing = true;
    view.follow(false, std::nullopt);
    EXPECT_TRUE(view.onOffButton()->isEnabled()) << "a running capture can be switched on";
}

TEST_F(IntervalometerViewTest, TheViewFollowsWhatThePanePasses) {
    IntervalometerView view(callbacks(), false, QStringLiteral("T"));
    EXPECT_TRUE(view.modeButton(QStringLiteral("T"))->isSelected());
    view.follow(true, QStringLiteral("A"));
    EXPECT_TRUE(view.isOn());
    EXPECT_TRUE(view.modeButton(QStringLiteral("A"))->isSelected());
    EXPECT_EQ(view.currentValuesView(), view.astroView());
    // Cleared so that the comparison below covers the whole list: the unknown mode must produce
    // one report and no change of the switch.
    reports.clear();
    view.follow(true, QStringLiteral("Paused"));
    EXPECT_EQ(view.highlightedMode(), std::nullopt);
    EXPECT_EQ(reports, QStringList{QStringLiteral("mode none")}) << "a mode it has no button for is dropped";
}

TEST_F(IntervalometerViewTest, ValuesLoadWhenShownAndEveryChangeIsSavedAndReported) {
    // Stored before the view is shown, because the values are read then. Hours, seconds and
    // interval are left unset to bring out their defaults of 0, 0 and 10.
    prefs.store().setInt(QStringLiteral("remote_bulb_minutes"), 2);
    prefs.store().setInt(QStringLiteral("remote_bulb_frame_count"), 4);
    IntervalometerView view(callbacks(), true, QStringLiteral("B"));
    view.show();
    QApplication::processEvents();
    EXPECT_TRUE(reports.contains(QStringLiteral("bulb 0 2 0 4 10"))) << reports.join(u',').toStdString() << ": defaults fill the rest";
    // The boxes are numbered in the order of the report, so index 4 is the interval. setValue()
    // signals a change just as typing does, which takes the view through the same saving and
    // reporting.
    view.bulbView()->spinBox(4)->setValue(30);
    EXPECT_EQ(reports.last(), QStringLiteral("bulb 0 2 0 4 30"));
    // A key that was never written would read as 0 here and fail the check.
    EXPECT_EQ(prefs.store().getInt(QStringLiteral("remote_bulb_interval_time")).valueOr(0), 30);

    // Nothing is stored for this mode or for the astro mode after it, so both report defaults: one
    // frame at interval 10, then zero counts at interval 10.
    view.follow(true, QStringLiteral("T"));
    QApplication::processEvents();
    EXPECT_EQ(reports.last(), QStringLiteral("timelapse 1 10"));
    view.follow(true, QStringLiteral("A"));
    QApplication::processEvents();
    EXPECT_EQ(reports.last(), QStringLiteral("astro 0 0 10"));
    view.astroView()->spinBox(0)->setValue(3);
    EXPECT_EQ(prefs.store().getInt(QStringLiteral("remote_astro_2seconds")).valueOr(0), 3);
    view.resize(420, 220);
    saveCaptureViewShot(view, QStringLiteral("intervalometer_astro"));
}

// 2^32 + 5 cut to an int is 5, a plausible frame count: a stored figure is checked, not cut.
TEST_F(IntervalometerViewTest, AStoredFigurePastItsBoxIsRefusedNotCutToItsLowBits) {
    // Emptied first so that the counts of one at the end belong to this test's refusals.
    resetDebugLogForTests();
    // The 1 is widened before the shift, since shifting a 32-bit int by 32 is undefined. The
    // stored figure is 4294967301, the number the log line must name in full.
    prefs.store().setInt(QStringLiteral("remote_bulb_frame_count"), (qint64(1) << 32) + 5);
    prefs.store().setInt(QStringLiteral("remote_bulb_minutes"), 75);
    // A figure within its range, stored beside two that are not. It survives as 3 in "bulb 3 0 0 1
    // 10", which shows that one refused figure does not discard the others.
    prefs.store().setInt(QStringLiteral("remote_bulb_hours"), 3);
    IntervalometerView view(callbacks(), true, QStringLiteral("B"));
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(reports.last(), QStringLiteral("bulb 3 0 0 1 10")) << "the refused ones take their defaults";
    EXPECT_EQ(loggedLines(QStringLiteral("Preferences: remote_bulb_frame_count 4294967301 refused")).size(), 1);
    EXPECT_EQ(loggedLines(QStringLiteral("Preferences: remote_bulb_minutes 75 refused")).size(), 1);
}

namespace {

// The view is given a pointer to this state, and the tests keep controller and view as locals, so
// the state is still there when they are destroyed.
class FilterViewTest : public ::testing::Test {
protected:
    TemporaryPreferences prefs;
    ManualClock clock;
    VantrelState state;
};

} // namespace

TEST_F(FilterViewTest, TheLocksFollowTheArmedFlagTheRunAndTheDevicesCapture) {
    // Put in before the controller is built. The test never advances this clock, so the changes
    // below come from clicks and direct calls.
    clock.install();
    FilterSequenceController controller;
    FilterView view(controller, &state);
    view.show();
    EXPECT_TRUE(view.slotButton(FilterSlot::l)->isEnabled());
    // The queue starts with one entry, shown as a dash. Tapping L adds a second behind it, which
    // is why the queue is still expected to hold two after the dead tap further down.
    EXPECT_EQ(view.badgeLabels(), QStringList{QStringLiteral("—")});
    QTest::mouseClick(view.slotButton(FilterSlot::l), Qt::LeftButton);
    EXPECT_EQ(view.badgeLabels(), (QStringList{QStringLiteral("—"), QStringLiteral("L")}));
    EXPECT_TRUE(view.slotButton(FilterSlot::l)->isSelected());

    state.updateCaptureActive(true);
    EXPECT_FALSE(view.slotButton(FilterSlot::r)->isEnabled());
    EXPECT_FALSE(view.armButton()->isEnabled()) << "a running capture locks even the arm button";
    QTest::mouseClick(view.slotButton(FilterSlot::r), Qt::LeftButton);
    EXPECT_EQ(controller.queue().size(), 2) << "a tap on a disabled button does nothing";
    state.updateCaptureActive(false);

    QTest::mouseClick(view.armButton(), Qt::LeftButton);
    EXPECT_TRUE(controller.armed());
    EXPECT_EQ(view.titleText(), QStringLiteral("Filter : Active"));
    EXPECT_FALSE(view.slotButton(FilterSlot::r)->isEnabled());
    EXPECT_FALSE(view.exposureChip()->isEnabled());
    EXPECT_TRUE(view.armButton()->isEnabled()) << "an armed sequence can be disarmed";

    controller.setCycleMode(FilterCycleMode::frame); // locked while armed
    EXPECT_EQ(controller.cycleMode(), FilterCycleMode::sequence);
    // In this cycle mode a single completed capture moves the highlight from badge 0 to badge 1,
    // although the run was begun with 2: a completion stands for the entry's whole session, not
    // for one frame.
    controller.begin(2);
    EXPECT_TRUE(view.showsRunning());
    EXPECT_FALSE(view.armButton()->isEnabled());
    EXPECT_EQ(view.highlightedBadge(), 0);
    controller.onCaptureCompleted();
    EXPECT_EQ(view.highlightedBadge(), 1);
    EXPECT_EQ(view.modeDescription(), QStringLiteral("per session sequence"));
    EXPECT_EQ(view.armButton()->toolTip(), QStringLiteral("Disarm the filter sequence"));
    // The status words are drawn whole in the panel's narrow width: wrapped, never cut.
    for (const int width : {420, 360}) {
        view.resize(width, 220);
        QApplication::processEvents();
        const auto* description = view.findChild<QLabel*>(QStringLiteral("filterModeDescription"));
        // An ASSERT, because the label is dereferenced right after.
        ASSERT_TRUE(description);
        // Measures the wrapped text at the label's own width with practically unlimited height,
        // then compares it with the room there is. The width is checked too, since word wrapping
        // does not break a single word that is too long.
        const QRect needed = description->fontMetrics().boundingRect(
            QRect(0, 0, description->contentsRect().width(), 10000), Qt::TextWordWrap, description->text());
        EXPECT_LE(needed.width(), description->contentsRect().width()) << width;
        EXPECT_LE(needed.height(), description->contentsRect().height()) << width;
    }
    // The loop leaves the view at 360, so the picture needs the wider size set again.
    view.resize(420, 220);
    saveCaptureViewShot(view, QStringLiteral("filter_running"));
}

TEST_F(FilterViewTest, FrameModeMovesTheHighlightAfterEachShot) {
    clock.install();
    FilterSequenceController controller;
    controller.toggleSlot(FilterSlot::r); // [—, R]
    // The slot was toggled before the view existed, so the view has to take the queue from the
    // controller as it finds it. It also has to work without a device state.
    FilterView view(controller, nullptr);
    QTest::mouseClick(view.exposureChip(), Qt::LeftButton);
    EXPECT_EQ(controller.cycleMode(), FilterCycleMode::frame);
    controller.begin(2);
    QList<int> highlights{view.highlightedBadge()};
    // Two entries with two frames each make four shots. The first three completions return true
    // and add 1, 0 and 1 to the initial 0; the fourth returns false and ends the loop.
    while (controller.onCaptureCompleted())
        highlights << view.highlightedBadge();
    EXPECT_EQ(highlights, (QList<int>{0, 1, 0, 1}));
    EXPECT_FALSE(view.showsRunning());
    // -1 means that no badge is highlighted.
    EXPECT_EQ(view.highlightedBadge(), -1);
}

namespace {

// Adds nothing to the shared pane fixture, which supplies open(), the clock and the device; the
// separate class gives these tests a suite name of their own.
class CaptureRowTest : public CameraPaneFixture {};

} // namespace

TEST_F(CaptureRowTest, ThePhotoAndVideoButtonsAndTheIntervalometerRowFollowThePane) {
    CameraPaneController& controller = open();
    CaptureStatusRow row(controller, nullptr);
    row.resize(396, 48);
    row.show();
    EXPECT_TRUE(row.photoButton()->isVisible());
    EXPECT_EQ(row.videoButton()->text(), QStringLiteral("Video"));
    ASSERT_FALSE(row.photoButton()->icon().isNull()) << "the idle buttons show camera symbols";
    ASSERT_FALSE(row.videoButton()->icon().isNull());
    EXPECT_NE(row.photoButton()->icon().cacheKey(), row.videoButton()->icon().cacheKey());
    // The key stays the same while the button keeps this icon and differs once another is set, so
    // comparing it after the click shows whether a progress symbol was put in.
    const qint64 idlePhoto = row.photoButton()->icon().cacheKey();
    QTest::mouseClick(row.photoButton(), Qt::LeftButton);
    EXPECT_EQ(loggedLines("No camera initialized for capture").size(), 1);
    EXPECT_EQ(controller.statusMessage(), "No photo: no camera is ready");
    EXPECT_EQ(row.photoButton()->icon().cacheKey(), idlePhoto) << "no progress symbol for a photo that never started";
    clock.advance(CameraPaneController::kDefaultStatusMs); // the refusal's message goes

    controller.capture().handleIntervalometerStateChange(true);
    controller.capture().handleSelectedButtonChange(QStringLiteral("B"));
    EXPECT_FALSE(row.photoButton()->isVisible());
    EXPECT_TRUE(row.runButton()->isVisible());
    EXPECT_TRUE(row.runButton()->text().endsWith(QStringLiteral("Start")));
    device->deviceState->updateCaptureStatus(3, 5, 30, QStringLiteral("00:01:10"));
    device->deviceState->updateCaptureActive(true);
    EXPECT_TRUE(row.runButton()->text().endsWith(QStringLiteral("Stop")));
    // The row rearranges the status (3, 5, 30, time): the time comes first, then the third figure
    // as 30s, the first as 3x and the second as 5s.
    EXPECT_EQ(row.runStatus()->text(), QStringLiteral("00:01:10 30s 3x 5s"));
    EXPECT_FALSE(row.filterBadge()->isVisible()) << "no filter run in use";
    saveCaptureViewShot(row, QStringLiteral("capture_row_running"));

    // The run button's text is drawn red while it stops a run and yellow while it starts one, through
    // every change back and forth.
    const auto inked = [&row](QRgb ink) {
        const QImage shot = row.runButton()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += shot.pixel(x, y) == (ink | 0xFF000000u);
        return count > 0;
    };
    constexpr QRgb red = 0xE53935, yellow = 0xFFD600;
    // The capture is already active here, so starting with false makes all three passes real
    // changes.
    for (const bool active : {false, true, false}) {
        device->deviceState->updateCaptureActive(active);
        EXPECT_EQ(inked(red), active) << active;
        EXPECT_EQ(inked(yellow), !active) << active;
    }
}

// A script stopped in its astro capture: the device then reports its capture as idle, and the row
// gives up the run's pause and stop for the Photo and Video buttons; a run still counting after
// the script keeps them.
TEST_F(CaptureRowTest, AScriptStoppedInItsCaptureLeavesNoRunControls) {
    CameraPaneController& controller = open();
    CaptureStatusRow row(controller, nullptr);
    row.resize(396, 48);
    row.show();
    VantrelState& telescope = *device->deviceState;
    controller.capture().handleSelectedButtonChange(QStringLiteral("A"));
    telescope.updateScriptState(true, 1, QStringLiteral("ann"), 0, 8, QStringLiteral("M13"));
    telescope.updateCaptureStatus(3, 5, 30, QStringLiteral("00:01:10"));
    telescope.updateCaptureActive(true);
    // Asserted, because the later checks that these controls are gone would prove nothing if they
    // had never appeared.
    ASSERT_TRUE(row.astroStopButton()->isVisible());
    ASSERT_TRUE(row.astroPlayPauseButton()->isVisible());

    // The script ends; its run still counts: the run goes on and keeps its controls.
    telescope.updateScriptState(false, 2, QStringLiteral("ann"), 0, 10, QString());
    telescope.updateCaptureStatus(4, 5, 30, QStringLiteral("00:01:20"));
    EXPECT_TRUE(telescope.captureActive());
    EXPECT_TRUE(row.astroStopButton()->isVisible());

    // The device's status reads idle, which leaves the state's capture mark as it is.
    telescope.updateCaptureStatus(0, 0, 0, QStringLiteral("00:00:00"));
    // No updateCaptureActive(false) was sent: after the script's end, the status of zeros is
    // enough for captureActive() to read false.
    EXPECT_FALSE(telescope.captureActive());
    EXPECT_EQ(controller.statusRow(), StatusLineRow::captureButtons);
    EXPECT_TRUE(row.photoButton()->isVisible());
    // isVisibleTo() asks whether the button would show along with the row, so it tests the
    // button's own hiding and not whether the row happens to be on screen.
    EXPECT_FALSE(row.astroStopButton()->isVisibleTo(&row));
    EXPECT_FALSE(row.astroPlayPauseButton()->isVisibleTo(&row));
    EXPECT_TRUE(controller.capture().astroStopped());
}

TEST_F(CaptureRowTest, TheVideoButtonCountsItsSecondsDown) {
    CameraPaneController::Inputs inputs;
    // Has to be set before open() takes the inputs. The first row test opens with the defaults,
    // and its photo is refused for want of a camera.
    inputs.ccdInitialized = true;
    CameraPaneController& controller = open(std::move(inputs));
    CaptureStatusRow row(controller, nullptr);
    row.resize(396, 48);
    row.show();
    QTest::mouseClick(row.videoButton(), Qt::LeftButton);
    EXPECT_EQ(row.videoButton()->text(), QStringLiteral("1:00"));
    clock.advance(1000);
    EXPECT_EQ(row.videoButton()->text(), QStringLiteral("0:59"));
    // 51 seconds have passed by now, so 60 - 51 leaves 9, written with two digits as 0:09. One
    // long step must end at the same place as many short ones.
    clock.advance(50000);
    EXPECT_EQ(row.videoButton()->text(), QStringLiteral("0:09"));
}
