#include "charts/ephemeris_info.h"
#include "charts/sky_chart_view.h"
#include "charts/telescope_cone_animation.h"
#include "main/app_main.h"
#include "main/root_view.h"
#include "pages/calendar_screen.h"
#include "pages/connect_screen.h"
#include "pages/ephemeris_screen.h"
#include "pages/initialization_screen.h"
#include "pane/camera_screen.h"
#include "pane/sky_browser_panel.h"
#include "platform/app_lifecycle.h"
#include "platform/display_snack_bar.h"
#include "platform/native_channels.h"
#include "shell/app_ephemeris_services.h"
#include "shell/celestial_positions_notifier.h"
#include "shell/connect_screen_state.h"
#include "shell/observer_location.h"
#include "support/close_request_recorder.h"
#include "support/fake_camera_device.h"
#include "support/fake_vantrel_device_replies.h"
#include "support/role_link_fixture.h"
#include "widgets/account_dialogs.h"
#include "widgets/gradient_button.h"
#include "widgets/navigation_stack.h"
#include "widgets/profile_view.h"
#include "widgets/snack_bar.h"
#include "widgets/status_button.h"

#include <QApplication>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>

namespace {

// The application as its entry point builds it, with no test services anywhere: the welcome
// screen, the connection screen over the real device client against the fake telescope on
// loopback, the calendar page and the workspace frame.
class AppAssemblyTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        NativeChannels::resetForTests();
        AppLifecycle::resetForTests();
        resetCelestialPositionsNotifierForTests();
        prefs.store().setDouble("observer_cache_lat", 47.37);
        prefs.store().setDouble("observer_cache_lon", 8.54);
        prefs.store().setDouble("observer_cache_alt", 408);
        // Never asked with a saved location; loopback all the same.
        prefs.store().setString(ObserverLocation::serviceUrlKey(), QStringLiteral("http://127.0.0.1:1"));
        // The application's own status lines show what it says, not the fixture's recorder.
        DisplaySnackBar::unbind(&statusLine);
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        root = qobject_cast<RootView*>(startKorvoApp(window.get()));
        window->show();
    }
    void TearDown() override {
        window.reset();
        testing_support::processEvents();
        AppLifecycle::resetForTests();
        NativeChannels::resetForTests();
        resetCelestialPositionsNotifierForTests();
        RoleLinkFixture::TearDown();
    }

    template <typename Page> Page* top() const { return qobject_cast<Page*>(root->navigation()->top()); }
    void pressBack() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window->focusWidget() ? window->focusWidget() : root, &press);
        QApplication::sendEvent(window->focusWidget() ? window->focusWidget() : root, &release);
        QApplication::processEvents();
    }

    // Connects from the connection screen to the fake telescope on loopback and waits for the
    // calendar page.
    CalendarScreen* connectToTheTelescope() {
        if (!drive([&] { return top<ConnectScreen>() != nullptr; })) return nullptr;
        ConnectScreen* connect = top<ConnectScreen>();
        ConnectScreenState& s = connect->state();
        if (!drive([&] { return s.profilesLoaded().isCompleted() && !s.isRefreshingOnline(); })) return nullptr;
        s.servers()[s.selectedServerIndex()]->address = QStringLiteral("127.0.0.1");
        connect->statusButton()->click();
        if (!drive([&] { return top<CalendarScreen>() != nullptr; })) return nullptr;
        return top<CalendarScreen>();
    }
    // On into the workspace, once its start-up is over.
    InitializationScreen* enterTheWorkspace() {
        CalendarScreen* calendar = connectToTheTelescope();
        if (!calendar) return nullptr;
        calendar->continueButton()->click();
        InitializationScreen* frame = top<InitializationScreen>();
        if (!frame || !drive([&] { return !frame->state().isLoading(); })) return nullptr;
        return frame;
    }

    CloseRequestRecorder closes;
    std::unique_ptr<QWidget> window;
    RootView* root = nullptr;
};

TEST_F(AppAssemblyTest, TheDataCardHostsTheSkyBrowserAndThePortrait) {
    EXPECT_TRUE(EphemerisInfo::hasSkyBrowserFactory());
    EXPECT_TRUE(EphemerisInfo::hasObjectPortraitFactory());
    EphemerisInfoInputs home;
    home.objectKind = QStringLiteral("HOME");
    EphemerisInfo card(home);
    EXPECT_TRUE(card.findChild<QWidget*>(QStringLiteral("skyBrowserPanel")));
}

TEST_F(AppAssemblyTest, ConnectingLeadsThroughTheCalendarIntoTheWorkspaceAndBackAsksBeforeClosing) {
    ASSERT_TRUE(root);
    CalendarScreen* calendar = connectToTheTelescope();
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->latitude(), 47.37);
    EXPECT_EQ(calendar->altitude(), 408.0);
    EXPECT_EQ(calendar->items().size(), 15);
    calendar->continueButton()->click();

    InitializationScreen* frame = top<InitializationScreen>();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->state().isLoading());
    ASSERT_TRUE(drive([&] { return !frame->state().isLoading(); }));
    EXPECT_EQ(logCount("Initialization completed with pre-obtained location"), 1);
    EXPECT_EQ(logCount("Location data sent to server successfully"), 1);
    EXPECT_EQ(logCount("Viewer mode - syncing camera status from Pi"), 1);
    QApplication::processEvents();
    EXPECT_EQ(frame->pageLayout(), PageLayout::triplePage);
    ASSERT_TRUE(frame->cameraPane());
    EXPECT_TRUE(frame->cameraPane()->isVisible());
    // The real pane, over the application's device client: bound to the status line and following
    // the device state.
    CameraScreen* pane = frame->cameraPane()->pane();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->controller().isShown());
    EXPECT_EQ(pane->panelView()->objectName(), "ChartAndJoystickRow");
    EXPECT_TRUE(pane->controller().session().isConnected());
    DisplaySnackBar::show(QStringLiteral("Pane bound"));
    EXPECT_EQ(pane->controller().statusMessage(), "Pane bound");

    // The engine page's state runs inside the frame and publishes the snapshot every view copies.
    auto* engine = frame->findChild<EphemerisScreen*>(QStringLiteral("ephemerisEngine"));
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->state().isMounted());
    ASSERT_TRUE(drive([&] { return celestialPositionsNotifier().value() != nullptr; }));

    // The workspace hosts the real pages: the engine's geocentric chart with the telescope cone
    // over the data card's sky browser, and the third column's horizontal chart over its close-up
    // of the rise or set.
    ASSERT_TRUE(drive([&] { return engine->mainChart() && engine->dataCard(); }));
    EXPECT_EQ(engine->mainChart()->chart()->inputs().displayMode, DisplayMode::geocentric);
    ASSERT_TRUE(engine->coneAnimation());
    EXPECT_EQ(engine->mainChart()->chart()->inputs().telescopeCone, engine->coneAnimation());
    const QPointer<QWidget> browser = engine->dataCard()->findChild<QWidget*>(QStringLiteral("skyBrowserPanel"));
    ASSERT_TRUE(browser);
    EphemerisScreen* display = frame->secondPage();
    ASSERT_TRUE(display);
    ASSERT_TRUE(drive([&] { return display->riseSetChart() != nullptr; }));
    EXPECT_EQ(display->mainChart()->chart()->inputs().displayMode, DisplayMode::horizontal);
    const int builds = engine->builds();
    ASSERT_TRUE(drive([&] { return engine->builds() > builds; }));
    EXPECT_EQ(engine->dataCard()->findChild<QWidget*>(QStringLiteral("skyBrowserPanel")), browser)
        << "the browser, its fields and lists outlive the page's rebuilds";

    // The back action of the window reaches the frame: the first asks, the second closes.
    pressBack();
    EXPECT_EQ(top<InitializationScreen>(), frame);
    EXPECT_TRUE(frame->state().exitPromptArmed());
    EXPECT_EQ(SnackBar::instance()->text(), "Do you want to exit?");
    EXPECT_EQ(closes.requests, 0);
    clock.advance(1000);
    pressBack();
    EXPECT_EQ(closes.requests, 1);
    EXPECT_EQ(top<InitializationScreen>(), frame);
}

// The sky browser in the workspace's data card hands its GoTos to the road of the workspace's camera
// pane: a viewer's is refused by the pane's control check, said on the pane's status line, and
// nothing goes to the telescope.
TEST_F(AppAssemblyTest, TheDataCardsBrowserGoesToTheWorkspacePanesGotoRoad) {
    InitializationScreen* frame = enterTheWorkspace();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(VantrelClient::instance().connection().isViewerMode());
    CameraScreen* pane = frame->cameraPane()->pane();
    ASSERT_TRUE(pane);
    auto* engine = frame->findChild<EphemerisScreen*>(QStringLiteral("ephemerisEngine"));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(drive([&] { return engine->dataCard() != nullptr; }));
    auto* browser = engine->dataCard()->findChild<SkyBrowserPanel*>(QStringLiteral("skyBrowserPanel"));
    ASSERT_TRUE(browser);

    BrightStar vega = BrightStar::fromJson(
        QJsonObject{{"StarID", 1}, {"RA", 18.6156}, {"Dec", 38.7836}, {"Mag", 0.03}, {"ProperName", "Vega"}});
    browser->state().gotoStar(vega);
    ASSERT_TRUE(drive([&] { return browser->state().lastGotoOutcome().has_value(); }));
    EXPECT_EQ(browser->state().lastGotoOutcome(), GotoOutcome::refusedFor(GotoRefusal::control))
        << "refused by the pane's own check, not for want of a pane";
    ASSERT_TRUE(pane->controller().statusMessage().has_value());
    EXPECT_TRUE(pane->controller().statusMessage()->startsWith(QStringLiteral("GoTo is for the master")))
        << pane->controller().statusMessage()->toStdString();
    EXPECT_FALSE(vantrel.codes(FakeVantrelAccessServer::kMain).contains(code(C::TRACKED_OBJECT)));
}

// The pane follows the server's target as soon as it is built, before the engine page has its
// site: the target's events were computed for 0°, 0° and kept for twenty minutes (Vega rising at
// azimuth 51°, 90° less its declination, as on the equator). A viewer's window following the
// controller's GoTo shows the rise, transit and set the controller's own page computes at the
// telescope's site.
TEST_F(AppAssemblyTest, AViewerFollowingTheControllersGotoShowsTheTargetsEventsAtTheTelescopesSite) {
    constexpr double kVegaRa = 18.6156, kVegaDec = 38.7836;
    DeviceReplies::TrackingState tracking;
    tracking.flags = 0x01 | 0x02 | 0x10; // synced, tracking, a star
    tracking.side = 2;
    tracking.name = "Vega";
    tracking.pointingRa = tracking.targetRa = kVegaRa;
    tracking.pointingDec = tracking.targetDec = kVegaDec;
    vantrel.setReply(code(C::GET_TRACKING_STATE),
                     [&](const QByteArray&) { return std::optional(DeviceReplies::trackingState(tracking)); });
    InitializationScreen* frame = enterTheWorkspace();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(VantrelClient::instance().connection().isViewerMode());
    ASSERT_TRUE(drive([&] {
        const CelestialPositionsPtr shown = celestialPositionsNotifier().value();
        return shown && shown->trackedObject == TrackedObject::star && shown->starName == "Vega" && shown->starRiseTime;
    }));
    const CelestialPositions viewer = *celestialPositionsNotifier().value();
    EXPECT_EQ(viewer.currentLatitude, 47.37);

    // The controller's page at the telescope's site, sent to Vega by its own GoTo.
    ValueNotifier<CelestialPositionsPtr> controllersPositions;
    EphemerisScreenInputs inputs;
    inputs.onPositionsUpdate = [&](const CelestialPositionsPtr& p) { controllersPositions.setValue(p); };
    inputs.latitude = 47.37;
    inputs.longitude = 8.54;
    inputs.elevation = 408;
    inputs.time = DateTime::nowUtc();
    inputs.hasPreInitializedValues = true;
    inputs.isEngine = true;
    EphemerisScreenState controller(inputs, {&controllersPositions, appEphemerisServices().sky});
    controller.start();
    ASSERT_TRUE(drive([&] { return controller.context().isInitialized; }));
    TrackedObjectUpdate vega;
    vega.trackedObject = TrackedObject::star;
    vega.starName = QStringLiteral("Vega");
    vega.starRA = kVegaRa;
    vega.starDec = kVegaDec;
    controller.updateTrackedObject(vega);
    const EphemerisScreenState::FixedObjectState& expected = controller.fixedObjects().star();
    ASSERT_TRUE(expected.riseTime && expected.transitTime && expected.setTime && expected.riseAz && expected.setAz);
    const auto seconds = [](const std::optional<DateTime>& a, const DateTime& b) {
        return a ? std::abs(double((*a - b).count()) / 1e6) : INFINITY;
    };
    EXPECT_LE(seconds(viewer.starRiseTime, *expected.riseTime), 60);
    EXPECT_LE(seconds(viewer.starTransitTime, *expected.transitTime), 60);
    EXPECT_LE(seconds(viewer.starSetTime, *expected.setTime), 60);
    EXPECT_NEAR(viewer.starRiseAz.value_or(0), *expected.riseAz, 0.1);
    EXPECT_NEAR(viewer.starSetAz.value_or(0), *expected.setAz, 0.1);
    controller.remove();
}

// The status card waits only where the start-up means to: as a viewer 700 ms before the camera
// sync, then until the card has been quiet for 800 ms. Neither the real client nor the frame may
// add a wait of its own.
TEST_F(AppAssemblyTest, AViewersStatusCardEndsAsSoonAsTheStartUpsOwnWaitsAllow) {
    ASSERT_TRUE(connectToTheTelescope());
    ASSERT_TRUE(VantrelClient::instance().connection().isViewerMode());

    QElapsedTimer real;
    real.start();
    const qint64 started = clock.monotonicMs();
    top<CalendarScreen>()->continueButton()->click();
    InitializationScreen* frame = top<InitializationScreen>();
    ASSERT_TRUE(frame);
    // What the card showed and when, for the failure message.
    QStringList timeline;
    // The screen outlives this body (the fixture's tear-down closes it, and it may change once
    // more then); the connection ends with the locals it writes to.
    QObject timelineScope;
    QObject::connect(&frame->state(), &InitializationScreenState::changed, &timelineScope, [&] {
        QStringList rows;
        for (const StatusRow& row : frame->state().statusCard().rows)
            rows << row.label + QLatin1Char('=') + row.value;
        timeline << QStringLiteral("%1 ms (%2 ms real): %3")
                        .arg(clock.monotonicMs() - started)
                        .arg(real.elapsed())
                        .arg(rows.join(QStringLiteral(", ")));
    });
    ASSERT_TRUE(drive([&] { return !frame->state().isLoading(); }, 10000, 10));
    const qint64 elapsed = clock.monotonicMs() - started;
    const QByteArray shown = timeline.join(QLatin1Char('\n')).toUtf8();
    EXPECT_GE(elapsed, InitializationScreenState::kViewerCameraSyncDelayMs) << shown.constData();
    EXPECT_LE(elapsed, InitializationScreenState::kViewerCameraSyncDelayMs + InitializationScreenState::kSettleQuietMs)
        << shown.constData();
}

// Before the workspace exists the window's message bar shows what the device client says: the
// guest hint of the connection is read on the page in front.
TEST_F(AppAssemblyTest, TheGuestHintOfTheConnectionShowsOnTheScreenTheUserIsOn) {
    ASSERT_TRUE(connectToTheTelescope());
    SnackBar* bar = SnackBar::instance();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isShowing());
    EXPECT_EQ(bar->text(), "Connected as guest_1 - sign in with a Korvo account to take control");
}

// A guest who signs in from the workspace's profile panel takes control and gets the picture: the
// cameras are detected and the live view asks the telescope for frames, as after connecting as
// the controller.
TEST_F(AppAssemblyTest, SigningInFromTheWorkspaceStartsTheCamerasAndTheLiveViewOfTheController) {
    accounts.addUser(QStringLiteral("observer"), QStringLiteral("long enough"));
    FakeCameraDevice cameras(vantrel);
    FakeCameraDevice::AsiCamera camera;
    camera.name = "ZWO ASI533MC Pro";
    camera.isColor = true;
    cameras.ccdCameras = FakeCameraDevice::cameraList({camera});
    // A guest views; the account's request gets control on the main port.
    grantControl();
    vantrel.decide = [control = vantrel.decide](const FakeVantrelAccessServer::AccessRequest& request) {
        return request.form == 3 ? control(request) : FakeVantrelAccessServer::Decision{};
    };
    InitializationScreen* frame = enterTheWorkspace();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(VantrelClient::instance().connection().isViewerMode());
    CameraScreen* pane = frame->cameraPane()->pane();
    ASSERT_TRUE(pane);
    pane->stripButton(StripButton::profile)->click();
    QApplication::processEvents();
    auto* profile = pane->findChild<ProfileView*>();
    ASSERT_TRUE(profile);
    ASSERT_TRUE(drive([&] { return !profile->model().isLoading() && profile->buttonNamed("Sign in"); }));
    profile->buttonNamed("Sign in")->click();
    QApplication::processEvents();
    auto* dialog = qobject_cast<AccountDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("observer"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("long enough"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    ASSERT_TRUE(drive([&] { return VantrelClient::instance().connection().isMasterClient(); }));
    ASSERT_TRUE(drive([&] { return vantrel.codes(FakeVantrelAccessServer::kMain).contains(code(C::GET_CCD_IMAGE)); }))
        << "the live view asks for frames";
    const QList<int> sent = vantrel.codes(FakeVantrelAccessServer::kMain);
    EXPECT_LT(sent.indexOf(code(C::INIT_CCD_CAMERA)), sent.indexOf(code(C::GET_CCD_IMAGE)));
    EXPECT_TRUE(frame->state().ccdInitialized());
}

} // namespace
