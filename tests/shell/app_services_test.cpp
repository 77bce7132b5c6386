// The application's services as its composition builds them: the real device client against the
// fake telescope on loopback, the SSH manager over a command-recording connection.

#include "support/role_link_fixture.h"

#include "astronomy/site_clock.h"
#include "shell/app_connect_screen_services.h"
#include "shell/app_services.h"
#include "shell/app_workspace_services.h"
#include "ssh/ssh_known_hosts.h"
#include "ssh/ssh_manager.h"
#include "support/fake_ssh_client.h"

#include <QTemporaryDir>

namespace {

// Runs the application's own services against the fake telescope of RoleLinkFixture, while SSH
// connections are replaced by fakes that write to a shared record. Device client, SSH manager and
// site clock are shared by the whole process, so the fixture sets up and resets what a test could
// leave behind. A test connects, waits for the role decision and then looks at those shared
// objects or at what the telescope received.
class AppAssemblyTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        // Host keys go to a temporary directory, so the user's own file is left alone.
        SshKnownHosts::useFileForTests(_dir.path() + QStringLiteral("/known_hosts.json"));
        SSHManager::resetForTests();
        Preferences& preferences = Preferences::instance();
        preferences.setInt(QString::fromLatin1(SSHManager::kSelectedServerIndexKey), 9);
        preferences.setString(QString::fromLatin1(SSHManager::kHostKey), QStringLiteral("telescope.test"));
        record = std::make_shared<FakeSshRecord>();
        // Set on the manager after its reset and before any test connects, so no real SSH
        // connection is opened.
        SSHManager::instance().setClientFactoryForTests(FakeSshClient::factory(record));
        services = std::make_shared<AppConnectScreenServices>();
        services->initializeClient();
    }
    void TearDown() override {
        SSHManager::resetForTests();
        SshKnownHosts::useFileForTests(QString());
        // The offset belongs to the process and would otherwise carry over to the next test.
        SiteClock::setOffsetHours(std::nullopt);
        RoleLinkFixture::TearDown();
    }

    // The application's client holds control on the main port.
    void connectWithControl() {
        // Granted before connecting, so the role decision already finds it.
        grantControl();
        ASSERT_TRUE(finish(services->connect()));
        ASSERT_TRUE(finish(services->waitForRoleDecision()));
        ASSERT_TRUE(drive([&] { return VantrelClient::instance().connection().isMasterClient(); }));
    }

    QTemporaryDir _dir;
    std::shared_ptr<FakeSshRecord> record;
    std::shared_ptr<AppConnectScreenServices> services;
};

TEST_F(AppAssemblyTest, AViewerKeepsTheMaintenanceShell) {
    SSHManager& ssh = SSHManager::instance();
    ASSERT_TRUE(finish(ssh.connect())); // not yet a viewer: the shell is open to anyone
    ASSERT_TRUE(ssh.isConnected());

    // A guest without administrator rights stays a viewer.
    services->setLoginCredentials(std::nullopt);
    ASSERT_TRUE(finish(services->connect()));
    ASSERT_TRUE(finish(services->waitForRoleDecision()));
    ASSERT_TRUE(VantrelClient::instance().connection().isViewerMode());
    // Becoming a viewer closes the shell that was already open, and a new connect() is refused.
    EXPECT_FALSE(ssh.isConnected());
    EXPECT_TRUE(ssh.currentTerminalOutput().endsWith("Disconnected\n")) << ssh.currentTerminalOutput().toStdString();
    EXPECT_FALSE(finish(ssh.connect()));
}

TEST_F(AppAssemblyTest, TheRelaySiteHintNeverReachesTheSiteClock) {
    // The offset follows from the longitude: 8.7° is 8.7 / 15 = 0.58 h, which the clock holds as
    // 0.5 h or 30 minutes.
    services->setRelaySiteHint(47.5, 8.7, 400);
    EXPECT_EQ(SiteClock::offsetHours(), 0.5);
    EXPECT_EQ(SiteClock::offsetMinutes(), 30);
    ASSERT_TRUE(finish(services->saveConnectionSettings(QStringLiteral("relay:scope-7"))));
    EXPECT_EQ(SiteClock::offsetHours(), 0.5) << "an online telescope keeps its zone";
    // A direct address drops the offset that the hint had set.
    ASSERT_TRUE(finish(services->saveConnectionSettings(QStringLiteral("127.0.0.1"))));
    EXPECT_EQ(SiteClock::offsetHours(), std::nullopt);

    // -179.9 / 15 is -11.99 h, held as -12.
    services->setRelaySiteHint(-33.9, -179.9, 0);
    EXPECT_EQ(SiteClock::offsetHours(), -12);
    services->clearRelaySiteHint();
    EXPECT_EQ(SiteClock::offsetHours(), std::nullopt);
}

TEST_F(AppAssemblyTest, NoHookWhoseOwnerExistsIsLeftEmpty) {
    // Every device part is built, so every hook is filled.
    const QStringList unbuilt;
    // Compared with an empty list, not just tested for emptiness, so a failure prints the hooks
    // that are unset.
    EXPECT_EQ(VantrelClient::instance().hooks().unset(), unbuilt);
    // Every client the application makes is wired the same way.
    EXPECT_EQ(AppServices::initializeDeviceClient().hooks().unset(), unbuilt);
}

TEST_F(AppAssemblyTest, TheWorkspaceFrameScansThroughTheApplicationsDeviceClient) {
    services->setLoginCredentials(std::nullopt);
    ASSERT_TRUE(finish(services->connect()));
    ASSERT_TRUE(finish(services->waitForRoleDecision()));
    AppWorkspaceServices workspace;
    const CameraScanResult result = finish(workspace.scanAndInitializeCameras());
    // The refusal depends on the role of the connection made through the other service object, so
    // both must share one device client.
    EXPECT_EQ(result.error, QStringLiteral("Not master client"));
    EXPECT_TRUE(logHas("Skipping camera initialization - not master client"));
}

TEST_F(AppAssemblyTest, TheWorkspaceFramePushesTheSiteAndAdoptsAnOnlineTelescopesZone) {
    connectWithControl();
    AppWorkspaceServices workspace;
    LocationAndTime values;
    values.latitude = 47.37;
    values.longitude = 8.54;
    values.timestampMs = 1'735'689'600'000;
    EXPECT_TRUE(finish(workspace.sendLocationAndTime(values)));
    // The send can finish before the telescope has read the data, so the test waits for the
    // payload to arrive.
    ASSERT_TRUE(drive([&] { return payloadsOf(C::LOCATION_AND_TIME).size() == 1; }));
    EXPECT_EQ(payloadsOf(C::LOCATION_AND_TIME)[0].size(), 56);
    EXPECT_FALSE(finish(workspace.fetchObserverSite()).has_value()) << "a direct connection keeps the observer's site";

    // On an online telescope the device's zone reaches the site clock.
    ASSERT_TRUE(finish(services->saveConnectionSettings(QStringLiteral("relay:scope-7"))));
    // By longitude 18.4° would be only about 1.2 h. The result of 2 shows that the zone reported
    // by the device is used.
    workspace.adoptSiteClock(ObserverSite{-33.9, 18.4, 20, 2});
    EXPECT_EQ(SiteClock::offsetHours(), 2);
}

TEST_F(AppAssemblyTest, TheWorkspaceFrameStartsCcdLiveViewThroughTheApplicationsDeviceClient) {
    connectWithControl();
    AppWorkspaceServices workspace;
    EXPECT_FALSE(finish(workspace.startCcdLiveView())) << "no camera initialised yet";
    // Sets the state by hand, as if a camera had been initialised, since live view is refused
    // without it.
    VantrelClient::instance().state()->updateCCDInitialization(true);
    EXPECT_TRUE(finish(workspace.startCcdLiveView()));
    // The request has to arrive at the telescope; a true result alone would not show that.
    EXPECT_TRUE(drive([&] { return !payloadsOf(C::GET_CCD_IMAGE).isEmpty(); }));
}

TEST_F(AppAssemblyTest, TheDeviceClientOutlivesTheApplicationObject) {
    ASSERT_TRUE(finish(SSHManager::instance().connect()));
    ASSERT_TRUE(finish(services->connect()));
    ASSERT_TRUE(finish(services->waitForRoleDecision()));
    // What the application runs on its way out, while the application object still exists.
    AppServices::shutdown();
    // The shared client is gone from here on, so the remaining checks ask the SSH manager and the
    // telescope instead.
    EXPECT_FALSE(VantrelClient::isInitialized());
    EXPECT_FALSE(SSHManager::instance().isConnected());
    // The telescope notices a closed socket only when its events run, so the count is polled until
    // it reaches zero.
    EXPECT_TRUE(drive([&] { return vantrel.openConnections(FakeVantrelAccessServer::kBroadcast) == 0; }));
}

} // namespace
