/*
 * Runs a real client against a fake access server over sockets, with time taken from a simulated
 * clock. A connection opens the broadcast port, asks for access and waits for a role; a granted
 * role redirects it to the main port. The cases interrupt that path at different points and check
 * that waiting callers get an answer, that commands are refused until the role is known, and what
 * survives a reconnection. The server's replies and decisions are replaced per test, and progress
 * is observed through its recorded frames and the log.
 */
#include "support/role_link_fixture.h"

#include "models/chat_record.h"
#include "platform/io_byte_channel.h"

using testing_support::startTask;

namespace {
using Server = FakeVantrelAccessServer;
} // namespace

TEST(VantrelClientInstance, FailsBeforeInitialize) {
    // The instance is shared by the whole process, so one left by an earlier test would keep
    // instance() from throwing.
    VantrelClient::resetInstanceForTests();
    try {
        VantrelClient::instance();
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "VantrelClient not initialized. Call initialize() first.");
    }
}

TEST_F(RoleLinkFixture, TwoConcurrentConnectsOpenOneSocketAndShareTheAnswer) {
    auto first = startTask(client->connection().connect());
    // Started before the first attempt has finished, so it has to join that attempt and not open a
    // second socket.
    auto second = startTask(client->connection().connect());
    ASSERT_TRUE(drive([&] { return first->done && second->done; }));
    EXPECT_TRUE(*first->value);
    EXPECT_TRUE(*second->value);
    EXPECT_TRUE(finish(client->connection().waitForRoleDecision()));
    EXPECT_EQ(vantrel.connectionsMade(Server::kBroadcast), 1);
    EXPECT_EQ(vantrel.accessRequests().size(), 1);
    // Connected: answered at once, nothing new opened.
    auto third = startTask(client->connection().connect());
    // Done without turning the event loop, which shows that an existing connection is reported
    // without suspending.
    EXPECT_TRUE(third->done);
    EXPECT_EQ(vantrel.connectionsMade(Server::kBroadcast), 1);
}

TEST_F(RoleLinkFixture, DisconnectDuringTheSocketWaitDestroysTheLateSocket) {
    // The socket is held back until the test lets it through.
    Completion<std::monostate> release;
    std::weak_ptr<ByteChannel> opened;
    VantrelConnection::setChannelOpenerForTests([&](QString host, quint16 port, int) -> QCoro::Task<ByteChannelPtr> {
        co_await release.wait(-1);
        const std::chrono::seconds openTimeout(5);
        ByteChannelPtr channel = co_await IoByteChannel::connectTo(host, port, openTimeout);
        opened = channel;
        co_return channel;
    });
    auto connecting = startTask(client->connection().connect());
    // The log line shows that connect() has reached the opener, so the disconnect falls inside the
    // socket wait.
    ASSERT_TRUE(drive([&] { return logHas("Connecting to broadcast server on port 5556..."); }));
    client->connection().disconnect();
    release.complete(std::monostate{});
    ASSERT_TRUE(drive([&] { return connecting->done; }));
    EXPECT_FALSE(*connecting->value);
    EXPECT_FALSE(client->connection().isConnected());
    // The server sees the late socket go away without a request on it.
    EXPECT_TRUE(drive([&] { return vantrel.connectionsMade(Server::kBroadcast) == 1 && vantrel.openConnections(Server::kBroadcast) == 0; }));
    EXPECT_TRUE(vantrel.frames().isEmpty());
    EXPECT_FALSE(finish(client->connection().waitForRoleDecision()));
}

TEST_F(RoleLinkFixture, TheServerClosingTheStreamAnswersEveryWaitAtOnce) {
    connectAsViewer();
    vantrel.setReply(code(C::CONTROL_REQUEST), [](const QByteArray&) { return std::nullopt; }); // the ask stays unanswered
    auto asking = startTask(client->control().askForControl());
    // Closing the stream before the request has arrived would not test a wait in progress.
    ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kBroadcast).contains(code(C::CONTROL_REQUEST)); }, 1000, 10));
    const qint64 before = clock.monotonicMs();
    vantrel.closeConnections(Server::kBroadcast);
    // waitUntil is used because the clock must not move: the answer has to come from the closed
    // stream.
    ASSERT_TRUE(testing_support::waitUntil([&] { return asking->done; }));
    EXPECT_EQ(clock.monotonicMs(), before); // no time-out ran
    EXPECT_FALSE(asking->value->has_value());
    // Gives any later handler a second to report the same loss again; the message must appear
    // once.
    runFor(1000);
    EXPECT_EQ(logCount("Server connection closed"), 1);
    EXPECT_FALSE(client->connection().isConnected());
    EXPECT_FALSE(client->state()->serverConnected());
}

TEST_F(RoleLinkFixture, ARoleThatNeverComesEndsTheWaitAfterTenSeconds) {
    expectRoleWaitEndsAfter(10000);
    // Running out of time settles the question too: hasRole() turns true although the server gave
    // no decision.
    EXPECT_TRUE(client->connection().hasRole());
}

TEST_F(RoleLinkFixture, ReplacingTheClientStopsTheOldOneAndKeepsTheChat) {
    connectAsViewer();
    // The reference is taken before the client is replaced and compared afterwards, so the room
    // has to outlive the client that handed it out.
    ChatRoom& room = client->chatRoom();
    const QByteArray record = ChatRecord{1, 0, 0, "a", "hi"}.write();
    vantrel.send(Server::kBroadcast, code(C::CHAT_MESSAGE), record);
    ASSERT_TRUE(drive([&] { return room.messages().size() == 1; }, 1000, 10));
    // The pointer must be renewed, because the old client is replaced by this call.
    client = &VantrelClient::initialize(newState());
    EXPECT_TRUE(drive([&] { return vantrel.openConnections(Server::kBroadcast) == 0; }, 1000, 10));
    EXPECT_EQ(&client->chatRoom(), &room);
    EXPECT_EQ(room.messages().size(), 1);
    // The same telescope again keeps the conversation.
    connectAsViewer();
    EXPECT_EQ(room.messages().size(), 1);
    // Saving a different address binds the room to another telescope and empties it, even before a
    // connection is made.
    client->connection().saveConnectionSettings(QStringLiteral("10.1.1.1"));
    EXPECT_TRUE(room.messages().isEmpty());
}

TEST_F(RoleLinkFixture, RelaySiteHints) {
    std::optional<double> offset;
    client->hooks().siteClock.setSiteClockOffset = [&](std::optional<double> value) { offset = value; };
    // The expected offset is the longitude divided by 15, to the nearest half hour: 8.7 / 15 =
    // 0.58 gives 0.5, and -179.9 / 15 = -11.99 gives -12. A latitude or longitude of exactly zero
    // or out of range is rejected, which also clears the offset left by the case before.
    const QList<std::tuple<double, double, std::optional<double>>> cases = {
        {47.5, 8.7, 0.5}, {-33.9, -179.9, -12.0}, {10.0, 179.9, 12.0}, {0.0, 8.7, std::nullopt},
        {91.0, 8.7, std::nullopt}, {45.0, 0.0, std::nullopt}, {45.0, -181.0, std::nullopt},
    };
    for (const auto& [latitude, longitude, expected] : cases) {
        client->connection().setRelaySiteHint(latitude, longitude, 400);
        EXPECT_EQ(offset, expected) << latitude << " " << longitude;
        EXPECT_EQ(client->connection().relaySite().has_value(), expected.has_value());
    }
    client->connection().saveConnectionSettings(QStringLiteral("relay:abc"));
    client->connection().setRelaySiteHint(47.5, 8.7, 400);
    // The hint belongs to the relay connection, so changing to a direct address drops both the
    // site and the clock offset.
    client->connection().saveConnectionSettings(QStringLiteral("192.168.1.5"));
    EXPECT_FALSE(client->connection().relaySite());
    EXPECT_FALSE(offset);
}

TEST_F(RoleLinkFixture, TheLinGuiderRestartReconnectsWithinItsDeadline) {
    signUp("ann");
    client->connection().setLoginCredentials(QStringLiteral("ann"));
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
    // Sets the connection's kind and name beforehand, so the last two checks can show that the
    // restart preserved them.
    client->state()->updateLocalNetworkConnection("home", "127.0.0.1");
    ASSERT_TRUE(finish(client->connection().connect()));
    ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
    ASSERT_TRUE(drive([&] { return logHas("✓ Successfully redirected"); }));
    vantrel.setReply(code(C::SEND_SHUTDOWN), [&](const QByteArray& payload) {
        // The guider service goes down and refuses the first reconnection.
        vantrel.closeConnections(Server::kMain);
        // The normal decision is set aside. Its replacement hangs up on one access request and
        // puts the normal one back, so attempt 1 fails and attempt 2 is granted.
        auto decide = vantrel.decide;
        vantrel.decide = [this, decide](const Server::AccessRequest&) {
            vantrel.decide = decide;
            Server::Decision down;
            down.hangUp = true;
            return down;
        };
        return payload;
    });
    ASSERT_TRUE(finish(client->restartLinGuider()));
    EXPECT_EQ(vantrel.frames().last().payload, QByteArray(1, '\x01'));
    // Comes before the reconnection and gives up the master role, so the later isMasterClient()
    // check can only pass through a new grant.
    EXPECT_TRUE(finish(client->connection().resetForLinGuiderRestart()));
    EXPECT_FALSE(client->connection().isMasterClient());
    auto reconnecting = startTask(client->connection().reconnectAfterLinGuiderRestart());
    ASSERT_TRUE(drive([&] { return reconnecting->done; }, 60000, 100));
    EXPECT_TRUE(client->connection().isMasterClient());
    EXPECT_TRUE(logHas("Reconnect attempt 1 after the Lin Guider restart failed, retrying..."));
    EXPECT_TRUE(logHas("Reconnected after the Lin Guider restart (attempt 2)"));
    EXPECT_EQ(client->state()->connectionType(), ConnectionKind::local);
    EXPECT_EQ(client->state()->connectionName(), "home");
}

TEST_F(RoleLinkFixture, TheLinGuiderRestartGivesUpAfterSixtySeconds) {
    VantrelConnection::setPortMapForTests([](quint16) { return quint16(1); }); // nothing listens there
    bool failed = false;
    // Kept as a named local because the coroutine reads its captures through the lambda object
    // after each suspension, so the lambda must outlive the task.
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await client->connection().reconnectAfterLinGuiderRestart();
        } catch (const VantrelClientError& error) {
            failed = error.message() == "Lin Guider did not come back within 60 s";
        }
    };
    auto running = startTask(body());
    // The limit of 70 s lies beyond the 60 s deadline, so the client's own error ends the wait.
    ASSERT_TRUE(drive([&] { return running->done; }, 70000, 500));
    EXPECT_TRUE(failed);
}

TEST_F(RoleLinkFixture, NothingGoesOutWhileDisconnectedOrBeforeTheRole) {
    // With no connection the command is dropped and not kept for later.
    client->queueCommand(C::GET_SCOPE_PARAMS);
    EXPECT_EQ(logCount(QStringLiteral("Not queueing command while disconnected: GET_SCOPE_PARAMS (ID: %1)")
                           .arg(code(C::GET_SCOPE_PARAMS))),
              1);

    // The server does not decide: only the access and handshake replies may go out meanwhile.
    connectWithoutARole();
    // The request has arrived but is undecided, which is the state between connecting and having a
    // role.
    ASSERT_TRUE(drive([&] { return !vantrel.accessRequests().isEmpty(); }, 1000, 10));
    client->queueCommand(C::GET_SCOPE_PARAMS);
    EXPECT_EQ(logCount("Not queueing command before the Pi has decided our role: GET_SCOPE_PARAMS"), 1);
    struct Direct {
        C command;
        bool sent;
    };
    for (const Direct& d : {Direct{C::GET_USERS, false}, Direct{C::AUTH_RESPONSE, true}, Direct{C::MASTER_HANDSHAKE, true}}) {
        EXPECT_EQ(finish(client->sendCommand(vantrelCommandName(d.command), {})), d.sent)
            << vantrelCommandName(d.command).toStdString();
    }
    EXPECT_EQ(logCount("Not sending GET_USERS before the Pi has decided our role"), 1);
    // Three frames are the access request and the two permitted replies, so neither
    // GET_SCOPE_PARAMS nor GET_USERS reached the server.
    ASSERT_TRUE(drive([&] { return vantrel.frames().size() == 3; }, 1000, 10));
    EXPECT_EQ(vantrel.codes(Server::kBroadcast), codes({C::GET_MASTER_PORT, C::AUTH_RESPONSE, C::MASTER_HANDSHAKE}));
}

TEST_F(RoleLinkFixture, DuringARedirectTheDroppedChannelRefusesSending) {
    vantrel.decide = [](const Server::AccessRequest&) {
        Server::Decision granted;
        granted.port = Server::kMain;
        granted.role = 1;
        granted.result = 0;
        return granted;
    };
    ASSERT_TRUE(finish(client->connection().connect()));
    // Steps of 1 ms stop close behind the log line, before the redirect has moved on to its new
    // channel.
    ASSERT_TRUE(drive([&] { return logHas("Control granted - redirecting to main server"); }, 1000, 1));
    clock.advance(50); // the old listener has stopped: the broadcast channel closes and goes
    testing_support::processEvents();
    // The link still counts as connected during a redirect although it has no channel, so
    // isConnected() alone does not tell whether a command can be sent.
    EXPECT_TRUE(client->connection().isConnected());
    EXPECT_FALSE(finish(client->sendCommand(QStringLiteral("GET_USERS"), {}), 10));
    EXPECT_TRUE(logHas("Connection validation failed for send command \x1b[1mGET_USERS\x1b[0m: Socket is null"));
}

TEST_F(RoleLinkFixture, ARunnerThatFindsTheLinkDownLeavesTheQueueUntilADisconnect) {
    connectAsViewer();
    ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kBroadcast).contains(code(C::GET_USERS)); }));
    // Lets the commands the client sends by itself after connecting go out first, so they do not
    // mix with the two queued below.
    runFor(1000);
    // The server goes away right after the first of two commands.
    auto loseTheLinkBetweenTwoCommands = [&] {
        // The server hangs up on receiving the first command, while the second is still queued
        // behind the runner's pause.
        vantrel.setReply(code(C::GET_SCOPE_PARAMS), [&](const QByteArray&) {
            vantrel.closeConnections(Server::kBroadcast);
            return std::nullopt;
        });
        client->queueCommand(C::GET_SCOPE_PARAMS);
        client->queueCommand(C::GET_CAMERA_PARAMS);
        // Waits without advancing the clock, so the pause cannot end and send the second command
        // before the loss is noticed.
        const bool lost = testing_support::waitUntil([&] { return !client->connection().isConnected(); });
        // Removed so that GET_SCOPE_PARAMS no longer closes later connections.
        vantrel.clearReply(code(C::GET_SCOPE_PARAMS));
        return lost;
    };
    ASSERT_TRUE(loseTheLinkBetweenTwoCommands());
    runFor(1000);
    EXPECT_FALSE(vantrel.codes(Server::kBroadcast).contains(code(C::GET_CAMERA_PARAMS)));

    // A plain reconnection keeps what was left: it goes out first once the role is decided.
    auto firstAfterAccess = [&](int connection) {
        for (const Server::Frame& frame : vantrel.frames()) {
            if (frame.port == Server::kBroadcast && frame.connection == connection && frame.code != code(C::GET_MASTER_PORT))
                return frame.code;
        }
        return -1;
    };
    connectAsViewer();
    ASSERT_TRUE(drive([&] { return firstAfterAccess(2) != -1; }));
    EXPECT_EQ(firstAfterAccess(2), code(C::GET_CAMERA_PARAMS));

    // A disconnect empties the queue.
    runFor(1000);
    ASSERT_TRUE(loseTheLinkBetweenTwoCommands());
    client->connection().disconnect();
    connectAsViewer();
    ASSERT_TRUE(drive([&] { return firstAfterAccess(3) != -1; }));
    // GET_CAMERA_PARAMS was left over again, but the disconnect discarded it, so the client's own
    // first request leads.
    EXPECT_EQ(firstAfterAccess(3), code(C::GET_ACTIVE_IMAGER_TYPE));
}

TEST_F(RoleLinkFixture, SendCommandByName) {
    connectAsViewer();
    // Lets the start-up traffic settle, since the check below expects exactly one more frame.
    runFor(1000);
    // An unknown name yields false and a log entry, not an exception.
    EXPECT_FALSE(finish(client->sendCommand("NOT_A_COMMAND", {})));
    EXPECT_TRUE(logHas("Unknown command: NOT_A_COMMAND"));
    const qsizetype before = vantrel.frames().size();
    EXPECT_TRUE(finish(client->sendCommand("GET_CAMERA_DRIVER_TYPE", {})));
    ASSERT_TRUE(drive([&] { return vantrel.frames().size() == before + 1; }));
    EXPECT_EQ(vantrel.frames().last().code, code(C::GET_CAMERA_DRIVER_TYPE));
    EXPECT_TRUE(logHas(QStringLiteral("Sending command ID: %1 with payload size: 0").arg(code(C::GET_CAMERA_DRIVER_TYPE))));
}
