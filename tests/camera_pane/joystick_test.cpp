// The joystick's latches and handlers over a call log of the device client, on the manual clock.

#include "camera_pane/joystick.h"
#include "platform/debug_log.h"
#include "support/fake_pane_imaging_device.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/event_loop.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

bool logHas(const QString& prefix) {
    return !loggedLines(prefix).isEmpty();
}
QStringList log() {
    return *debugMessages().value();
}

// The fake device logs each operation as text such as "mount 1", and the tests compare those logs.
// Member order matters: the device holds a pointer to the state and the joystick's inputs hold one
// to the zoom controller, so both are declared before the joystick and outlive it.
class JoystickTest : public ::testing::Test {
protected:
    void SetUp() override {
        // pad() makes the joystick on first use only, so the manual clock is in place before one
        // exists. The debug log outlives a single test, hence the reset.
        clock.install();
        resetDebugLogForTests();
    }
    // The first call makes the joystick; later calls hand new inputs to the same one, so a
    // reference taken earlier in a test stays good. The edit runs after the defaults and can
    // override them. It is also kept for rebuild(), so whatever it captures by reference has to
    // live for as long as the test still rebuilds.
    Joystick& pad(std::function<void(JoystickInputs&)> edit = {}) {
        if (!joystick) joystick = std::make_unique<Joystick>(device);
        JoystickInputs in;
        in.currentDirection = direction;
        // The callback only notes the direction in the fixture. The joystick is told of it by the
        // next setInputs, which is why a tap is often followed by rebuild().
        in.onDirectionChanged = [this](JoystickDirection d) {
            direction = d;
            reported << int(d);
        };
        in.zoomController = &zoom;
        if (edit) edit(in);
        joystick->setInputs(in);
        lastEdit = edit;
        return *joystick;
    }
    // The pane's rebuild after a reported direction: the same inputs with the new direction.
    void rebuild() { pad(lastEdit); }
    QStringList sends(const QString& prefix) const { return device->callsStartingWith(prefix); }

    ManualClock clock;
    TemporaryPreferences prefs;
    VantrelState state;
    std::shared_ptr<FakePaneImagingDevice> device = std::make_shared<FakePaneImagingDevice>(&state);
    ZoomController zoom;
    std::unique_ptr<Joystick> joystick;
    JoystickDirection direction = JoystickDirection::none;
    QList<int> reported;
    std::function<void(JoystickInputs&)> lastEdit;
};

} // namespace

// The mount's codes are up 1, down 2, right 3, left 4 and stop 0. Up then down gives 1, 2 with no
// 0 between them; a second tap on the latched down is the release and gives the 0.
TEST_F(JoystickTest, MountMovesLatchAndANewDirectionFollowsWithoutAStop) {
    Joystick& j = pad();
    j.tapDirection(JoystickDirection::up);
    rebuild();
    j.tapDirection(JoystickDirection::down);
    rebuild();
    j.tapDirection(JoystickDirection::down);
    EXPECT_EQ(sends("mount"), (QStringList{"mount 1", "mount 2", "mount 0"}));
    EXPECT_FALSE(device->nudgeActive);
    j.tapDirection(JoystickDirection::right);
    j.tapDirection(JoystickDirection::left);
    // mid(3) skips the three sends checked above. No rebuild came between these two taps, so the
    // change from right to left works from the latch the joystick keeps itself.
    EXPECT_EQ(sends("mount").mid(3), (QStringList{"mount 3", "mount 4"}));
    EXPECT_TRUE(device->nudgeActive);

    device->calls.clear();
    j.tapCenter();
    EXPECT_EQ(sends("mount"), QStringList{"mount 0"});
    EXPECT_EQ(j.mountDirection(), JoystickDirection::none);
    device->calls.clear();
    rebuild();
    j.tapCenter();
    EXPECT_EQ(sends("mount"), QStringList{"mount 0"}) << "the stop goes out with nothing latched";
}

// Control and an idle mount are conditions for starting a move only. If the release had to meet
// them too, a mount already moving could not be stopped from the pad.
TEST_F(JoystickTest, GuardsRefuseAPressButNotARelease) {
    Joystick& j = pad();
    device->master = false; // a viewer
    j.tapDirection(JoystickDirection::up);
    EXPECT_TRUE(sends("mount").isEmpty());
    EXPECT_EQ(j.mountDirection(), JoystickDirection::none);

    device->master = true;
    j.tapDirection(JoystickDirection::up);
    device->mountIdle = false; // slewing now
    // The refused left has to leave up latched. Otherwise the next tap on up would count as a new
    // press, be refused as well, and no "mount 0" would go out.
    j.tapDirection(JoystickDirection::left);
    j.tapDirection(JoystickDirection::up);
    EXPECT_EQ(sends("mount"), (QStringList{"mount 1", "mount 0"})) << "the refused press sent nothing; the release stopped";
}

TEST_F(JoystickTest, GuiderNudgeStopsBeforeTheNextDirectionAndFlashes) {
    Joystick& j = pad([](JoystickInputs& in) { in.isGuiderActive = true; });
    j.tapDirection(JoystickDirection::up);
    EXPECT_EQ(j.flashDirection(), JoystickDirection::up);
    j.tapDirection(JoystickDirection::down);
    // A nudge is stopped before the next direction starts, so up then down sends 1, 0, 2, where
    // the plain mount move sends 1, 2.
    EXPECT_EQ(sends("mount"), (QStringList{"mount 1", "mount 0", "mount 2"}));
    EXPECT_TRUE(reported.isEmpty()) << "the nudge reports no direction";
    // The clock has not moved since the taps, so down's flash began at time 0. It must last
    // through kFlashMs - 1 and be gone at kFlashMs exactly, while the latch itself has no time
    // limit.
    clock.advance(Joystick::kFlashMs - 1);
    EXPECT_EQ(j.flashDirection(), JoystickDirection::down);
    clock.advance(1);
    EXPECT_EQ(j.flashDirection(), JoystickDirection::none);
    EXPECT_EQ(j.highlightedDirection(), JoystickDirection::down) << "the latch stays highlighted";
    j.tapCenter();
    EXPECT_EQ(sends("mount").last(), QStringLiteral("mount 0"));
    EXPECT_TRUE(logHas(QStringLiteral("Guider: Stopped direction movement")));
}

TEST_F(JoystickTest, SwitchingZoomOnStopsALatchedMountMove) {
    Joystick& j = pad();
    j.tapDirection(JoystickDirection::left);
    device->calls.clear();
    // No tap follows the clearing of the log, so the stop comes out of setInputs itself when it
    // meets a latched move and zoom mode together.
    pad([](JoystickInputs& in) { in.isZoomMode = true; });
    EXPECT_EQ(sends("mount"), QStringList{"mount 0"});
    EXPECT_EQ(j.mountDirection(), JoystickDirection::none);
    EXPECT_FALSE(device->nudgeActive);
}

TEST_F(JoystickTest, FocusArrowsLatchTheFocuserAndTheCentreRunsAutofocus) {
    int manual = 0, autofocus = 0;
    const auto focusMode = [&](JoystickInputs& in) {
        in.isFocusMode = true;
        in.onManualFocus = [&] { ++manual; };
        in.onAutoFocusCenter = [&] { ++autofocus; };
    };
    Joystick& j = pad(focusMode);
    j.tapDirection(JoystickDirection::up);
    rebuild();
    j.tapDirection(JoystickDirection::left);
    rebuild();
    // The focuser is stopped between two directions, giving 1, 0, 3. Its codes differ from the
    // mount's: left is 3 here and 4 there. onManualFocus has run once for each of the two presses.
    EXPECT_EQ(sends("imagerFocuser"), (QStringList{"imagerFocuser 1", "imagerFocuser 0", "imagerFocuser 3"}));
    EXPECT_EQ(manual, 2);
    j.tapDirection(JoystickDirection::left);
    rebuild();
    EXPECT_EQ(sends("imagerFocuser").last(), QStringLiteral("imagerFocuser 0"));
    EXPECT_TRUE(logHas(QStringLiteral("Imager Slow Forward"))) << "code 3 moves out slowly";
    j.tapCenter();
    EXPECT_EQ(autofocus, 1);

    // While a run measures, arrows do nothing and the centre still reaches the run.
    device->calls.clear();
    pad([&](JoystickInputs& in) {
        focusMode(in);
        in.isFocusRunning = true;
    });
    j.tapDirection(JoystickDirection::down);
    EXPECT_TRUE(device->calls.isEmpty());
    j.tapCenter();
    EXPECT_EQ(autofocus, 2);
    EXPECT_EQ(j.centerLook(), JoystickCenterLook::stopOrange);
}

TEST_F(JoystickTest, GuidingModeShiftsTheZoomPositionAndTheCentreStopsGuiding) {
    // Guiding mode needs the state's guiding status as well as isGuiderActive. With the input
    // alone, as in the nudge test, the arrows move the mount.
    state.updateGuidingStatus(true);
    std::optional<QPointF> shifted;
    Joystick& j = pad([&](JoystickInputs& in) {
        in.isGuiderActive = true;
        in.onZoomPositionChanged = [&](QPointF p) { shifted = p; };
    });
    ASSERT_EQ(j.mode(), JoystickMode::guiding);
    j.tapDirection(JoystickDirection::up);
    ASSERT_TRUE(shifted);
    // The inputs carry no position, so the step starts from (320, 240). Up lowers y, which gives
    // 240 - 1 = 239.
    EXPECT_EQ(*shifted, QPointF(320, 239)) << "from half the size, one pixel up";
    EXPECT_TRUE(sends("mount").isEmpty());
    j.tapCenter();
    // The stop is finished through the event loop, so pending events are run before its call and
    // closing log line are looked for.
    testing_support::processEvents();
    EXPECT_EQ(sends("stopGuiding"), QStringList{"stopGuiding"});
    const QStringList lines = log();
    EXPECT_LT(lines.indexOf(QStringLiteral("Stopping guiding...")), lines.indexOf(QStringLiteral("Guiding stopped")));
}

TEST(JoystickHandlersShift, ClampsToTheBounds) {
    std::optional<QPointF> got;
    // One step right from x = 640 would be 641 and is held at 640: the bound is the width itself,
    // not the last pixel's index. y has no step and stays 10.
    JoystickHandlers::shiftZoomPosition(1, 0, [&](QPointF p) { got = p; }, QPointF(640, 10), QSizeF(640, 480));
    EXPECT_EQ(*got, QPointF(640, 10));
    // Without a position the step starts at half the size, so (320, 240) becomes (320, 239). The
    // result is read straight after the call, so the callback must run before it returns.
    JoystickHandlers::shiftZoomPosition(0, -1, [&](QPointF p) { got = p; }, std::nullopt, QSizeF(640, 480));
    EXPECT_EQ(*got, QPointF(320, 239));
}

TEST(JoystickGuiderSettings, DefaultsConversionsAndTheFallback) {
    TemporaryPreferences prefs;
    resetDebugLogForTests();
    GuidingSettings s = JoystickHandlers::guidingSettingsFrom(JoystickHandlers::loadGuiderSettings());
    EXPECT_EQ(s.guideRate, 2);
    EXPECT_EQ(s.squareSize, 1);
    EXPECT_EQ(s.thresholdAlgorithm, 0);
    EXPECT_EQ(s.aperture, 35);
    EXPECT_EQ(s.focalLength, 200);
    EXPECT_TRUE(s.dithering);
    EXPECT_EQ(s.ditheringRange, 5);
    // With nothing stored both bytes are set. The high byte is plus and the low byte minus, as the
    // switches below show: RA without minus leaves 0xFF00, Dec without plus leaves 0x00FF.
    EXPECT_EQ(s.raDirections, 0xFFFF);
    EXPECT_EQ(s.decDirections, 0xFFFF);
    EXPECT_EQ(s.raPropGain, 10);
    EXPECT_EQ(s.raIntGain, 0);
    EXPECT_EQ(s.raMaxPulse, 5000);
    EXPECT_EQ(s.raMinPulse, 2);

    Preferences& p = prefs.store();
    // These are texts under keys that do hold texts, only with unknown content. Each falls back by
    // itself to its own default, 2 and 1, and leaves the other settings alone.
    p.setString(QStringLiteral("lin_guider_settings_guide_rate"), QStringLiteral("x7"));
    p.setString(QStringLiteral("lin_guider_settings_square_size"), QStringLiteral("huge"));
    p.setString(QStringLiteral("lin_guider_settings_threshold_algorithm"), QStringLiteral("auto"));
    p.setBool(QStringLiteral("lin_guider_finetune_ra_minus_directions"), false);
    p.setBool(QStringLiteral("lin_guider_finetune_dec_plus_directions"), false);
    // Gains are rounded to the nearest whole number with the half going up: 12.5 becomes 13 and
    // 12.4 becomes 12.
    p.setDouble(QStringLiteral("lin_guider_finetune_ra_prop_gain"), 12.5);
    p.setDouble(QStringLiteral("lin_guider_finetune_dec_prop_gain"), 12.4);
    s = JoystickHandlers::guidingSettingsFrom(JoystickHandlers::loadGuiderSettings());
    EXPECT_EQ(s.guideRate, 2);
    EXPECT_EQ(s.squareSize, 1);
    EXPECT_EQ(s.thresholdAlgorithm, 1);
    EXPECT_EQ(s.raDirections, 0xFF00);
    EXPECT_EQ(s.decDirections, 0x00FF);
    EXPECT_EQ(s.raPropGain, 13);
    EXPECT_EQ(s.decPropGain, 12);

    // A value of the wrong type fails the whole load, unlike an unknown text. A separate fallback
    // set then replaces even the readable values: the gain comes out as 50 although 12.5 is
    // stored, and the focal length as 1000, not the usual default of 200.
    p.setString(QStringLiteral("lin_guider_settings_aperture"), QStringLiteral("wide")); // another type
    s = JoystickHandlers::guidingSettingsFrom(JoystickHandlers::loadGuiderSettings());
    EXPECT_TRUE(logHas(QStringLiteral("Error loading guider settings: ")));
    EXPECT_EQ(s.thresholdAlgorithm, 1);
    EXPECT_EQ(s.aperture, 200);
    EXPECT_EQ(s.focalLength, 1000);
    EXPECT_EQ(s.raPropGain, 50);
    EXPECT_EQ(s.raMaxPulse, 100);
}

TEST(JoystickGuiderSettings, StoredNumbersOutOfRangeGiveTheDefaults) {
    TemporaryPreferences prefs;
    constexpr double inf = std::numeric_limits<double>::infinity();
    Preferences& p = prefs.store();
    // Converting a double that does not fit, an infinity or a NaN to an integer is undefined in
    // C++, so such gains have to be caught before rounding.
    for (const double gain : {1e300, -1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        p.setDouble(QStringLiteral("lin_guider_finetune_ra_prop_gain"), gain);
        // Log lines pile up over the loop, so the count is taken just before the load; each
        // refused value must add exactly one line.
        const qsizetype logged = loggedLines(QStringLiteral("Preferences: lin_guider_finetune_ra_prop_gain ")).size();
        EXPECT_EQ(JoystickHandlers::guidingSettingsFrom(JoystickHandlers::loadGuiderSettings()).raPropGain, 10) << gain;
        EXPECT_EQ(loggedLines(QStringLiteral("Preferences: lin_guider_finetune_ra_prop_gain ")).size(), logged + 1);
    }
    // Negative zero is an ordinary number and is kept as 0, not replaced by the default 10.
    p.setDouble(QStringLiteral("lin_guider_finetune_ra_prop_gain"), -0.0);
    EXPECT_EQ(JoystickHandlers::guidingSettingsFrom(JoystickHandlers::loadGuiderSettings()).raPropGain, 0);

    // A focal length or aperture of zero, below or absurdly large; a negative pulse.
    for (const qint64 focal : {qint64(0), qint64(-200), qint64(100001), std::numeric_limits<qint64>::max()}) {
        p.setInt(QStringLiteral("lin_guider_settings_focal_length"), focal);
        p.setInt(QStringLiteral("lin_guider_settings_aperture"), focal);
        p.setInt(QStringLiteral("lin_guider_finetune_ra_max_pulse"), -1);
        const GuidingSettings s = JoystickHandlers::guidingSettingsFrom(JoystickHandlers::loadGuiderSettings());
        EXPECT_EQ(s.focalLength, 200) << focal;
        EXPECT_EQ(s.aperture, 35) << focal;
        EXPECT_EQ(s.raMaxPulse, 5000);
    }
    // The message names the refused value and the loop loads the settings once for each value, so
    // the line for 0 appears once.
    EXPECT_EQ(
        loggedLines(QStringLiteral("Preferences: lin_guider_settings_focal_length 0 refused, outside [1, 100000]"))
            .size(),
        1);
}
