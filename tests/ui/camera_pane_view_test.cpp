/*
 * Drives the complete camera screen inside its wrapper through clicks on the strip and changes in
 * the fake device, then reads back which panel, overlay and status text are shown. Each test
 * starts with a visible 420 x 900 window, and a second click on an open panel's button brings back
 * the chart and joystick row. Time moves through the fixture's clock, so messages run out without
 * real waiting. Some tests touch state that outlives the window, such as the account and the sky
 * positions, and reset it themselves.
 */
#include "accounts/korvo_account.h"
#include "pane/camera_screen.h"
#include "pane/camera_screen_wrapper.h"
#include "pane/radar_display_overlay.h"
#include "platform/display_snack_bar.h"
#include "shell/celestial_positions_notifier.h"
#include "support/build_paths.h"
#include "support/camera_pane_fixture.h"
#include "support/event_loop.h"
#include "support/temporary_secure_store.h"
#include "support/widget_lookup.h"
#include "widgets/chat_views.h"
#include "widgets/profile_view.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>

namespace {

class CameraPaneViewTest : public CameraPaneFixture {
protected:
    void SetUp() override {
        // The base sets up first because the wrapper is built from its device, ssh and pointing,
        // and the event loop then runs so that the layout is done before a test reads any
        // geometry.
        CameraPaneFixture::SetUp();
        wrapper = std::make_unique<CameraScreenWrapper>(nullptr, nullptr, QSizeF(420, 900), false, false, nullptr,
                                                        CameraPaneServices{device, ssh, pointing});
        wrapper->resize(420, 900);
        wrapper->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The wrapper goes before the fixture's own teardown, while the services it was given are
        // still there.
        wrapper.reset();
        CameraPaneFixture::TearDown();
    }
    CameraScreen& screen() const { return *wrapper->pane(); }
    QString panelName() const { return screen().panelView()->objectName(); }
    void click(StripButton button) {
        StripButtonView* view = screen().stripButton(button);
        // A failed ASSERT in a helper leaves the helper and not the test, so the lines after a
        // click on a missing button still run.
        ASSERT_TRUE(view);
        view->click();
        QApplication::processEvents();
    }
    void saveShot(const QString& name) {
        const QString folder = testing_support::buildPath(QStringLiteral("test-output/pane"));
        QDir().mkpath(folder);
        EXPECT_TRUE(wrapper->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }

    std::unique_ptr<CameraScreenWrapper> wrapper;
};

TEST_F(CameraPaneViewTest, ColumnRowsAndTheStripSwitchThePanelArea) {
    const QRect display = screen().displayView()->geometry();
    EXPECT_EQ(display.top(), 8);
    // The 420-pixel column has 12 pixels at each side, which leaves 396, and a 4:3 picture of that
    // width is 297 high.
    EXPECT_EQ(display.width(), 396);
    EXPECT_EQ(display.height(), 297);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach its edge before
    // the gap of 12.
    EXPECT_EQ(screen().statusLineView()->geometry().top(), display.bottom() + 1 + 12);
    EXPECT_EQ(screen().iconStripView()->height(), CameraScreen::kStripHeight);
    // The height the display cannot use goes to the panel area, which grows with the window.
    const int panelHeight = screen().panelView()->height();
    EXPECT_GT(panelHeight, CameraScreen::kPanelHeight);
    wrapper->resize(420, 1000);
    QApplication::processEvents();
    EXPECT_EQ(screen().panelView()->height(), panelHeight + 100);
    wrapper->resize(420, 900);
    QApplication::processEvents();
    EXPECT_EQ(panelName(), "ChartAndJoystickRow");
    saveShot(QStringLiteral("camera_pane"));

    click(StripButton::credits);
    EXPECT_EQ(panelName(), "SettingsView");
    EXPECT_TRUE(screen().stripButton(StripButton::credits)->entry().highlighted);
    click(StripButton::dashboard);
    EXPECT_EQ(panelName(), "MountView");
    ASSERT_TRUE(screen().radarOverlay());
    EXPECT_TRUE(screen().radarOverlay()->isVisible());
    // The radar overlay covers the display exactly. Leaving the dashboard hides it but does not
    // delete it.
    EXPECT_EQ(screen().radarOverlay()->geometry(), screen().displayView()->rect());
    click(StripButton::dso);
    EXPECT_EQ(panelName(), "DSOView");
    ASSERT_TRUE(screen().radarOverlay()) << "kept once built";
    EXPECT_FALSE(screen().radarOverlay()->isVisible());
    click(StripButton::dso);
    EXPECT_EQ(panelName(), "ChartAndJoystickRow");
}

// A panel's hint on the status line leaves with the panel: the event finder opened next never
// stands under the polar alignment's or the plate solver's words, while a message raised by
// something else stays its time.
TEST_F(CameraPaneViewTest, APanelsHintLeavesTheStatusLineWithThePanel) {
    CelestialPositions site;
    site.currentLatitude = 47.0;
    site.currentLongitude = 8.5;
    // The notifier is shared beyond this window, so the value set here has to be reset at the end
    // of the test.
    celestialPositionsNotifier().setValue(CelestialPositions::make(std::move(site)));
    const CameraPaneController& pane = screen().controller();
    const auto statusLine = [&] { return pane.statusMessage().value_or(QString()); };
    for (const auto& [button, hint] : {std::pair{StripButton::polarAlign, QStringLiteral("Start near Dec")},
                                       std::pair{StripButton::scan, QStringLiteral("Press Scan to solve")}}) {
        click(button);
        testing_support::processEvents(); // the hint follows the panel's first frame
        EXPECT_TRUE(statusLine().startsWith(hint)) << statusLine().toStdString();
        click(StripButton::events);
        // Advancing by 0 runs work that is due at once without using up a message's time.
        clock.advance(0);
        EXPECT_EQ(panelName(), "eventsView");
        EXPECT_EQ(statusLine(), QString());
        // Closing the event finder again lets the next round start from the same state.
        click(StripButton::events);
    }
    click(StripButton::polarAlign);
    testing_support::processEvents();
    // The message takes the place of the panel's hint. Closing the panel may clear its own words
    // but not this text.
    DisplaySnackBar::show(QStringLiteral("Slewing to M31"));
    click(StripButton::events);
    clock.advance(0);
    EXPECT_EQ(statusLine(), QStringLiteral("Slewing to M31"));
    resetCelestialPositionsNotifierForTests();
}

// The strip's symbols alone do not say what opens: each button's tooltip names it, and a tooltip
// shows where the pointer rests.
TEST_F(CameraPaneViewTest, EveryStripButtonHasATooltipNamingItsPanel) {
    QStringList tips;
    for (StripButtonView* view : screen().findChildren<StripButtonView*>()) {
        EXPECT_FALSE(view->toolTip().isEmpty()) << int(view->button());
        EXPECT_EQ(view->accessibleName(), view->toolTip());
        tips << view->toolTip();
    }
    // A lower bound on the count keeps the loop above from passing on an empty strip.
    ASSERT_GE(tips.size(), 26);
    EXPECT_EQ(QSet<QString>(tips.begin(), tips.end()).size(), tips.size()) << "no two alike";
    EXPECT_EQ(screen().stripButton(StripButton::dso)->toolTip(), QStringLiteral("Deep sky"));
    EXPECT_EQ(screen().stripButton(StripButton::polarAlign)->toolTip(), QStringLiteral("Polar alignment"));
    EXPECT_EQ(screen().stripButton(StripButton::timer)->toolTip(), QStringLiteral("Intervalometer"));
    EXPECT_EQ(testing_support::iconButtonsWithoutToolTip(&screen()), QStringList());
}

TEST_F(CameraPaneViewTest, TheProfileButtonHostsTheProfilePanel) {
    TemporarySecureStore secure;
    // The account is reset once the temporary store is in place and again at the end, so no
    // sign-in carries over between tests.
    KorvoAccount::resetForTests();
    click(StripButton::profile);
    auto* profile = qobject_cast<ProfileView*>(screen().panelView());
    ASSERT_TRUE(profile) << panelName().toStdString();
    EXPECT_EQ(panelName(), "ProfileView");
    EXPECT_TRUE(profile->isVisible());
    EXPECT_TRUE(profile->texts().contains(QStringLiteral("User Profile")));
    // Without a telescope the panel still signs in and out.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !profile->model().isLoading(); }));
    EXPECT_TRUE(profile->buttonNamed(QStringLiteral("Sign in")));
    saveShot(QStringLiteral("camera_pane_profile"));
    click(StripButton::profile);
    EXPECT_EQ(panelName(), "ChartAndJoystickRow");
    KorvoAccount::resetForTests();
}

TEST_F(CameraPaneViewTest, ChatPanelPutsTheInputInTheStatusLineAndMessagesTakeTheRow) {
    click(StripButton::chats);
    ASSERT_TRUE(screen().chatInput());
    EXPECT_TRUE(screen().chatInput()->isVisible());
    screen().chatInput()->field()->setText(QStringLiteral("clear skies"));
    screen().chatInput()->send();
    EXPECT_EQ(device->sentChats, QStringList{"clear skies"});
    DisplaySnackBar::show(QStringLiteral("Saved"));
    QApplication::processEvents();
    // The message and the chat input share one row, so the input is hidden for as long as the
    // message stands and is back after 5 seconds.
    EXPECT_FALSE(screen().chatInput()->isVisible());
    saveShot(QStringLiteral("camera_pane_message"));
    clock.advance(5000);
    QApplication::processEvents();
    EXPECT_TRUE(screen().chatInput()->isVisible());
}

TEST_F(CameraPaneViewTest, GuestStripHasNoDownloadOrComputerAndTheScreenshotNeedsAFrame) {
    EXPECT_TRUE(screen().stripButton(StripButton::download));
    device->signIn(QStringLiteral("guest_3"));
    QApplication::processEvents();
    // A button that the strip leaves out is returned as null, so this tests for its absence and
    // not for a disabled state.
    EXPECT_FALSE(screen().stripButton(StripButton::download));
    EXPECT_FALSE(screen().stripButton(StripButton::computer));
    wrapper->screenshotButton()->click();
    EXPECT_EQ(screen().controller().statusMessage(), "Could not access main screen");
}

TEST_F(CameraPaneViewTest, ClosingTheWrapperTearsThePaneDown) {
    // Without listeners at the start the zero below would prove nothing.
    ASSERT_GT(device->deviceState->changeListeners(), 0);
    // TearDown resets the pointer again, which does nothing on an empty one.
    wrapper.reset();
    EXPECT_EQ(device->deviceState->changeListeners(), 0) << "the pane and its views stop listening";
    EXPECT_EQ(device->positionListeners(), 0);
    EXPECT_EQ(device->pollingStops, 1);
}

} // namespace
