// The joystick pad driven by the keyboard and by the pane's rebuilds, over the application's
// adapter and the real device client against the fake telescope on loopback.

#include "camera_pane/pane_imaging_device.h"
#include "pane/joystick_widget.h"

#include "support/payload_bytes.h"
#include "support/role_link_fixture.h"

#include <QKeyEvent>

namespace {

class JoystickKeysTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        connectAsMaster();
        pad = std::make_unique<JoystickWidget>(appPaneImagingDevice());
        pad->resize(200, 200);
    }
    void TearDown() override {
        pad.reset();
        RoleLinkFixture::TearDown();
    }

    // The pane's inputs: the direction it was told last, in focus mode on the given focuser or
    // in mount mode.
    void build(std::optional<FocuserType> focuser = std::nullopt) {
        JoystickInputs in;
        in.currentDirection = direction;
        in.onDirectionChanged = [this](JoystickDirection d) { direction = d; };
        in.isFocusMode = focuser.has_value();
        in.focuserType = focuser.value_or(FocuserType::imager);
        in.onAutoFocusCenter = [this] { ++autofocusRuns; };
        lastFocuser = focuser;
        pad->setInputs(std::move(in));
    }

    void key(int key, bool autoRepeat = false) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(pad.get(), &press);
        build(lastFocuser); // the pane rebuilds with the direction it was told
    }

    // The one-byte payloads the server received with this command, after the network settled.
    QList<int> sent(C command) {
        runFor(200);
        QList<int> values;
        for (const QByteArray& payload : payloadsOf(command)) values << int(quint8(payload.at(0)));
        return values;
    }

    std::unique_ptr<JoystickWidget> pad;
    JoystickDirection direction = JoystickDirection::none;
    std::optional<FocuserType> lastFocuser;
    int autofocusRuns = 0;
};

} // namespace

TEST_F(JoystickKeysTest, AHeldArrowKeyStartsOneMoveAndTheNextPressStopsIt) {
    build();
    key(Qt::Key_Up);
    for (int i = 0; i < 5; ++i) key(Qt::Key_Up, true); // the keyboard's repeats while held
    EXPECT_EQ(sent(C::MOUNT_JOYSTICK_CONTROL), QList<int>{1});
    EXPECT_EQ(pad->joystick().mountDirection(), JoystickDirection::up);

    key(Qt::Key_Up);
    EXPECT_EQ(sent(C::MOUNT_JOYSTICK_CONTROL), (QList<int>{1, 0}));

    // A held Space stops once and does not start anything.
    key(Qt::Key_Left);
    key(Qt::Key_Space);
    key(Qt::Key_Space, true);
    key(Qt::Key_Space, true);
    EXPECT_EQ(sent(C::MOUNT_JOYSTICK_CONTROL), (QList<int>{1, 0, 4, 0}));

    // The same for a focuser.
    build(FocuserType::imager);
    key(Qt::Key_Left);
    key(Qt::Key_Left, true);
    key(Qt::Key_Left, true);
    EXPECT_EQ(sent(C::MOUNT_IMAGER_FOCUSER), QList<int>{3});
    EXPECT_EQ(pad->joystick().focusDirection(), JoystickDirection::left);
}

TEST_F(JoystickKeysTest, TheStartedFocuserGetsItsStopWhenThePictureChangesMidMove) {
    build(FocuserType::imager);
    key(Qt::Key_Up);
    ASSERT_EQ(sent(C::MOUNT_IMAGER_FOCUSER), QList<int>{1});

    // A tap on the display shows the guider's picture while the imager's focuser runs.
    build(FocuserType::guider);
    EXPECT_EQ(sent(C::MOUNT_IMAGER_FOCUSER), (QList<int>{1, 0}));
    EXPECT_TRUE(sent(C::MOUNT_GUIDER_FOCUSER).isEmpty());
    EXPECT_EQ(pad->joystick().focusDirection(), JoystickDirection::none) << "the pad shows nothing latched";

    // The guider's focuser started now is the one the centre stops.
    key(Qt::Key_Down);
    ASSERT_EQ(sent(C::MOUNT_GUIDER_FOCUSER), QList<int>{2});
    key(Qt::Key_Return);
    EXPECT_EQ(sent(C::MOUNT_GUIDER_FOCUSER), (QList<int>{2, 0}));
    EXPECT_EQ(sent(C::MOUNT_IMAGER_FOCUSER), (QList<int>{1, 0}));
    EXPECT_EQ(direction, JoystickDirection::none);
    EXPECT_EQ(autofocusRuns, 0);
    key(Qt::Key_Return);
    EXPECT_EQ(autofocusRuns, 1) << "with nothing moving the centre runs autofocus";
}
