// The camera pane's controls through its real widgets, over the application's adapters and the
// real device client against the fake telescope on loopback: what a viewer may not use is drawn
// disabled with the reason, and the home button asks before it points at the Sun.

#include "accounts/dialog_service.h"
#include "camera_pane/camera_pane_services.h"
#include "models/mount_notifiers.h"
#include "pane/camera_screen.h"
#include "pane/joystick_widget.h"
#include "pane/panel_factory.h"
#include "shell/celestial_positions_notifier.h"
#include "support/role_link_fixture.h"
#include "support/widget_lookup.h"
#include "widgets/panel_controls.h"
#include "widgets/widget_dialog_service.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <map>
#include <memory>

namespace {

class PaneControlsViewTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        DialogService::install(std::make_shared<WidgetDialogService>());
    }
    void TearDown() override {
        if (QDialog* dialog = question()) dialog->reject();
        screen.reset();
        QApplication::processEvents();
        DialogService::install(nullptr);
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        RoleLinkFixture::TearDown();
    }

    // A site at 47° N on the given sidereal time; the Sun where given.
    static CelestialPositionsPtr sky(double lst, double sunRa, double sunDec) {
        CelestialPositions p;
        p.currentLst = lst;
        p.currentLatitude = 47.0;
        p.currentLongitude = 8.5;
        p.sunRA = sunRa;
        p.sunDec = sunDec;
        p.sunAlt = 2;
        return CelestialPositions::make(std::move(p));
    }

    void openScreen(CelestialPositionsPtr positions) {
        celestialPositionsNotifier().setValue(positions);
        CameraPaneController::Inputs inputs;
        inputs.celestialPositions = std::move(positions);
        screen = std::make_unique<CameraScreen>(appCameraPaneServices(), std::move(inputs),
                                                std::make_shared<PanelFactory>());
        screen->resize(420, 900);
        screen->show();
        clock.advance(0);
        QApplication::processEvents();
    }
    void click(StripButton button) {
        StripButtonView* view = screen->stripButton(button);
        ASSERT_TRUE(view);
        view->click();
        QApplication::processEvents();
    }
    // The home panel's Home and Sync buttons.
    QList<PanelCircleButton*> homeButtons() const {
        return testing_support::widgetsOfType<PanelCircleButton>(screen->panelView());
    }
    static QDialog* question() {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) return dialog;
        return nullptr;
    }
    // The names the telescope was sent to track, in order.
    QStringList trackedNames() {
        runFor(100);
        QStringList names;
        for (const QByteArray& payload : payloadsOf(C::TRACKED_OBJECT))
            names << QString::fromLatin1(payload.first(32)).section(QChar(0), 0, 0);
        return names;
    }

    // Bob signed in and watching while ann controls, the screen open on an evening sky.
    void openAsViewerOfAnn() {
    signUp(QStringLiteral("bob"));
    vantrel.decide = [](const FakeVantrelAccessServer::AccessRequest&) {
        FakeVantrelAccessServer::Decision viewer;
        viewer.result = quint8(AccessResult::inUse);
        viewer.masterName = "ann";
        viewer.userName = "bob";
        return viewer;
    };
    connectAsViewer();
    openScreen(sky(18.0, 6.0, 10.0));
    }

    std::unique_ptr<CameraScreen> screen;
};

} // namespace

TEST_F(PaneControlsViewTest, AViewersControlsOfTheControllerAreDisabledWithTheReasonAndAPressSendsNothing) {
    openAsViewerOfAnn();
    // The working row's pad and the status line's buttons, found afresh: the panel area builds
    // its views again.
    const auto pad = [&] { return screen->findChild<JoystickWidget*>(); };
    const auto lockedControls = [&] {
        return QList<std::pair<QWidget*, QString>>{
            {pad(), "Moving the mount is for the master (ann)"},
            {screen->findChild<QPushButton*>(QStringLiteral("photoButton")), "Taking a photo is for the master (ann)"},
            {screen->findChild<QPushButton*>(QStringLiteral("videoButton")),
             "Recording video is for the master (ann)"}};
    };
    for (const auto& [control, reason] : lockedControls()) {
        ASSERT_TRUE(control) << reason.toStdString();
        EXPECT_FALSE(control->isEnabled()) << reason.toStdString();
        EXPECT_EQ(control->toolTip(), reason);
    }
    click(StripButton::home);
    QList<PanelCircleButton*> buttons = homeButtons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->toolTip(), "Sending the mount home is for the master (ann)");
    EXPECT_EQ(buttons[1]->toolTip(), "Syncing the mount is for the master (ann)");
    for (PanelCircleButton* button : buttons)
        EXPECT_FALSE(button->isEnabled());

    // Presses on what is drawn disabled reach nothing: no frame, no refusal in the log.
    vantrel.clearRecords();
    resetDebugLogForTests();
    QTest::mouseClick(buttons[0], Qt::LeftButton, {}, buttons[0]->rect().center());
    click(StripButton::home);
    ASSERT_TRUE(pad());
    QTest::mouseClick(pad(), Qt::LeftButton, {}, pad()->buttonRect(JoystickDirection::none)->center().toPoint());
    QTest::mouseClick(pad(), Qt::LeftButton, {}, pad()->buttonRect(JoystickDirection::up)->center().toPoint());
    QTest::keyClick(pad(), Qt::Key_Return);
    QTest::mouseClick(lockedControls()[1].first, Qt::LeftButton);
    runFor(500);
    EXPECT_TRUE(payloadsOf(C::MOUNT_JOYSTICK_CONTROL).isEmpty());
    EXPECT_TRUE(payloadsOf(C::TRACKED_OBJECT).isEmpty());
    EXPECT_FALSE(logHas(QStringLiteral("Viewer mode:")));

    // Control taken: the pad and the buttons are the user's, without the reason.
    grantControl();
    ASSERT_TRUE(finish(client->control().requestControl()));
    ASSERT_TRUE(drive([&] { return client->connection().isMasterClient(); }));
    QApplication::processEvents();
    for (const auto& [control, reason] : lockedControls()) {
        ASSERT_TRUE(control) << reason.toStdString();
        EXPECT_TRUE(control->isEnabled()) << reason.toStdString();
        EXPECT_EQ(control->toolTip(), QString()) << reason.toStdString();
    }
}

// Home lies on the horizon, where the Sun stands after sunrise: the home button asks as any GoTo
// near the Sun does, Cancel sends nothing and only the confirm button sends the mount home.
TEST_F(PaneControlsViewTest, TheHomeButtonAsksBeforeItSendsTheMountHomeOntoTheSun) {
    connectAsMaster();
    runFor(3000);
    const double lst = 0.5;
    openScreen(sky(lst, homeRaFromLst(lst), -2));
    click(StripButton::home);
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        QList<PanelCircleButton*> buttons = homeButtons();
        ASSERT_EQ(buttons.size(), 2);
        ASSERT_TRUE(buttons[0]->isEnabled());
        vantrel.clearRecords();
        QTest::mouseClick(buttons[0], Qt::LeftButton, {}, buttons[0]->rect().center());
        QApplication::processEvents();
        QDialog* dialog = question();
        ASSERT_TRUE(dialog) << "the Sun question is asked";
        EXPECT_TRUE(trackedNames().isEmpty()) << "nothing goes before the answer";
        QPushButton* answer = confirm ? dialog->findChild<QPushButton*>(QStringLiteral("confirm"))
                                      : qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_TRUE(answer);
        QTest::mouseClick(answer, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_FALSE(question());
        const QStringList sent = trackedNames();
        if (confirm)
            EXPECT_EQ(sent.value(0), QStringLiteral("home"));
        else
            EXPECT_TRUE(sent.isEmpty()) << sent.join(u',').toStdString();
    }
}

// The panels' controls that are the controller's (polar alignment, plate solving, the
// intervalometer's start) follow the role as the pad does: disabled with the reason for a viewer,
// a press on them sends nothing and logs no refusal, and they are the user's once control is taken.
TEST_F(PaneControlsViewTest, APanelsControlsOfTheControllerAreDisabledForAViewerUntilControlIsTaken) {
    openAsViewerOfAnn();
    struct Panel {
        StripButton strip;
        QList<std::pair<const char*, QString>> controls;
        bool firstEnabledAsMaster = true; // a tracking button waits for a chosen object
    };
    const QList<Panel> panels = {
        {StripButton::polarAlign,
         {{"polarAlignMeasure", "Polar alignment"}, {"polarAlignAdjust", "Polar alignment"}}},
        {StripButton::scan,
         {{"scanButton", "Plate solving"},
          {"scanSyncButton", "Syncing the mount"},
          {"scanCenterButton", "Centering the target"}}},
        {StripButton::timer, {{"intervalometerRunButton", "Starting a capture"}}},
        {StripButton::planetary, {{"planetaryStartStop", "GoTo"}}},
        {StripButton::stars, {{"starsTracking", "GoTo"}}, false},
        {StripButton::dso, {{"dsoTracking", "GoTo"}}, false},
    };
    const auto find = [&](const char* name) { return screen->findChild<QWidget*>(QString::fromLatin1(name)); };
    for (const bool master : {false, true}) {
        if (master) {
            grantControl();
            ASSERT_TRUE(finish(client->control().requestControl()));
            ASSERT_TRUE(drive([&] { return client->connection().isMasterClient(); }));
            QApplication::processEvents();
        }
        for (const Panel& panel : panels) {
            click(panel.strip);
            for (const auto& [name, action] : panel.controls) {
                SCOPED_TRACE(std::string(name) + (master ? " as master" : " as viewer"));
                QWidget* control = find(name);
                ASSERT_TRUE(control);
                if (master) {
                    // Adjust, Sync and Center wait for a measure, a solve or a target of their own;
                    // the scan panel's greyed ones say so.
                    const std::map<QString, QString> reasons{{"scanSyncButton", "Scan first: Sync applies a solution"},
                                                             {"scanCenterButton", "GoTo a target first, then Center"}};
                    const auto reason = reasons.find(QString::fromLatin1(name));
                    EXPECT_EQ(control->toolTip(), reason == reasons.end() ? QString() : reason->second);
                    if (panel.firstEnabledAsMaster && control == find(panel.controls.first().first)) {
                        EXPECT_TRUE(control->isEnabled());
                    }
                    continue;
                }
                EXPECT_FALSE(control->isEnabled());
                EXPECT_EQ(control->toolTip(), action + " is for the master (ann)");
                vantrel.clearRecords();
                resetDebugLogForTests();
                QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
                runFor(300);
                EXPECT_FALSE(logHas(QStringLiteral("Viewer mode:")));
                EXPECT_TRUE(payloadsOf(C::TRACKED_OBJECT).isEmpty());
            }
            click(panel.strip); // closes it again
        }
    }
}
