#include "simulated_telescope.h"
#include "acceptance_steps.h"
#include "remote_window.h"
#include "window_robot.h"

#include "astronomy/polar_align_math.h"
#include "camera_pane/camera_pane_panels.h"
#include "platform/timer.h"
#include "support/build_paths.h"
#include "support/event_loop.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace {

double nowSeconds() { return double(Clock::instance().nowUtcMicros()) / 1e6; }

QString strip(StripButton button) { return QStringLiteral("strip-%1").arg(int(button)); }

double separationDeg(RaDec a, RaDec b) {
    return std::hypot(std::remainder(a.raHours - b.raHours, 24.0) * 15 * std::cos(b.decDeg * M_PI / 180),
                      a.decDeg - b.decDeg);
}

// The mount's place as the chart square gives it ("Az: 117.84°", "Alt: 76.88°"), degrees.
std::optional<std::pair<double, double>> altAzShown(const QStringList& texts) {
    static const QRegularExpression alt(QStringLiteral("Alt: (-?[0-9.]+)°")), az(QStringLiteral("Az: (-?[0-9.]+)°"));
    const QString shown = texts.join(u'\n');
    const QRegularExpressionMatch altitude = alt.match(shown), azimuth = az.match(shown);
    if (!altitude.hasMatch() || !azimuth.hasMatch()) return std::nullopt;
    return std::pair{altitude.captured(1).toDouble(), azimuth.captured(1).toDouble()};
}

// The hour angle of the telescope's cone as the geocentric chart labels it ("Telescope 22:59:07").
std::optional<double> coneHoursShown(const QStringList& texts) {
    static const QRegularExpression label(QStringLiteral("Telescope (\\d+):(\\d\\d):(\\d\\d)"));
    const QRegularExpressionMatch m = label.match(texts.join(u'\n'));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toDouble() + m.captured(2).toDouble() / 60 + m.captured(3).toDouble() / 3600;
}

// Whether the second window's cone and chart square show the mount where the first's do.
bool chartsAgree(const WindowUser& first, const WindowUser& second) {
    const auto there = altAzShown(first.textsIn(QStringLiteral("ChartSquare")));
    const auto here = altAzShown(second.textsIn(QStringLiteral("ChartSquare")));
    const auto coneThere = coneHoursShown(first.textsIn(QStringLiteral("ephemerisEngine")));
    const auto coneHere = coneHoursShown(second.textsIn(QStringLiteral("ephemerisEngine")));
    return there && here && coneThere && coneHere && std::abs(there->first - here->first) < 0.5 &&
           std::abs(std::remainder(there->second - here->second, 360.0)) < 0.5 &&
           std::abs(std::remainder(*coneThere - *coneHere, 24.0)) < 0.05;
}

// Two users on one simulated telescope, each in an application window of its own process with its
// own preferences and account, as two people at two computers: the observer in control and the
// visitor watching. Both windows are driven as their users drive them (RemoteWindow); the
// simulated telescope runs in the test's process on the system clock, and the test reads its
// state only to check what the windows claim. Each step leaves a picture of both windows in
// test-output/acceptance/two_windows/.
class TwoWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        options.slewDegPerSec = 30;
        options.settleSeconds = 0.5;
        telescope = std::make_unique<SimulatedTelescope>(options);
        ASSERT_TRUE(telescope->start());
        QDir().mkpath(folder);
        const QStringList arguments{QStringLiteral("--account-url"), telescope->accountUrl()};
        ASSERT_TRUE(controller.start(arguments)) << controller.log().toStdString();
        ASSERT_TRUE(viewer.start(arguments)) << viewer.log().toStdString();
    }

    void TearDown() override {
        if (HasFailure()) {
            pictures(QStringLiteral("failure"));
            for (const RemoteWindow* window : windows())
                std::cerr << "--- the " << window->name().toStdString() << "'s window\n" << window->log().toStdString();
            std::cerr << "--- the telescope\n" << telescope->console(QStringLiteral("status")).toStdString() << '\n';
        }
    }

    // Both windows as their users see them now, or the one the step was in, kept as the step's
    // picture.
    void pictures(const QString& step, const RemoteWindow* only = nullptr) {
        ++_step;
        for (const RemoteWindow* window : windows()) {
            if (only && window != only) continue;
            const QString path =
                QStringLiteral("%1/%2_%3_%4.png").arg(folder).arg(_step, 2, 10, QLatin1Char('0')).arg(window->name(), step);
            EXPECT_TRUE(window->savePicture(path)) << path.toStdString();
        }
    }

    // The windows started so far.
    QList<RemoteWindow*> windows() {
        QList<RemoteWindow*> started{&controller, &viewer};
        if (_adminStarted) started << &admin;
        return started;
    }

    // The telescope's own account of who controls, watches and asks.
    QString sharing() { return telescope->console(QStringLiteral("status")); }

    // Each window's profile says the role the telescope gives it: the one in control "Master" (or
    // "Admin" for the administrator), everyone watching "Viewer".
    void rolesAgreeWithTheTelescope() {
        static const QRegularExpression control(QStringLiteral("; control ([^ ;]+)"));
        static const QRegularExpression watching(QStringLiteral("; watching: ([^;]*);"));
        QString status;
        QString inControl;
        QStringList watchers;
        // A window between two links is neither; each is one or the other once its switch is done.
        const bool everyoneThere = waitFor([&] {
            status = sharing();
            inControl = control.match(status).captured(1);
            watchers = watching.match(status).captured(1).split(QStringLiteral(", "));
            for (RemoteWindow* window : windows())
                if (window->name() != inControl && !watchers.contains(window->name())) return false;
            return true;
        });
        EXPECT_TRUE(everyoneThere) << status.toStdString();
        for (RemoteWindow* window : windows()) {
            const QString& name = window->name();
            const bool controls = name == inControl;
            const QString title = !controls          ? QStringLiteral("Viewer: ") + name
                                  : window == &admin ? QStringLiteral("Admin: ") + name
                                                     : QStringLiteral("Master: ") + name;
            EXPECT_TRUE(openProfileShowing(*window, title)) << name.toStdString() << " is not \"" << title.toStdString()
                                                            << "\": " << profile(*window).toStdString() << "\n"
                                                            << status.toStdString();
        }
    }

    // A user signs in on the connection screen and goes on to the workspace in the role the
    // connect button offered.
    void signInAndEnter(RemoteWindow& window, const QString& username, const QString& password,
                        const QString& connectAs) {
        acceptance_steps::signInOnTheConnectionScreen(window, options.setupName, username, password,
                                                      [&](const QString& step) { pictures(step, &window); });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(window.waitText(QStringLiteral("connectButton"), QStringLiteral("Connect as ") + connectAs, 30000))
            << window.text(QStringLiteral("connectButton")).toStdString();
        ASSERT_TRUE(window.waitShown(QStringLiteral("calendarScreen"), 30000));
        acceptance_steps::continueToTheWorkspace(window);
    }

    // The observer signs in first and takes control; the visitor, signed in after, watches.
    void bothInTheWorkspace() {
        signInAndEnter(controller, options.username, options.password, QStringLiteral("Master"));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitFor([&] { return WindowRobot::starsIn(controller.grab(QStringLiteral("ImagerDisplay"))) >= 3; },
                            30000));
        signInAndEnter(viewer, options.secondUsername, options.secondPassword, QStringLiteral("Signed viewer"));
        if (HasFatalFailure()) return;
        EXPECT_TRUE(sharing().contains(QStringLiteral("control observer;"))) << sharing().toStdString();
        ASSERT_TRUE(openProfileShowing(viewer, QStringLiteral("Request control from observer")))
            << profile(viewer).toStdString();
        ASSERT_TRUE(closeProfile(viewer));
        pictures(QStringLiteral("both_in_the_workspace"));
    }

    // The visitor asks the observer for control, and the observer is told.
    void visitorAsks() {
        ASSERT_TRUE(openProfileShowing(viewer, QStringLiteral("Request control from observer")));
        ASSERT_TRUE(viewer.clickText(QStringLiteral("Request control from observer")));
        ASSERT_TRUE(viewer.waitTextInside(panelViewName(PanelAreaContent::profile),
                                          QStringLiteral("Waiting for observer to approve your request")))
            << profile(viewer).toStdString();
        ASSERT_TRUE(waitFor([&] { return sharing().contains(QStringLiteral("asking: visitor")); }))
            << sharing().toStdString();
        ASSERT_TRUE(openProfileShowing(controller, QStringLiteral("visitor is asking for control")))
            << profile(controller).toStdString();
    }
    // The observer lends control to the visitor who asked: the visitor may now give it back, the
    // observer take it back.
    void observerLends() {
        ASSERT_TRUE(controller.clickText(QStringLiteral("Lend")));
        ASSERT_TRUE(controller.waitShown(QStringLiteral("confirm")));
        ASSERT_TRUE(controller.click(QStringLiteral("confirm")));
        ASSERT_TRUE(openProfileShowing(viewer, QStringLiteral("Return control to observer"), 30000))
            << profile(viewer).toStdString();
        ASSERT_TRUE(openProfileShowing(controller, QStringLiteral("Take back from visitor"), 30000))
            << profile(controller).toStdString();
        ASSERT_TRUE(waitFor([&] { return sharing().contains(QStringLiteral("control visitor (lent by observer)")); }))
            << sharing().toStdString();
    }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
        return testing_support::waitUntil(condition, timeoutMs);
    }

    static QString profile(const WindowUser& user) {
        return user.textsIn(panelViewName(PanelAreaContent::profile)).join(u'\n');
    }
    // The profile panel opened from the strip, and what it says once it holds the text.
    static bool openProfileShowing(WindowUser& user, const QString& part, int timeoutMs = 20000) {
        if (!user.shown(panelViewName(PanelAreaContent::profile)) && !user.click(strip(StripButton::profile)))
            return false;
        return user.waitTextInside(panelViewName(PanelAreaContent::profile), part, timeoutMs);
    }
    static bool closeProfile(WindowUser& user) {
        if (!user.shown(panelViewName(PanelAreaContent::profile))) return true;
        return user.click(strip(StripButton::profile)) && user.waitGone(panelViewName(PanelAreaContent::profile));
    }

    // A GoTo from the sky browser's manual position, and the mount then tracking there.
    void goTo(WindowUser& user, RaDec target) {
        // A viewer follows the controller's target, so its middle column shows that target's card;
        // the mount sent home brings the sky browser back.
        if (!user.waitShown(QStringLiteral("skyBrowserPanel"), 3000)) {
            ASSERT_TRUE(user.click(strip(StripButton::home)));
            ASSERT_TRUE(user.clickText(QStringLiteral("Home: East")) || user.clickText(QStringLiteral("Home: West")));
            // The pane holds its controls until its own count of the slew runs out.
            const auto slewing = [&] {
                return telescope->mount().status(nowSeconds()) == SimulatedMount::Status::slewing ||
                       user.text(QStringLiteral("paneStatusLine")).contains(QStringLiteral("Slewing"));
            };
            ASSERT_TRUE(waitFor(slewing)) << "the mount was not sent home";
            ASSERT_TRUE(waitFor([&] { return !slewing(); })) << "the mount did not get home";
        }
        acceptance_steps::showPositionInSkyBrowser(user, target.raHours, target.decDeg);
        if (HasFatalFailure()) return;
        const auto aimed = [&] {
            const std::optional<RaDec> aim = telescope->mount().target();
            return aim && separationDeg(*aim, target) < 0.1;
        };
        // A pane still counting down the slew home says its controls are locked; the user presses
        // GoTo again once they are free.
        bool sent = false;
        for (int press = 0; press < 4 && !sent; ++press) {
            ASSERT_TRUE(user.click(QStringLiteral("skyBrowserGoto")));
            sent = waitFor(aimed, press == 3 ? 20000 : 4000);
        }
        ASSERT_TRUE(sent) << "the mount was not sent there: " << user.text(QStringLiteral("paneStatusLine")).toStdString();
        ASSERT_TRUE(waitFor([&] {
            return telescope->mount().status(nowSeconds()) == SimulatedMount::Status::tracking;
        })) << "the mount did not arrive";
    }

    // A field round the meridian's east side, the hours before it given.
    RaDec eastOfTheMeridian(double hours, double decDeg) const {
        return RaDec{std::fmod(localSiderealHours(nowSeconds(), options.longitude) + hours + 24, 24.0), decDeg};
    }

    // Both live views show the same stars: the viewer sees the controller's camera.
    static bool sameLiveView(const WindowUser& a, const WindowUser& b) {
        const QImage first = a.grab(QStringLiteral("ImagerDisplay")), second = b.grab(QStringLiteral("ImagerDisplay"));
        return WindowRobot::starsIn(first) >= 3 && WindowRobot::starsIn(second) >= 3 &&
               WindowRobot::starsInCommon(first, second) > 0.5;
    }

    // The watcher's live view leaves the picture it showed before for the mover's field, and its
    // cone and charts show the mount where the mover's do.
    void followsTheMount(const RemoteWindow& mover, const RemoteWindow& watcher, const QImage& before) {
        ASSERT_TRUE(waitFor([&] {
            return WindowRobot::starsInCommon(before, watcher.grab(QStringLiteral("ImagerDisplay"))) < 0.5 &&
                   sameLiveView(mover, watcher);
        })) << watcher.name().toStdString() << "'s live view shows " << mover.name().toStdString()
            << "'s new field: " << liveViews(mover, watcher);
        ASSERT_TRUE(waitFor([&] { return chartsAgree(mover, watcher); }))
            << watcher.textsIn(QStringLiteral("ChartSquare")).join(u'|').toStdString();
    }

    // What the live views show, for a failure's message.
    static std::string liveViews(const RemoteWindow& a, const RemoteWindow& b) {
        const QImage first = a.grab(QStringLiteral("ImagerDisplay")), second = b.grab(QStringLiteral("ImagerDisplay"));
        return QStringLiteral("%1: %2 stars, %3: %4 stars, %5 of them in common")
            .arg(a.name())
            .arg(WindowRobot::starsIn(first))
            .arg(b.name())
            .arg(WindowRobot::starsIn(second))
            .arg(WindowRobot::starsInCommon(first, second), 0, 'f', 2)
            .toStdString();
    }

    SimulatorOptions options;
    std::unique_ptr<SimulatedTelescope> telescope;
    RemoteWindow controller{QStringLiteral("observer")};
    RemoteWindow viewer{QStringLiteral("visitor")};
    RemoteWindow admin{QStringLiteral("admin")};
    bool _adminStarted = false;
    const QString folder = testing_support::buildPath(QStringLiteral("test-output/acceptance/two_windows"));

private:
    int _step = 0;
};

TEST_F(TwoWindowsTest, AControllerAndAViewerShareTheTelescopeChatAndLendControl) {
    bothInTheWorkspace();
    if (HasFatalFailure()) return;

    // The observer's GoTo: the visitor's live view moves to the new field with the observer's,
    // and its charts follow the mount.
    ASSERT_TRUE(waitFor([&] { return WindowRobot::starsIn(viewer.grab(QStringLiteral("ImagerDisplay"))) >= 3; }))
        << "the visitor sees the live view at home";
    const QImage viewerAtHome = viewer.grab(QStringLiteral("ImagerDisplay"));
    const RaDec first = eastOfTheMeridian(1, 40);
    goTo(controller, first);
    if (HasFatalFailure()) return;
    followsTheMount(controller, viewer, viewerAtHome);
    if (HasFatalFailure()) return;
    pictures(QStringLiteral("the_observers_goto"));

    // Chat both ways: each line shows in both windows, under its writer's name. The chat's input
    // takes the status line's place once a message shown there is done.
    for (RemoteWindow* window : {&controller, &viewer}) {
        ASSERT_TRUE(window->click(strip(StripButton::chats)));
        ASSERT_TRUE(window->waitShown(QStringLiteral("chatList")));
    }
    for (auto [from, to, line] : {std::tuple{&controller, &viewer, QStringLiteral("Clear skies tonight, visitor")},
                                  std::tuple{&viewer, &controller, QStringLiteral("Thank you, may I steer later?")}}) {
        ASSERT_TRUE(from->type(QStringLiteral("chatField"), line, 20000));
        ASSERT_TRUE(from->key(QStringLiteral("chatField"), Qt::Key_Return));
        for (RemoteWindow* window : {from, to}) {
            ASSERT_TRUE(window->waitTextInside(QStringLiteral("chatList"), line))
                << window->name().toStdString() << ": " << window->textsIn(QStringLiteral("chatList")).join(u'|').toStdString();
            EXPECT_TRUE(window->textsIn(QStringLiteral("chatList")).contains(from->name() + QStringLiteral(": ")))
                << window->textsIn(QStringLiteral("chatList")).join(u'|').toStdString();
        }
    }
    pictures(QStringLiteral("chat"));
    for (RemoteWindow* window : {&controller, &viewer}) {
        ASSERT_TRUE(window->click(strip(StripButton::chats)));
        ASSERT_TRUE(window->waitGone(QStringLiteral("chatList")));
    }

    // The visitor asks for control; the observer, told, declines, and the visitor hears it.
    visitorAsks();
    if (HasFatalFailure()) return;
    pictures(QStringLiteral("the_visitor_asks"));
    ASSERT_TRUE(controller.clickText(QStringLiteral("Dismiss")));
    ASSERT_TRUE(viewer.waitText(QStringLiteral("paneStatusLine"), QStringLiteral("observer turned down your request")))
        << viewer.text(QStringLiteral("paneStatusLine")).toStdString();
    ASSERT_TRUE(viewer.waitTextInside(panelViewName(PanelAreaContent::profile), QStringLiteral("Request control from observer")));
    EXPECT_FALSE(profile(viewer).contains(QStringLiteral("Waiting for observer"))) << profile(viewer).toStdString();
    EXPECT_FALSE(profile(controller).contains(QStringLiteral("visitor is asking"))) << profile(controller).toStdString();
    EXPECT_TRUE(sharing().contains(QStringLiteral("control observer;"))) << sharing().toStdString();
    pictures(QStringLiteral("the_observer_declines"));

    // Asked again, the observer lends control.
    visitorAsks();
    if (HasFatalFailure()) return;
    observerLends();
    if (HasFatalFailure()) return;
    pictures(QStringLiteral("the_observer_lends"));

    // The visitor moves the mount: the observer's live view, a viewer's now, follows.
    ASSERT_TRUE(closeProfile(viewer));
    const QImage observerAtFirst = controller.grab(QStringLiteral("ImagerDisplay"));
    const RaDec second = eastOfTheMeridian(2, 30);
    goTo(viewer, second);
    if (HasFatalFailure()) return;
    EXPECT_GT(separationDeg(first, second), 10);
    ASSERT_TRUE(closeProfile(controller)); // the chart beside the joystick is under the profile
    followsTheMount(viewer, controller, observerAtFirst);
    if (HasFatalFailure()) return;
    pictures(QStringLiteral("the_visitors_goto"));

    // The observer takes control back: the visitor watches again and may ask again.
    ASSERT_TRUE(openProfileShowing(controller, QStringLiteral("Take back from visitor")));
    ASSERT_TRUE(controller.clickText(QStringLiteral("Take back from visitor")));
    ASSERT_TRUE(openProfileShowing(controller, QStringLiteral("Release control"), 30000)) << profile(controller).toStdString();
    ASSERT_TRUE(openProfileShowing(viewer, QStringLiteral("Request control from observer"), 30000))
        << profile(viewer).toStdString();
    ASSERT_TRUE(waitFor([&] { return sharing().contains(QStringLiteral("control observer;")); })) << sharing().toStdString();
    pictures(QStringLiteral("the_observer_takes_back"));

    // Lent again, and the visitor signs out while holding it: control goes back to the observer,
    // and the visitor's window stays on as a guest's.
    visitorAsks();
    if (HasFatalFailure()) return;
    observerLends();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(viewer.clickText(QStringLiteral("Korvo account: visitor  ›")));
    ASSERT_TRUE(viewer.clickText(QStringLiteral("Sign out")));
    ASSERT_TRUE(viewer.waitShown(QStringLiteral("confirm")));
    ASSERT_TRUE(viewer.click(QStringLiteral("confirm")));
    ASSERT_TRUE(viewer.waitTextInside(panelViewName(PanelAreaContent::profile), QStringLiteral("👁 Guest"), 30000))
        << profile(viewer).toStdString();
    ASSERT_TRUE(openProfileShowing(controller, QStringLiteral("Release control"), 30000)) << profile(controller).toStdString();
    ASSERT_TRUE(waitFor([&] { return sharing().contains(QStringLiteral("control observer;")); })) << sharing().toStdString();
    EXPECT_FALSE(sharing().contains(QStringLiteral("lent by"))) << sharing().toStdString();
    EXPECT_TRUE(waitFor([&] { return sameLiveView(controller, viewer); }))
        << "a guest still sees the live view: " << liveViews(controller, viewer);
    pictures(QStringLiteral("the_visitor_signed_out"));
}

// Three users on one telescope, as a night with an administrator goes: the observer in control and
// the visitor watching, the admin joining late and reading what was said before it came; the admin
// takes control over and lets go, the observer lends to the visitor, and every link dropped keeps
// every role. The telescope's own status line is what each window's profile is checked against.
TEST_F(TwoWindowsTest, ThreeUsersKeepTheirRolesThroughATakeoverALoanAndADroppedLink) {
    bothInTheWorkspace();
    if (HasFatalFailure()) return;
    const QString earlier = QStringLiteral("Guiding on M13 from ten");
    ASSERT_TRUE(controller.click(strip(StripButton::chats)));
    ASSERT_TRUE(controller.type(QStringLiteral("chatField"), earlier, 20000));
    ASSERT_TRUE(controller.key(QStringLiteral("chatField"), Qt::Key_Return));
    ASSERT_TRUE(controller.waitTextInside(QStringLiteral("chatList"), earlier));
    ASSERT_TRUE(controller.click(strip(StripButton::chats)));
    ASSERT_TRUE(controller.waitGone(QStringLiteral("chatList")));

    // The admin comes late, watches, and reads what was said before.
    ASSERT_TRUE(admin.start({QStringLiteral("--account-url"), telescope->accountUrl()})) << admin.log().toStdString();
    _adminStarted = true;
    signInAndEnter(admin, options.adminUsername, options.adminPassword, QStringLiteral("Signed viewer"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(admin.click(strip(StripButton::chats)));
    ASSERT_TRUE(admin.waitTextInside(QStringLiteral("chatList"), earlier))
        << admin.textsIn(QStringLiteral("chatList")).join(u'|').toStdString();
    EXPECT_TRUE(admin.textsIn(QStringLiteral("chatList")).contains(QStringLiteral("observer: ")))
        << admin.textsIn(QStringLiteral("chatList")).join(u'|').toStdString();
    ASSERT_TRUE(admin.click(strip(StripButton::chats)));
    ASSERT_TRUE(admin.waitGone(QStringLiteral("chatList")));
    ASSERT_TRUE(waitFor([&] {
        return sharing().contains(QStringLiteral("control observer; watching: visitor, admin;"));
    })) << sharing().toStdString();
    rolesAgreeWithTheTelescope();
    pictures(QStringLiteral("three_in_the_workspace"));

    // The observer's users page draws all three users, read from what is on screen.
    ASSERT_TRUE(openProfileShowing(controller, QStringLiteral("User list"))) << profile(controller).toStdString();
    ASSERT_TRUE(controller.clickText(QStringLiteral("User list")));
    const auto drawnUsers = [&] {
        return controller.drawnTextsIn(panelViewName(PanelAreaContent::profile)).join(u'\n');
    };
    // Each is drawn, scrolled to by the wheel where the panel is shorter than the list.
    for (const char* user : {"observer (you)", "visitor", "admin"}) {
        const auto drawnRow = [&] { return drawnUsers().split(u'\n').contains(QString::fromLatin1(user)); };
        for (int turn = 0; turn < 12 && !drawnRow(); ++turn)
            ASSERT_TRUE(controller.wheel(panelViewName(PanelAreaContent::profile), waitFor(drawnRow, 1000) ? 0 : 1));
        EXPECT_TRUE(drawnRow()) << user << " is never drawn: " << drawnUsers().toStdString();
    }
    pictures(QStringLiteral("three_on_the_users_page"));
    ASSERT_TRUE(controller.clickText(QStringLiteral("\u2039")));
    ASSERT_TRUE(closeProfile(controller));

    // The admin takes control over, confirmed: the observer watches.
    ASSERT_TRUE(openProfileShowing(admin, QStringLiteral("Take control from observer")));
    ASSERT_TRUE(admin.clickText(QStringLiteral("Take control from observer")));
    ASSERT_TRUE(admin.waitShown(QStringLiteral("confirm")));
    ASSERT_TRUE(admin.click(QStringLiteral("confirm")));
    ASSERT_TRUE(waitFor([&] { return sharing().contains(QStringLiteral("control admin;")); }))
        << sharing().toStdString();
    ASSERT_TRUE(openProfileShowing(admin, QStringLiteral("Release control"), 30000)) << profile(admin).toStdString();
    ASSERT_TRUE(openProfileShowing(controller, QStringLiteral("Viewer: observer"), 30000))
        << profile(controller).toStdString();
    rolesAgreeWithTheTelescope();
    pictures(QStringLiteral("the_admin_takes_over"));

    // The admin lets go: the master it took control from has it again.
    ASSERT_TRUE(admin.clickText(QStringLiteral("Release control")));
    ASSERT_TRUE(openProfileShowing(controller, QStringLiteral("Release control"), 30000))
        << profile(controller).toStdString();
    ASSERT_TRUE(waitFor([&] { return sharing().contains(QStringLiteral("control observer;")); }))
        << sharing().toStdString();
    ASSERT_TRUE(openProfileShowing(admin, QStringLiteral("Take control from observer"), 30000))
        << profile(admin).toStdString();
    rolesAgreeWithTheTelescope();
    pictures(QStringLiteral("the_admin_lets_go"));

    // The observer lends control to the visitor, who is told who lent it.
    visitorAsks();
    if (HasFatalFailure()) return;
    observerLends();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(openProfileShowing(admin, QStringLiteral("Take control from visitor"), 30000))
        << profile(admin).toStdString();
    rolesAgreeWithTheTelescope();
    pictures(QStringLiteral("the_observer_lends"));

    // Every link drops: each window takes its own up again, and the loan stands.
    EXPECT_TRUE(telescope->console(QStringLiteral("drop")).startsWith(QStringLiteral("dropped")));
    for (RemoteWindow* window : windows())
        ASSERT_TRUE(window->waitText(QStringLiteral("linkStripText"), QStringLiteral("restored"), 60000))
            << window->name().toStdString() << ": " << window->text(QStringLiteral("linkStripText")).toStdString();
    ASSERT_TRUE(waitFor([&] {
        const QString status = sharing();
        return status.contains(QStringLiteral("control visitor (lent by observer); watching: ")) &&
               status.contains(QStringLiteral("observer")) && status.contains(QStringLiteral("admin"));
    })) << sharing().toStdString();
    ASSERT_TRUE(openProfileShowing(viewer, QStringLiteral("Return control to observer"), 30000))
        << profile(viewer).toStdString();
    ASSERT_TRUE(openProfileShowing(controller, QStringLiteral("Take back from visitor"), 30000))
        << profile(controller).toStdString();
    ASSERT_TRUE(openProfileShowing(admin, QStringLiteral("Take control from visitor"), 30000))
        << profile(admin).toStdString();
    rolesAgreeWithTheTelescope();
    pictures(QStringLiteral("after_the_drop"));
}

} // namespace
