#include "support/role_link_fixture.h"

#include "shell/app_connect_screen_services.h"
#include "shell/connect_screen_state.h"
#include "shell/network_state.h"

#include <QJsonArray>
#include <QJsonObject>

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
    // The address may only be set once the start-up refresh is over: merging the online list can
    // rewrite or clear entry addresses, so an earlier assignment could be lost.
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
    // Being connected and opening the calendar are separate steps with a delay between them, so
    // the hook has to be waited for on its own.
    ASSERT_TRUE(drive([&] { return !calendar.isEmpty(); }));
    EXPECT_EQ(calendar, QStringList{"47.37 8.54 408"});

    EXPECT_EQ(s.statusButton().label, "Connect as Guest");
    EXPECT_EQ(s.statusButton().colour, ButtonColour::orange);
}

TEST_F(ConnectEndToEndTest, NothingListeningShowsConnectionErrorAndRetriesEveryTenSeconds) {
    // Set before the controller exists, so that the first attempt already goes to port 1, whatever
    // port the client asks for.
    VantrelConnection::setPortMapForTests([](quint16) { return quint16(1); }); // nothing listens there
    ConnectScreenState s(0, 0, 0, std::make_shared<AppConnectScreenServices>());
    s.start();
    ASSERT_TRUE(drive([&] { return s.profilesLoaded().isCompleted() && !s.isRefreshingOnline(); }));
    s.servers()[s.selectedServerIndex()]->address = QStringLiteral("127.0.0.1");
    s.connectPressed();
    ASSERT_TRUE(drive([&] { return !s.isConnecting(); }));
    EXPECT_EQ(s.statusButton().label, "Connection error");
    EXPECT_FALSE(NetworkState::instance().isConnected());
    // The retry is due 10000 ms after the failure; the extra 5000 ms leaves room for slow
    // scheduling.
    ASSERT_TRUE(drive([&] { return logHas("Retrying connection after error..."); }, 10000 + 5000));
    ASSERT_TRUE(drive([&] { return !s.isConnecting(); }));
    EXPECT_TRUE(s.connectionFailed());
}

// The relay refuses the signed-in account's pass for good ("Bad signature"): said under the main
// button, the account marked to sign in anew, and not tried again by itself. A telescope that is
// merely not online is retried every 10 s, with nothing said of the account.
TEST_F(ConnectEndToEndTest, ASignInRefusedForGoodIsSaidAndNotRetriedWhileAnOfflineTelescopeIs) {
    struct Row {
        const char* what;
        int status;
        const char* body;
        bool forGood;
    };
    for (const Row& row : {Row{"a bad signature", 401, R"({"error":"unauthorized","message":"Bad signature"})", true},
                           Row{"not online", 404, R"({"error":"setup_offline","message":"The telescope is not online"})",
                               false}}) {
        SCOPED_TRACE(row.what);
        // Log and account outlive a pass of the loop. Without these resets the second row would
        // count the first row's attempts and could see its sign-in mark.
        resetDebugLogForTests();
        KorvoAccount::resetForTests();
        signUp(row.forGood ? "ann" : "bob");
        const QString account = KorvoAccount::instance().username();
        // The telescope and its refusal have to be in place before start(), as the entry is
        // selected and tried without a press.
        accounts.setSetups(QJsonArray{QJsonObject{{"id", "scope-7"}, {"name", "Roof"}, {"online", true}}});
        accounts.setRelayTarget("scope-7", 5556, vantrel.tcpPort(FakeVantrelAccessServer::kBroadcast));
        accounts.setRelayRefusal(FakeReply{row.status, row.body, {}, {}, false});
        ConnectScreenState s(0, 0, 0, std::make_shared<AppConnectScreenServices>());
        s.start();
        ASSERT_TRUE(drive([&] { return s.selectedServerName() == "Roof" && s.connectionFailed(); }))
            << s.selectedServerName().toStdString();
        EXPECT_EQ(s.loginUsername(), account);
        EXPECT_EQ(s.statusButton().label, "Connection error");
        runFor(3 * ConnectScreenState::kRetryDelayMs);
        // Three retry periods have passed. With retries that makes the first attempt plus up to
        // three more, 4 in all; asking for at least 3 leaves room for the time the attempts
        // themselves take.
        const int attempts = logCount(QStringLiteral("Attempting connection to Vantrel server..."));
        if (row.forGood) {
            EXPECT_EQ(s.signInProblem(), "The telescope refused the sign-in of " + account + ": sign in again");
            EXPECT_TRUE(KorvoAccount::instance().signInNeeded());
            EXPECT_EQ(attempts, 1) << "not tried again by itself";
            // Pressed again, it is tried once more and said again.
            s.connectPressed();
            ASSERT_TRUE(drive([&] { return !s.isConnecting(); }));
            EXPECT_EQ(logCount(QStringLiteral("Attempting connection to Vantrel server...")), 2);
            EXPECT_FALSE(s.signInProblem().isEmpty());
        } else {
            EXPECT_TRUE(s.signInProblem().isEmpty());
            EXPECT_FALSE(KorvoAccount::instance().signInNeeded());
            EXPECT_GE(attempts, 3) << "retried every 10 s";
        }
    }
}

} // namespace
