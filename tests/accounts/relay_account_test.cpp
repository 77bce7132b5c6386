/*
 * Runs the relay and administration calls against a fake account server over real HTTP. A test
 * arranges the server's setups or users, signs in if the call needs it, runs the coroutine on the
 * event loop, and then compares both the outcome and the request the server recorded. Checking the
 * recorded request shows what was sent, whether it was signed, and, for calls refused locally,
 * that nothing was sent.
 */
#include "account_fixture.h"

#include "accounts/account_admin.h"
#include "accounts/korvo_relay.h"
#include "accounts/relay_tunnel.h"
#include "support/hang_watchdog.h"
#include "support/log_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <functional>

using testing_support::Outcome;
using testing_support::runTask;
using testing_support::startTask;

namespace {

class RelayAccount : public AccountFixture {
protected:
    // The second id holds a space and a slash, so that a request path shows whether the id was
    // encoded. The last relay error lives outside the fixture and would otherwise carry over from
    // an earlier test.
    void SetUp() override {
        AccountFixture::SetUp();
        server.setSetups(QJsonArray{QJsonObject{{"id", "scope"}, {"name", "Scope"}, {"online", true}},
                                    QJsonObject{{"id", "my scope/1"}, {"name", "Odd"}, {"online", true}}});
        setLastRelayError(std::nullopt);
    }

    // Returns the outcome whether the connection succeeded or failed. If the wait runs out, the
    // outcome holds neither a value nor an error, so the assertion that follows in the caller
    // fails.
    std::shared_ptr<Outcome<std::unique_ptr<QSslSocket>>> tunnel(const QString& id, int port) {
        auto outcome = startTask(connectRelaySocket(id, port, 10000));
        testing_support::waitUntil([&] { return outcome->done; });
        return outcome;
    }
};

} // namespace

TEST_F(RelayAccount, GuestsReachOnlyTheViewerPort) {
    // Neither port is the viewer port 5556, so both need an account.
    for (int port : {5555, 22}) {
        auto refused = tunnel(QStringLiteral("scope"), port);
        ASSERT_TRUE(refused->errorAs<RelayException>());
        EXPECT_EQ(refused->errorAs<RelayException>()->code, QStringLiteral("unauthorized"));
        EXPECT_EQ(lastRelayError(), QStringLiteral("Sign in to take control or reach the telescope shell"));
    }
    // The refusals are decided before anything is sent: after both attempts the server has
    // recorded no request.
    EXPECT_TRUE(server.requests().isEmpty());

    auto viewer = tunnel(QStringLiteral("scope"), 5556);
    ASSERT_TRUE(viewer->value);
    EXPECT_FALSE(server.requests().last().signed_);
    // The successful connection also clears the message that the two refusals left behind.
    EXPECT_EQ(lastRelayError(), std::nullopt);
}

TEST_F(RelayAccount, RelayFailuresLogTheirCodeInsteadOfTheirMessage) {
    auto refused = tunnel(QStringLiteral("scope"), 5555);
    const std::optional<RelayException> error = refused->errorAs<RelayException>();
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "Sign in to take control or reach the telescope shell");
    EXPECT_EQ(error->code, QStringLiteral("unauthorized"));
    // With an empty message, what() falls back to the code, so the text is not blank.
    EXPECT_STREQ(RelayException(QStringLiteral("offline"), QString()).what(), "offline") << "no message: the code";
}

TEST_F(RelayAccount, ASignedTunnelCoversTheEncodedPath) {
    signedUpAs(QStringLiteral("ann"));
    auto control = tunnel(QStringLiteral("my scope/1"), 5555);
    ASSERT_TRUE(control->value);
    const FakeAccountRequest request = server.requests().last();
    // The space becomes %20 and the slash %2F, which keeps the id within one path segment. The
    // signature has to be made over this encoded form, because that is the path the server
    // receives and verifies.
    EXPECT_EQ(request.path, QStringLiteral("/v1/relay/setups/my%20scope%2F1/5555"));
    EXPECT_TRUE(request.signed_);
    EXPECT_TRUE(request.signatureValid);

    for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("a\r\nb")}) {
        // Signing up and the first tunnel have already left requests on the server, so the check
        // compares counts before and after instead of expecting an empty list.
        const int before = int(server.requests().size());
        auto refused = tunnel(bad, 5556);
        ASSERT_TRUE(refused->errorAs<RelayException>());
        EXPECT_EQ(refused->errorAs<RelayException>()->code, QStringLiteral("invalid_setup"));
        EXPECT_EQ(server.requests().size(), before);
    }
}

TEST_F(RelayAccount, TheChannelDeliversBytesThatCameWithTheHeadFirst) {
    server.setRelayEarlyBytes("\xF5\x5F");
    auto outcome = startTask(connectRelayChannel(QStringLiteral("scope"), 5556, 10000));
    ASSERT_TRUE(testing_support::waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value);
    ByteChannelPtr channel = *outcome->value;
    QByteArray received;
    // The channel is already connected when the listener is attached, so the early bytes have to
    // be held until now and handed over ahead of the echo.
    channel->listen([&](const QByteArray& chunk) { received += chunk; }, [](const QString&) {}, [] {});
    channel->add("echo");
    // Waits for a total and not for one callback, since a stream may split its bytes anywhere. Two
    // early bytes and four echoed ones make 6.
    ASSERT_TRUE(testing_support::waitUntil([&] { return received.size() >= 6; }));
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // \x5F would swallow the "ec" of "echo".
    EXPECT_EQ(received, QByteArray("\xF5\x5F" "echo"));
    channel->destroy();
}

// The list as a hostile account server writes it, over real HTTP: each setup is listed, and a site
// off the globe is left unknown with a line naming the setup and the value.
TEST_F(RelayAccount, SetupSitesOffTheGlobeAreLeftUnknown) {
    HangWatchdog watchdog;
    server.setSetups(QJsonArray{
        QJsonObject{{"id", "a"}, {"name", "A"}, {"lat", 1e300}, {"lon", -1.7976931348623157e308}},
        QJsonObject{{"id", "b"}, {"name", "B"}, {"lat", 90.000001}, {"lon", 360.000001}},
        QJsonObject{{"id", "c"}, {"name", "C"}, {"lat", -0.0}, {"lon", -180}},
    });
    // Empties the log so that the counts below cover this one listing.
    resetDebugLogForTests();
    const QList<OnlineSetup> listed = runTask(KorvoRelay::listSetups());
    ASSERT_EQ(listed.size(), 3);
    EXPECT_FALSE(listed[0].latitude || listed[0].longitude);
    EXPECT_FALSE(listed[1].latitude || listed[1].longitude);
    // Comparing the optional with 0.0 also proves that a value is present. Negative zero equals
    // zero, so -0.0 is kept as a valid site, as is the bound of -180.
    EXPECT_EQ(listed[2].latitude, 0.0);
    EXPECT_EQ(listed[2].longitude, -180.0);
    for (const char* line :
         {"Online setups: lat of a 1e+300 refused", "Online setups: lon of a -1.7976931348623157e+308 refused",
          "Online setups: lat of b 90.000001 refused", "Online setups: lon of b 360.000001 refused"})
        EXPECT_EQ(loggedLines(QString::fromLatin1(line)).size(), 1) << line;
}

// The connection screen asks for the list at every start, mostly offline: the failure comes back
// as a value carrying the same error the throwing call raises.
TEST_F(RelayAccount, TheListsAttemptReturnsItsFailure) {
    // Listening and closing again yields a port number on which nothing answers, so the connection
    // is refused promptly.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString closedUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<QString> code; // none: the list comes back
        QString message;
    };
    const QList<Case> cases{
        {"listed", [] {}, std::nullopt, {}},
        {"no server", [&] { useServer(closedUrl); }, QStringLiteral("offline"),
         QStringLiteral("No internet - accounts need internet once, then work at the telescope")},
        {"server error",
         [&] {
             server.scriptReply(QStringLiteral("GET"), QStringLiteral("/v1/setups"),
                                FakeReply{503, R"({"error":"busy","message":"Try later"})", {}, std::nullopt, false});
         },
         QStringLiteral("busy"), QStringLiteral("Try later")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each round, before arrange() runs: the second case points the account at
        // the closed port, and the third would otherwise still call it.
        useServer(server.baseUrl());
        c.arrange();
        const KorvoRelay::SetupsAttempt attempt = runTask(KorvoRelay::attemptListSetups());
        // An attempt carries either the setups or the error. This branch expects the list without
        // an error, and the checks after it expect the reverse.
        if (!c.code) {
            ASSERT_TRUE(attempt.setups);
            EXPECT_FALSE(attempt.error);
            EXPECT_EQ(attempt.setups->size(), 2);
            continue;
        }
        EXPECT_FALSE(attempt.setups);
        ASSERT_TRUE(attempt.error);
        EXPECT_EQ(attempt.error->code, *c.code);
        EXPECT_EQ(attempt.error->message, c.message);
    }
}

TEST_F(RelayAccount, OnlineSetupOperations) {
    // The bare prefix gives an empty id, which is still a value; an address without the prefix
    // gives no value. The prefix is case-sensitive, so "Relay:abc" is not a relay address.
    EXPECT_EQ(KorvoRelay::setupOf(QStringLiteral("relay:")), QString());
    EXPECT_EQ(KorvoRelay::setupOf(QStringLiteral("relay:abc")), QStringLiteral("abc"));
    EXPECT_EQ(KorvoRelay::setupOf(QStringLiteral("Relay:abc")), std::nullopt);
    EXPECT_EQ(KorvoRelay::setupOf(QStringLiteral("192.168.4.1")), std::nullopt);

    const auto listed = testing_support::runTask(KorvoRelay::listSetups());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[1].id, QStringLiteral("my scope/1"));

    signedUpAs(QStringLiteral("ann"));
    const SetupLink link = testing_support::runTask(KorvoRelay::createSetup(QStringLiteral("Garden")));
    // The comparison stops after the id, because the token is the server's choice.
    EXPECT_TRUE(link.config(KorvoAccount::serverBaseUrl()).startsWith(QStringLiteral("server=") + server.baseUrl() + "\nsetup=" + link.id));
    const SetupLink renewed = testing_support::runTask(KorvoRelay::newToken(QStringLiteral("my scope/1")));
    EXPECT_EQ(renewed.id, QStringLiteral("my scope/1"));
    EXPECT_EQ(server.requests().last().path, QStringLiteral("/v1/setups/my%20scope%2F1/token"));
    EXPECT_TRUE(server.requests().last().signatureValid);

    const OnlineSetup open = testing_support::runTask(
        KorvoRelay::setAccess(QStringLiteral("scope"), QStringLiteral("public"), QStringLiteral("bob"), 4));
    // The master is sent for private access and left out for public, even though "bob" was passed.
    // The viewer limit is sent when one is given, so the private call below, with no limit, leaves
    // the field out of the body.
    EXPECT_FALSE(server.requests().last().body.contains("master"));
    EXPECT_EQ(server.requests().last().body.value("max_viewers").toInt(), 4);
    EXPECT_EQ(open.accessMode, QStringLiteral("public"));
    EXPECT_EQ(open.maxViewers, 4);
    const OnlineSetup closed = testing_support::runTask(
        KorvoRelay::setAccess(QStringLiteral("scope"), QStringLiteral("private"), QStringLiteral("bob"), std::nullopt));
    EXPECT_EQ(server.requests().last().body.value("master").toString(), QStringLiteral("bob"));
    EXPECT_FALSE(server.requests().last().body.contains("max_viewers"));
    EXPECT_EQ(closed.master, QStringLiteral("bob"));

    runTask(KorvoRelay::suspendSetup(QStringLiteral("scope")));
    // Read from the server's own list, since the call returns nothing to compare.
    EXPECT_TRUE(server.setups()[0].toObject().value("suspended").toBool());
    runTask(KorvoRelay::resumeSetup(QStringLiteral("scope")));
    EXPECT_FALSE(server.setups()[0].toObject().value("suspended").toBool());
    // The lambda drops the link that newToken() would return, giving failure() a plain task. The
    // id is a local of the coroutine, so it stays alive while the call is suspended.
    EXPECT_EQ(failure([]() -> QCoro::Task<> {
                  const QString setupId = QStringLiteral("..");
                  co_await KorvoRelay::newToken(setupId);
              }())
                  .code,
              QStringLiteral("invalid_setup"));
}

TEST_F(RelayAccount, Administration) {
    server.addUser(QStringLiteral("root"), QStringLiteral("pw"), QStringLiteral("admin"));
    server.addUser(QStringLiteral("bob"), QStringLiteral("pw"));
    runTask(account().signIn(QStringLiteral("root"), QStringLiteral("pw")));
    const auto users = testing_support::runTask(fetchServerAccounts());
    // Two users were added, but the signed-in root is not in the list.
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0].username, QStringLiteral("bob"));

    runTask(manageServerAccount(QStringLiteral("bob"), ServerAccountAction::signOut));
    // The action forms the last word of the path, while the name travels in the body and needs no
    // encoding.
    EXPECT_EQ(server.requests().last().path, QStringLiteral("/v1/admin/users/sign-out"));
    EXPECT_EQ(server.requests().last().body.value("username").toString(), QStringLiteral("bob"));
    runTask(manageServerAccount(QStringLiteral("bob"), ServerAccountAction::disable));
    // The password is correct, so the refusal comes from the disabled state alone.
    EXPECT_EQ(failure(account().signIn(QStringLiteral("bob"), QStringLiteral("pw"))).code, QStringLiteral("disabled"));

    // A missing or wrongly typed "users" is an error here, while the setup list treats the same
    // shapes as empty. An empty array is a valid answer, as the last check shows.
    for (const char* reply : {R"({})", R"({"users": {}})"}) {
        server.setAdminUsersReply(QJsonDocument::fromJson(reply).object());
        EXPECT_EQ(failure([]() -> QCoro::Task<> { co_await fetchServerAccounts(); }()).code, QStringLiteral("bad_reply"));
    }
    server.setAdminUsersReply(QJsonDocument::fromJson(R"({"users": []})").object());
    EXPECT_TRUE(testing_support::runTask(fetchServerAccounts()).isEmpty());
}
