/*
 * Follows an observer's site from its two sources, the preferences cache and a geolocation
 * service, to the value handed to the caller. The cache tests write either through saveCache or
 * straight into a temporary store, so that loading is tested on values that saving would have
 * refused. The service tests point the stored service address at a loopback server, and the last
 * one at a peer that stays silent. A site that cannot be used comes back as an empty optional,
 * while a wrongly typed preference throws.
 */
#include "shell/observer_location.h"
#include "support/event_loop.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/temporary_preferences.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>

#include "support/task_runner.h"
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testing_support::runTask;
using testing_support::startTask;

namespace {
void save(ObserverLocation location) { runTask(ObserverLocation::saveCache(std::move(location))); }
} // namespace

// The limits themselves count as inside: 90 and 180 are usable, 90.1 is not. Zero on either axis
// makes the site unusable, even with a good value on the other, and so does NaN.
TEST(ObserverLocation, UsableOnlyInsideRangesAndAwayFromZero) {
    struct Case {
        double lat, lon;
        bool usable;
    };
    const Case cases[] = {{47.0, 8.5, true},   {0.0, 8.5, false},   {47.0, 0.0, false},  {90.0, 180.0, true},
                          {-90.0, -180.0, true}, {90.1, 8.5, false}, {47.0, 200.0, false}, {std::nan(""), 8.5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(ObserverLocation(c.lat, c.lon, 0, LocationSource::ip).isUsable(), c.usable) << c.lat << "," << c.lon;
}

TEST(ObserverLocation, CacheRoundTrip) {
    TemporaryPreferences prefs;
    EXPECT_FALSE(runTask(ObserverLocation::loadCache()));
    save(ObserverLocation(47.37, 8.54, 0.0, LocationSource::ip));
    // An altitude of zero is a real value and is written, unlike a zero latitude or longitude.
    EXPECT_EQ(*prefs.store().getDouble("observer_cache_alt"), 0.0);
    const auto loaded = runTask(ObserverLocation::loadCache());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->latitude(), 47.37);
    EXPECT_EQ(loaded->longitude(), 8.54);
    // The location was saved with source ip but comes back as cache: loading reports where this
    // copy came from, not the first source.
    EXPECT_EQ(loaded->source(), LocationSource::cache);

    // Reopening the store, as a restart would, keeps the copy.
    prefs.reopen();
    EXPECT_TRUE(runTask(ObserverLocation::loadCache()));
}

TEST(ObserverLocation, UnusableLocationsAreNeitherWrittenNorRead) {
    TemporaryPreferences prefs;
    // The zero latitude refuses the whole location, so the valid altitude of 400 must not be left
    // behind on its own.
    save(ObserverLocation(0.0, 8.54, 400.0, LocationSource::ip));
    EXPECT_FALSE(prefs.store().contains("observer_cache_lat"));
    EXPECT_FALSE(prefs.store().contains("observer_cache_alt"));

    // Written directly because saveCache would refuse this latitude; loading has to check again.
    prefs.store().setDouble("observer_cache_lat", 0.0);
    prefs.store().setDouble("observer_cache_lon", 8.54);
    EXPECT_FALSE(runTask(ObserverLocation::loadCache()));

    // Without a saved altitude the copy reads back at sea level.
    prefs.store().setDouble("observer_cache_lat", -33.9);
    const auto loaded = runTask(ObserverLocation::loadCache());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->altitude(), 0.0);
}

TEST(ObserverLocation, AStoredSiteOffTheGlobeIsRefusedAndAnAbsurdAltitudeIsSeaLevel) {
    TemporaryPreferences prefs;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // Each pair has one bad coordinate, from infinities and NaN down to values a millionth of a
    // degree past the limit.
    const std::pair<double, double> sites[] = {{1e300, 8.5}, {47, -1e300},     {inf, 8.5},       {47, -inf},
                                               {nan, 8.5},   {90.000001, 8.5}, {47, -180.000001}};
    for (const auto& [lat, lon] : sites) {
        prefs.store().setDouble("observer_cache_lat", lat);
        prefs.store().setDouble("observer_cache_lon", lon);
        // The log is not emptied between sites, so each load is measured against the count just
        // before it: one refused site, one more line.
        const qsizetype logged = loggedLines(QStringLiteral("Preferences: observer_cache_")).size();
        EXPECT_FALSE(runTask(ObserverLocation::loadCache())) << lat << "," << lon;
        EXPECT_EQ(loggedLines(QStringLiteral("Preferences: observer_cache_")).size(), logged + 1) << lat << "," << lon;
    }
    prefs.store().setDouble("observer_cache_lat", 47);
    prefs.store().setDouble("observer_cache_lon", 8.5);
    // A bad altitude costs just the altitude. The finite 100000.5 and -1000.5 are replaced by zero
    // as well, and the site itself still loads.
    for (const double alt : {1e300, -inf, nan, 100000.5, -1000.5}) {
        prefs.store().setDouble("observer_cache_alt", alt);
        const auto loaded = runTask(ObserverLocation::loadCache());
        ASSERT_TRUE(loaded) << alt;
        EXPECT_EQ(loaded->altitude(), 0.0) << alt;
    }
    // Negative zero compares equal to 0.0, so this holds whichever sign comes back.
    prefs.store().setDouble("observer_cache_alt", -0.0);
    EXPECT_EQ(runTask(ObserverLocation::loadCache())->altitude(), 0.0);
}

TEST(ObserverLocation, StoreTypeErrorsReachTheCaller) {
    TemporaryPreferences prefs;
    // Text under a key read as a double is an error, even though "47.0" would parse. It must come
    // out of the task as an exception and not look like an empty cache.
    prefs.store().setString("observer_cache_lat", "47.0");
    prefs.store().setDouble("observer_cache_lon", 8.5);
    EXPECT_THROW(runTask(ObserverLocation::loadCache()), PreferenceTypeError);
}

namespace {

// A geolocation service on loopback answering every request with one scripted reply.
class GeolocationService : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler reads the reply members at the time of each request, so a test can change
        // the answer without a new server.
        server.route("/json/", [this](const QHttpServerRequest& request) {
            ++requests;
            accept = QString::fromUtf8(request.value("Accept"));
            userAgent = QString::fromUtf8(request.value("User-Agent"));
            return QHttpServerResponse("application/json", replyBody, replyStatus);
        });
        const quint16 port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        // Just the scheme, host and port are stored; the code under test adds the /json/ path that
        // the route expects.
        prefs.store().setString(ObserverLocation::serviceUrlKey(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

    // Sets the reply before the request goes out and runs the request to its end. No manual clock
    // is installed here, so the four seconds are real time.
    std::optional<ObserverLocation> ask(const QByteArray& body,
                                        QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok) {
        replyBody = body;
        replyStatus = status;
        return runTask(ObserverLocation::fromPublicIp(std::chrono::seconds(4)));
    }

    TemporaryPreferences prefs;
    QHttpServer server;
    QByteArray replyBody;
    QHttpServerResponder::StatusCode replyStatus = QHttpServerResponder::StatusCode::Ok;
    int requests = 0;
    QString accept;
    QString userAgent;
};

} // namespace

TEST_F(GeolocationService, ReadsTheEstimate) {
    // The latitude is a JSON integer and there is an unknown member, "city"; neither may disturb
    // the reading. The reply has no altitude, so zero is expected.
    const auto location = ask(R"({"latitude": 47, "longitude": 8.5, "city": "Zurich"})");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->latitude(), 47.0);
    EXPECT_EQ(location->longitude(), 8.5);
    EXPECT_EQ(location->altitude(), 0.0);
    EXPECT_EQ(location->source(), LocationSource::ip);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(accept, "application/json");
    EXPECT_EQ(userAgent, "KorvoApp/1.0");
}

TEST_F(GeolocationService, EveryBadAnswerGivesNone) {
    struct Case {
        const char* what;
        QByteArray body;
        QHttpServerResponder::StatusCode status;
    };
    const auto ok = QHttpServerResponder::StatusCode::Ok;
    // The first body is valid, so the status alone must reject it. The others arrive with status
    // 200 and fail on their shape, type or range.
    const Case cases[] = {
        {"rate limited", R"({"latitude": 47, "longitude": 8.5})", QHttpServerResponder::StatusCode::TooManyRequests},
        {"a list", R"([47, 8.5])", ok},
        {"no longitude", R"({"latitude": 47})", ok},
        {"latitude as text", R"({"latitude": "47", "longitude": 8.5})", ok},
        {"latitude 0", R"({"latitude": 0, "longitude": 8.5})", ok},
        {"longitude 200", R"({"latitude": 47, "longitude": 200})", ok},
        {"not JSON", "<html>", ok},
    };
    for (const Case& c : cases) EXPECT_FALSE(ask(c.body, c.status)) << c.what;
}

TEST_F(GeolocationService, NoAnswerWithinTheTimeOutGivesNone) {
    // A peer that takes the connection and never answers.
    QTcpServer silent;
    // The system completes the connection for a listening socket, so the client gets through
    // although nothing here ever reads its request.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    prefs.store().setString(ObserverLocation::serviceUrlKey(), QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    ManualClock clock;
    // Installed before the task starts, so that its time-out is counted on this clock.
    clock.install();
    const auto task = startTask(ObserverLocation::fromPublicIp(std::chrono::seconds(4)));
    ASSERT_TRUE(testing_support::waitUntil([&] { return silent.hasPendingConnections(); }));
    clock.advance(3999);
    // Gives a time-out that fired too early the chance to finish the task before the check: 3999
    // ms must not be enough, 4000 must be.
    testing_support::processEvents();
    EXPECT_FALSE(task->done);
    clock.advance(1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return task->done; }));
    EXPECT_FALSE(task->result());
}
