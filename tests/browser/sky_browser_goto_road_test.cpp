// A GoTo chosen in the sky browser, over the application's composed services, reaches the
// telescope: the camera pane's road carries the request out to the fake Vantrel server on loopback.

#include "browser/sky_browser_state.h"
#include "camera_pane/camera_pane_controller.h"
#include "models/mount_notifiers.h"
#include "shell/app_services.h"
#include "pointing/plate_solve_assist.h"
#include "shell/celestial_positions_notifier.h"
#include "support/fake_vantrel_device_replies.h"
#include "support/payload_bytes.h"
#include "support/role_link_fixture.h"

#include "sky_browser_fixture.h"

namespace {

// Joins a real camera pane and a real browser, so that a GoTo passes through the pane's own checks
// before it can reach the server.
class SkyBrowserGotoRoadTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        // These resets act on state shared by the whole process, which would otherwise carry over
        // from the test before.
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        PaneHomeSync::resetAppliedTrackingStateForTests();
        PlateSolveAssist::resetForTests();
    }
    void TearDown() override {
        // The browser and the pane go before the notifiers are reset and the link is taken down,
        // so neither is alive to react to that.
        browser.reset();
        pane.reset();
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        RoleLinkFixture::TearDown();
    }

    // Pane and browser get the same sidereal time and place, so both judge a target against the
    // same sky. Sun and Moon are put well below the horizon.
    void openPane(double lst) {
        CelestialPositions p;
        p.currentLst = lst;
        p.currentLatitude = 47.0;
        p.currentLongitude = 8.5;
        p.sunRA = lst + 8.0;
        p.sunAlt = -30;
        p.moonRA = lst - 8.0;
        p.moonAlt = -25;
        CameraPaneController::Inputs inputs;
        inputs.celestialPositions = CelestialPositions::make(std::move(p));
        pane = std::make_unique<CameraPaneController>(appCameraPaneServices(), std::move(inputs));
        pane->start();
        clock.advance(0);
        SkyBrowserInputs in;
        in.time = DateTime::utc(2025, 1, 1, 0, 0, 0);
        in.latitude = 47.0;
        in.longitude = 8.5;
        in.lst = lst;
        // Built but not started: gotoStar() works without the lists, and the test that needs the
        // lock calls start() itself.
        browser = std::make_unique<SkyBrowserState>(AppServices::skyBrowserServices(), in);
    }

    std::unique_ptr<CameraPaneController> pane;
    std::unique_ptr<SkyBrowserState> browser;
};

TEST_F(SkyBrowserGotoRoadTest, AStarFromTheBrowserIsSentAsTheTrackedObject) {
    connectAsMaster();
    // The reply repeats the coordinates found in the request, so the telescope reports the very
    // target it was sent.
    vantrel.setReply(code(C::TRACKED_OBJECT), [](const QByteArray& payload) -> std::optional<QByteArray> {
        return DeviceReplies::trackedObject(littleDouble(payload, 32), littleDouble(payload, 40), 30, 120, 12,
                                            "Slewing to Vega");
    });
    // At sidereal time 17 h Vega, at 18.6 h, is about 1.6 h east of the meridian and some 70° high
    // at latitude 47°, so its altitude gives no ground for refusal.
    openPane(17.0);
    browser->gotoStar(browserStar(1, 18.6156, 38.7836, 0.03, "Vega", "3Alp Lyr"));
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::TRACKED_OBJECT).isEmpty(); }));
    const QByteArray goTo = payloadsOf(C::TRACKED_OBJECT)[0];
    // The payload holds the name in bytes 0 to 31, right ascension from 32, declination from 40
    // and the kind at 48. The doubles travel bit for bit, so exact comparison holds.
    EXPECT_EQ(goTo.first(32), DeviceReplies::textField("Vega", 32));
    EXPECT_EQ(littleDouble(goTo, 32), 18.6156);
    EXPECT_EQ(littleDouble(goTo, 40), 38.7836);
    EXPECT_EQ(goTo[48], '\x02') << "a star";
    // The outcome comes back separately from the send, so it needs its own wait.
    ASSERT_TRUE(drive([&] { return browser->lastGotoOutcome().has_value(); }));
    EXPECT_EQ(browser->lastGotoOutcome(), GotoOutcome::begun());
}

TEST_F(SkyBrowserGotoRoadTest, AViewersGotoIsRefusedByTheGuardAndNothingIsSent) {
    connectAsViewer();
    openPane(17.0);
    browser->gotoStar(browserStar(1, 18.6156, 38.7836, 0.03, "Vega", "3Alp Lyr"));
    // Nothing arriving cannot be waited for, so the test runs for a fixed stretch in which a
    // wrongly sent request would show.
    runFor(1000);
    EXPECT_EQ(browser->lastGotoOutcome(), GotoOutcome::refusedFor(GotoRefusal::control));
    ASSERT_TRUE(pane->statusMessage().has_value());
    EXPECT_TRUE(pane->statusMessage()->startsWith(QStringLiteral("GoTo is for the master"))) << pane->statusMessage()->toStdString();
    EXPECT_TRUE(payloadsOf(C::TRACKED_OBJECT).isEmpty());
    // The refusal also leaves the pane's own tracked object as it was.
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::home);
}

// The application's adapter draws the browser's GoTo locked for a viewer, with the reason, and
// tells the browser when the role moves, so the GoTo is given back once control comes.
TEST_F(SkyBrowserGotoRoadTest, AViewersGotoIsLockedWithTheReasonUntilControlComes) {
    signUp(QStringLiteral("bob"));
    connectAsViewer();
    openPane(17.0);
    browser->start();
    ASSERT_TRUE(browser->gotoLock().has_value());
    EXPECT_TRUE(browser->gotoLock()->startsWith(QStringLiteral("GoTo is for the master")));
    int roleNotices = 0;
    // Connected after start(), so the notices counted come from the change of role and not from
    // opening the browser.
    QObject::connect(browser.get(), &SkyBrowserState::roleChanged, [&] { ++roleNotices; });
    grantControl();
    ASSERT_TRUE(finish(client->control().requestControl()));
    // The request being finished is not taken as proof that the role has moved; the lock is read
    // once the client knows it is master.
    ASSERT_TRUE(drive([&] { return client->connection().isMasterClient(); }));
    EXPECT_GT(roleNotices, 0);
    EXPECT_FALSE(browser->gotoLock().has_value());
}

} // namespace
