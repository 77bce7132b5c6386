/*
 * Drives role changes of the client against a fake access server: gaining control, losing it,
 * lending, releasing and taking it by force. A connection starts on the broadcast port, where the
 * decide callback answers the access request; a grant names the main port and a ticket, and the
 * client moves there. The fixture's callback grants control unless viewing only is asked for, and
 * a test that needs another answer replaces it before the connection concerned. Connection counts,
 * frame codes and log lines then show which path the client took.
 */
#include "support/role_link_fixture.h"

namespace {
using Server = FakeVantrelAccessServer;

// Names the main port, so a client that gets this decision has to open a second connection there
// and present the ticket.
Server::Decision granted(const QByteArray& ticket) {
    Server::Decision decision;
    decision.port = Server::kMain;
    decision.role = 1;
    decision.result = 0;
    decision.ticket = ticket;
    decision.userName = "ann";
    return decision;
}

// Used both in the grant and as acceptedTicket, so the handshake succeeds unless a test changes
// one of the two.
const QByteArray kTicket(32, '\x7a');
} // namespace

class SwitchFixture : public RoleLinkFixture {
protected:
    // The base set-up comes first because client and vantrel are used right after it. Nothing
    // connects here, so a test can still replace the decision or the accepted ticket.
    void SetUp() override {
        RoleLinkFixture::SetUp();
        signUp("ann");
        client->connection().setLoginCredentials(QStringLiteral("ann"));
        vantrel.acceptedTicket = kTicket;
        // Control goes to whoever asks for it without asking for viewing only.
        vantrel.decide = [](const Server::AccessRequest& request) {
            if (request.viewOnly) {
                Server::Decision viewer;
                viewer.result = 5;
                viewer.userName = "ann";
                return viewer;
            }
            return granted(kTicket);
        };
    }

    // Waits in three stages, since the role decision comes before the move to the main server has
    // finished. A failed ASSERT leaves only this helper, and the calling test runs on.
    void becomeMaster() {
        ASSERT_TRUE(finish(client->connection().connect()));
        ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
        ASSERT_TRUE(drive([&] { return logHas("✓ Successfully redirected to main server"); }));
        ASSERT_TRUE(client->connection().isMasterClient());
    }
};

TEST_F(SwitchFixture, GrantRedirectsWithTheTicketAndSendsTheStartupBurst) {
    becomeMaster();
    EXPECT_TRUE(drive([&] { return vantrel.codes(Server::kMain).size() >= 11; }));
    // The whole list is compared, so order and repeats count: the handshake has to come first and
    // GET_SCRIPT_STATE is expected twice. The wait above lets the eleven frames arrive before the
    // comparison.
    EXPECT_EQ(vantrel.codes(Server::kMain),
              codes({C::MASTER_HANDSHAKE, C::GET_GUIDE_STATUS, C::GET_CAMERA_DRIVER_TYPE, C::GET_CAPTURE_STATUS,
                     C::GET_HW_STATUS, C::GET_RA_DEC_SWAP_STATUS, C::GET_TRACKING_STATE, C::GET_SCRIPT_STATE,
                     C::CHAT_HISTORY, C::LIST_SCRIPTS, C::GET_SCRIPT_STATE}));
    // The frame list spans both ports in order of arrival. The broadcast frames precede the
    // redirect, so their count is the index of the first main-server frame, the handshake.
    EXPECT_EQ(vantrel.frames()[vantrel.codes(Server::kBroadcast).size()].payload, kTicket);
    EXPECT_EQ(logCount("Main server confirmed control as Master (ann)"), 1);
    EXPECT_EQ(client->state()->clientRole(), ClientRole::master);
    EXPECT_EQ(client->state()->accessResult(), AccessResult::granted);
    EXPECT_FALSE(client->connection().isViewerMode());
    // A master neither asks for control nor sends the ask.
    EXPECT_EQ(finish(client->control().askForControl()), ControlAsk::refused);
    EXPECT_FALSE(vantrel.codes(Server::kMain).contains(code(C::CONTROL_REQUEST)));
    // The broadcast connection was left for the main one.
    EXPECT_TRUE(drive([&] { return vantrel.openConnections(Server::kBroadcast) == 0; }));
}

TEST_F(SwitchFixture, AZeroTicketMakesMasterWithoutHandshakeAndSendsTheGuideStatusTwice) {
    vantrel.decide = [](const Server::AccessRequest&) { return granted(QByteArray(32, '\0')); };
    becomeMaster();
    EXPECT_TRUE(drive([&] { return vantrel.codes(Server::kMain).size() >= 11; }));
    EXPECT_EQ(vantrel.codes(Server::kMain),
              codes({C::GET_GUIDE_STATUS, C::GET_GUIDE_STATUS, C::GET_CAMERA_DRIVER_TYPE, C::GET_CAPTURE_STATUS,
                     C::GET_HW_STATUS, C::GET_RA_DEC_SWAP_STATUS, C::GET_TRACKING_STATE, C::GET_SCRIPT_STATE,
                     C::CHAT_HISTORY, C::LIST_SCRIPTS, C::GET_SCRIPT_STATE}));
}

TEST_F(SwitchFixture, AnAdminRoleByteAndAnUnknownOneAreTakenAsTheServerSaysThem) {
    // The decision still says role 1, so the Viewer result shows that the role byte of the
    // handshake has the last word, even while the client counts as master client.
    vantrel.handshakeRole = 7;
    becomeMaster();
    EXPECT_EQ(client->state()->clientRole(), ClientRole::viewer);
    EXPECT_EQ(logCount("Main server confirmed control as Viewer (ann)"), 1);
}

TEST_F(SwitchFixture, AnEmptyHandshakeReplyGivesExactlyOneRetrySwitch) {
    vantrel.acceptedTicket = QByteArray(32, '\x01'); // ours is refused
    ASSERT_TRUE(finish(client->connection().connect()));
    EXPECT_FALSE(finish(client->connection().waitForRoleDecision()));
    // Leaves time for a third attempt to show up; the counts of 2 below are the first attempt and
    // its one retry.
    runFor(5000);
    EXPECT_EQ(logCount("Failed to redirect to master server: main server did not accept the control ticket"), 2);
    EXPECT_EQ(vantrel.connectionsMade(Server::kBroadcast), 2);
    EXPECT_EQ(vantrel.connectionsMade(Server::kMain), 2);
    EXPECT_FALSE(client->connection().isConnected());
    EXPECT_FALSE(client->connection().isMasterClient());
}

TEST_F(SwitchFixture, ThreeRevocationsWithinAHundredMillisecondsGiveTwoConnectCycles) {
    becomeMaster();
    // All three arrive before the clock moves on.
    for (int i = 0; i < 3; ++i) vantrel.send(Server::kMain, code(C::MASTER_REVOKED), QByteArray(1, '\x01'));
    // Waits with waitUntil because drive also moves the manual clock, and the three revocations
    // have to be handled at the same clock time.
    ASSERT_TRUE(testing_support::waitUntil([&] { return logCount("Control revoked: RevokeReason.adminTakeover") == 3; }));
    EXPECT_EQ(statusLine.texts().count("An admin took control - you are now a viewer"), 3);
    runFor(10000);
    // One connection on each port comes from becomeMaster, so 3 means two further cycles for three
    // revocations.
    EXPECT_EQ(vantrel.connectionsMade(Server::kBroadcast), 3);
    EXPECT_EQ(vantrel.connectionsMade(Server::kMain), 3);
    EXPECT_TRUE(client->connection().isMasterClient());
}

TEST_F(SwitchFixture, LendingAnsweredOkReconnectsAsViewer) {
    becomeMaster();
    // The decision is swapped before the ok byte goes back, so it is already in place when that
    // byte makes the client reconnect.
    vantrel.setReply(code(C::LEND_CONTROL), [&](const QByteArray&) {
        // The lender asks for viewing from now on.
        vantrel.decide = [](const Server::AccessRequest&) {
            Server::Decision viewer;
            viewer.result = 10;
            viewer.userName = "ann";
            viewer.masterName = "bob";
            return viewer;
        };
        return QByteArray(1, '\0');
    });
    EXPECT_EQ(finish(client->control().lendControl("bob")), LendResult::ok);
    // A length byte comes before the name. The literal is split because b is a hex digit and
    // "\x03bob" would read \x03b as one escape.
    EXPECT_EQ(vantrel.frames().last().payload, QByteArray("\x03" "bob"));
    ASSERT_TRUE(drive([&] { return client->connection().isViewerMode() && client->connection().hasRole(); }));
    EXPECT_FALSE(client->connection().isMasterClient());
    EXPECT_EQ(logCount("Control lent - reconnecting as viewer"), 1);
    EXPECT_TRUE(statusLine.texts().contains("You lent control to bob - take it back from your profile"));
}

TEST_F(SwitchFixture, LendingRefusedStaysMaster) {
    becomeMaster();
    vantrel.setReply(code(C::LEND_CONTROL), [](const QByteArray&) { return QByteArray(1, '\x02'); });
    EXPECT_EQ(finish(client->control().lendControl("bob")), LendResult::notWatching);
    // Gives a mistaken reconnection time to happen before the count is checked; the 1 is the
    // connection made by becomeMaster.
    runFor(1000);
    EXPECT_TRUE(client->connection().isMasterClient());
    EXPECT_EQ(vantrel.connectionsMade(Server::kBroadcast), 1);
}

TEST_F(SwitchFixture, ReleasingReconnectsAsViewOnlyAndIgnoresControlFree) {
    becomeMaster();
    // An empty reply is enough to confirm a release, while lending is judged by its result byte.
    vantrel.setReply(code(C::RELEASE_CONTROL), [](const QByteArray&) { return QByteArray(); });
    EXPECT_TRUE(finish(client->control().releaseControl()));
    ASSERT_TRUE(drive([&] { return client->connection().isViewerMode() && client->connection().hasRole(); }));
    EXPECT_TRUE(vantrel.accessRequests().last().viewOnly);
    EXPECT_TRUE(statusLine.texts().contains("Control released - you are now a viewer"));
    // Taken once the viewer connection has its role, so a later rise could only come from the
    // MASTER_AVAILABLE message.
    const int made = vantrel.connectionsMade(Server::kBroadcast);
    vantrel.send(Server::kBroadcast, code(C::MASTER_AVAILABLE), QByteArray());
    runFor(2000);
    EXPECT_EQ(vantrel.connectionsMade(Server::kBroadcast), made);
}

TEST_F(SwitchFixture, TakingControlSetsItsFlagForOneRequest) {
    vantrel.decide = [](const Server::AccessRequest& request) {
        // The plain connection gets the viewer answer with bob as master, and only the request
        // made by forceTakeControl is granted. That is why the flag is looked for in the last
        // request and ruled out in the first.
        if (request.takeControl) return granted(kTicket);
        Server::Decision viewer;
        viewer.result = 1;
        viewer.userName = "ann";
        viewer.masterName = "bob";
        return viewer;
    };
    client->connection().setLoginCredentials(QStringLiteral("ann"));
    ASSERT_TRUE(finish(client->connection().connect()));
    ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
    EXPECT_TRUE(finish(client->control().forceTakeControl()));
    EXPECT_TRUE(vantrel.accessRequests().last().takeControl);
    EXPECT_FALSE(vantrel.accessRequests().first().takeControl);
}
