#include "support/role_link_fixture.h"

#include "shell/app_connect_screen_services.h"
#include "shell/connect_screen_state.h"
#include "shell/network_state.h"

namespace {

// The connection screen's controller over the application's own services: the real device client
// against the fake telescope on loopback.
class ConnectEndToEndTest : public RoleLinkFixture {};

TEST_F(ConnectEndToEndTest, MainButtonConnectsAsGuestThroughTheRealClient) {
    ConnectScreenState s(47.37, 8.54, 408.0, std::make_shared<AppConnectScreenServices>());
    QStringList calendar;
    ConnectScreenState::Hooks hooks;
    hooks.pushCalendar = [&](double lat, double lon, double alt) -> QCoro::Task<> {
        calendar << QStringLiteral("%1 %2 %3").arg(lat).arg(lon).arg(alt);
        co_return;
    };
    s.setHooks(hooks);
    s.start();
    ASSERT_TRUE(drive([&] { return s.profilesLoaded().isCompleted() && !s.isRefreshingOnline(); }));
    // A device on this machine, as a directly reachable entry would name it.
    s.servers()[s.selectedServerIndex()]->address = QStringLiteral("127.0.0.1");

    s.connectPressed();
    EXPECT_EQ(s.statusButton().label, "Connecting...");
    ASSERT_TRUE(drive([&] { return !s.isConnecting(); }));
    EXPECT_TRUE(s.isConnected());
    EXPECT_FALSE(s.isMaster());
    EXPECT_EQ(s.connectionStatus(), "Guest Connected (guest_1)");
    EXPECT_EQ(VantrelClient::instance().state()->connectionType(), ConnectionKind::vps);
    EXPECT_EQ(VantrelClient::instance().state()->connectionName(), "Rocket Field");
    ASSERT_TRUE(drive([&] { return !calendar.isEmpty(); }));
    EXPECT_EQ(calendar, QStringList{"47.37 8.54 408"});

    EXPECT_EQ(s.statusButton().label, "Connect as Guest");
    EXPECT_EQ(s.statusButton().colour, ButtonColour::orange);
}

TEST_F(ConnectEndToEndTest, NothingListeningShowsConnectionErrorAndRetriesEveryTenSeconds) {
    VantrelConnection::setPortMapForTests([](quint16) { return quint16(1); }); // nothing listens there
    ConnectScreenState s(0, 0, 0, std::make_shared<AppConnectScreenServices>());
    s.start();
    ASSERT_TRUE(drive([&] { return s.profilesLoaded().isCompleted() && !s.isRefreshingOnline(); }));
    s.servers()[s.selectedServerIndex()]->address = QStringLiteral("127.0.0.1");
    s.connectPressed();
    ASSERT_TRUE(drive([&] { return !s.isConnecting(); }));
    EXPECT_EQ(s.statusButton().label, "Connection error");
    EXPECT_FALSE(NetworkState::instance().isConnected());
    ASSERT_TRUE(drive([&] { return logHas("Retrying connection after error..."); }, 10000 + 5000));
    ASSERT_TRUE(drive([&] { return !s.isConnecting(); }));
    EXPECT_TRUE(s.connectionFailed());
}

} // namespace
