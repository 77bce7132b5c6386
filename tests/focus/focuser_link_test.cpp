/*
 * Drives the focuser send functions through the real client and checks which frames reach a fake
 * server. A test logs in as controller or viewer, or stays offline, then calls the send function
 * made for one camera. Delivered codes are read back as the payloads of frames with that camera's
 * command code, while refusals show as a false result and, where one is expected, a log line.
 */
#include "focus/focuser_link.h"
#include "support/role_link_fixture.h"

using Server = FakeVantrelAccessServer;

namespace {

// The focuser commands through the real device client, against the fake server on loopback.
class FocuserLinkTest : public RoleLinkFixture {
protected:
    void connectAsMaster() {
        // One ticket value serves both sides: the server hands it out in its decision and accepts
        // it afterwards.
        const QByteArray ticket(32, '\x17');
        vantrel.acceptedTicket = ticket;
        vantrel.decide = [ticket](const Server::AccessRequest&) {
            Server::Decision decision;
            decision.port = Server::kMain;
            decision.role = 1;
            decision.result = 0;
            decision.ticket = ticket;
            decision.userName = "ann";
            return decision;
        };
        ASSERT_TRUE(finish(client->connection().connect()));
        ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
        ASSERT_TRUE(drive([&] { return client->connection().isMasterClient(); }));
    }

    QList<QByteArray> focuserPayloads(int code) const {
        QList<QByteArray> payloads;
        for (const Server::Frame& frame : vantrel.frames())
            if (frame.code == code) payloads << frame.payload;
        return payloads;
    }
};

} // namespace

TEST_F(FocuserLinkTest, TheControllerSendsEachCodeAtOnceToTheFocuserOfTheMeasuredCamera) {
    connectAsMaster();
    const FocuserSend imager = focuserSendFor(*client, FocuserCamera::imager);
    const FocuserSend guider = focuserSendFor(*client, FocuserCamera::guider);
    EXPECT_TRUE(finish(imager(3)));
    EXPECT_TRUE(finish(guider(0)));
    const int imagerCode = vantrelCode(VantrelCommands::MOUNT_IMAGER_FOCUSER);
    const int guiderCode = vantrelCode(VantrelCommands::MOUNT_GUIDER_FOCUSER);
    // The guider's code was sent last, so its arrival is the signal to look at both lists.
    ASSERT_TRUE(drive([&] { return !focuserPayloads(guiderCode).isEmpty(); }));
    EXPECT_EQ(focuserPayloads(imagerCode), QList<QByteArray>{QByteArray(1, '\x03')});
    EXPECT_EQ(focuserPayloads(guiderCode), QList<QByteArray>{QByteArray(1, '\x00')});

    // 5 is the first value above the accepted range of 0 to 4.
    EXPECT_FALSE(finish(imager(5)));
    EXPECT_TRUE(logHas("Mount control: Invalid direction value: 5 (must be 0-4)"));
}

TEST_F(FocuserLinkTest, AViewerAndAClosedLinkAreRefused) {
    const FocuserSend send = focuserSendFor(*client, FocuserCamera::imager);
    // The same send function is tried offline and then as a viewer, so link and role must be
    // looked up at each call, not when the function is made.
    EXPECT_FALSE(finish(send(1)));
    EXPECT_TRUE(logHas("Mount control: Not connected to server"));
    connectAsViewer();
    EXPECT_FALSE(finish(send(1)));
    EXPECT_TRUE(logHas("Viewer mode: Focusing is for the controller only"));
    EXPECT_TRUE(focuserPayloads(vantrelCode(VantrelCommands::MOUNT_IMAGER_FOCUSER)).isEmpty());
}

TEST_F(FocuserLinkTest, StepTimesComeFromTheSlowSpeedSettings) {
    EXPECT_EQ(focuserDriverFor(*client, FocuserCamera::imager).msPerStep(), 100);
    // A setting of 0 still gives a step of 1 ms, while 42 passes through unchanged.
    prefs.store().setInt(QStringLiteral("korvo_settings_guider_slow_focus_speed"), 0);
    prefs.store().setInt(QStringLiteral("korvo_settings_imager_slow_focus_speed"), 42);
    EXPECT_EQ(focuserDriverFor(*client, FocuserCamera::guider).stepDuration(), 1);
    EXPECT_EQ(focuserDriverFor(*client, FocuserCamera::imager).msPerStep(), 42);
}

// A driver kept after the client was replaced refuses quietly instead of touching a freed client.
TEST_F(FocuserLinkTest, ASendAfterTheClientIsGoneIsRefused) {
    const FocuserSend send = focuserSendFor(*client, FocuserCamera::imager);
    VantrelClient::initialize(newState());
    // Pending events run before the send, so the replacement has settled by then.
    testing_support::processEvents();
    EXPECT_FALSE(finish(send(0)));
}
