#include "support/role_link_fixture.h"

#include "platform/io_byte_channel.h"

using testing_support::startTask;

namespace {
using Server = FakeVantrelAccessServer;
} // namespace

TEST(VantrelClientInstance, FailsBeforeInitialize) {
    VantrelClient::resetInstanceForTests();
    try {
        VantrelClient::instance();
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "VantrelClient not initialized. Call initialize() first.");
    }
}

TEST_F(RoleLinkFixture, TwoConcurrentConnectsOpenOneSocketAndShareTheAnswer) {
    auto first = startTask(client->connect());
    auto second = startTask(client->connect());
    ASSERT_TRUE(drive([&] { return first->done && second->done; }));
    EXPECT_TRUE(*first->value);
    EXPECT_TRUE(*second->value);
    EXPECT_TRUE(finish(client->waitForRoleDecision()));
    EXPECT_EQ(vantrel.connectionsMade(Server::kBroadcast), 1);
    EXPECT_EQ(vantrel.accessRequests().size(), 1);
    // Connected: answered at once, nothing new opened.
    auto third = startTask(client->connect());
    EXPECT_TRUE(third->done);
    EXPECT_EQ(vantrel.connectionsMade(Server::kBroadcast), 1);
}

TEST_F(RoleLinkFixture, DisconnectDuringTheSocketWaitDestroysTheLateSocket) {
    // The socket is held back until the test lets it through.
    Completion<std::monostate> release;
    std::weak_ptr<ByteChannel> opened;
    VantrelConnection::setChannelOpenerForTests([&](QString host, quint16 port, int) -> QCoro::Task<ByteChannelPtr> {
        co_await release.wait(-1);
        ByteChannelPtr channel = co_await IoByteChannel::connectTo(host, port, std::chrono::seconds(5));
        opened = channel;
        co_return channel;
    });
    auto connecting = startTask(client->connect());
    ASSERT_TRUE(drive([&] { return logHas("Connecting to broadcast server on port 5556..."); }));
    client->disconnect();
    release.complete(std::monostate{});
    ASSERT_TRUE(drive([&] { return connecting->done; }));
    EXPECT_FALSE(*connecting->value);
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(client->book().channel);
    // The server sees the late socket go away without a request on it.
    EXPECT_TRUE(drive([&] { return vantrel.connectionsMade(Server::kBroadcast) == 1 && vantrel.openConnections(Server::kBroadcast) == 0; }));
    EXPECT_TRUE(vantrel.frames().isEmpty());
    EXPECT_FALSE(finish(client->waitForRoleDecision()));
}

TEST_F(RoleLinkFixture, TheServerClosingTheStreamAnswersEveryWaitAtOnce) {
    connectAsViewer();
    vantrel.setReply(127, [](const QByteArray&) { return std::nullopt; }); // the ask stays unanswered
    auto asking = startTask(client->askForControl());
    ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kBroadcast).contains(127); }, 1000, 10));
    const qint64 before = clock.monotonicMs();
    vantrel.closeConnections(Server::kBroadcast);
    ASSERT_TRUE(testing_support::waitUntil([&] { return asking->done; }));
    EXPECT_EQ(clock.monotonicMs(), before); // no time-out ran
    EXPECT_FALSE(asking->value->has_value());
    runFor(1000);
    EXPECT_EQ(logCount("Server connection closed"), 1);
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(client->state()->serverConnected());
}

TEST_F(RoleLinkFixture, ARoleThatNeverComesEndsTheWaitAfterTenSeconds) {
    expectRoleWaitEndsAfter(10000);
    EXPECT_TRUE(client->hasRole());
}

TEST_F(RoleLinkFixture, ReplacingTheClientStopsTheOldOneAndKeepsTheChat) {
    connectAsViewer();
    ChatRoom& room = client->chatRoom();
    QByteArray record = QByteArray::fromHex("0100000000000000000161") + "hi";
    vantrel.send(Server::kBroadcast, 122, record);
    ASSERT_TRUE(drive([&] { return room.messages().size() == 1; }, 1000, 10));
    client = &VantrelClient::initialize(newState());
    EXPECT_TRUE(drive([&] { return vantrel.openConnections(Server::kBroadcast) == 0; }, 1000, 10));
    EXPECT_EQ(&client->chatRoom(), &room);
    EXPECT_EQ(room.messages().size(), 1);
    // The same telescope again keeps the conversation.
    connectAsViewer();
    EXPECT_EQ(room.messages().size(), 1);
    client->saveConnectionSettings(QStringLiteral("10.1.1.1"));
    EXPECT_TRUE(room.messages().isEmpty());
}

TEST_F(RoleLinkFixture, RelaySiteHints) {
    std::optional<double> offset;
    client->hooks().setSiteClockOffset = [&](std::optional<double> value) { offset = value; };
    const QList<std::tuple<double, double, std::optional<double>>> cases = {
        {47.5, 8.7, 0.5}, {-33.9, -179.9, -12.0}, {10.0, 179.9, 12.0}, {0.0, 8.7, std::nullopt},
        {91.0, 8.7, std::nullopt}, {45.0, 0.0, std::nullopt}, {45.0, -181.0, std::nullopt},
    };
    for (const auto& [latitude, longitude, expected] : cases) {
        client->setRelaySiteHint(latitude, longitude, 400);
        EXPECT_EQ(offset, expected) << latitude << " " << longitude;
        EXPECT_EQ(client->connection().relaySite().has_value(), expected.has_value());
    }
    client->saveConnectionSettings(QStringLiteral("relay:abc"));
    client->setRelaySiteHint(47.5, 8.7, 400);
    client->saveConnectionSettings(QStringLiteral("192.168.1.5"));
    EXPECT_FALSE(client->connection().relaySite());
    EXPECT_FALSE(offset);
}

TEST_F(RoleLinkFixture, TheLinGuiderRestartReconnectsWithinItsDeadline) {
    signUp("ann");
    client->setLoginCredentials(QStringLiteral("ann"));
    vantrel.acceptedTicket = QByteArray(32, 'k');
    vantrel.decide = [](const Server::AccessRequest&) {
        Server::Decision decision;
        decision.port = Server::kMain;
        decision.role = 1;
        decision.result = 0;
        decision.ticket = QByteArray(32, 'k');
        decision.userName = "ann";
        return decision;
    };
    client->state()->updateLocalNetworkConnection("home", "127.0.0.1");
    ASSERT_TRUE(finish(client->connect()));
    ASSERT_TRUE(finish(client->waitForRoleDecision()));
    ASSERT_TRUE(drive([&] { return logHas("✓ Successfully redirected"); }));
    vantrel.setReply(26, [&](const QByteArray& payload) {
        // The guider service goes down and refuses the first reconnection.
        vantrel.closeConnections(Server::kMain);
        auto decide = vantrel.decide;
        vantrel.decide = [this, decide](const Server::AccessRequest& request) {
            vantrel.decide = decide;
            Server::Decision down;
            down.hangUp = true;
            return down;
        };
        return payload;
    });
    ASSERT_TRUE(finish(client->restartLinGuider()));
    EXPECT_EQ(vantrel.frames().last().payload, QByteArray(1, '\x01'));
    EXPECT_TRUE(finish(client->resetForLinGuiderRestart()));
    EXPECT_FALSE(client->isMasterClient());
    auto reconnecting = startTask(client->reconnectAfterLinGuiderRestart());
    ASSERT_TRUE(drive([&] { return reconnecting->done; }, 60000, 100));
    EXPECT_TRUE(client->isMasterClient());
    EXPECT_TRUE(logHas("Reconnect attempt 1 after the Lin Guider restart failed, retrying..."));
    EXPECT_TRUE(logHas("Reconnected after the Lin Guider restart (attempt 2)"));
    EXPECT_EQ(client->state()->connectionType(), "local");
    EXPECT_EQ(client->state()->connectionName(), "home");
}

TEST_F(RoleLinkFixture, TheLinGuiderRestartGivesUpAfterSixtySeconds) {
    VantrelConnection::setPortMapForTests([](quint16) { return quint16(1); }); // nothing listens there
    bool failed = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await client->reconnectAfterLinGuiderRestart();
        } catch (const VantrelClientError& error) {
            failed = error.message() == "Lin Guider did not come back within 60 s";
        }
    };
    auto running = startTask(body());
    ASSERT_TRUE(drive([&] { return running->done; }, 70000, 500));
    EXPECT_TRUE(failed);
}
