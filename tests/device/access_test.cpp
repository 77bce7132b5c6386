/*
 * Runs the real device client against a fake telescope server and checks how it asks for access
 * and what it tells the user about the answer. A test first sets the saved device id, the login
 * and the server's reply, then connects as a viewer and reads back three records: the frames the
 * server received, the status line and the log. The order matters, because the request is the
 * first frame written on connecting, so a login or device id set later would not be in it.
 * Payloads are compared as raw bytes, which pins the wire format and not just the decoded fields.
 */
#include "support/role_link_fixture.h"

#include "accounts/request_signing.h"
#include "device/vantrel_access.h"

namespace {
using Server = FakeVantrelAccessServer;
} // namespace

TEST_F(RoleLinkFixture, GuestAccessRequestByteForByteAndTheViewerSessionInOrder) {
    prefs.store().setString(VantrelAccess::kDeviceIdKey, "A1");
    vantrel.setReply(code(C::GET_USERS), [](const QByteArray&) { return QByteArray::fromHex("000000"); });
    connectAsViewer();
    // Waits for 14 codes so that the frame indexing and the 14-entry comparison below have
    // something to read. Later frames are not compared.
    ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kBroadcast).size() >= 14; }));

    const QList<Server::Frame> frames = vantrel.frames();
    EXPECT_EQ(frames[0].code, code(C::GET_MASTER_PORT));
    // Six bytes: form 2, the view-only flag 1, a zero, then the device id as length 2 and the
    // characters 41 31.
    EXPECT_EQ(frames[0].payload, QByteArray::fromHex("0201000241" "31")); // guest, view-only, "A1"
    EXPECT_TRUE(logHas("Connecting as guest"));
    // Position counts here: GET_SCRIPT_STATE is expected twice, tenth and fourteenth, so a set
    // comparison would not do.
    EXPECT_EQ(vantrel.codes(Server::kBroadcast).mid(0, 14),
              codes({C::GET_MASTER_PORT, C::GET_ACTIVE_IMAGER_TYPE, C::GET_GUIDE_STATUS, C::GET_CAMERA_DRIVER_TYPE,
                     C::GET_CAPTURE_STATUS, C::GET_HW_STATUS, C::GET_RA_DEC_SWAP_STATUS, C::GET_BACKLASH_STATUS,
                     C::GET_TRACKING_STATE, C::GET_SCRIPT_STATE, C::CHAT_HISTORY, C::GET_USERS, C::LIST_SCRIPTS,
                     C::GET_SCRIPT_STATE}));
    EXPECT_EQ(client->state()->userName(), "guest_1");
    EXPECT_EQ(statusLine.texts(), QStringList{"Connected as guest_1 - sign in with a Korvo account to take control"});
    EXPECT_FALSE(client->connection().isMasterClient());
    // A viewer holds a role too, so hasRole() alone does not mean control; isMasterClient() tells
    // the two apart.
    EXPECT_TRUE(client->connection().hasRole());
    EXPECT_TRUE(logHas("Viewer mode setup complete - staying on broadcast server as guest_1"));
}

TEST_F(RoleLinkFixture, EachAccessOutcomeIsAnnouncedWithItsText) {
    client->connection().setLoginCredentials(QStringLiteral("zed"));
    // An empty text means that the result is not announced at all, as for 0, 6 and 11. Results 2
    // and 9 take the name from the login, result 1 from the decision's masterName.
    const QList<std::pair<quint8, QString>> cases = {
        {0, QString()},
        {1, "Viewing - bob has control"},
        {2, "Wrong password for zed - connected as viewer"},
        {3, "Telescope is busy - connected as viewer"},
        {4, "Connected as guest_1 - sign in with a Korvo account to take control"},
        {5, "Connected as viewer"},
        {6, QString()},
        {7, "The telescope did not accept your login - sign in again in your profile"},
        {8, "Your login has expired - connect to the internet once to renew it"},
        {9, "zed has no account on this telescope - sign in with a Korvo account"},
        {10, "Viewing - control is lent to someone else"},
        {11, QString()},
    };
    for (const auto& [result, text] : cases) {
        // The init-capture copies the value, since a structured binding cannot be captured by name
        // before C++20.
        vantrel.decide = [result = result](const Server::AccessRequest&) {
            Server::Decision decision;
            decision.result = result;
            decision.masterName = "bob";
            return decision;
        };
        statusLine.clear();
        connectAsViewer();
        // The whole list is compared, so a text announced twice fails as well. The cast makes the
        // result print as a number instead of a character.
        EXPECT_EQ(statusLine.texts(), text.isEmpty() ? QStringList() : QStringList{text}) << int(result);
        client->connection().disconnect();
    }
}

TEST_F(RoleLinkFixture, AnAccountRequestIsSignedAndCheckedByTheServer) {
    signUp("ann");
    // Needs signUp first: the key list is dereferenced at begin(), so it must not be empty.
    vantrel.requireSignature(*accounts.deviceKeys("ann").begin(), QByteArray(kTelescopeSigningContext));
    prefs.store().setString(VantrelAccess::kDeviceIdKey, "dev-1");
    client->connection().setLoginCredentials(QStringLiteral("ann"));
    connectAsViewer();
    ASSERT_EQ(vantrel.accessRequests().size(), 1);
    const Server::AccessRequest request = vantrel.accessRequests()[0];
    EXPECT_EQ(request.form, 3);
    EXPECT_EQ(request.pass, *KorvoAccount::instance().pass());
    EXPECT_EQ(request.deviceId, "dev-1");
    EXPECT_FALSE(request.viewOnly);
    EXPECT_TRUE(request.signatureChecked);
    EXPECT_TRUE(request.signatureValid);
    // The explicit length 2 keeps the zero byte. The literal is split after \x05 because the d and
    // e of "dev-1" would otherwise be read as further hex digits.
    EXPECT_EQ(vantrel.frames()[0].payload,
              QByteArray("\x03\x00", 2) + char(request.pass.size()) + request.pass + QByteArray("\x05" "dev-1"));
    EXPECT_TRUE(logHas("Connecting with Korvo account ann"));
    // Neither the pass nor the signature reaches the log.
    const QByteArray signature = vantrel.frames()[1].payload;
    // Shows that the second frame is the response, so the log search below looks for the bytes
    // really sent.
    EXPECT_EQ(vantrel.frames()[1].code, code(C::AUTH_RESPONSE));
    for (const QString& line : log()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(request.pass.toHex())));
        EXPECT_FALSE(line.contains(QString::fromLatin1(signature.toHex())));
        EXPECT_FALSE(line.contains(QString::fromLatin1(request.pass.toBase64())));
    }
}

TEST_F(RoleLinkFixture, AnUnanswerableChallengeIsLoggedWithItsLengthAndMode) {
    signUp("ann");
    vantrel.challengeOverride = QByteArray(20, '\x02');
    client->connection().setLoginCredentials(QStringLiteral("ann"));
    connectAsViewer();
    EXPECT_EQ(logCount("Cannot answer AUTH_CHALLENGE (20 bytes, mode null)"), 1);
    EXPECT_FALSE(vantrel.codes(Server::kBroadcast).contains(code(C::AUTH_RESPONSE)));
}

TEST_F(RoleLinkFixture, ThePlaceholderLoginGoesOutAsAViewOnlyGuest) {
    signUp("ann");
    // An account exists, yet this login, blanks included, must not use it. An empty login is
    // treated the same way.
    client->connection().setLoginCredentials(QStringLiteral(" username "));
    connectAsViewer();
    EXPECT_EQ(vantrel.accessRequests()[0].form, 2);
    client->connection().disconnect();
    client->connection().setLoginCredentials(QString());
    connectAsViewer();
    // The request record spans both connections, so index 1 is the second one.
    EXPECT_TRUE(vantrel.accessRequests()[1].viewOnly);
}
