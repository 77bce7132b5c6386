/*
 * Exercises the account singleton from registration and sign-in through renewal, the saved record,
 * the mapping of failures and the signing of telescope challenges. The fixture tests run the
 * client's tasks against the fake server, then check the singleton's state, the requests the
 * server recorded or the JSON record in the secure store. Stepping the manual clock decides when a
 * pass is due or expired. Scripted replies and fixed expiries have to be set before the call they
 * are meant for. The last test checks the name rules without a fixture.
 */
#include "account_fixture.h"

#include "platform/debug_log.h"
#include "platform/formats.h"
#include "accounts/request_signing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

using testing_support::runTask;
using testing_support::startTask;

namespace {
// Text that is not a JSON object gives an empty object, so a missing record fails the value
// checks.
QJsonObject parse(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
// A seed is 64 hex digits, 32 bytes; the tests below cut or extend this one to get records of a
// wrong length.
const QString kSeedA = QStringLiteral("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const QString kSeedB = QStringLiteral("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
} // namespace

TEST_F(AccountFixture, SignInRegistrationAndRenewalAreSignedAsTheServerChecks) {
    signedUpAs(QStringLiteral("Ann"));
    EXPECT_EQ(account().username(), QStringLiteral("Ann"));
    EXPECT_EQ(account().accounts(), QStringList{QStringLiteral("Ann")});
    // Kept to compare after signing out and in again. The server finds the account by its
    // lower-case name although it was registered as "Ann".
    const QByteArray deviceKey = *server.deviceKeys(QStringLiteral("ann")).begin();

    const QJsonObject me = runTask(account().signedGet(QStringLiteral("/v1/me"), {{QStringLiteral("x"), QStringLiteral("1")}}));
    EXPECT_EQ(me.value("username").toString(), QStringLiteral("Ann"));
    EXPECT_EQ(server.requests().last().query, QStringLiteral("x=1"));

    const QByteArray oldPass = *account().pass();
    // Five seconds on, so that the renewal does not fall in the same instant as the sign-up when
    // the two passes are compared.
    clock.advance(5000);
    runTask(account().renew());
    EXPECT_NE(*account().pass(), oldPass);

    // Signed out and in again: the same seed, so the same device key.
    runTask(account().signOut());
    EXPECT_FALSE(account().isSignedIn());
    EXPECT_FALSE(account().hasAccount(QStringLiteral("ann")));
    runTask(account().signIn(QStringLiteral("ANN"), QStringLiteral("correct horse")));
    // "ANN" reaches the same account, and the spelling shown is again the registered one.
    EXPECT_EQ(account().username(), QStringLiteral("Ann"));
    // The set holds one key: a new seed would have added a second.
    EXPECT_EQ(server.deviceKeys(QStringLiteral("ann")), QSet<QByteArray>{deviceKey});

    // Without the count, the loop would pass even if no request had been signed.
    int signedCount = 0;
    for (const FakeAccountRequest& request : server.requests()) {
        if (!request.signed_) continue;
        ++signedCount;
        EXPECT_TRUE(request.signatureValid) << request.path.toStdString();
    }
    EXPECT_EQ(signedCount, 2);
    // The login is the last request. Its body carries the name as typed, not the spelling the
    // client shows.
    const QJsonObject login = server.requests().last().body;
    EXPECT_EQ(login.value("username").toString(), QStringLiteral("ANN"));
    EXPECT_EQ(*base64UrlDecode(login.value("device_key").toString()), deviceKey);
    EXPECT_TRUE(login.value("device_name").toString().startsWith(QLatin1String("windows ")));
}

TEST_F(AccountFixture, ARefusedSignInLeavesTheStoreAsItWas) {
    server.addUser(QStringLiteral("bob"), QStringLiteral("right"));
    const auto error = failure(account().signIn(QStringLiteral("bob"), QStringLiteral("wrong")));
    EXPECT_EQ(error.code, QStringLiteral("wrong_login"));
    EXPECT_EQ(error.message, QStringLiteral("Wrong user name or password"));
    EXPECT_FALSE(account().isSignedIn());
    // Nothing is saved for a refused attempt, so there is still no record.
    EXPECT_TRUE(storedRecord().isEmpty());
    // The wrapper turns a call with a result into the QCoro::Task<> that failure() takes. The path
    // is a local of the coroutine, so it lives in the coroutine's frame until the awaited call
    // ends.
    const auto unsigned_ = failure([](KorvoAccount& a) -> QCoro::Task<> {
        const QString path = QStringLiteral("/v1/me");
        co_await a.signedGet(path);
    }(account()));
    EXPECT_EQ(unsigned_.code, QStringLiteral("unauthorized"));
    EXPECT_EQ(unsigned_.message, QStringLiteral("Sign in first"));
}

TEST_F(AccountFixture, TwoConcurrentRenewalsMakeOneRequest) {
    // The pass from the sign-up expires exactly kRenewAheadSeconds from now, the edge at which a
    // renewal is already due. The fixed expiry is lifted afterwards, so the renewed pass gets the
    // server's normal 30 days, which the last check reads.
    server.setFixedExpiry(now() + KorvoAccount::kRenewAheadSeconds);
    signedUpAs(QStringLiteral("ann"));
    server.setFixedExpiry(std::nullopt);
    // Both calls start before the test waits for either, so the second has to share the renewal of
    // the first instead of sending its own. Both tasks must still finish.
    auto first = startTask(account().renewIfDue());
    auto second = startTask(account().renewIfDue());
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/v1/refresh")), 1);
    EXPECT_EQ(*account().expiresAt(), QDateTime::fromSecsSinceEpoch(now() + 30 * 86400));
}

TEST_F(AccountFixture, RenewalIsDueSevenDaysAheadOrWhenTheRoleChanged) {
    // One second short of due when the role is asked again, 600 s on.
    server.setFixedExpiry(now() + KorvoAccount::kRenewAheadSeconds + 601);
    signedUpAs(QStringLiteral("ann"));
    server.setFixedExpiry(std::nullopt);
    runTask(account().renewIfDue());
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/v1/refresh")), 0);
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/v1/me")), 1);

    // The role is asked at most once per 600 s, even when it changed meanwhile.
    server.setRole(QStringLiteral("ann"), QStringLiteral("admin"));
    // 599 s after the first role check is still inside the 600 s, so the count of role requests
    // stays at 1.
    clock.advance(599'000);
    runTask(account().renewIfDue());
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/v1/me")), 1);
    // Now 600 s have passed. The pass still has 601 - 600 = 1 second more than kRenewAheadSeconds
    // to run, so its age cannot cause the refresh; the changed role does.
    clock.advance(1000);
    runTask(account().renewIfDue());
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/v1/refresh")), 1);
    EXPECT_TRUE(account().isAdmin());
}

TEST_F(AccountFixture, ARefusedRenewalAsksForANewSignIn) {
    signedUpAs(QStringLiteral("ann"));
    server.setRefreshRefusal(QStringLiteral("disabled"));
    const auto error = failure(account().renew());
    EXPECT_EQ(error.code, QStringLiteral("disabled"));
    // A refusal does not sign the user out: the account stays active and is only marked as needing
    // a new sign-in.
    EXPECT_TRUE(account().signInNeeded());
    EXPECT_TRUE(account().isSignedIn());
    // 40 days lie past the end of a 30-day pass. The product is 3,456,000,000 ms, more than a
    // 32-bit int holds, hence the LL. The one refresh counted below is the refused request itself:
    // while a new sign-in is needed, renewIfDue sends no other.
    clock.advance(40LL * 86400 * 1000);
    runTask(account().renewIfDue());
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/v1/refresh")), 1);
}

TEST_F(AccountFixture, AnExpiredPassIsRenewedBeforeASignedPost) {
    // The sign-up gets a pass of 60 s, which has expired 61 s later. The lifetime is put back in
    // between, so the renewed pass is still valid for the request that follows it.
    server.setPassLifetime(60);
    signedUpAs(QStringLiteral("ann"));
    server.setPassLifetime(30 * 86400);
    clock.advance(61'000);
    EXPECT_TRUE(account().isExpired());
    runTask([](KorvoAccount& a) -> QCoro::Task<> {
        const QString oldPassword = QStringLiteral("correct horse");
        const QString newPassword = QStringLiteral("battery staple");
        co_await a.changePassword(oldPassword, newPassword);
    }(account()));
    EXPECT_EQ(server.password(QStringLiteral("ann")), QStringLiteral("battery staple"));
    // The order of requests matters: the refresh is last but one, and the password change after it
    // carries a valid signature.
    EXPECT_EQ(server.requests().at(server.requests().size() - 2).path, QStringLiteral("/v1/refresh"));
    EXPECT_TRUE(server.requests().last().signatureValid);
}

TEST_F(AccountFixture, SavedAccountsRoundTripAndBadRecordsAreSkipped) {
    // %1 is the good seed and %2 its first 62 digits. %3 is the seed without its first two digits,
    // so "zz%3" has the right length but is not hex. "%1aa" has 66 digits and "%1a" 65. %4 is the
    // second seed, which tells the later CAROL record from the earlier one.
    const QString record = QStringLiteral(R"({"active": "nopass", "accounts": [
        {"username": "NoPass", "seed": "%1", "pass": null, "role": "user", "expires_at": null},
        {"username": "short", "seed": "%2"},
        {"username": "long", "seed": "%1aa"},
        {"username": "odd", "seed": "%1a"},
        {"username": "nonhex", "seed": "zz%3"},
        {"username": "", "seed": "%1"},
        "junk",
        {"username": "Carol", "seed": "%1", "pass": "AQID", "role": "admin", "expires_at": 1900000000},
        {"username": "Dave", "seed": "%4", "pass": "BAUG"},
        {"username": "CAROL", "seed": "%4", "pass": "BwgJ", "expires_at": 2000000000}
    ]})").arg(kSeedA, kSeedA.left(62), kSeedA.mid(2), kSeedB);
    testing_support::runTask(secure.store().write(QLatin1String(KorvoAccount::kStoreKey), record));
    runTask(account().load());

    // "active" names an account without a pass: the first one with a pass takes over.
    EXPECT_EQ(account().accounts(), (QStringList{QStringLiteral("CAROL"), QStringLiteral("Dave")}));
    // Names are matched without regard to case. Of two records for one name the later wins but
    // takes the place of the first, so CAROL stands before Dave. The later record has no role and
    // reads as a plain user; the earlier admin role is not carried over.
    EXPECT_EQ(account().username(), QStringLiteral("CAROL"));
    EXPECT_FALSE(account().isAdmin());
    EXPECT_EQ(account().expiresAt()->toSecsSinceEpoch(), 2000000000);
    EXPECT_FALSE(account().hasAccount(QStringLiteral("nopass")));

    runTask(account().switchTo(QStringLiteral("dave")));
    EXPECT_EQ(account().username(), QStringLiteral("Dave"));
    const QJsonObject saved = parse(storedRecord());
    EXPECT_EQ(saved.value("active").toString(), QStringLiteral("dave"));
    const QJsonArray list = saved.value("accounts").toArray();
    // Three records although two accounts are listed: NoPass stays in the store with its null
    // pass, while the malformed records and the earlier Carol are gone.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toObject().value("username").toString(), QStringLiteral("NoPass"));
    EXPECT_TRUE(list[0].toObject().value("pass").isNull());
    EXPECT_EQ(list[1].toObject().value("username").toString(), QStringLiteral("CAROL"));
    EXPECT_EQ(list[1].toObject().value("seed").toString(), kSeedB);
    EXPECT_EQ(list[1].toObject().value("pass").toString(), QStringLiteral("BwgJ"));
    EXPECT_EQ(list[1].toObject().value("role").toString(), QStringLiteral("user"));
    // QJsonValue() is a JSON null. An absent key reads as undefined, which does not compare equal,
    // so the key has to be written out.
    EXPECT_EQ(list[2].toObject().value("expires_at"), QJsonValue());

    // Signing out the active one hands over to the other; signing out the last leaves none.
    runTask(account().signOut());
    EXPECT_EQ(account().username(), QStringLiteral("CAROL"));
    runTask(account().signOut());
    EXPECT_FALSE(account().isSignedIn());
    EXPECT_TRUE(parse(storedRecord()).value("active").isNull());
}

TEST_F(AccountFixture, AnExpiryOutsideTheDateRangeIsRefusedBeforeTheRenewalArithmetic) {
    // In a sign-in reply: no pass is taken.
    server.addUser(QStringLiteral("ann"), QStringLiteral("pw"));
    // The expiry is the smallest 64-bit integer; subtracting a number of seconds from it would
    // overflow.
    server.scriptReply(QStringLiteral("POST"), QStringLiteral("/v1/login"),
                       FakeReply{200, R"({"pass": "AQID", "username": "ann", "expires_at": -9223372036854775808})", {}, {},
                                 false});
    EXPECT_EQ(failure(account().signIn(QStringLiteral("ann"), QStringLiteral("pw"))).code,
              QStringLiteral("invalid_reply"));
    EXPECT_FALSE(account().isSignedIn());

    // In the saved record or the legacy entry: read as no expiry, so the checks below stay defined.
    const QString record = QStringLiteral(R"({"active": "bob", "accounts": [
        {"username": "bob", "seed": "%1", "pass": "AQID", "expires_at": -9223372036854775808}]})").arg(kSeedA);
    testing_support::runTask(secure.store().write(QLatin1String(KorvoAccount::kStoreKey), record));
    // A new singleton, so that load() starts from the store and not from the state after the
    // refused sign-in.
    KorvoAccount::resetForTests();
    runTask(account().load());
    ASSERT_EQ(account().username(), QStringLiteral("bob"));
    EXPECT_FALSE(account().expiresAt().has_value());
    EXPECT_FALSE(account().isExpired());
    // Without an expiry the pass is neither expired nor due, so no refresh is sent.
    runTask(account().renewIfDue());
    EXPECT_EQ(server.count(QStringLiteral("POST"), QStringLiteral("/v1/refresh")), 0);
}

TEST_F(AccountFixture, LegacySingleAccountIsMigrated) {
    auto& store = secure.store();
    // The old layout keeps each value under its own key, here without a role, which then becomes
    // "user". "AQID" is base64 for the bytes 1, 2, 3 that the pass check expects.
    testing_support::runTask(store.write(QStringLiteral("korvo_device_seed"), kSeedA));
    testing_support::runTask(store.write(QStringLiteral("korvo_username"), QStringLiteral("Eve")));
    testing_support::runTask(store.write(QStringLiteral("korvo_pass"), QStringLiteral("AQID")));
    testing_support::runTask(store.write(QStringLiteral("korvo_expires_at"), QStringLiteral("1900000000")));
    runTask(account().load());
    EXPECT_EQ(account().username(), QStringLiteral("Eve"));
    EXPECT_EQ(*account().pass(), QByteArray("\x01\x02\x03"));
    EXPECT_EQ(account().expiresAt()->toSecsSinceEpoch(), 1900000000);
    const QJsonObject saved = parse(storedRecord());
    EXPECT_EQ(saved.value("active").toString(), QStringLiteral("eve"));
    EXPECT_EQ(saved.value("accounts").toArray()[0].toObject().value("role").toString(), QStringLiteral("user"));
    // The migration has to remove the old entries it read; korvo_role was not set and just has to
    // stay absent.
    for (const char* key : {"korvo_device_seed", "korvo_pass", "korvo_username", "korvo_role", "korvo_expires_at"})
        EXPECT_FALSE(testing_support::runTask(store.read(QLatin1String(key))).has_value()) << key;
}

TEST_F(AccountFixture, LegacySeedOfTheWrongLengthChangesNothing) {
    auto& store = secure.store();
    // 62 digits are 31 bytes, one too few. No new record is written then, and the old entries stay
    // where they were.
    testing_support::runTask(store.write(QStringLiteral("korvo_device_seed"), kSeedA.left(62)));
    testing_support::runTask(store.write(QStringLiteral("korvo_username"), QStringLiteral("Eve")));
    runTask(account().load());
    EXPECT_FALSE(account().isSignedIn());
    EXPECT_TRUE(storedRecord().isEmpty());
    EXPECT_TRUE(testing_support::runTask(store.read(QStringLiteral("korvo_username"))).has_value());
}

TEST_F(AccountFixture, AnUnreadableRecordIsReportedWithoutItsContents) {
    // The JSON breaks off inside the pass, so parsing fails on a text that holds both a seed and a
    // pass. The one console line has to report the failure without quoting either.
    testing_support::runTask(secure.store().write(
        QLatin1String(KorvoAccount::kStoreKey),
        QStringLiteral(R"({"accounts": [{"username": "ann", "seed": "%1", "pass": "SECRETPASS)").arg(kSeedA)));
    runTask(account().load());
    EXPECT_FALSE(account().isSignedIn());
    ASSERT_EQ(console().size(), 1);
    EXPECT_TRUE(console()[0].startsWith(QLatin1String("Korvo account: could not read the saved logins: ")));
    EXPECT_FALSE(console()[0].contains(QLatin1String("SECRETPASS")));
    EXPECT_FALSE(console()[0].contains(kSeedA));
}

// The body checks that saved accounts outlive a store that cannot be read: alice's record is
// unchanged after the failing calls, and the next save that works merges with it instead of
// replacing it.
TEST_F(AccountFixture, AFailedReadAtStartErasesTheSavedAccounts) {
    signedUpAs(QStringLiteral("alice"));
    const QJsonArray before = parse(storedRecord()).value("accounts").toArray();
    ASSERT_EQ(before.size(), 1);

    // The next start: the store cannot be read, and is still unreadable at the next registration.
    KorvoAccount::resetForTests();
    secure.store().setFailing(true);
    runTask(account().load());
    EXPECT_TRUE(account().accounts().isEmpty());
    // The save fails and the caller gets the store's error, yet bob stays in memory, which is why
    // he turns up in the record once the store works again.
    const auto refused = testing_support::runUntilDone(account().registerAccount(QStringLiteral("bob"), QStringLiteral("pw")));
    EXPECT_TRUE(refused->errorAs<SecureStoreError>()) << "the caller hears that nothing was saved";
    secure.store().setFailing(false);
    EXPECT_EQ(parse(storedRecord()).value("accounts").toArray(), before);

    // Once it reads again, the stored accounts come back beside the ones made meanwhile.
    signedUpAs(QStringLiteral("carol"));
    const QJsonArray after = parse(storedRecord()).value("accounts").toArray();
    // alice comes from the store, bob from memory and carol from the call above. The stored
    // account goes first, so alice is still at index 0.
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], before[0]) << "alice's seed, and so her device key, is kept";
    QStringList names;
    for (const QJsonValue& entry : after) names << entry.toObject().value("username").toString();
    EXPECT_EQ(names, (QStringList{"alice", "bob", "carol"}));
    EXPECT_EQ(account().username(), QStringLiteral("carol"));
    EXPECT_EQ(account().accounts().size(), 3);
}

TEST_F(AccountFixture, ServerFailuresMapToAccountErrors) {
    signedUpAs(QStringLiteral("ann"));
    struct Case {
        const char* name;
        FakeReply reply;
        const char* code;
        const char* message;
    };
    // A code without a message gets a default text with the status. A code that is missing or not
    // a string becomes "http_" and the status, so 500 gives http_500. The redirect is not
    // followed; it is reported like a lost connection.
    const Case cases[] = {
        {"error code only", {401, R"({"error": "wrong_login"})", {}, {}, false}, "wrong_login", "Account server error (401) - try again later"},
        {"code and message", {403, R"({"error": "disabled", "message": "Blocked"})", {}, {}, false}, "disabled", "Blocked"},
        {"not JSON", {503, "<html>busy</html>", {{"Content-Type", "text/html"}}, {}, false}, "http_503", "Account server error (503) - try again later"},
        {"codes of other types", {500, R"({"error": 5, "message": ["x"]})", {}, {}, false}, "http_500", "Account server error (500) - try again later"},
        {"redirect elsewhere", {302, "", {{"Location", "https://elsewhere.example/v1/me"}}, {}, false}, "offline", "No internet - accounts need internet once, then work at the telescope"},
    };
    for (const Case& c : cases) {
        server.scriptReply(QStringLiteral("GET"), QStringLiteral("/v1/me"), c.reply);
        const auto error = failure([](KorvoAccount& a) -> QCoro::Task<> {
            const QString path = QStringLiteral("/v1/me");
            co_await a.signedGet(path);
        }(account()));
        EXPECT_EQ(error.code, QLatin1String(c.code)) << c.name;
        EXPECT_EQ(error.message, QLatin1String(c.message)) << c.name;
    }

    // A 2xx body that is not JSON is an empty object, so a renewal finds no pass in it.
    server.scriptReply(QStringLiteral("POST"), QStringLiteral("/v1/refresh"), FakeReply{200, "not json", {}, {}, false});
    EXPECT_EQ(failure(account().renew()).code, QStringLiteral("invalid_reply"));
    // A malformed reply is not a refusal, so unlike the "disabled" answer to a renewal it does not
    // ask for a new sign-in.
    EXPECT_FALSE(account().signInNeeded());

    // No answer within the 10 s default.
    server.scriptReply(QStringLiteral("GET"), QStringLiteral("/v1/me"), FakeReply{200, "{}", {}, {}, true});
    // Started but not run to its end, because the clock has to move while the request is open. The
    // account is a parameter and not a capture: the lambda object dies with this statement while
    // its coroutine goes on, and a capture would dangle.
    auto held = startTask([](KorvoAccount& a) -> QCoro::Task<> {
        const QString path = QStringLiteral("/v1/me");
        co_await a.signedGet(path);
    }(account()));
    // The request has to be at the server before the clock moves. A step taken earlier could pass
    // before the time-out is running and leave the task waiting.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.heldCount() == 1; }));
    clock.advance(10'000);
    ASSERT_TRUE(testing_support::waitUntil([&] { return held->done; }));
    EXPECT_EQ(held->errorAs<AccountException>()->message,
              QStringLiteral("The account server did not answer - check the internet connection"));

    // Nothing listening.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port is read while the socket still listens, since a closed one reports 0.
    useServer(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    const auto refused = failure([](KorvoAccount& a) -> QCoro::Task<> {
        const QString path = QStringLiteral("/v1/setups");
        co_await a.get(path);
    }(account()));
    EXPECT_EQ(refused.code, QStringLiteral("offline"));
    EXPECT_EQ(refused.message, QStringLiteral("No internet - accounts need internet once, then work at the telescope"));

    // Plain http to anything but this machine is never sent.
    useServer(QStringLiteral("http://accounts.example"));
    // The other tests use http to a loopback address. This host is not one, and the call ends with
    // the same code as a lost connection.
    EXPECT_EQ(failure([](KorvoAccount& a) -> QCoro::Task<> {
                  const QString path = QStringLiteral("/v1/setups");
                  co_await a.get(path);
              }(account()))
                  .code,
              QStringLiteral("offline"));
}

TEST_F(AccountFixture, NoSecretReachesTheLogs) {
    resetDebugLogForTests();
    signedUpAs(QStringLiteral("ann"), QStringLiteral("hunter2hunter2"));
    // The pass is held as bytes, so it is encoded to text before the log lines are searched for
    // it.
    const QString pass = base64UrlEncode(*account().pass());
    server.scriptReply(QStringLiteral("GET"), QStringLiteral("/v1/me"), FakeReply{500, "{}", {}, {}, false});
    server.setFixedExpiry(now() + 10);
    server.setRefreshRefusal(QStringLiteral("pass_expired"));
    // 601 s is past the 600 s between role checks, so renewIfDue asks for the role and meets the
    // scripted 500, which gives it something to log.
    clock.advance(601'000);
    runTask(account().renewIfDue());
    QStringList everything = console();
    // Two places are searched: the lines that went through the Qt message handler and the
    // program's own debug log.
    everything += *debugMessages().value();
    for (const QString& line : everything) {
        EXPECT_FALSE(line.contains(pass)) << line.toStdString();
        // The password is this word twice, so a line that quotes just half of it fails too.
        EXPECT_FALSE(line.contains(QLatin1String("hunter2"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("Korvo pass="))) << line.toStdString();
    }
    // Shows that a line was logged, so the checks above did not run over an empty list.
    EXPECT_TRUE(console().contains(QStringLiteral("Korvo account: role not checked: Account server error (500) - try again later")));
}

TEST_F(AccountFixture, SignsTheTelescopeChallenge) {
    // With no account signed in there is no key to sign with, and the call returns nothing.
    EXPECT_FALSE(account().signPiChallenge(QByteArray(16, 'n')).has_value());
    signedUpAs(QStringLiteral("ann"));
    const QByteArray nonce = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray signature = *account().signPiChallenge(nonce);
    const QByteArray deviceKey = *server.deviceKeys(QStringLiteral("ann")).begin();
    // The signed message is the context followed directly by the nonce, and the device key known
    // to the server verifies it.
    EXPECT_TRUE(SigningKey::verify(deviceKey, QByteArray(kTelescopeSigningContext) + nonce, signature));

    // A setting of the right length overrides the context; one of another length is ignored.
    prefs.store().setString(QLatin1String(KorvoAccount::kTelescopeContextKey), QStringLiteral("OTHER-CONTEXT-16"));
    // "OTHER-CONTEXT-16" is 16 characters long and takes effect without a reset of the singleton;
    // "short" has 5, so the built-in context applies again.
    EXPECT_TRUE(SigningKey::verify(deviceKey, QByteArray("OTHER-CONTEXT-16") + nonce, *account().signPiChallenge(nonce)));
    prefs.store().setString(QLatin1String(KorvoAccount::kTelescopeContextKey), QStringLiteral("short"));
    EXPECT_EQ(KorvoAccount::telescopeSigningContext(), QByteArray(kTelescopeSigningContext));
}

TEST(AccountRules, UserNamesAndDeviceName) {
    // The two alphabet rows are 33 and 32 characters long, either side of the limit. "guest" is
    // refused as a prefix in any case, but "username" only in that spelling: "Username" passes.
    // The last name has accented letters in UTF-8, which are not allowed.
    const std::pair<const char*, bool> names[] = {
        {"", false}, {"abcdefghijklmnopqrstuvwxyz0123456", false}, {"abcdefghijklmnopqrstuvwxyz012345", true},
        {"guest", false}, {"GuEsT42", false}, {"username", false}, {"Username", true}, {"a:b", false},
        {"a b", false}, {"~", true}, {"ann!", true}, {"\xc3\xa9t\xc3\xa9", false},
    };
    for (const auto& [name, valid] : names)
        EXPECT_EQ(KorvoAccount::isValidUsername(QString::fromUtf8(name)), valid) << name;
    // The prefix "windows " takes 8 characters, so 62 more would make 70, and the result is cut to
    // 64.
    EXPECT_EQ(KorvoAccount::deviceNameFor(QString(62, QLatin1Char('x'))).size(), 64);
    EXPECT_EQ(KorvoAccount::deviceNameFor(QStringLiteral("11")), QStringLiteral("windows 11"));
}
