#include "device/pi_users.h"
#include "device/vantrel_state.h"
#include "shell/profile_panel_model.h"
#include "widgets/profile_view.h"

#include "support/role_link_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

// The profile panel in a panel area as the camera pane holds it, against the real device client and
// the fake Vantrel server: every user on the users page is drawn when scrolled to by the wheel, the
// scroll bar or the keyboard, and the page follows the link.
class ProfileUsersPageTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        area.setFrameShape(QFrame::NoFrame);
        area.setWidgetResizable(true);
        view = new ProfileView;
        area.setWidget(view);
        area.resize(396, 220);
        area.show();
        QApplication::setActiveWindow(&area);
        testing_support::settle();
    }
    void TearDown() override {
        delete area.takeWidget();
        RoleLinkFixture::TearDown();
    }

    // ann in control and count - 1 signed-in viewers, each of whom she may lend control to.
    void usersAre(int count) {
        QList<PiUser> users{PiUser(QStringLiteral("ann"), 0x21)};
        for (int i = 1; i < count; ++i)
            users << PiUser(QStringLiteral("viewer%1").arg(i), 0x20);
        client->state()->updateUsers(PiUsers(QString(), QString(), users));
        testing_support::settle();
    }
    void signedInAsAnn() {
        signUp(QStringLiteral("ann"));
        client->connection().setLoginCredentials(QStringLiteral("ann"));
    }
    QList<QWidget*> rows() const { return view->findChildren<QWidget*>(QStringLiteral("userRow")); }
    QScrollBar* bar() const { return area.verticalScrollBar(); }

    // The widget lies wholly inside the area's viewport and its text is painted there.
    bool drawn(QWidget* widget) {
        const QRect inViewport(widget->mapTo(area.viewport(), QPoint(0, 0)), widget->size());
        if (!area.viewport()->rect().contains(inViewport)) return false;
        const QImage shot = area.viewport()->grab(inViewport).toImage();
        const QRgb ground = shot.pixel(0, 0);
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ink += shot.pixel(x, y) != ground;
        return ink > 20;
    }
    void wheelDown() {
        const QPointF at(area.viewport()->width() / 2.0, area.viewport()->height() / 2.0);
        QWheelEvent wheel(at, area.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(area.viewport(), &wheel);
        testing_support::processEvents();
    }
    // Tab until the focus is on widget, each focused widget drawn on the way; false when it is
    // never reached.
    bool tabTo(QWidget* widget) {
        for (int i = 0; i < 40 && QApplication::focusWidget() != widget; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            testing_support::processEvents();
            QWidget* focused = QApplication::focusWidget();
            if (!focused || !drawn(focused)) {
                ADD_FAILURE() << "the focus went out of sight on "
                              << (focused ? focused->metaObject()->className() : "nothing");
                return false;
            }
        }
        return QApplication::focusWidget() == widget;
    }

    QScrollArea area;
    ProfileView* view = nullptr;
};

TEST_F(ProfileUsersPageTest, EveryUserIsDrawnByWheelScrollBarAndKeyboard) {
    signedInAsAnn();
    connectAsMaster();
    view->model().showPage(ProfilePanelModel::Page::users);
    for (const int count : {3, 5, 8}) {
        SCOPED_TRACE(count);
        usersAre(count);
        const QList<QWidget*> tiles = rows();
        ASSERT_EQ(tiles.size(), count);
        if (count == 8) {
            EXPECT_FALSE(drawn(tiles.last())) << "the last row is below the panel before scrolling";
        }

        bar()->setValue(0);
        for (QWidget* tile : tiles) {
            for (int turn = 0; turn < 30 && !drawn(tile); ++turn)
                wheelDown();
            EXPECT_TRUE(drawn(tile)) << "by the wheel";
        }

        bar()->triggerAction(QAbstractSlider::SliderToMinimum);
        EXPECT_TRUE(drawn(tiles.first()));
        bar()->triggerAction(QAbstractSlider::SliderToMaximum);
        EXPECT_TRUE(drawn(tiles.last())) << "by the scroll bar";

        bar()->setValue(0);
        QPushButton* firstLend = tiles[1]->findChild<QPushButton*>();
        QPushButton* lastLend = tiles.last()->findChild<QPushButton*>();
        ASSERT_TRUE(firstLend && lastLend);
        firstLend->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(tabTo(lastLend)) << "by the keyboard";
        EXPECT_TRUE(drawn(tiles.last()));
    }
}

TEST_F(ProfileUsersPageTest, TheHomePageScrollsToTheUserListWithARequestPending) {
    signedInAsAnn();
    connectAsViewer();
    usersAre(3);
    // The telescope's answer that the request went to the master.
    client->state()->updateControlAsk(QStringLiteral("ann"));
    testing_support::settle();
    ASSERT_TRUE(view->model().pendingRequestText());
    QPushButton* userList = view->buttonNamed(QStringLiteral("User list"));
    ASSERT_TRUE(userList);
    QPushButton* first = view->findChildren<QPushButton*>().first();
    first->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(tabTo(userList));
    bar()->setValue(0);
    for (int turn = 0; turn < 30 && !drawn(userList); ++turn)
        wheelDown();
    EXPECT_TRUE(drawn(userList)) << "by the wheel";
}

TEST_F(ProfileUsersPageTest, AUsersPageOpenWhileDisconnectedShowsTheUsersOnceTheLinkIsBack) {
    view->model().showPage(ProfilePanelModel::Page::users);
    testing_support::settle();
    EXPECT_TRUE(view->texts().contains(QStringLiteral("Not connected to a telescope")));
    EXPECT_TRUE(rows().isEmpty());

    connectAsMaster();
    usersAre(3);
    EXPECT_EQ(rows().size(), 3);
    EXPECT_FALSE(view->texts().contains(QStringLiteral("Not connected to a telescope")));

    // Through a lost link and back again, as after a take-back or a drop.
    client->connection().disconnect();
    testing_support::settle();
    EXPECT_TRUE(view->texts().contains(QStringLiteral("Not connected to a telescope")));
    connectAsMaster();
    usersAre(3);
    EXPECT_EQ(rows().size(), 3);
    EXPECT_FALSE(view->texts().contains(QStringLiteral("Not connected to a telescope")));
}
