// The settings panels the pane places: what each writes through its editors is what the pane and
// the joystick read.

#include "camera_pane/joystick.h"
#include "camera_pane/programmed_settings.h"
#include "pane/camera_settings_panels.h"
#include "pane/guider_tuning_panels.h"
#include "support/camera_pane_fixture.h"
#include "support/event_loop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>

namespace {

// Changes editors the way a user would and then reads the outcome where it is used: the pane's
// focuser driver, the map handed to a guiding start, the pane's watchdog. Editors are found by
// object name. The tests that look at the pane call open() first; the autoguider test needs no
// pane and gives its view no device state. The watchdog test also loads the stored settings into a
// fresh state, to show that they outlast the one they were set on.
class PaneSettingsPanelsTest : public CameraPaneFixture {};

} // namespace

// Nothing is saved or applied here: a value set in a spin box has to show in the pane's focuser
// driver on the next read.
TEST_F(PaneSettingsPanelsTest, TheFocusSpeedsWrittenInTheGuiderSettingsAreThePanesFocuserSteps) {
    open();
    GuiderSettingView view({}, false, device->deviceState.get());
    auto* imager = view.findChild<QSpinBox*>(QStringLiteral("korvo_settings_imager_slow_focus_speed"));
    auto* guider = view.findChild<QSpinBox*>(QStringLiteral("korvo_settings_guider_slow_focus_speed"));
    ASSERT_TRUE(imager && guider);
    EXPECT_EQ(imager->value(), 100) << "the default";
    EXPECT_EQ(imager->minimum(), 0);
    EXPECT_EQ(imager->maximum(), 255);
    imager->setValue(40);
    guider->setValue(300); // held at the top of the range
    EXPECT_EQ(pane->focusLoops().focuserDriver().msPerStep(), 40) << "the imager is shown";
    pane->display().handleGuiderStateChange(true);
    pane->display().tapImager(); // the guider's picture
    // Without the swap the driver would still give the imager's step, so the test stops here
    // rather than compare the wrong camera's speed.
    ASSERT_FALSE(pane->display().showImager());
    // The spin box clamps 300 to its maximum of 255, so this one number shows both the limit and
    // the change from the imager's 40 to the guider's own speed.
    EXPECT_EQ(pane->focusLoops().focuserDriver().msPerStep(), 255);
    EXPECT_TRUE(view.findChild<QScrollArea*>(QStringLiteral("guiderSettingsScroll")))
        << "the settings scroll when the panel is short";
}

TEST_F(PaneSettingsPanelsTest, TheAutoguiderSettingsWrittenAreWhatTheGuidingStartSends) {
    GuiderSettingView view({}, false, nullptr);
    view.resize(320, 480);
    view.show();
    // The autoguider's editors come after the panel's first paint, shown a turn after they are made.
    EXPECT_FALSE(view.findChild<LinGuiderSettings*>());
    // This has to stop the test on failure, because the casts below are dereferenced unchecked and
    // a missing editor would crash the run.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        const auto* autoguider = view.findChild<LinGuiderSettings*>();
        return autoguider && autoguider->isVisible();
    }));
    const auto find = [&](const char* key) { return view.findChild<QWidget*>(QString::fromLatin1(key)); };
    // Every key the guiding start reads has an editor.
    for (const TuningSetting& setting : LinGuiderSettings::settings())
        EXPECT_TRUE(find(setting.key.toLatin1().constData())) << setting.key.toStdString();
    // Guards the loop above, which would pass on a shortened or empty list; adding or removing a
    // setting means changing this number.
    ASSERT_EQ(LinGuiderSettings::settings().size(), 21u);

    // A combo box that cannot be edited ignores setCurrentText when no entry has that exact text.
    // What is sent is a number, not the text: x12 goes out as 0, size128 as 3 and noThreshold as
    // 2.
    qobject_cast<QComboBox*>(find("lin_guider_settings_guide_rate"))->setCurrentText(QStringLiteral("x12"));
    qobject_cast<QComboBox*>(find("lin_guider_settings_square_size"))->setCurrentText(QStringLiteral("size128"));
    qobject_cast<QComboBox*>(find("lin_guider_settings_threshold_algorithm"))->setCurrentText(QStringLiteral("noThreshold"));
    qobject_cast<QSpinBox*>(find("lin_guider_settings_aperture"))->setValue(80);
    qobject_cast<QSpinBox*>(find("lin_guider_settings_focal_length"))->setValue(400);
    // A click toggles, so the expected false depends on dithering being on by default; the same
    // holds for the declination minus box below.
    qobject_cast<QCheckBox*>(find("lin_guider_settings_dithering"))->click();
    qobject_cast<QCheckBox*>(find("lin_guider_finetune_dec_minus_directions"))->click();
    qobject_cast<QSpinBox*>(find("lin_guider_finetune_ra_frames"))->setValue(3);
    qobject_cast<QDoubleSpinBox*>(find("lin_guider_finetune_dec_prop_gain"))->setValue(25.5);
    qobject_cast<QSpinBox*>(find("lin_guider_finetune_ra_max_pulse"))->setValue(800);

    // The loader is static and gets neither the view nor a device, so these values can only be
    // what the editors stored.
    const QVariantMap sent = JoystickHandlers::loadGuiderSettings();
    EXPECT_EQ(sent.value("guideRate").toInt(), 0);
    EXPECT_EQ(sent.value("squareSize").toInt(), 3);
    EXPECT_EQ(sent.value("thresholdAlgorithm").toInt(), 2);
    EXPECT_EQ(sent.value("aperture").toInt(), 80);
    EXPECT_EQ(sent.value("focalLength").toInt(), 400);
    EXPECT_FALSE(sent.value("dithering").toBool());
    // Both directions together are 0xFFFF, as right ascension still shows below; unticking minus
    // takes away the low byte and leaves 0xFF00.
    EXPECT_EQ(sent.value("decDirections").toInt(), 0xFF00) << "plus only";
    EXPECT_EQ(sent.value("raDirections").toInt(), 0xFFFF);
    EXPECT_EQ(sent.value("raFrames").toInt(), 3);
    EXPECT_DOUBLE_EQ(sent.value("decPropGain").toDouble(), 25.5);
    EXPECT_EQ(sent.value("raMaxPulse").toInt(), 800);
    EXPECT_EQ(sent.value("decMaxPulse").toInt(), 5000) << "untouched keeps its default";
}

TEST_F(PaneSettingsPanelsTest, TheWatchdogFlagsWrittenInTheImagerSettingsReachThePaneAndAreKept) {
    open();
    VantrelState& state = *device->deviceState;
    ImagerSettingsView view(&state);
    auto* guide = view.findChild<QCheckBox*>(QStringLiteral("watchdogGuide"));
    auto* limb = view.findChild<QCheckBox*>(QStringLiteral("watchdogLimb"));
    ASSERT_TRUE(guide && limb);
    EXPECT_FALSE(pane->watchdog().showMoonDiscOverlay());
    QTest::mouseClick(guide, Qt::LeftButton);
    QTest::mouseClick(limb, Qt::LeftButton);
    EXPECT_TRUE(state.watchdogGuideEnabled());
    EXPECT_TRUE(state.watchdogLimb());
    EXPECT_TRUE(pane->watchdog().showMoonDiscOverlay()) << "the pane reads the guide watchdog";

    VantrelState next; // a later start reads them back
    // The new state shares nothing with the first one, so flags found set here came through the
    // stored settings.
    programmed_settings::loadInto(next);
    EXPECT_TRUE(next.watchdogGuideEnabled());
    EXPECT_TRUE(next.watchdogLimb());
    // A second click clears the limb flag alone; the guide box must stay ticked, which shows the
    // two are written separately.
    QTest::mouseClick(limb, Qt::LeftButton);
    EXPECT_FALSE(state.watchdogLimb());
    EXPECT_TRUE(guide->isChecked());
}
