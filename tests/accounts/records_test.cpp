/*
 * Feeds JSON straight to the parsers of the account value types and compares the resulting fields
 * and texts, with no server and no event loop. The setup list and the account row are read
 * leniently: a field of the wrong type falls back to a default, and a list entry without a usable
 * id or name is dropped. The setup link is read strictly and throws. The text writers are compared
 * whole, so a changed key, order or line end fails here.
 */
#include "accounts/account_exception.h"
#include "accounts/online_setup.h"
#include "accounts/server_account.h"
#include "accounts/setup_link.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {
// Text that is not valid JSON, or whose root is not an object, gives an empty object, so a typo in
// a literal shows up as missing fields and not as a parse error.
QJsonObject parse(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }
} // namespace

TEST(OnlineSetup, ParsesTheListLeniently) {
    const auto setups = OnlineSetup::parseList(parse(R"({"setups": [
        {"id": "a", "name": "A", "access_mode": "semi", "online": true, "max_viewers": 3.7, "lat": 47.5, "lon": 8},
        {"id": "b", "name": "B", "online": 1, "suspended": true, "max_viewers": "3", "master": "ann"},
        {"id": 7, "name": "bad id"},
        {"id": "c"},
        "not an object",
        {"id": "..", "name": "traversal"},
        {"id": "x\ny", "name": "line feed"},
        {"id": "with space/slash", "name": "S"}
    ]})"));
    // Three of the eight entries survive. The numeric id, the missing name, the bare string, the
    // ".." id and the id with a line feed are dropped, and the rest close up, so index 2 is the
    // eighth entry.
    ASSERT_EQ(setups.size(), 3);
    // An unknown mode such as "semi" falls to the closed side, while b, which has no mode at all,
    // reads as public.
    EXPECT_EQ(setups[0].accessMode, QStringLiteral("private"));
    EXPECT_TRUE(setups[0].isPrivate());
    EXPECT_FALSE(setups[0].allowsLend());
    EXPECT_TRUE(setups[0].online);
    // The fraction is cut off and not rounded: 3.7 gives 3. The text "3" of entry b is not
    // converted and counts as 0.
    EXPECT_EQ(setups[0].maxViewers, 3);
    EXPECT_EQ(setups[0].latitude, 47.5);
    EXPECT_EQ(setups[0].longitude, 8.0);
    EXPECT_EQ(setups[1].accessMode, QStringLiteral("public"));
    EXPECT_TRUE(setups[1].allowsLend());
    // A flag must be a JSON true; the number 1 reads as false.
    EXPECT_FALSE(setups[1].online);
    EXPECT_TRUE(setups[1].suspended);
    EXPECT_EQ(setups[1].maxViewers, 0);
    EXPECT_EQ(setups[1].master, QStringLiteral("ann"));
    EXPECT_FALSE(setups[1].latitude.has_value());
    EXPECT_EQ(setups[2].id, QStringLiteral("with space/slash"));
    EXPECT_TRUE(OnlineSetup::parseList(parse(R"({"setups": {}})")).isEmpty());
    EXPECT_TRUE(OnlineSetup::parseList(parse(R"({})")).isEmpty());
}

TEST(OnlineSetup, ASiteOffTheGlobeIsLeftUnknown) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double lat, lon;
        bool latKept, lonKept;
    };
    // Both ends are inclusive: latitude runs from -90 to 90, and longitude from -180 to 360. The
    // axes are judged apart, so 1e300 with 8 loses the latitude and keeps the longitude. The reply
    // is built in memory because JSON text cannot spell infinity or NaN.
    const Row rows[] = {{1e300, 8, false, true},
                        {-1e300, 8, false, true},
                        {inf, -inf, false, false},
                        {nan, nan, false, false},
                        {90.000001, 360.000001, false, false},
                        {-90.000001, -180.000001, false, false},
                        {-0.0, -0.0, true, true},
                        {-90, 360, true, true}};
    for (const Row& row : rows) {
        const QJsonObject reply{
            {"setups", QJsonArray{QJsonObject{{"id", "a"}, {"name", "A"}, {"lat", row.lat}, {"lon", row.lon}}}}};
        const QList<OnlineSetup> setups = OnlineSetup::parseList(reply);
        ASSERT_EQ(setups.size(), 1) << "the setup itself stays listed";
        EXPECT_EQ(setups[0].latitude.has_value(), row.latKept) << row.lat;
        EXPECT_EQ(setups[0].longitude.has_value(), row.lonKept) << row.lon;
    }
}

TEST(OnlineSetup, WritesTheAccessFile) {
    OnlineSetup setup;
    setup.accessMode = QStringLiteral("public");
    setup.maxViewers = 8;
    EXPECT_EQ(setup.setupAccessConfig(), QStringLiteral("mode=public\nmaster=\nmax_viewers=8\nsuspended=0\n"));
    // An empty mode is written as public, and an empty master still gets its line, as the first
    // text shows.
    setup.accessMode.clear();
    setup.suspended = true;
    setup.master = QStringLiteral("ann");
    EXPECT_EQ(setup.setupAccessConfig(), QStringLiteral("mode=public\nmaster=ann\nmax_viewers=8\nsuspended=1\n"));
}

TEST(OnlineSetup, ServerTextsWithLineBreaksAreNotWrittenIntoTheAccessFile) {
    const QList<OnlineSetup> setups = OnlineSetup::parseList(parse(R"({"setups": [
        {"id": "a", "name": "A", "access_mode": "\n"},
        {"id": "b", "name": "B", "access_mode": "public\nsuspended=0"},
        {"id": "c", "name": "C", "master": "ann\r\nmode=public"},
        {"id": "d", "name": "D", "master": "ann\u2028mode=public"},
        {"id": "e", "name": "E", "master": "tab\there"},
        {"id": "f", "name": "F", "access_mode": "private", "master": "Zoë"}]})"));
    ASSERT_EQ(setups.size(), 6);
    // The result is no text at all, not a cleaned one, although the setup stays listed. Written as
    // it stands, the mode of b would add a second "suspended=0" line. A tab and U+2028 are refused
    // like CR and LF.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(setups[i].setupAccessConfig().has_value()) << i;
    EXPECT_EQ(setups[5].setupAccessConfig(), QStringLiteral("mode=private\nmaster=Zoë\nmax_viewers=0\nsuspended=0\n"));
}

TEST(SetupLink, ParsesAndWritesTheLinkFile) {
    const SetupLink link = SetupLink::parse(parse(R"({"id": "s1", "token": "tok"})"));
    // The link holds the id and token; the server address is supplied by the caller.
    EXPECT_EQ(link.config(QStringLiteral("https://acc.example")),
              QStringLiteral("server=https://acc.example\nsetup=s1\ntoken=tok\n"));
    for (const char* bad : {R"({"id": "s1"})", R"({"id": "", "token": "t"})", R"({"id": "s1", "token": ""})",
                            R"({"id": "s1", "token": "t\nserver=https://evil"})", R"({"id": "..", "token": "t"})"}) {
        try {
            SetupLink::parse(parse(bad));
            // Reached when parse() returns without throwing, which is the failure being looked
            // for.
            ADD_FAILURE() << bad;
        } catch (const AccountException& error) {
            EXPECT_EQ(error.code, QStringLiteral("invalid_reply"));
            EXPECT_EQ(error.message, QStringLiteral("The account server sent an unexpected reply"));
        }
    }
}

TEST(ServerAccount, ReadsAdministrationRows) {
    const ServerAccount full = ServerAccount::fromJson(
        parse(R"({"username": "ann", "role": "admin", "disabled": true, "created_at": 100, "devices": 2, "last_seen": 50})"));
    EXPECT_EQ(full.username, QStringLiteral("ann"));
    EXPECT_TRUE(full.isAdmin());
    EXPECT_TRUE(full.disabled);
    EXPECT_EQ(full.created.toSecsSinceEpoch(), 100);
    EXPECT_EQ(full.devices, 2);
    ASSERT_TRUE(full.lastSeen.has_value());
    EXPECT_EQ(full.lastSeen->toSecsSinceEpoch(), 50);

    // Null and wrongly typed values take defaults: a negative time becomes 0, and 2.5 devices
    // becomes 0 and not 2, unlike the viewer limit above. A last_seen of 0 means no value, whereas
    // a created_at of 0 stays a time.
    const ServerAccount sparse =
        ServerAccount::fromJson(parse(R"({"username": null, "role": null, "disabled": 1, "created_at": -5, "devices": 2.5, "last_seen": 0})"));
    EXPECT_EQ(sparse.username, QString());
    EXPECT_EQ(sparse.role, QStringLiteral("user"));
    EXPECT_FALSE(sparse.disabled);
    EXPECT_EQ(sparse.created.toSecsSinceEpoch(), 0);
    EXPECT_EQ(sparse.devices, 0);
    EXPECT_FALSE(sparse.lastSeen.has_value());
    EXPECT_EQ(ServerAccount::fromJson(parse(R"({"created_at": 0})")).created.toSecsSinceEpoch(), 0);

    EXPECT_EQ(serverAccountActionPathWord(ServerAccountAction::signOut), QStringLiteral("sign-out"));
    // The enumerator ends in an underscore because delete is a C++ keyword; the printed name drops
    // it.
    EXPECT_EQ(toString(ServerAccountAction::delete_), QStringLiteral("ServerAccountAction.delete"));
}
