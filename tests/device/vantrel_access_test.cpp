/*
 * Checks the byte layouts of the access exchange without a connection: requests are compared byte
 * for byte, and hand-built replies, many cut short or with false lengths, are fed to the parsers.
 * The parsers return an empty optional when a payload cannot be used; the port reply can also come
 * back with just its port. Names travel behind a length byte throughout, so most edge cases
 * concern a length that promises more than is there. The device id rules are tested too, including
 * how a stored id is reused or replaced in the preferences.
 */
#include "device/vantrel_access.h"

#include "platform/byte_codec.h"
#include "support/payload_bytes.h"
#include "support/temporary_preferences.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Lays out a reply as one leading byte, the little-endian port at offsets 1 to 4, role at 5,
// result at 6, a 32-byte ticket at 7 to 38, then the user name and the master name, each behind
// its length. With both names empty that makes 41 bytes. A masterLength of 0 or more is written in
// place of the true length, to build a reply whose length byte is false.
QByteArray accessReply(quint32 port, quint8 role, quint8 result, const QByteArray& ticket, const QByteArray& user,
                       const QByteArray& master, int masterLength = -1) {
    ByteWriter writer(Endian::Little);
    writer.u8(0).u32(port).u8(role).u8(result).bytes(ticket).u8(quint8(user.size())).bytes(user);
    writer.u8(quint8(masterLength < 0 ? master.size() : masterLength)).bytes(master);
    return writer.take();
}

} // namespace

TEST(VantrelAccess, AccessRequestsByteForByte) {
    EXPECT_EQ(VantrelAccess::buildMasterPortRequest("ab12", true), bytes({2, 1, 0, 4, 'a', 'b', '1', '2'}));
    EXPECT_EQ(VantrelAccess::buildMasterPortRequest("x", false), bytes({2, 0, 0, 1, 'x'}));
    // The second byte collects the three switches: the third argument adds 1, the fourth 2 and the
    // fifth 4, so false, true, true gives 6. The password is built with an explicit length because
    // its first byte is zero, where a plain C string would end.
    EXPECT_EQ(VantrelAccess::buildPassRequest("id", QByteArray("\x00\xffP", 3), false, true, true),
              bytes({3, 6, 3, 0, 0xff, 'P', 2, 'i', 'd'}));
    EXPECT_EQ(VantrelAccess::buildPassRequest("id", "k", true, false, false), bytes({3, 1, 1, 'k', 2, 'i', 'd'}));
    EXPECT_EQ(VantrelAccess::buildPassRequest("id", "k", false, false, true)[1], 4);
}

// A name is 1 to 64 characters from '!' (0x21) to '~' (0x7e), without the colon. The cases sit on
// both sides of each limit: 64 against 65 characters, and '~' against 0x7f.
TEST(VantrelAccess, DeviceIdRules) {
    EXPECT_TRUE(VantrelAccess::isValidName("A1"));
    EXPECT_TRUE(VantrelAccess::isValidName(QString(64, 'z')));
    EXPECT_TRUE(VantrelAccess::isValidName("!~"));
    EXPECT_FALSE(VantrelAccess::isValidName(""));
    EXPECT_FALSE(VantrelAccess::isValidName(QString(65, 'z')));
    EXPECT_FALSE(VantrelAccess::isValidName("a b"));
    EXPECT_FALSE(VantrelAccess::isValidName("a:b"));
    EXPECT_FALSE(VantrelAccess::isValidName(QString("a") + QChar(0x7f)));
    EXPECT_FALSE(VantrelAccess::isValidName(QString::fromUtf8("\xc3\xa9")));

    const QString fresh = VantrelAccess::newDeviceId();
    EXPECT_EQ(fresh.size(), 12);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}$").match(fresh).hasMatch());
    EXPECT_NE(fresh, VantrelAccess::newDeviceId());

    // A valid stored id comes back as it is. An invalid one is replaced and the replacement
    // written back, so the next load returns the same id and not another fresh one.
    TemporaryPreferences preferences;
    preferences.store().setString(VantrelAccess::kDeviceIdKey, "A1");
    EXPECT_EQ(VantrelAccess::loadOrCreateDeviceId(), "A1");
    preferences.store().setString(VantrelAccess::kDeviceIdKey, "has:colon");
    const QString replaced = VantrelAccess::loadOrCreateDeviceId();
    EXPECT_EQ(replaced.size(), 12);
    EXPECT_EQ(preferences.store().getString(VantrelAccess::kDeviceIdKey).value, replaced);
    EXPECT_EQ(VantrelAccess::loadOrCreateDeviceId(), replaced);
    // An entry of the wrong type must not break loading; a 12-character id is made as for a
    // missing one.
    preferences.store().setInt(VantrelAccess::kDeviceIdKey, 5);
    EXPECT_EQ(VantrelAccess::loadOrCreateDeviceId().size(), 12);
}

// The placeholder has to match exactly: surrounding spaces make it an ordinary name, and so does a
// name that merely begins with guest.
TEST(VantrelAccess, GuestNames) {
    EXPECT_TRUE(VantrelAccess::isGuestName(std::nullopt));
    EXPECT_TRUE(VantrelAccess::isGuestName(QString()));
    EXPECT_TRUE(VantrelAccess::isGuestName(QString("username")));
    EXPECT_FALSE(VantrelAccess::isGuestName(QString(" username ")));
    EXPECT_FALSE(VantrelAccess::isGuestName(QString("guest_12")));
}

TEST(VantrelAccess, MasterPortReplies) {
    const QByteArray ticket(32, '\x5a');
    const std::optional<MasterPortReply> full =
        VantrelAccess::parseMasterPortReply(accessReply(5555, 1, 0, ticket, "ann", "bob"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->port, 5555u);
    EXPECT_EQ(full->role, ClientRole::master);
    EXPECT_EQ(full->accessResult, AccessResult::granted);
    EXPECT_EQ(full->ticket, ticket);
    EXPECT_EQ(full->userName, "ann");
    EXPECT_EQ(full->masterName, "bob");

    // Out-of-range codes fall back instead of failing the reply: role 7 reads as viewer and result
    // 11 as unknown. The byte ff is not valid UTF-8 and becomes U+FFFD. The master length claims
    // 200 but five bytes remain, so the name is those five.
    const std::optional<MasterPortReply> noTicket =
        VantrelAccess::parseMasterPortReply(accessReply(5556, 7, 11, QByteArray(32, '\0'), "g\xff", "bobby", 200));
    ASSERT_TRUE(noTicket);
    EXPECT_FALSE(noTicket->ticket);
    EXPECT_EQ(noTicket->role, ClientRole::viewer);
    EXPECT_EQ(noTicket->accessResult, AccessResult::unknown);
    EXPECT_EQ(noTicket->userName, QString("g") + QChar(0xFFFD));
    EXPECT_EQ(noTicket->masterName, "bobby"); // cut at the end of the payload

    // 41 bytes, both lengths 0: read in full.
    const std::optional<MasterPortReply> empties =
        VantrelAccess::parseMasterPortReply(accessReply(5556, 0, 4, QByteArray(32, '\0'), "", ""));
    ASSERT_TRUE(empties);
    EXPECT_EQ(empties->accessResult, AccessResult::guest);
    EXPECT_EQ(empties->userName, "");

    // 40 bytes: port only.
    QByteArray forty = accessReply(5555, 1, 0, ticket, "", "");
    // Drops the master-name length byte. Role and result are still present at offsets 5 and 6 but
    // are not reported: what follows the port is taken whole or not at all.
    forty.chop(1);
    const std::optional<MasterPortReply> shortReply = VantrelAccess::parseMasterPortReply(forty);
    ASSERT_TRUE(shortReply);
    EXPECT_EQ(shortReply->port, 5555u);
    EXPECT_FALSE(shortReply->role);
    EXPECT_FALSE(shortReply->accessResult);
    EXPECT_FALSE(shortReply->ticket);

    // The user name runs over the master-name length byte.
    QByteArray overrun = accessReply(5556, 0, 1, ticket, "ann", "");
    // Offset 39 holds the user-name length. Raised from 3 to 5, it asks for more than the four
    // bytes left, which are the name and the master length.
    overrun[39] = 5;
    EXPECT_FALSE(VantrelAccess::parseMasterPortReply(overrun)->role);

    // Five bytes are the shortest usable reply: b3 15 00 00 is 0x15b3, or 5555. With four bytes
    // the port itself is incomplete.
    EXPECT_EQ(VantrelAccess::parseMasterPortReply(bytes({0, 0xb3, 0x15, 0, 0}))->port, 5555u);
    EXPECT_FALSE(VantrelAccess::parseMasterPortReply(bytes({0, 0xb3, 0x15, 0})));
}

TEST(VantrelAccess, ChallengeNonce) {
    QByteArray challenge(33, '\0');
    challenge[0] = 2;
    // Each byte holds its own offset, so a slice taken one place off would differ from the
    // expected bytes 17 to 32.
    for (int i = 17; i < 33; ++i) challenge[i] = char(i);
    EXPECT_EQ(VantrelAccess::challengeNonce(challenge), challenge.mid(17, 16));
    EXPECT_FALSE(VantrelAccess::challengeNonce(challenge.first(32)));
}

// The payload is the lender name, the borrower name and a user count, then a flags byte and a name
// for each user. A count or name length that runs past the end rejects the whole list.
TEST(VantrelAccess, UsersPayloads) {
    const std::optional<PiUsers> empty = VantrelAccess::parseUsers(bytes({0, 0, 0}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->users().isEmpty());
    EXPECT_FALSE(VantrelAccess::parseUsers(bytes({0, 0, 1})));
    EXPECT_FALSE(VantrelAccess::parseUsers(bytes({0, 0, 1, 0x21, 3, 'a'})));

    // The trailing 0xEE lies beyond the two counted users and is ignored. The user with flags 0x21
    // is found as the controller; the one with 0x10 is just listed.
    const std::optional<PiUsers> users =
        VantrelAccess::parseUsers(bytes({1, 'L', 1, 'B', 2, 0x21, 1, 'a', 0x10, 2, 'g', 'h', 0xEE}));
    ASSERT_TRUE(users);
    EXPECT_EQ(users->lenderName(), "L");
    EXPECT_EQ(users->borrowerName(), "B");
    ASSERT_EQ(users->users().size(), 2);
    EXPECT_EQ(users->controller()->name(), "a");
    EXPECT_EQ(users->users()[1].flags(), 0x10);
    EXPECT_EQ(users->users()[1].name(), "gh");
}

TEST(VantrelAccess, ControlRequestsAndLending) {
    const std::optional<ControlRequest> ask = VantrelAccess::parseControlRequest(bytes({0, 0}));
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->kind, ControlAsk::ask);
    EXPECT_EQ(ask->name, "");
    EXPECT_EQ(VantrelAccess::parseControlRequest(bytes({3, 3, 'b', 'o', 'b'}))->name, "bob");
    EXPECT_EQ(VantrelAccess::parseControlRequest(bytes({6, 0}))->kind, ControlAsk::cannotLend);
    EXPECT_FALSE(VantrelAccess::parseControlRequest(bytes({7, 0})));
    EXPECT_FALSE(VantrelAccess::parseControlRequest(bytes({0})));
    // A name length of 4 with three bytes left fails the request, whereas the master name in a
    // port reply is merely cut.
    EXPECT_FALSE(VantrelAccess::parseControlRequest(bytes({2, 4, 'b', 'o', 'b'})));

    EXPECT_EQ(VantrelAccess::buildControlRequest(ControlAsk::ask), bytes({0, 0}));
    EXPECT_EQ(VantrelAccess::buildControlRequest(ControlAsk::decline, "bob"), bytes({2, 3, 'b', 'o', 'b'}));
    EXPECT_EQ(VantrelAccess::buildLendRequest("cat"), bytes({3, 'c', 'a', 't'}));
    // A name longer than a length byte can say is cut, so the payload stays well formed.
    EXPECT_EQ(VantrelAccess::buildLendRequest(QString(300, 'n')).size(), 256);
}
