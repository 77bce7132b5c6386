/*
 * Runs the small-body service against a fake account server and a hand-moved clock, and checks
 * what it caches, when it asks again and how errors reach the caller. The fixture points the
 * account at the fake server and resets both singletons; a test then signs in, scripts a reply and
 * calls the service. A scripted reply stays in force until it is replaced or cleared, so request
 * counts tell a cached answer from a fetched one. The tests of the cell key and of the local PGC
 * lookup need neither account nor server and stand outside the fixture.
 */
#include "accounts/korvo_account.h"
#include "catalogues/small_body_service.h"
#include "support/fake_account_server.h"
#include "support/hang_watchdog.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>

using testing_support::runTask;

namespace {

// Paths without a query: the fake server keeps the query string apart, so scripts and counts match
// a path whatever parameters were sent.
const QString kSearch = QStringLiteral("/v1/smallbodies/search");
const QString kAsteroids = QStringLiteral("/v1/smallbodies/asteroids");
const QString kComets = QStringLiteral("/v1/smallbodies/comets");
const QString kEphemeris = QStringLiteral("/v1/smallbodies/ephemeris");

// The query as a server reads it: "+" is a blank, %XX a byte.
QMap<QString, QString> decodedQuery(const QString& raw) {
    QMap<QString, QString> values;
    for (const QString& pair : raw.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Without a "=" the index is -1; left(-1) and mid(0) then both give the whole pair, so a
        // bare word becomes its own value.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        auto decode = [](QString text) {
            // The order matters: blanks are restored before percent-decoding, because a "+" that
            // comes out of "%2B" is a real plus and must stay one.
            return QUrl::fromPercentEncoding(text.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
        };
        // A repeated key keeps its last value, so the size of the map counts distinct parameters.
        values.insert(decode(pair.left(eq)), decode(pair.mid(eq + 1)));
    }
    return values;
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Samples lie 360 seconds apart, so the last is at t0 + 360 * (count - 1): three samples cover 720
// seconds. The default right ascension starts at 23.9 h and passes 24 h after one step; fmod
// brings it back to the start of the range.
QJsonObject track(qint64 t0, int count, double ra0 = 23.9, double step = 0.1) {
    QJsonArray samples;
    for (int i = 0; i < count; ++i)
        samples.append(QJsonObject{{"t", t0 + 360 * i}, {"ra", std::fmod(ra0 + step * i, 24.0)}, {"dec", 10.0 + i}});
    return {{"samples", samples}, {"id", "C/2023 A3"}, {"name", "Tsuchinshan-ATLAS"}, {"kind", "comet"},
            {"t0", t0}, {"step_sec", 360}};
}

class SmallBodyServiceTest : public ::testing::Test {
protected:
    // The order matters: the clock is in place before the server reads it, the server listens
    // before its URL is stored, and the singletons are reset once all of that is ready. If
    // listen() fails, the fatal assertion makes gtest skip the test body.
    void SetUp() override {
        clock.install();
        // The server counts in whole seconds of the same clock, so clock.advance() moves both
        // sides together.
        server.setNow([this] { return clock.nowUtcMicros() / 1'000'000; });
        // Ninety days in seconds; the tests move the clock by little more than six hours, so time
        // alone ends no pass.
        server.setPassLifetime(90 * 86400);
        ASSERT_TRUE(server.listen());
        prefs.store().setString(QLatin1String(KorvoAccount::kServerUrlKey), server.baseUrl());
        KorvoAccount::resetForTests();
        SmallBodyService::resetForTests();
    }
    // gtest calls this before the fixture's members are destroyed, so both singletons are reset
    // while the stores, the clock and the server still exist.
    void TearDown() override {
        SmallBodyService::resetForTests();
        KorvoAccount::resetForTests();
    }

    // Needed before any request that should succeed. It forgets the requests of the registration
    // itself, so that the counts in a test start at zero.
    void signIn() {
        runTask(KorvoAccount::instance().registerAccount(QStringLiteral("ann"), QStringLiteral("correct horse")));
        server.clearRequests();
    }

    // Runs a task that must fail and hands back its exception for checking. If the task succeeds,
    // a non-fatal failure is recorded and a placeholder exception returned, so the caller's next
    // expectations still run. Exceptions of other types are not caught here.
    template <typename T>
    static AccountException failure(QCoro::Task<T> task) {
        try {
            runTask(std::move(task));
        } catch (const AccountException& error) {
            return error;
        }
        ADD_FAILURE() << "no AccountException";
        return AccountException(QString(), QString());
    }

    // Scripts the JSON reply for every later GET of this path, until another script for it or
    // clearScripts() takes its place.
    void answer(const QString& path, const QJsonObject& reply, int status = 200) {
        server.scriptReply(QStringLiteral("GET"), path, FakeReply{status, json(reply), {}, std::nullopt, false});
    }

    // Every request the service sent was signed and accepted as the server checks signatures.
    void expectAllSigned() {
        for (const FakeAccountRequest& r : server.requests()) EXPECT_TRUE(r.signatureValid) << r.path.toStdString();
    }

    SmallBodyService& service() { return SmallBodyService::instance(); }
    int count(const QString& path) const { return server.count(QStringLiteral("GET"), path); }

    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    // Declared before the server and therefore destroyed after it, because the server's time
    // callback reads this clock.
    ManualClock clock;
    FakeAccountServer server;
};

} // namespace

// Coordinates are rounded, not cut off: 48.21 and 48.24 both give 48.2, while 48.26 gives 48.3.
// Sites that share a key share cached replies.
TEST(SmallBodyCellKey, OneDecimalCells) {
    EXPECT_EQ(SmallBodyService::cellKey(48.21, 16.37), "48.2,16.4");
    EXPECT_EQ(SmallBodyService::cellKey(48.24, 16.43), "48.2,16.4");
    EXPECT_EQ(SmallBodyService::cellKey(48.26, 16.43), "48.3,16.4");
    // Rounding a negative latitude can carry into the whole degrees, and a zero decimal is still
    // written, so equal cells have equal text.
    EXPECT_EQ(SmallBodyService::cellKey(-33.95, 0.0), "-34.0,0.0");
}

TEST_F(SmallBodyServiceTest, ListsShareTheSiteCellAndLastSixHours) {
    signIn();
    // Three entries give two bodies: the stray string is skipped, and the object with only a
    // numeric id is kept. Its id is read as the text "1036", which also serves as its name, and
    // its kind comes from the list that was asked for.
    answer(kAsteroids, {{"objects", QJsonArray{QJsonObject{{"id", "433"}, {"name", "Eros"}, {"ra_hours", 3}},
                                                 "stray text", QJsonObject{{"id", 1036}}}}});
    const QList<SmallBody> first = runTask(service().loadAsteroids(48.21, 16.37));
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].name, "Eros");
    EXPECT_EQ(first[0].raHours, 3.0);
    EXPECT_EQ(first[1].name, "1036");
    EXPECT_EQ(first[1].kind, "asteroid");
    const QMap<QString, QString> query = decodedQuery(server.requests().last().query);
    // The request carries the caller's own coordinates, not the rounded ones of the cell; the
    // reply then serves the whole cell.
    EXPECT_EQ(query.value("lat"), "48.21");
    EXPECT_EQ(query.value("lon"), "16.37");

    runTask(service().loadAsteroids(48.24, 16.43));
    EXPECT_EQ(count(kAsteroids), 1);
    // 5 h 59 min after the fetch the list still counts as fresh. The next minute brings its age to
    // exactly six hours, and that is already too old.
    clock.advance((5 * 3600 + 59 * 60) * 1000);
    runTask(service().loadAsteroids(48.21, 16.37));
    EXPECT_EQ(count(kAsteroids), 1);
    clock.advance(60 * 1000); // exactly six hours after the fetch
    runTask(service().loadAsteroids(48.21, 16.37));
    EXPECT_EQ(count(kAsteroids), 2);
    // 48.26 rounds to 48.3, another cell, so the list just fetched for 48.2 does not serve it.
    runTask(service().loadAsteroids(48.26, 16.37));
    EXPECT_EQ(count(kAsteroids), 3);

    // Comets keep their own cache; a missing list is an empty list, cached like any other.
    answer(kComets, {{"objects", "none today"}});
    EXPECT_TRUE(runTask(service().loadComets(48.26, 16.37)).isEmpty());
    EXPECT_TRUE(runTask(service().loadComets(48.26, 16.37)).isEmpty());
    EXPECT_EQ(count(kComets), 1);
    expectAllSigned();
}

TEST_F(SmallBodyServiceTest, FailuresPassThroughAndLeaveTheCaches) {
    // Nobody has signed in yet, so the call ends with an error instead of a list.
    EXPECT_EQ(failure(service().loadComets(48.2, 16.4)).code, "unauthorized");
    signIn();
    // Code and message of a refusal come through as the server wrote them. The refusal is not
    // cached either: the next call, with the clock unmoved, asks again and gets its list.
    answer(kComets, {{"error", "rate_limited"}, {"message", "Slow down"}}, 429);
    const AccountException refused = failure(service().loadComets(48.2, 16.4));
    EXPECT_EQ(refused.code, "rate_limited");
    EXPECT_EQ(refused.message, "Slow down");
    answer(kComets, {{"objects", QJsonArray{QJsonObject{{"id", "12P"}, {"kind", "comet"}}}}});
    EXPECT_EQ(runTask(service().loadComets(48.2, 16.4)).size(), 1);
    // A list with a field of the wrong type fails whole and keeps the cached list.
    answer(kComets, {{"objects", QJsonArray{QJsonObject{{"id", "13P"}, {"mag", "bright"}}}}});
    // Ages the cached 12P list to its limit; otherwise the call would be answered from the cache
    // and never see the malformed reply.
    clock.advance(6 * 3600 * 1000);
    EXPECT_EQ(failure(service().loadComets(48.2, 16.4)).code, "bad_reply");
    answer(kComets, {{"objects", QJsonArray{}}});
    clock.advance(1000);
    // The failed fetch did not renew the age of the old list: this call asks again and returns the
    // new empty list, not 12P.
    EXPECT_TRUE(runTask(service().loadComets(48.2, 16.4)).isEmpty());
}

// An account server without the small-body requests answers its "No such endpoint"; one that
// fails them, its own words about itself. The user is told what that means for the request.
TEST_F(SmallBodyServiceTest, ARequestTheServerDoesNotOfferOrFailedIsSaidInTheUsersTerms) {
    signIn();
    struct Row {
        const char* what;
        std::function<QCoro::Task<>(SmallBodyService&)> request;
        QString missing;
        QString failing;
    };
    // The four requests return tasks of different types. Awaiting one and dropping its result
    // gives them the single type that Row::request holds, while exceptions still pass through. The
    // task is taken by value so that the coroutine owns it while suspended.
    const auto ignore = [](auto task) -> QCoro::Task<> { co_await std::move(task); };
    const Row rows[] = {
        {"comet list", [&](SmallBodyService& s) { return ignore(s.loadComets(48.2, 16.4)); },
         "This account server offers no comet list",
         "The account server could not give the comet list - try again later"},
        {"asteroid list", [&](SmallBodyService& s) { return ignore(s.loadAsteroids(48.2, 16.4)); },
         "This account server offers no asteroid list",
         "The account server could not give the asteroid list - try again later"},
        {"search", [&](SmallBodyService& s) { return ignore(s.search(QStringLiteral("Eros"), 48.2, 16.4)); },
         "This account server offers no asteroid and comet search",
         "The account server could not search asteroids and comets - try again later"},
        {"track", [&](SmallBodyService& s) { return ignore(s.ephemeris(QStringLiteral("433"), 48.2, 16.4)); },
         "This account server offers no asteroid and comet tracks",
         "The account server could not give the track - try again later"},
    };
    // Must stay in the order of the rows above: the loop pairs them by index.
    const QString paths[] = {kComets, kAsteroids, kSearch, kEphemeris};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        server.clearScripts();
        // Nothing scripted: the fake server answers as a server without the path does.
        const AccountException missing = failure(row.request(service()));
        EXPECT_EQ(missing.message, row.missing);
        EXPECT_EQ(missing.httpStatus, 404);
        EXPECT_EQ(count(paths[i]), 1) << "asked once, signed";
        // The server's own text must not reach the user here: a 500 is replaced by the sentence
        // for the request that failed. The failure before it was not cached, so the same cell is
        // asked again.
        answer(paths[i], {{"error", "internal"}, {"message", "KeyError: 'lat'"}}, 500);
        EXPECT_EQ(failure(row.request(service())).message, row.failing);
        // A 501 means the same to the user as the 404 above. The status decides, so the body need
        // not be JSON.
        server.scriptReply(QStringLiteral("GET"), paths[i], FakeReply{501, "not here", {}, std::nullopt, false});
        EXPECT_EQ(failure(row.request(service())).message, row.missing) << "a reply that is not JSON";
        server.clearRequests();
    }
    expectAllSigned();
}

TEST_F(SmallBodyServiceTest, SearchEncodesTheWholeQuery) {
    signIn();
    answer(kSearch, {{"object", QJsonObject{{"id", "C/2023 A3"}, {"name", "Tsuchinshan+ATLAS"}, {"kind", "comet"},
                                            {"mag", 4}, {"ra_hours", 14.5}, {"dec_deg", -5}}}});
    // The blanks at both ends are trimmed. Sent raw, the inner "&" would end the value and the "+"
    // would be read as a blank, so both have to be percent-encoded.
    const SmallBody body = runTask(service().search(QStringLiteral("  Tsuchinshan+ATLAS & co=1 ü "), 47.0, 8.5));
    EXPECT_TRUE(body.isComet());
    EXPECT_EQ(body.mag, 4.0);
    EXPECT_EQ(body.decDeg, -5.0);
    const FakeAccountRequest request = server.requests().last();
    EXPECT_TRUE(request.signatureValid);
    EXPECT_EQ(request.path, kSearch);
    const QMap<QString, QString> query = decodedQuery(request.query);
    EXPECT_EQ(query.value("q"), QStringLiteral("Tsuchinshan+ATLAS & co=1 ü"));
    // A whole number of degrees keeps one decimal: "47.0", not "47".
    EXPECT_EQ(query.value("lat"), "47.0");
    EXPECT_EQ(query.value("lon"), "8.5");
    // Exactly q, lat and lon: an unencoded "&" would have split off a further parameter.
    EXPECT_EQ(query.size(), 3);

    // Not cached: a second search asks again.
    runTask(service().search(QStringLiteral("x"), 47.0, 8.5));
    EXPECT_EQ(count(kSearch), 2);

    // A successful reply without an "object" means that nothing matched, and the service turns it
    // into an error of its own.
    answer(kSearch, {});
    const AccountException missing = failure(service().search(QStringLiteral("nothing"), 47.0, 8.5));
    EXPECT_EQ(missing.code, "not_found");
    EXPECT_EQ(missing.message, "No asteroid or comet matches that name");
}

TEST_F(SmallBodyServiceTest, OneEphemerisRequestPerDesignationAndCell) {
    signIn();
    const qint64 now = clock.nowUtcMicros() / 1'000'000;
    // Ten samples from ten minutes ago reach to now + 2640 seconds, so the track covers the
    // present and can be served from the cache.
    answer(kEphemeris, track(now - 600, 10));
    const SmallBodyEphemeris first = runTask(service().ephemeris(QStringLiteral("C/2023 A3"), 48.21, 16.37));
    // Other letter case and other coordinates, but the same cell 48.2,16.4: the cached track
    // answers. The one request made carries the designation as the first caller wrote it.
    const SmallBodyEphemeris second = runTask(service().ephemeris(QStringLiteral("c/2023 a3"), 48.24, 16.43));
    EXPECT_EQ(count(kEphemeris), 1);
    EXPECT_EQ(decodedQuery(server.requests().last().query).value("desig"), "C/2023 A3");
    EXPECT_EQ(first.name, "Tsuchinshan-ATLAS");
    EXPECT_EQ(first.kind, "comet");
    EXPECT_EQ(first.t0, now - 600);
    EXPECT_EQ(second.samples.size(), 10);
    runTask(service().ephemeris(QStringLiteral("C/2023 A3"), 48.26, 16.37));
    EXPECT_EQ(count(kEphemeris), 2);
    expectAllSigned();
}

TEST_F(SmallBodyServiceTest, ATrackThatRanOutIsFetchedAgain) {
    signIn();
    const qint64 now = clock.nowUtcMicros() / 1'000'000;
    answer(kEphemeris, track(now, 3)); // covers the next 12 minutes
    runTask(service().ephemeris(QStringLiteral("433"), 48.2, 16.4));
    // Moves to the very time of the last sample, which the track still covers; one second later it
    // no longer does. Unlike the six hours of a list, this limit includes its end.
    clock.advance(12 * 60 * 1000);
    runTask(service().ephemeris(QStringLiteral("433"), 48.2, 16.4));
    EXPECT_EQ(count(kEphemeris), 1);
    answer(kEphemeris, track(now + 720, 3));
    clock.advance(1000);
    const SmallBodyEphemeris renewed = runTask(service().ephemeris(QStringLiteral("433"), 48.2, 16.4));
    EXPECT_EQ(count(kEphemeris), 2);
    EXPECT_EQ(renewed.t0, now + 720);
    // The clock stands at now + 721, inside the renewed track from now + 720 to now + 1440, so it
    // is served from the cache.
    runTask(service().ephemeris(QStringLiteral("433"), 48.2, 16.4));
    EXPECT_EQ(count(kEphemeris), 2);

    // A track without samples is cached as it is; a malformed sample fails and caches nothing.
    answer(kEphemeris, {{"samples", "none"}});
    EXPECT_FALSE(runTask(service().ephemeris(QStringLiteral("1P"), 48.2, 16.4)).at(DateTime::nowUtc()));
    runTask(service().ephemeris(QStringLiteral("1P"), 48.2, 16.4));
    // Two fetches for 433 and one for 1P: having no samples does not count as having run out.
    EXPECT_EQ(count(kEphemeris), 3);
    answer(kEphemeris, {{"samples", QJsonArray{QJsonObject{{"t", now}, {"ra", "5h"}, {"dec", 1}}}}});
    EXPECT_EQ(failure(service().ephemeris(QStringLiteral("2P"), 48.2, 16.4)).code, "bad_reply");
    EXPECT_EQ(failure(service().ephemeris(QStringLiteral("2P"), 48.2, 16.4)).code, "bad_reply");
    // Both calls for 2P went to the server, which brings the count from three to five.
    EXPECT_EQ(count(kEphemeris), 5);
}

TEST_F(SmallBodyServiceTest, BodiesAndSamplesOffTheSkyAreDroppedWithALogLine) {
    // The extreme values matter for running time too: a loop that wraps hours by subtracting 24
    // would never end at 1e300, where the subtraction changes nothing.
    HangWatchdog watchdog;
    signIn();
    // As the server's text has them: JSON carries no infinities, so the extremes are 1e300 and
    // values just past an end of the range.
    const QByteArray list = R"({"objects":[
        {"id":"433","name":"Eros","ra_hours":3,"dec_deg":10},
        {"id":"far","ra_hours":1e300,"dec_deg":0},
        {"id":"below","ra_hours":-1e300,"dec_deg":0},
        {"id":"past","ra_hours":24.000001,"dec_deg":0},
        {"id":"before","ra_hours":-0.000001,"dec_deg":0},
        {"id":"north","ra_hours":1,"dec_deg":90.000001},
        {"id":"south","ra_hours":1,"dec_deg":-1e300},
        {"id":"zero","ra_hours":-0.0,"dec_deg":-0.0},
        {"id":"dim","ra_hours":2,"dec_deg":5,"mag":1e300}]})";
    server.scriptReply(QStringLiteral("GET"), kAsteroids, FakeReply{200, list, {}, std::nullopt, false});
    // Taken before the call, so that only lines added by this reply are counted.
    const qsizetype logged = loggedLines(QStringLiteral("Small bodies: ")).size();
    const QList<SmallBody> bodies = runTask(service().loadAsteroids(48.2, 16.4));
    QStringList ids;
    for (const SmallBody& body : bodies)
        ids << body.id;
    // The range ends are strict to a millionth, yet negative zero compares equal to 0 and stays.
    EXPECT_EQ(ids, (QStringList{"433", "zero", "dim"}));
    EXPECT_FALSE(bodies.last().mag) << "a magnitude off its scale is dropped alone";
    // Six bodies dropped for their position and one magnitude dropped from "dim" make seven lines.
    EXPECT_EQ(loggedLines(QStringLiteral("Small bodies: ")).size(), logged + 7);
    EXPECT_EQ(loggedLines(QStringLiteral("Small bodies: ra_hours of far 1e+300 refused, outside [0, 24]")).size(), 1);

    server.scriptReply(
        QStringLiteral("GET"), kSearch,
        FakeReply{200, R"({"object":{"id":"x","ra_hours":1e300,"dec_deg":1}})", {}, std::nullopt, false});
    // A search has a single object and nothing to fall back on, so a position off the sky fails
    // the whole call.
    EXPECT_EQ(failure(service().search(QStringLiteral("x"), 48.2, 16.4)).code, "bad_reply");

    const qint64 now = clock.nowUtcMicros() / 1'000'000;
    const QByteArray samples =
        QStringLiteral(R"({"id":"9P","samples":[{"t":%1,"ra":1,"dec":2},{"t":%2,"ra":1e300,"dec":2},
        {"t":%3,"ra":1.2,"dec":-90.5},{"t":%4,"ra":1.3,"dec":3}]})")
            .arg(now)
            .arg(now + 360)
            .arg(now + 720)
            .arg(now + 1080)
            .toUtf8();
    server.scriptReply(QStringLiteral("GET"), kEphemeris, FakeReply{200, samples, {}, std::nullopt, false});
    const SmallBodyEphemeris track = runTask(service().ephemeris(QStringLiteral("9P"), 48.2, 16.4));
    ASSERT_EQ(track.samples.size(), 2);
    // The second sample goes for its right ascension and the third for its declination, so the
    // fourth moves up to index 1.
    EXPECT_EQ(track.samples[1].raHours, 1.3);
}

TEST_F(SmallBodyServiceTest, PortraitsComeFromTheInstalledFinder) {
    SmallBody body;
    body.id = "433";
    EXPECT_FALSE(runTask(service().portraitUrl(body)));
    // The finder takes the body by value: a coroutine may run on after a referenced argument is
    // gone.
    SmallBodyService::setPortraitFinder([](SmallBody b) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("https://pictures.example/") + b.id;
    });
    EXPECT_EQ(runTask(service().portraitUrl(body)), "https://pictures.example/433");
    SmallBodyService::setPortraitFinder({});
}

TEST(SmallBodyLocalPgc, LooksUpTheInstalledCatalogueWithoutTheNetwork) {
    // There is no fixture to do this here, so state left by other tests is cleared first.
    SmallBodyService::resetForTests();
    // With no source installed, the lookup finds nothing instead of failing.
    EXPECT_FALSE(runTask(SmallBodyService::instance().lookupLocalPgc(2557)));

    // The rows cover the text rules: blanks around a name are trimmed, and a name or designation
    // of blanks only counts as absent.
    const QList<LocalPgcEntry> rows = {
        {"PGC 25", std::nullopt, std::nullopt, "Galaxy", 15.7, 0.004, 32.8},
        {"PGC 2557", "  Andromeda Galaxy ", "NGC 224", "Galaxy", 3.44, 0.7123194, 41.269056},
        {"PGC 5", " ", "IC 5370", "Galaxy", std::nullopt, 0.00255, 32.738389},
        {"PGC 7", std::nullopt, " ", "Galaxy", std::nullopt, 0.1, 1.0},
    };
    QStringList asked;
    // The coroutine reaches rows and asked by reference through the lambda, so the source must be
    // taken out again before this test's locals go.
    SmallBodyService::setLocalPgcSource([&](QString id) -> QCoro::Task<std::optional<LocalPgcEntry>> {
        asked << id;
        for (const LocalPgcEntry& row : rows)
            if (row.id == id) co_return row;
        co_return std::nullopt;
    });

    const auto andromeda = runTask(SmallBodyService::instance().lookupLocalPgc(2557));
    ASSERT_TRUE(andromeda);
    EXPECT_EQ(andromeda->id, "PGC 2557");
    EXPECT_EQ(andromeda->name, "Andromeda Galaxy");
    EXPECT_TRUE(andromeda->isPgc());
    // The id comes first and the other designation follows after a comma; the id may stand here
    // because the body has a real name.
    EXPECT_EQ(andromeda->designation, "PGC 2557, NGC 224");
    EXPECT_EQ(andromeda->type, "Galaxy");
    EXPECT_EQ(andromeda->mag, 3.44);
    EXPECT_EQ(andromeda->decDeg, 41.269056);

    // Without a name the id names the body and is not repeated among the designations.
    const auto unnamed = runTask(SmallBodyService::instance().lookupLocalPgc(5));
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->name, "PGC 5");
    EXPECT_EQ(unnamed->designation, "IC 5370");
    EXPECT_FALSE(runTask(SmallBodyService::instance().lookupLocalPgc(7))->designation);
    EXPECT_FALSE(runTask(SmallBodyService::instance().lookupLocalPgc(1)));
    // The id is the plain decimal number: "PGC 25" is not "PGC 025".
    EXPECT_EQ(asked, (QStringList{"PGC 2557", "PGC 5", "PGC 7", "PGC 1"}));
    SmallBodyService::setLocalPgcSource({});
}
