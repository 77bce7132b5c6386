/*
 * Runs the welcome, connection and new-user screens inside a real root view and checks what they
 * show, store and lead to; two further tests compare the pixels of the mascot view and of prepared
 * pictures. The welcome fixture answers location requests from a local HTTP server, the connection
 * fixture works over fake services, and both step delays with a manual clock. The first-page
 * factory has to be set before a RootView is built, because the view takes its first page from it.
 * Work that needs the event loop is awaited with waitUntil, and many steps save a picture of the
 * window.
 */
#include "accounts/korvo_account.h"
#include "accounts/new_user_page_model.h"
#include "main/first_page.h"
#include "main/root_view.h"
#include "main/theme.h"
#include "pages/calendar_screen.h"
#include "pages/connect_screen.h"
#include "pages/new_user_page.h"
#include "pages/welcome_screen.h"
#include "platform/preferences.h"
#include "shell/connect_screen_state.h"
#include "shell/observer_location.h"
#include "shell/welcome_screen_state.h"
#include "support/build_paths.h"
#include "support/connect_state_fixture.h"
#include "support/event_loop.h"
#include "support/fake_account_server.h"
#include "support/task_runner.h"
#include "support/temporary_secure_store.h"
#include "support/widget_shots.h"
#include "widgets/compact_selector.h"
#include "widgets/gradient_button.h"
#include "widgets/mascot_view.h"
#include "widgets/navigation_stack.h"
#include "widgets/prepared_picture.h"
#include "widgets/snack_bar.h"
#include "widgets/status_button.h"

#include <QLabel>
#include <QPainterPath>
#include <QRadialGradient>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <QApplication>
#include <QDir>
#include <QHttpServer>
#include <QHttpServerResponse>

using testing_support::waitUntil;

namespace {

// What a person can look at afterwards.
class WelcomeScreenTest : public ::testing::Test {
protected:
    // Prepares the surroundings but no screen: a test first sets the saved location, body or
    // status it wants and then calls open().
    void SetUp() override {
        applyKorvoTheme(*qApp);
        clock.install();
        resetDebugLogForTests();
        // The handler reads body and status when a request arrives, so a test can still change
        // them after set-up. The count shows whether the screen asked the network at all.
        server.route("/json/", [this] {
            ++requests;
            return QHttpServerResponse("application/json", body, status);
        });
        // Port 0 lets the system pick a free port, so parallel runs do not collide; a returned 0
        // means that listening failed.
        const quint16 port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        // The service address is an ordinary preference, which is how the screen is led to the
        // local server.
        prefs.store().setString(ObserverLocation::serviceUrlKey(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    }
    void TearDown() override {
        // The screen holds a callback that writes into this fixture, so the view is destroyed
        // while the fixture is still whole.
        app.reset();
        setFirstPageFactoryForTests({});
    }

    // Starts the welcome screen as the first page. The callback it gets for building the following
    // page notes the three numbers in next, so next tells both whether the screen moved on and
    // with which position. The default number format drops trailing zeros: 408.0 is noted as
    // "408".
    void open() {
        setFirstPageFactoryForTests([this] {
            return new WelcomeScreen([this](double lat, double lon, double alt) -> QWidget* {
                next << QStringLiteral("%1 %2 %3").arg(lat).arg(lon).arg(alt);
                return new QWidget;
            });
        });
        app = std::make_unique<RootView>();
        app->resize(900, 600);
        app->show();
        // The cast gives null if another kind of page is on top, which the assertion below
        // reports.
        screen = qobject_cast<WelcomeScreen*>(app->navigation()->top());
        ASSERT_TRUE(screen);
    }

    // Finds the label by its text and gives null if there is none, so a test checks it once before
    // relying on it.
    QLabel* brand() const {
        for (auto* label : screen->findChildren<QLabel*>())
            if (label->text() == "Orvane Labs") return label;
        return nullptr;
    }
    // Waits for the content to come in and ends its fade, for a picture of it.
    bool contentShownInFull() {
        if (!waitUntil([&] { return brand()->isVisible(); })) return false;
        auto* fade = screen->findChild<QPropertyAnimation*>();
        // Jumping to the end of the animation applies its end value at once, so the picture does
        // not depend on how far the fade had come.
        fade->setCurrentTime(fade->duration());
        return true;
    }

    ManualClock clock;
    TemporaryPreferences prefs;
    QHttpServer server;
    int requests = 0;
    // The answer has no altitude, which is why a position from the network is expected with
    // altitude 0.
    QByteArray body = R"({"latitude": 47, "longitude": 8.5})";
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
    std::unique_ptr<RootView> app;
    // A plain pointer to the page that was on top when open() ran; the view owns the page.
    WelcomeScreen* screen = nullptr;
    QStringList next;
};

TEST_F(WelcomeScreenTest, SavedLocationMovesOnAfterEightHundredMillisecondsWithoutARequest) {
    // The position is stored before open(), as the screen looks for it when it starts.
    prefs.store().setDouble("observer_cache_lat", 47.37);
    prefs.store().setDouble("observer_cache_lon", 8.54);
    prefs.store().setDouble("observer_cache_alt", 408);
    open();
    EXPECT_EQ(screen->statusText(), "Getting location... (1/3)");
    ASSERT_TRUE(waitUntil([&] { return screen->state().isLocated(); }));
    EXPECT_EQ(screen->statusText(), "Saved location ready");
    EXPECT_EQ(screen->detailText(), "Proceeding to next screen...");
    EXPECT_EQ(loggedLines("WelcomeScreen: position from "),
              QStringList{"WelcomeScreen: position from cache - lat: 47.37, lon: 8.54, alt: 408.0m"});
    // 799 and then 1 more millisecond pin the delay to exactly 800: nothing may happen at the
    // first step and the move must come at the second.
    clock.advance(799);
    EXPECT_TRUE(next.isEmpty());
    // Waiting here turns the event loop but leaves the manual clock at 799, so the screen cannot
    // move on while its picture is taken.
    ASSERT_TRUE(contentShownInFull());
    saveShot(QStringLiteral("shell_screens"), app.get(), "welcome_saved_location_ready");
    clock.advance(1);
    EXPECT_EQ(next, QStringList{"47.37 8.54 408"});
    EXPECT_EQ(requests, 0);
}

// The content is laid out for the first frame and fades in from it, so its text shows from the
// first frames on.
TEST_F(WelcomeScreenTest, ContentIsInTheFirstFrameAndFadesInFromIt) {
    // An address that takes the request and never answers keeps the screen waiting.
    QTcpServer silent;
    // Connections are accepted by the system but nobody reads them, so the request stays open and
    // the status stays at its first step.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    prefs.store().setString(ObserverLocation::serviceUrlKey(),
                            QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    open();
    ASSERT_TRUE(brand());
    EXPECT_TRUE(brand()->isVisible());
    auto* fade = screen->findChild<QPropertyAnimation*>();
    ASSERT_TRUE(fade);
    // Checked before any wait, so the fade must already have been started by the time the window
    // is shown.
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->duration(), 700);
    EXPECT_EQ(fade->startValue().toDouble(), 0.0);
    EXPECT_EQ(fade->endValue().toDouble(), 1.0);
    ASSERT_TRUE(contentShownInFull());
    EXPECT_EQ(screen->statusText(), "Getting location... (1/3)");
    EXPECT_EQ(screen->detailText(), "Network location estimate");
    saveShot(QStringLiteral("shell_screens"), app.get(), "welcome_waiting");
}

TEST_F(WelcomeScreenTest, IpAnswerIsSavedAndUsedWithAltitudeZero) {
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->state().isLocated(); }));
    EXPECT_EQ(screen->statusText(), "Network location ready");
    // 47 comes from the server's body and is now in the preferences, where the next start would
    // find it.
    EXPECT_EQ(prefs.store().getDouble("observer_cache_lat").value, 47.0);
    EXPECT_EQ(prefs.store().getDouble("observer_cache_alt").value, 0.0);
    EXPECT_TRUE(next.isEmpty());
    clock.advance(800);
    EXPECT_EQ(next, QStringList{"47 8.5 0"});
    EXPECT_EQ(requests, 1);
}

TEST_F(WelcomeScreenTest, NoLocationMovesOnAtOnceWithZerosAndSavesNothing) {
    // An error status from the service counts as no location.
    status = QHttpServerResponder::StatusCode::TooManyRequests;
    prefs.store().setDouble("observer_cache_lat", 0.0); // a saved latitude of 0 counts as none
    prefs.store().setDouble("observer_cache_lon", 8.5);
    open();
    // The clock is not advanced: without a location there is nothing to show for 800 milliseconds,
    // so the move has to come without that delay.
    ASSERT_TRUE(waitUntil([&] { return !next.isEmpty(); }));
    EXPECT_EQ(next, QStringList{"0 0 0"});
    // One request and no more: the refused answer is not followed by another try before the screen
    // moves on.
    EXPECT_EQ(requests, 1);
    // The test itself stores latitude and longitude, so altitude is the key whose absence shows
    // that nothing was saved.
    EXPECT_FALSE(prefs.store().contains("observer_cache_alt"));
    EXPECT_EQ(loggedLines("WelcomeScreen: no cache/IP").size(), 1);
    EXPECT_NE(app->navigation()->top(), screen);
}

TEST_F(WelcomeScreenTest, UnreadableSavedLocationIsAnErrorAndMovesOnWithZeros) {
    // Text where a number belongs makes reading the saved position fail, which is a different case
    // from having none.
    prefs.store().setString("observer_cache_lat", "north");
    prefs.store().setDouble("observer_cache_lon", 8.5);
    open();
    ASSERT_TRUE(waitUntil([&] { return !next.isEmpty(); }));
    EXPECT_EQ(next, QStringList{"0 0 0"});
    EXPECT_EQ(loggedLines("WelcomeScreen: web location error: ").size(), 1);
    // The error ends the search, so the network is not asked as a fallback.
    EXPECT_EQ(requests, 0);
}

// The connection screen in the root view over the fake services.
class ConnectScreenViewTest : public ConnectStateTest {
protected:
    // The base fixture is set up first and taken down last, so its services outlive the view that
    // uses them.
    void SetUp() override {
        ConnectStateTest::SetUp();
        applyKorvoTheme(*qApp);
        // The factory also notes the new page in view, so a test that builds a second RootView
        // gets its page without looking for it.
        setFirstPageFactoryForTests([this] { return view = new ConnectScreen(47.37, 8.54, 408.0, services); });
        app = std::make_unique<RootView>();
        // The column's expected geometry follows from this size: 1280 / 2 = 640 wide, starting at
        // (1280 - 640) / 2 = 320; its top is at 720 / 8 = 90, which leaves 630 below.
        app->resize(1280, 720);
        app->show();
        ASSERT_TRUE(view);
    }
    void TearDown() override {
        app.reset();
        setFirstPageFactoryForTests({});
        ConnectStateTest::TearDown();
    }

    // Checks label, colour and enabled state as one, then saves a picture. The shot name is also
    // the trace text, so a failure says which state it belongs to.
    void expectButton(const QString& label, const QColor& colour, bool enabled, const QString& shot) {
        SCOPED_TRACE(shot.toStdString());
        EXPECT_EQ(view->statusButton()->text(), label);
        EXPECT_EQ(view->statusButton()->colour(), colour);
        EXPECT_EQ(view->statusButton()->isEnabled(), enabled);
        saveShot(QStringLiteral("shell_screens"), app.get(), QStringLiteral("connect_") + shot);
    }

    // Lets the base fixture work on the state inside the real screen, so view must be set before
    // it is called.
    ConnectScreenState& screenState() override { return view->state(); }

    // The account store against the fake account server.
    void useAccountServer(FakeAccountServer& accounts) {
        // The manual clock counts microseconds and the fake server wants seconds. Sharing one
        // clock keeps both sides in agreement about the time.
        accounts.setNow([this] { return clock.nowUtcMicros() / 1'000'000; });
        ASSERT_TRUE(accounts.listen());
        // The address is stored before the reset, so that an account store set up afterwards meets
        // the fake server.
        preferences.store().setString(QLatin1String(KorvoAccount::kServerUrlKey), accounts.baseUrl());
        KorvoAccount::resetForTests();
    }
    // The user chooser's "Add New User" and the main button: the new-user page on top.
    NewUserPage* openNewUserPage() {
        ConnectScreenState& s = view->state();
        // Steps through the names until the wanted entry is selected. The entry has to be among
        // the options, or this loop would not end.
        while (s.selectedUsernameOption() != ConnectScreenState::addNewUserOption())
            s.selectNextUsername();
        view->statusButton()->click();
        // Null if the click brought up some other page; callers assert on it before use.
        return qobject_cast<NewUserPage*>(app->navigation()->top());
    }

    std::unique_ptr<RootView> app;
    // Filled by the page factory each time a RootView is built and stale once that view is reset.
    ConnectScreen* view = nullptr;
};

// One walk through the states in which each step starts from what the one before left in the
// services, the clock and the selection, so the steps cannot be reordered freely.
TEST_F(ConnectScreenViewTest, ShowsEveryStateOfTheMainButton) {
    ConnectScreenState& s = view->state();
    const QColor white = Qt::white, yellow(0xff, 0xd6, 0x00), red(0xf4, 0x43, 0x36), green(0x4c, 0xaf, 0x50),
                 orange(0xff, 0x98, 0x00);
    // The column: half the width of a wide window, one eighth down.
    EXPECT_EQ(view->serverSelector()->parentWidget()->geometry(), QRect(320, 90, 640, 630));
    // No telescope listed yet: no made-up one is offered.
    EXPECT_EQ(view->serverSelector()->value(), "No telescope listed");
    EXPECT_EQ(view->motto()->motto(), "is your Pellor");
    EXPECT_FALSE(view->serverSelector()->marks()->reachable);
    EXPECT_FALSE(view->updateButton()->isVisible());
    expectButton("Connect", white, true, "idle");

    // The second name carries an accent and markup on purpose: it is shown near the end, where the
    // tags must appear as typed.
    publish({onlineSetup("r", "Rocket Field"), onlineSetup("x", "Élan <b>Dome</b>")});
    EXPECT_EQ(view->serverSelector()->value(), "Rocket Field");
    EXPECT_EQ(view->motto()->motto(), "launches your nights");
    EXPECT_TRUE(view->serverSelector()->marks()->reachable);
    // Holding the connection keeps the attempt pending, so the passing state can be seen before
    // its outcome.
    services->holdConnections();
    clock.advance(800);
    expectButton("Auto-connecting...", white, false, "auto_connecting");
    // The outcome is chosen while the attempt is still held and takes effect at the release.
    services->accepts = [](const QString&) { return false; };
    services->releaseConnections();
    expectButton("Connection error", red, true, "failed");

    services->accepts = [](const QString&) { return true; };
    services->holdConnections();
    // No click here: after the failure, ten seconds on the clock are enough for another attempt,
    // shown with its own label and colour.
    clock.advance(10000);
    expectButton("Connecting...", yellow, false, "connecting");
    services->releaseConnections();
    expectButton("Connect as Guest", orange, true, "connected_viewer");
    EXPECT_EQ(view->serverSelector()->masterDotToolTip(), "No master");

    // Changing the field alone tells the screen nothing; the signal after it makes the screen look
    // again.
    services->deviceController = true;
    Q_EMIT services->deviceStateChanged();
    EXPECT_EQ(view->serverSelector()->masterDotToolTip(), "Master is active");

    services->master = true;
    Q_EMIT services->deviceStateChanged();
    expectButton("Connect as Master", green, true, "connected_master");

    s.selectPreviousUsername(); // Add New User
    expectButton("Create User", white, true, "create_user");
    // Back to the user selected before, so the server change below starts from the connected
    // state.
    s.selectNextUsername();

    s.selectNextServer(); // an added telescope: no motto, the tilted moon, its name as plain text
    EXPECT_EQ(view->motto()->motto(), "is your Pellor");
    EXPECT_EQ(view->mascot()->mascot(), ServerMascot::crescentMoon);
    // The angle is 3.14159 / 4 in radians. EXPECT_DOUBLE_EQ allows just four units in the last
    // place, so a more exact quarter of pi, 0.7853982, would not pass.
    EXPECT_DOUBLE_EQ(view->mascot()->angle(), -0.7853975);
    EXPECT_EQ(view->serverSelector()->value(), "Élan <b>Dome</b>");
    expectButton("Connect", white, true, "server_changed");
}

TEST_F(ConnectScreenViewTest, UpdateButtonAppearsAndReportsAFailureInADarkRedSnackBar) {
    // The fixture has already built a screen without an offer, so the offer is set first and the
    // view is then built anew.
    services->offer = AppUpdateOffer{};
    app.reset();
    // Cleared so that the assertion below proves the factory ran again and not that the old
    // pointer was left over.
    view = nullptr;
    app = std::make_unique<RootView>();
    app->resize(480, 800); // narrow: the column takes the whole width
    app->show();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->serverSelector()->parentWidget()->geometry().width(), 480);
    ASSERT_TRUE(view->updateButton()->isVisible());
    EXPECT_EQ(view->updateButton()->text(), "Update App");
    saveShot(QStringLiteral("shell_screens"), app.get(), "connect_update_offered");
    view->updateButton()->click();
    // Read right after the click: with the fake services the failure is reported before click()
    // returns.
    EXPECT_EQ(SnackBar::instance()->text(), "Download failed (404)");
    EXPECT_EQ(SnackBar::instance()->background(), QColor(0x8b, 0x00, 0x00));
    // The button is back to its first label and enabled, so the user can try again.
    EXPECT_EQ(view->updateButton()->text(), "Update App");
    EXPECT_TRUE(view->updateButton()->isEnabled());
}

TEST_F(ConnectScreenViewTest, CalendarPageShowsTheSiteAndTheBackActionReturnsToTheConnectionScreen) {
    publish({onlineSetup("r", "Rocket Field")});
    // The first 800 milliseconds let the screen connect by itself; the click then acts on a
    // connected telescope, and another 500 bring up the calendar.
    clock.advance(800);
    view->statusButton()->click();
    clock.advance(500);
    auto* calendar = qobject_cast<CalendarScreen*>(app->navigation()->top());
    ASSERT_TRUE(calendar);
    // The altitude given to the connection screen in set-up has to reach the calendar unchanged.
    EXPECT_EQ(calendar->altitude(), 408.0);
    EXPECT_EQ(calendar->items().size(), 15);
    saveShot(QStringLiteral("shell_screens"), app.get(), "calendar_after_connect");
    // The key goes to the root view and not to the calendar, so this covers the window's own back
    // action.
    QTest::keyClick(app.get(), Qt::Key_Escape);
    // Coming back must start the search for telescopes again, which is counted by the fake
    // services.
    ASSERT_TRUE(waitUntil([&] { return services->discoveryStarts == 1; }));
    EXPECT_EQ(app->navigation()->top(), view);
}

} // namespace

// "Add New User" on the connection screen opens the real new-user page; an account created there
// comes back selected.
TEST_F(ConnectScreenViewTest, AddNewUserOpensTheNewUserPageAndSelectsTheCreatedName) {
    // Keeps what the account store saves apart from the user's real secure store.
    TemporarySecureStore secure;
    FakeAccountServer accounts;
    useAccountServer(accounts);

    ConnectScreenState& s = view->state();
    NewUserPage* page = openNewUserPage();
    ASSERT_TRUE(page);
    saveShot(QStringLiteral("shell_screens"), app.get(), "new_user_page");
    QTest::keyClicks(page->field("Username"), QStringLiteral("cara"));
    QTest::keyClicks(page->field("Password"), QStringLiteral("long enough"));
    QTest::keyClicks(page->field("Repeat"), QStringLiteral("long enough"));
    // The connection screen reads its names from its services.
    services->setAccounts({QStringLiteral("cara")}, QStringLiteral("cara"));
    // The services already list the new name at this point, so the connection screen can find it
    // as soon as the page closes.
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    // A longer limit than usual, since creating the account goes over real HTTP to the fake
    // server.
    ASSERT_TRUE(waitUntil([&] { return app->navigation()->top() == view; }, 10000));
    EXPECT_TRUE(accounts.hasUser(QStringLiteral("cara")));
    EXPECT_EQ(s.selectedUsernameOption(), QStringLiteral("cara"));
    // Reset while the temporary store and the fake server still exist; both are locals that end
    // with this test.
    KorvoAccount::resetForTests();
}

// Enter presses the connection screen's main button, which has the keyboard when the screen comes
// up, and the update button when the user moved the keyboard to it.
TEST_F(ConnectScreenViewTest, EnterPressesTheMainButton) {
    EXPECT_EQ(app->focusWidget(), view->statusButton());
    int pressed = 0;
    // Counts the button's signal, so the test does not depend on what the press leads to.
    QObject::connect(view->statusButton(), &StatusButton::clicked, view, [&pressed] { ++pressed; });
    QTest::keyClick(view->statusButton(), Qt::Key_Return);
    EXPECT_EQ(pressed, 1);
    // From another control of the screen too, and the keypad's Enter.
    view->serverSelector()->nextButton()->setFocus();
    QTest::keyClick(view->serverSelector()->nextButton(), Qt::Key_Enter);
    EXPECT_EQ(pressed, 2);
    // A button shown but not enabled is not pressed.
    view->statusButton()->setLook(QStringLiteral("Connecting..."), ShellIcon::globe, Qt::white, false);
    // Sent to the screen itself, as a disabled button would not take the key.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(pressed, 2);
}

// Enter in a field of the new-user page does what its main button does, in either mode: an
// incomplete form shows its error; a complete one creates the account, or signs in to it.
TEST_F(ConnectScreenViewTest, EnterOnTheNewUserPagePressesItsMainButton) {
    TemporarySecureStore secure;
    FakeAccountServer accounts;
    useAccountServer(accounts);
    // The order matters: the first case creates the account on the fake server and the second
    // signs in to it. The sign-in form is submitted from its password field, as nothing is
    // repeated there.
    const struct {
        bool signIn;
        const char* lastField;
    } cases[] = {{false, "Repeat"}, {true, "Password"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastField);
        // Starts each case with nobody signed in; otherwise the second would begin with the
        // account left by the first.
        testing_support::runTask(KorvoAccount::instance().signOut());
        NewUserPage* page = openNewUserPage();
        ASSERT_TRUE(page);
        if (c.signIn) page->switchButton()->click();
        QTest::keyClicks(page->field("Username"), QStringLiteral("cara"));
        // With just a name typed, Enter must show the error and keep the page open in both modes.
        QTest::keyClick(page->field("Username"), Qt::Key_Return);
        EXPECT_TRUE(page->errorLabel()->isVisible()) << "no password yet";
        EXPECT_EQ(app->navigation()->top(), page);
        QTest::keyClicks(page->field("Password"), QStringLiteral("long enough"));
        if (!c.signIn) QTest::keyClicks(page->field("Repeat"), QStringLiteral("long enough"));
        services->setAccounts({QStringLiteral("cara")}, QStringLiteral("cara"));
        QTest::keyClick(page->field(QString::fromLatin1(c.lastField)), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return app->navigation()->top() == view; }, 10000));
        EXPECT_TRUE(accounts.hasUser(QStringLiteral("cara")));
        // In the second case the server knows the user already, so this line is what shows that
        // the sign-in worked.
        EXPECT_EQ(KorvoAccount::instance().username(), QStringLiteral("cara"));
    }
    KorvoAccount::resetForTests();
}

// The mascot's picture is drawn ahead and kept between paints; a new mascot or a new size must draw
// anew, the same as a view that never drew anything else.
TEST(MascotViewTest, KeptPictureFollowsTheMascotAndTheSize) {
    // What the view shows once its picture for the present mascot and size has come from the worker.
    const auto shown = [](MascotView& view) {
        // The first grab makes the view paint, which sets its picture going; the second one, after
        // the wait, catches the finished picture.
        view.grab();
        EXPECT_TRUE(waitUntil([&] { return view.pictureReady(); }));
        return view.grab().toImage();
    };
    // The reference is a view that gets mascot and size before its first paint, so it has no
    // earlier picture to keep.
    const auto fresh = [&](ServerMascot mascot, QSize size) {
        MascotView view;
        view.setMascot(mascot);
        view.resize(size);
        return shown(view);
    };
    MascotView reused;
    reused.resize(200, 160);
    QImage previous = shown(reused);
    QImage blank(200, 160, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    // The moon comes last, and the resize below relies on that for its reference.
    for (const ServerMascot mascot : {ServerMascot::noodles, ServerMascot::cube, ServerMascot::recycling,
                                      ServerMascot::rocket, ServerMascot::blurredLens, ServerMascot::crescentMoon}) {
        reused.setMascot(mascot);
        const QImage drawn = shown(reused);
        EXPECT_EQ(drawn, fresh(mascot, QSize(200, 160))) << int(mascot);
        // Equality with the fresh view shows the right picture; this shows that it really changed
        // from the step before.
        EXPECT_NE(drawn, previous) << int(mascot);
        // Images in different formats compare as unequal, so without the conversion an empty
        // picture could pass.
        EXPECT_NE(drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied), blank) << int(mascot);
        previous = drawn;
    }
    // Same mascot at a new size: a kept picture merely stretched would not equal one drawn at 300
    // by 240.
    reused.resize(300, 240);
    EXPECT_EQ(shown(reused), fresh(ServerMascot::crescentMoon, QSize(300, 240)));
}

// A picture of one colour keeps only its coverage: copied, it must look as the same drawing kept in
// full colour, white or another colour, at a fractional opacity, over shapes, strokes and gradients.
TEST(PreparedPictureTest, OneColourPictureLooksAsTheFullColourOne) {
    // Returns a drawing in the given colour. The colour is captured by value, so the drawing stays
    // valid after this call has returned.
    const auto draw = [](const QColor& colour) {
        return [colour](QPainter& painter, QSizeF size) {
            painter.setRenderHint(QPainter::Antialiasing);
            // With partial opacity the shapes have coverage between none and full, where rounding
            // differences would show.
            painter.setOpacity(0.7);
            QPainterPath disc;
            disc.addEllipse(QPointF(size.width() / 3, size.height() / 2), size.height() / 3, size.height() / 4);
            painter.fillPath(disc, colour);
            painter.setPen(QPen(colour, 7.5, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree: this starts at 30 degrees and spans
            // 200.
            painter.drawArc(QRectF(QPointF(10, 10), size / 2), 30 * 16, 200 * 16);
            // The glow ends in the same colour with alpha 0, so its coverage fades while its hue
            // stays.
            QColor faint = colour;
            faint.setAlpha(0);
            QRadialGradient glow(QPointF(size.width() * 0.7, size.height() * 0.6), size.height() / 3);
            glow.setColorAt(0.0, colour);
            glow.setColorAt(1.0, faint);
            painter.setPen(Qt::NoPen);
            painter.setBrush(glow);
            painter.drawEllipse(glow.center(), glow.radius(), glow.radius());
        };
    };
    // Prepares a picture, waits until it is ready and paints it on a clear image. One key will do,
    // as each call gets a PreparedPicture of its own.
    const auto copied = [](PreparedPicture& picture, QWidget& owner, const PreparedPicture::Draw& drawing) {
        picture.prepare(QStringLiteral("k"), drawing);
        EXPECT_TRUE(waitUntil([&] { return picture.ready(QStringLiteral("k")); }));
        QImage image(owner.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        picture.paint(painter, QStringLiteral("k"), drawing);
        // The painter must let go of the image before the image is returned.
        painter.end();
        return image;
    };
    for (const QColor colour : {QColor(Qt::white), QColor(40, 160, 220)}) {
        QWidget owner;
        // An odd size puts edges between pixels, for example 121 / 4 = 30.25 for the disc's height
        // radius.
        owner.resize(173, 121);
        PreparedPicture full(&owner);
        PreparedPicture oneColour(&owner, colour);
        const QImage expected = copied(full, owner, draw(colour));
        // The drawing's own colour is not what colours a one-colour picture; premultiplied in
        // another order, a channel may differ by rounding.
        const QImage shown = copied(oneColour, owner, draw(Qt::black));
        int worst = 0;
        bool drawnAtAll = false;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = expected.pixel(x, y), b = shown.pixel(x, y);
                // Guards the comparison: two empty pictures would agree perfectly.
                drawnAtAll = drawnAtAll || qAlpha(a) > 0;
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_TRUE(drawnAtAll) << colour.name(QColor::HexArgb).toStdString();
        // Three levels of 255 cover the rounding; a picture left in the black it was drawn with
        // would be far outside.
        EXPECT_LE(worst, 3) << colour.name(QColor::HexArgb).toStdString();
    }
}
