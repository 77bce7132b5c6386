/*
 * Runs the device client against a fake access server, directly or through a relay, and checks who
 * may do what. The fixtures bring up the client, the server and the accounts; a test then connects
 * in a given role, calls a control or chat method or lets the server send a frame, and looks at
 * the result, the status line, the log and the frames the server received. Network replies arrive
 * later than the call that caused them, so a test waits for a log line or a state before it
 * checks. The last test floods the client and measures what it keeps.
 */
#include "support/role_link_fixture.h"

#include "models/mount_notifiers.h"
#include "platform/date_time.h"
#include "accounts/request_signing.h"

#include <QJsonArray>
#include <QJsonObject>

#include <malloc.h>

namespace {
using Server = FakeVantrelAccessServer;
} // namespace

class RelayFixture : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        // The relay's ports 5556 and 5555 are mapped to the ports the fake server really listens
        // on. This and the saved relay address must be in place before a test connects.
        accounts.setSetups(QJsonArray{QJsonObject{{"id", "scope-7"}, {"name", "Roof"}}});
        accounts.setRelayTarget("scope-7", 5556, vantrel.tcpPort(Server::kBroadcast));
        accounts.setRelayTarget("scope-7", 5555, vantrel.tcpPort(Server::kMain));
        client->connection().saveConnectionSettings(QStringLiteral("relay:scope-7"));
    }
};

TEST_F(RelayFixture, TheWholeAccessSequenceRunsThroughTheRelay) {
    signUp("ann");
    client->connection().setLoginCredentials(QStringLiteral("ann"));
    // The sign-up above has to come first: it gives the account the device key that is read here,
    // and with no key there would be nothing to dereference.
    vantrel.requireSignature(*accounts.deviceKeys("ann").begin(), QByteArray(kTelescopeSigningContext));
    const QByteArray ticket(32, '\x42');
    // The same 32 bytes are handed out with the decision and expected by the main server, so the
    // handshake there works only if the client carries the ticket across.
    vantrel.acceptedTicket = ticket;
    vantrel.decide = [ticket](const Server::AccessRequest& request) {
        Server::Decision decision;
        // A request with a bad signature gets the decision as it was constructed, with no port,
        // role or ticket filled in here. The connection below therefore depends on the client
        // having signed.
        if (!request.signatureValid) return decision;
        decision.port = Server::kMain;
        decision.role = 2;
        decision.result = 0;
        decision.ticket = ticket;
        decision.userName = "ann";
        return decision;
    };
    vantrel.handshakeRole = 2;
    EXPECT_TRUE(client->connection().isOnRelay());
    ASSERT_TRUE(finish(client->connection().connect()));
    ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
    ASSERT_TRUE(drive([&] { return logHas("✓ Successfully redirected to main server on port 5555"); }));
    EXPECT_TRUE(client->connection().isMasterClient());
    EXPECT_EQ(client->state()->clientRole(), ClientRole::admin);
    // One connection goes to the broadcast server, where access is asked for, and one to the main
    // server after the redirect. Both must take the relay.
    EXPECT_EQ(accounts.relayConnections(), 2);
    EXPECT_TRUE(vantrel.accessRequests()[0].signatureValid);
    // The handshake has to be the first thing the main server sees; a command sent ahead of it
    // would come from a client without a role there.
    EXPECT_EQ(vantrel.codes(Server::kMain).first(), code(C::MASTER_HANDSHAKE));
    EXPECT_EQ(client->chatRoom().boundKey(), QString("relay:scope-7"));
}

TEST_F(RelayFixture, TheRoleWaitIsLongerThroughTheRelay) { expectRoleWaitEndsAfter(30000); }

TEST_F(RoleLinkFixture, GuardsRefuseWithThrottledNotices) {
    connectAsViewer();
    client->state()->updateAccessInfo("bob", "guest_1", AccessResult::inUse, ClientRole::viewer);
    statusLine.clear();
    // Times from here on count from this call, which shows the first notice. The call at 1 s is
    // refused and logged too, but adds nothing to the status line.
    EXPECT_FALSE(client->control().requireControl("GoTo"));
    clock.advance(1000);
    EXPECT_FALSE(client->control().requireControl("GoTo"));
    EXPECT_EQ(logCount("Viewer mode: GoTo is for the controller only"), 2);
    EXPECT_EQ(statusLine.texts(), QStringList{"GoTo is for the master (bob)"});
    clock.advance(2000); // exactly 3 s after the first notice: still quiet
    EXPECT_FALSE(client->control().requireControl("GoTo"));
    EXPECT_EQ(statusLine.texts().size(), 1);
    // One millisecond past the 3 s the next notice may show. The quiet calls in between did not
    // start the time again: if they had, this one would still be silent.
    clock.advance(1);
    EXPECT_FALSE(client->control().requireControl("Parking"));
    EXPECT_EQ(statusLine.texts().last(), "Parking is for the master (bob)");
}

TEST_F(RoleLinkFixture, SlewAndGuidingGuardsShowOneMessageACall) {
    EXPECT_TRUE(client->control().requireSlewControl("Joystick")); // not a viewer, nothing moving
    // A slew and guiding are both active from here on, so the next call has two reasons to refuse
    // and must show one.
    mountSlewNotifier().setValue(std::make_shared<MountSlew>(MountSlew{DateTime::now(), std::chrono::seconds(12)}));
    client->state()->updateGuidingStatus(true);
    // The slew is checked before guiding. Its message carries the 12 s countdown, and the guiding
    // message comes up only once the slew is cleared.
    EXPECT_FALSE(client->control().requireSlewControl("Joystick"));
    ASSERT_EQ(statusLine.shown.size(), 1);
    EXPECT_EQ(statusLine.shown[0].text, "Mount is slewing, controls locked");
    EXPECT_EQ(statusLine.shown[0].countdownSeconds, 12);
    EXPECT_TRUE(logHas("Mount slewing: Joystick ignored (12s left)"));
    mountSlewNotifier().setValue(nullptr);
    EXPECT_FALSE(client->control().requireSlewControl("Joystick"));
    EXPECT_EQ(statusLine.texts().last(), "Autoguiding is running — stop guiding first");
    EXPECT_FALSE(client->control().requireGuidingStopped("Joystick")); // within 2 s: logged only
    EXPECT_EQ(statusLine.shown.size(), 2);
    // The slew notifier is not owned by the fixture, so the test leaves it empty for the next one.
    resetMountNotifiersForTests();
}

TEST_F(RoleLinkFixture, ChatLimitsAndRefusals) {
    // The text is checked before the connection: blank text is called empty even though the client
    // is not connected yet.
    EXPECT_EQ(client->control().sendChat("   "), QString("Message is empty"));
    EXPECT_EQ(client->control().sendChat("hi"), QString("Not connected to the telescope"));
    connectAsViewer();
    EXPECT_EQ(client->control().sendChat(QString(241, 'a')), QString("Message is too long"));
    const QString euros(80, QChar(0x20AC)); // 240 bytes
    // The limit counts UTF-8 bytes after trimming. With its two spaces the text has 242 bytes and
    // would be refused, but the 80 euro signs alone have exactly 240.
    EXPECT_EQ(client->control().sendChat(" " + euros + " "), std::nullopt);
    ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kBroadcast).contains(code(C::CHAT_MESSAGE)); }));
    // The wait above made sure that a chat frame is there, so this loop cannot pass by finding
    // none.
    for (const Server::Frame& frame : vantrel.frames()) {
        if (frame.code == code(C::CHAT_MESSAGE)) {
            EXPECT_EQ(frame.payload, euros.toUtf8());
        }
    }

    // A one-byte chat frame is the server's answer to a send. 2 means too fast, and an answer the
    // client does not know, such as 9, reads like a plain refusal.
    for (const auto& [byte, text] : QList<std::pair<char, QString>>{{2, "Sending too fast - wait a few seconds"},
                                                                    {0, "The telescope did not accept the message"},
                                                                    {9, "The telescope did not accept the message"}}) {
        statusLine.clear();
        vantrel.send(Server::kBroadcast, code(C::CHAT_MESSAGE), QByteArray(1, byte));
        ASSERT_TRUE(testing_support::waitUntil([&] { return !statusLine.shown.isEmpty(); }));
        EXPECT_EQ(statusLine.texts(), QStringList{text});
    }
    // Neither the sent text nor the answers enter the room: the client does not add its own
    // message when it sends it.
    EXPECT_TRUE(client->chatRoom().messages().isEmpty());
}

TEST_F(RoleLinkFixture, ChatBeforeTheRoleIsDecidedIsReportedAsQueued) {
    connectWithoutARole();
    // Waiting for the access request proves that the server has been reached, so the text below is
    // about the missing role and not about a missing connection.
    ASSERT_TRUE(drive([&] { return !vantrel.accessRequests().isEmpty(); }, 1000, 10));
    ASSERT_FALSE(client->connection().hasRole());
    EXPECT_EQ(client->control().sendChat("clear skies?"),
              QString("Still connecting to the telescope - try again in a moment"));
    // Half a second gives a message sent too early time to arrive, so its absence means something.
    runFor(500);
    EXPECT_FALSE(vantrel.codes(Server::kBroadcast).contains(code(C::CHAT_MESSAGE)));
}

TEST_F(RoleLinkFixture, ControlRequestsBetweenViewerAndMaster) {
    connectAsViewer();
    VantrelState& state = *client->state();
    auto frameIn = [&](const QByteArray& payload) {
        const QString line = QStringLiteral("Processing command ID: %1 with payload size: %2")
                                 .arg(code(C::CONTROL_REQUEST))
                                 .arg(payload.size());
        // The same frame is sent twice below and logs the same line, so the wait is for one more
        // line than before, not for the line to exist.
        const int before = logCount(line);
        vantrel.send(Server::kBroadcast, code(C::CONTROL_REQUEST), payload);
        ASSERT_TRUE(testing_support::waitUntil([&] { return logCount(line) > before; }));
    };
    // The viewer asks: the server reports whom it asked.
    vantrel.setReply(code(C::CONTROL_REQUEST), [](const QByteArray&) { return QByteArray("\x03\x03" "bob"); });
    EXPECT_EQ(finish(client->control().askForControl()), ControlAsk::sent);
    EXPECT_EQ(state.controlAskTarget(), QString("bob"));
    vantrel.clearReply(code(C::CONTROL_REQUEST));
    frameIn(QByteArray("\x02\x03" "bob"));
    EXPECT_EQ(statusLine.texts().last(), "bob turned down your request for control");
    EXPECT_FALSE(state.controlAskTarget());
    const int shown = int(statusLine.shown.size());
    frameIn(QByteArray("\x02\x03" "bob"));
    // The first decline cleared the target, so the second has no request to answer.
    EXPECT_EQ(statusLine.shown.size(), shown); // a second decline does nothing

    // The length is given because the bytes are zeros: without it the array would end at the first
    // one and be empty.
    frameIn(QByteArray("\x00\x00", 2)); // an ask without a name: nothing
    EXPECT_TRUE(state.controlRequestList().isEmpty());
    frameIn(QByteArray("\x07\x00", 2));
    EXPECT_TRUE(logHas("Invalid CONTROL_REQUEST payload (2 bytes)"));

    // The last byte announces one user but no entry follows, so the list is refused as a whole.
    vantrel.send(Server::kBroadcast, code(C::GET_USERS), QByteArray::fromHex("000001"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return logHas("Invalid GET_USERS payload (3 bytes)"); }));
    // Not connected: refused at once, nothing sent.
    client->connection().disconnect();
    const qsizetype sent = vantrel.frames().size();
    EXPECT_EQ(finish(client->control().askForControl()), ControlAsk::refused);
    EXPECT_EQ(vantrel.frames().size(), sent);
}

TEST_F(RoleLinkFixture, GuestNamesCannotTakeControl) {
    // The login name is set before connecting, and it alone makes this client a guest for the
    // calls below.
    client->connection().setLoginCredentials(QStringLiteral("username"));
    connectAsViewer();
    EXPECT_FALSE(finish(client->control().requestControl()));
    EXPECT_FALSE(finish(client->control().forceTakeControl()));
    EXPECT_FALSE(finish(client->control().takeBackControl()));
    // Still the one connection from the start: the refusals did not reconnect to ask for control.
    EXPECT_EQ(vantrel.connectionsMade(Server::kBroadcast), 1);
    EXPECT_EQ(finish(client->control().lendControl("bob")), LendResult::notAllowed);
    EXPECT_FALSE(finish(client->control().releaseControl()));
}

namespace {

// The heap's bytes in use: what the room and the lists hold, whatever the allocator keeps mapped.
qint64 heapBytesInUse() {
    // Converted to a signed type because the caller subtracts two readings. If the heap shrank in
    // between, an unsigned difference would wrap to a huge number.
    return qint64(mallinfo2().uordblks);
}

// Builds a record with a 10-byte head: the id in bytes 0 to 3, lowest first, zeros, and the length
// of the name in byte 9. An id of 300 gives 2C 01 00 00. The name must fit one length byte, so 255
// bytes at most.
QByteArray chatRecord(quint32 id, const QByteArray& name, const QByteArray& text) {
    QByteArray record(10, '\0');
    for (int i = 0; i < 4; ++i)
        record[i] = char((id >> (8 * i)) & 0xFF);
    record[9] = char(name.size());
    return record + name + text;
}

} // namespace

// Only sending was bounded (240 bytes): 100 relayed messages of 4 MiB held 800 MiB for the session,
// and the control requests grew by every name a server sent. A text past 4 KiB is cut where it
// comes in, on a character's boundary and with its line; past 32 control requests the oldest goes.
TEST_F(RoleLinkFixture, FloodsOfChatAndControlRequestsAreBoundedWhereTheyComeIn) {
    connectAsMaster();
    ChatRoom& room = client->chatRoom();
    VantrelState& state = *client->state();
    // Measured once connected, so that the memory of the connection itself is not counted.
    const qint64 before = heapBytesInUse();
    // 256 KiB of three-byte characters: the cut at 4096 falls inside one.
    const QByteArray euros = QString(256 * 1024 / 3, QChar(0x20AC)).toUtf8();
    for (quint32 id = 1; id <= 100; ++id)
        vantrel.send(Server::kMain, code(C::CHAT_MESSAGE), chatRecord(id, "eve", euros));
    ASSERT_TRUE(drive([&] { return room.messages().size() == 100; }, 10000));
    // A history of records as long as their length field allows.
    QByteArray history(1, '\x02');
    for (quint32 id = 101; id <= 102; ++id) {
        // 10 bytes of head, 7 of "mallory" and 65518 of text make 65535, the most the two-byte
        // length in front of a record can express.
        const QByteArray record = chatRecord(id, "mallory", QByteArray(65535 - 17, 'a'));
        history += char(record.size() & 0xFF);
        history += char(record.size() >> 8);
        history += record;
    }
    vantrel.send(Server::kMain, code(C::CHAT_HISTORY), history);
    ASSERT_TRUE(drive([&] { return room.messages().last().id == 102; }));
    EXPECT_EQ(room.messages().first().text, QString(1365, QChar(0x20AC))) << "4095 bytes, no broken character";
    EXPECT_EQ(room.messages().last().text, QString(4096, 'a'));
    EXPECT_EQ(logCount("Chat: a message of 262143 bytes from eve was cut to 4096 bytes"), 100);
    EXPECT_EQ(logCount("Chat: a message of 65518 bytes from mallory was cut to 4096 bytes"), 2);

    // 251 letters and four digits make 255 bytes, the longest name a one-byte length allows.
    const QByteArray name(251, 'u');
    for (int i = 0; i < 1000; ++i)
        vantrel.send(Server::kMain, code(C::CONTROL_REQUEST),
                     QByteArray("\x00\xFF", 2) + name + QByteArray::number(1000 + i));
    // The requests share one connection and arrive in order, so the line for the last one means
    // that the other 999 were handled.
    ASSERT_TRUE(drive([&] { return logHas(name + "1999 is asking for control"); }, 10000));
    ASSERT_EQ(state.controlRequestList().size(), VantrelState::kMaxControlRequests);
    // The newest 32 stay, 1968 to 1999, and each of the 968 others was dropped with its own log
    // line.
    EXPECT_EQ(state.controlRequestList().first(), name + "1968");
    EXPECT_EQ(state.controlRequestList().last(), name + "1999");
    EXPECT_EQ(logCount("Control requests: over 32 waiting, the oldest dropped"), 1000 - 32);
    // The test's own arrays, about 256 KiB and 128 KiB, are counted too, so the limit leaves room
    // above what the client holds.
    const double heldMiB = double(heapBytesInUse() - before) / (1024 * 1024);
    EXPECT_LT(heldMiB, 8) << "the room held 50 MiB before its texts were bounded";

    // A users list keeps the requests of those connected without control.
    vantrel.send(Server::kMain, code(C::GET_USERS),
                 QByteArray::fromHex("000002") + QByteArray("\x00\xFF", 2) + name + "1999" +
                     QByteArray::fromHex("0103") + "ann");
    // The users list names two people: the last requester without control and ann with it. The
    // other 31 waiting requests go, because their senders are not on the list.
    ASSERT_TRUE(drive([&] { return state.controlRequestList().size() == 1; }));
    EXPECT_EQ(state.controlRequestList().first(), name + "1999");
}
