// The weather fill-in and the power schedule through the real device client, against the fake
// telescope, the fake account server and a loopback forecast service, on the manual clock.

#include "support/fake_forecast_server.h"
#include "support/hang_watchdog.h"
#include "support/payload_bytes.h"
#include "support/role_link_fixture.h"

#include "device/vantrel_weather_power.h"
#include "platform/byte_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace {

using Server = FakeVantrelAccessServer;

// Builds the bodies that both the account server and the forecast service are scripted to answer
// with.
QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Ties the fakes to one client: a reading comes in through `accounts` or `forecast`, and what the
// client makes of it is read back as the payloads the fake telescope received.
class WeatherTest : public RoleLinkFixture {
protected:
    // The base set-up has to run first, because the lines after it use `prefs` and `client`. The
    // forecast address is stored only once the fake service is listening, since `baseUrl()` has to
    // lead to it.
    void SetUp() override {
        RoleLinkFixture::SetUp();
        ASSERT_TRUE(forecast.isListening());
        prefs.store().setString(QString::fromLatin1(VantrelWeatherPower::kForecastUrlKey), forecast.baseUrl());
        // The lambda reads `observer` when it is called, so a test can change the place between
        // two fill-ins without setting the hook again.
        client->hooks().observer.loadObserverCache = [this]() -> QCoro::Task<std::optional<ObserverSite>> {
            co_return observer;
        };
    }

    // Runs one fill-in to its end; the payloads of SET_WEATHER it queued have arrived.
    QList<QByteArray> fillIn() {
        // Payloads pile up over a test, so the count taken before the fill-in is the offset from
        // which `mid` returns the new ones. An empty list means that this fill-in sent nothing.
        const qsizetype before = payloadsOf(C::SET_WEATHER).size();
        EXPECT_TRUE(finish(client->weatherPower().maybeFillWeather()));
        // The queued payload still has to travel to the fake telescope. Without this wait, a test
        // expecting an empty list could pass simply by looking too early.
        runFor(300);
        return payloadsOf(C::SET_WEATHER).mid(before);
    }

    // The device has weather observed this long ago.
    void deviceWeatherAged(qint64 minutes) {
        // The observation time alone matters to the callers; the figures 1 to 7 are fillers. An
        // age of 89 puts the observation 89 minutes before the manual clock's present.
        client->state()->updateWeather(DateTime::nowUtc() - std::chrono::minutes(minutes), std::nullopt, 1, 2, 3, 4, 5, 6, 7);
    }

    // Answers with the `status` and `body` a test sets and keeps the query strings it was asked,
    // so an empty `queries` shows that the service was left alone.
    FakeForecastServer forecast;
    // The place shows up in the requests as latitude 47.37 and longitude 8.0, which the tests
    // match as text.
    std::optional<ObserverSite> observer = ObserverSite{47.37, 8.0, 400, 0};
};

TEST_F(WeatherTest, TheAccountServersWeatherReachesTheDevice) {
    signUp("ann");
    connectAsMaster();
    // This reply has no gust, and its time is finer than a millisecond. The payload is expected to
    // carry 0 for the gust and to cut the time from .2504 to .25.
    accounts.scriptReply("GET", "/v1/weather",
                         FakeReply{200,
                                   json({{"temperature", 4.5},
                                         {"humidity", 81},
                                         {"wind", 12.5},
                                         {"cloud_low", 20},
                                         {"cloud_mid", 30},
                                         {"cloud_high", 40},
                                         {"precipitation", 0.2},
                                         {"fetched_at", 1'735'689'000.2504}}),
                                   {},
                                   std::nullopt,
                                   false});
    const QList<QByteArray> sent = fillIn();
    ASSERT_EQ(sent.size(), 1);
    // Nine big-endian doubles of 8 bytes make 72. Field i starts at byte 8 * i, so the gust is at
    // 24, the observation time in seconds at 56 and the precipitation at 64.
    ASSERT_EQ(sent[0].size(), 72);
    const double expected[] = {4.5, 81, 12.5, 0 /* no gust */, 20, 30, 40, 1'735'689'000.25, 0.2};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(bigDouble(sent[0], 8 * i), expected[i]) << "field " << i;
    ASSERT_EQ(accounts.count("GET", "/v1/weather"), 1);
    // Signing up goes through the same fake server, so the weather request is taken from the end
    // of the list.
    const FakeAccountRequest request = accounts.requests().last();
    EXPECT_TRUE(request.signatureValid);
    EXPECT_TRUE(request.query.contains("lat=47.37")) << request.query.toStdString();
    EXPECT_TRUE(request.query.contains("lon=8.0")) << request.query.toStdString();
    // A good answer from the account server ends the fill-in; the forecast service is a fallback
    // and not a second source.
    EXPECT_TRUE(forecast.queries.isEmpty());
}

TEST_F(WeatherTest, TheForecastServiceStandsInForTheAccountServer) {
    signUp("ann");
    connectAsMaster();
    // The client is signed in, so the account server is asked first. Its 503 is what sends the
    // fill-in on to the forecast service.
    accounts.scriptReply("GET", "/v1/weather", FakeReply{503, json({{"error", "busy"}}), {}, std::nullopt, false});
    forecast.body = json({{"current",
                           QJsonObject{{"temperature_2m", -2.5},
                                       {"relative_humidity_2m", 90},
                                       {"wind_speed_10m", 5},
                                       {"wind_gusts_10m", 9},
                                       {"cloud_cover_low", 100},
                                       {"cloud_cover_mid", 50},
                                       {"cloud_cover_high", 0},
                                       {"precipitation", 1.5}}}});
    const QList<QByteArray> sent = fillIn();
    EXPECT_TRUE(logHas("Weather fill-in via VPS failed: "));
    ASSERT_EQ(forecast.queries.size(), 1);
    EXPECT_EQ(forecast.queries[0],
              "latitude=47.37&longitude=8.0&current=temperature_2m,relative_humidity_2m,cloud_cover_low,cloud_cover_mid,"
              "cloud_cover_high,wind_speed_10m,wind_gusts_10m,precipitation&wind_speed_unit=kmh");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(bigDouble(sent[0], 0), -2.5);
    EXPECT_EQ(bigDouble(sent[0], 24), 9);
    // The forecast body holds no time, so the payload carries the client's present time. The
    // tolerance of 5 seconds covers the clock running on between the fill-in and this check.
    EXPECT_NEAR(bigDouble(sent[0], 56), double(clock.nowUtcMicros()) / 1e6, 5) << "observed now";
    EXPECT_EQ(bigDouble(sent[0], 64), 1.5);
}

TEST_F(WeatherTest, ARecordWithoutATemperatureOrAFailedForecastSendsNothing) {
    connectAsMaster(); // no account: the forecast service at once
    // Humidity alone does not make a record. The query is still counted, which shows that the
    // answer was fetched and then dropped.
    forecast.body = json({{"current", QJsonObject{{"relative_humidity_2m", 90}}}});
    EXPECT_TRUE(fillIn().isEmpty());
    ASSERT_EQ(forecast.queries.size(), 1);

    // A failed attempt starts the throttle as well, so each further try in this test first moves
    // the clock on by the full interval.
    clock.advance(VantrelWeatherPower::kFillIntervalMs);
    // The body would be a usable reading by itself, so the error status must be what stops it.
    forecast.status = QHttpServerResponder::StatusCode::InternalServerError;
    forecast.body = json({{"current", QJsonObject{{"temperature_2m", 3}}}});
    EXPECT_TRUE(fillIn().isEmpty());
    ASSERT_EQ(forecast.queries.size(), 2);

    clock.advance(VantrelWeatherPower::kFillIntervalMs);
    forecast.status = QHttpServerResponder::StatusCode::Ok;
    // This is valid JSON but an array, so there is no object in which to look for `current`.
    forecast.body = "[1, 2]";
    EXPECT_TRUE(fillIn().isEmpty());

    // No usable observer place: nothing is asked.
    clock.advance(VantrelWeatherPower::kFillIntervalMs);
    // A latitude of 0 makes the place unusable even though the longitude is 8. The query count
    // therefore stays at the 3 reached by the earlier attempts.
    observer = ObserverSite{0, 8, 0, 0};
    EXPECT_TRUE(fillIn().isEmpty());
    EXPECT_EQ(forecast.queries.size(), 3);
}

// The services write JSON by hand: a figure past any weather (JSON holds no infinity; a number
// past what a double holds fails the whole answer) is refused with a log line, the account
// server's reading gives way to the forecast service's, and the device is sent nothing made of it.
TEST_F(WeatherTest, AWeatherServiceReadingNoWeatherHasIsNotSent) {
    HangWatchdog watchdog;
    signUp("ann");
    connectAsMaster();
    // A row spoils both sources in one fill-in: the account server's body is refused with
    // `accountLine`, then the forecast body with `forecastLine`, which leaves nothing to send.
    struct Row {
        const char* account;
        const char* accountLine;
        const char* forecast;
        const char* forecastLine;
    };
    // From the second row on, the temperature is sound, so one bad field is enough to refuse a
    // whole reading. Humidity is tried just outside 0 to 100, at -0.001 and 100.5; the other
    // fields use huge or negative figures.
    const Row rows[] = {
        {R"({"temperature": 1e300})", "Weather fill-in (account server): temperature 1e+300 refused",
         R"({"current": {"temperature_2m": -1.7976931348623157e308}})",
         "Weather fill-in (forecast service): temperature -1.7976931348623157e+308 refused"},
        {R"({"temperature": 4.5, "fetched_at": 1e300})",
         "Weather fill-in (account server): observation time 1e+300 refused",
         R"({"current": {"temperature_2m": 3, "relative_humidity_2m": 100.5}})",
         "Weather fill-in (forecast service): humidity 100.5 refused"},
        {R"({"temperature": 4.5, "humidity": -0.001})", "Weather fill-in (account server): humidity -0.001 refused",
         R"({"current": {"temperature_2m": 3, "wind_gusts_10m": 1e300}})",
         "Weather fill-in (forecast service): gust 1e+300 refused"},
        {R"({"temperature": 4.5, "cloud_low": -1e300})", "Weather fill-in (account server): low cloud -1e+300 refused",
         R"({"current": {"temperature_2m": 3, "precipitation": -1}})",
         "Weather fill-in (forecast service): precipitation -1 refused"},
    };
    for (const Row& row : rows) {
        // Clearing the log keeps a line written for an earlier row from satisfying this row's
        // checks.
        resetDebugLogForTests();
        clock.advance(VantrelWeatherPower::kFillIntervalMs);
        accounts.scriptReply("GET", "/v1/weather", FakeReply{200, row.account, {}, std::nullopt, false});
        forecast.body = row.forecast;
        EXPECT_TRUE(fillIn().isEmpty()) << row.accountLine;
        EXPECT_TRUE(logHas(row.accountLine)) << row.accountLine;
        EXPECT_TRUE(logHas(row.forecastLine)) << row.forecastLine;
    }
    // A sound reading after them is sent.
    clock.advance(VantrelWeatherPower::kFillIntervalMs);
    // The forecast body still holds the last row's refused reading, so the payload with 4.5 can
    // have come only from the account server.
    accounts.scriptReply("GET", "/v1/weather",
                         FakeReply{200, R"({"temperature": 4.5, "fetched_at": 1735689000})", {}, std::nullopt, false});
    const QList<QByteArray> sent = fillIn();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(bigDouble(sent[0], 0), 4.5);
}

TEST_F(WeatherTest, FreshnessAndTheThrottleDecideWhetherToAsk) {
    connectAsMaster();
    forecast.body = json({{"current", QJsonObject{{"temperature_2m", 3}}}});
    // The limit lies between the two ages tried: weather 89 minutes old counts as fresh and 91
    // minutes old does not.
    deviceWeatherAged(89);
    EXPECT_TRUE(client->weatherPower().weatherIsFresh());
    // A fill-in skipped because the weather is fresh does not start the throttle: the next one,
    // with the weather aged to 91 minutes, sends without the clock being advanced.
    EXPECT_TRUE(fillIn().isEmpty());
    EXPECT_TRUE(forecast.queries.isEmpty());

    deviceWeatherAged(91);
    EXPECT_FALSE(client->weatherPower().weatherIsFresh());
    EXPECT_EQ(fillIn().size(), 1);

    // At most once in 900 s, counted from the last attempt.
    clock.advance(VantrelWeatherPower::kFillIntervalMs - 1000);
    // The device's weather is still the stale one here, so the throttle alone holds this attempt
    // back. The refused attempt does not restart the wait, or the further 1000 ms would not be
    // enough.
    EXPECT_TRUE(fillIn().isEmpty());
    clock.advance(1000);
    EXPECT_EQ(fillIn().size(), 1);
    EXPECT_EQ(forecast.queries.size(), 2);
}

TEST_F(WeatherTest, AViewerNeverFillsIn) {
    connectAsViewer();
    forecast.body = json({{"current", QJsonObject{{"temperature_2m", 3}}}});
    EXPECT_TRUE(fillIn().isEmpty());
    EXPECT_TRUE(forecast.queries.isEmpty());
    // Calling `sendWeather` directly goes past the checks of the fill-in, which shows that sending
    // refuses a viewer by itself.
    client->weatherPower().sendWeather(DateTime::nowUtc(), 1, 2, 3, 4, 5, 6, 7, 8);
    runFor(300);
    EXPECT_TRUE(payloadsOf(C::SET_WEATHER).isEmpty());
    EXPECT_FALSE(client->weatherPower().canWritePiSchedule());
}

// The reply is a flag byte followed by eight doubles, 1 + 8 * 8 = 65 bytes, or 73 with
// precipitation added. Any previous weather is dropped when the reply is too short or its flag is
// 0.
TEST_F(WeatherTest, TheDevicesWeatherReplyByLength) {
    connectAsMaster();
    VantrelState& state = *client->state();
    ByteWriter w(Endian::Big);
    w.u8(1);
    for (double v : {5.5, 60.0, 7.0, 11.0, 10.0, 20.0, 30.0, 1'735'680'000.5}) w.f64(v);
    // Keeps the 65-byte form, because the writer goes on to append the precipitation to its own
    // data.
    const QByteArray withoutRain = w.data();
    ASSERT_EQ(withoutRain.size(), 65);
    vantrel.send(Server::kMain, code(C::GET_WEATHER), withoutRain);
    ASSERT_TRUE(drive([&] { return state.weatherValid(); }));
    EXPECT_EQ(state.weatherTemperatureC(), 5.5);
    EXPECT_EQ(state.weatherGust(), 11.0);
    // The time travels as seconds with a fraction, so the .5 has to come out as 500 milliseconds.
    EXPECT_EQ(state.weatherTime()->millisecondsSinceEpoch(), 1'735'680'000'500);
    EXPECT_FALSE(state.weatherPrecipitationMm().has_value());

    w.f64(0.75);
    vantrel.send(Server::kMain, code(C::GET_WEATHER), w.data());
    // An empty optional does not equal 0.75, so this keeps waiting until the longer reply has been
    // taken in.
    ASSERT_TRUE(drive([&] { return state.weatherPrecipitationMm() == 0.75; }));

    // One byte short of the smallest form. The state held valid weather until now, so its turning
    // invalid is the effect of this reply.
    vantrel.send(Server::kMain, code(C::GET_WEATHER), withoutRain.left(64));
    ASSERT_TRUE(drive([&] { return !state.weatherValid(); }));

    QByteArray noWeather = withoutRain;
    noWeather[0] = 0;
    // The short reply left the state invalid, so valid weather is put back first. Otherwise the
    // wait below would be over before the reply with flag 0 had arrived.
    client->state()->updateWeather(DateTime::nowUtc(), std::nullopt, 1, 2, 3, 4, 5, 6, 7);
    vantrel.send(Server::kMain, code(C::GET_WEATHER), noWeather);
    ASSERT_TRUE(drive([&] { return !state.weatherValid(); }));
}

// Reaches the same fake telescope through the account server's relay instead of directly, with the
// rest of the weather set-up unchanged.
class OnlineWeatherTest : public WeatherTest {
protected:
    void SetUp() override {
        WeatherTest::SetUp();
        accounts.setSetups(QJsonArray{QJsonObject{{"id", "scope-7"}, {"name", "Roof"}}});
        // The relay is asked for the telescope's fixed ports, 5556 for broadcast and 5555 for
        // main, and these lines map them to the ports the fake really listens on.
        accounts.setRelayTarget("scope-7", 5556, vantrel.tcpPort(Server::kBroadcast));
        accounts.setRelayTarget("scope-7", 5555, vantrel.tcpPort(Server::kMain));
        // The saved `relay:` setting names the setup by its id, so it has to match the `scope-7`
        // registered above.
        client->connection().saveConnectionSettings(QStringLiteral("relay:scope-7"));
    }
};

TEST_F(OnlineWeatherTest, NoWeatherIsFetchedOrSentThroughTheRelayAndTheScheduleIsReadOnly) {
    signUp("ann"); // guests stay viewers online
    client->connection().setLoginCredentials(QStringLiteral("ann"));
    // The client holds the master role here, so the refusals below come from the relay connection
    // and not from the role.
    connectAsMaster();
    forecast.body = json({{"current", QJsonObject{{"temperature_2m", 3}}}});
    EXPECT_TRUE(fillIn().isEmpty());
    EXPECT_TRUE(forecast.queries.isEmpty());
    client->weatherPower().sendWeather(DateTime::nowUtc(), 1, 2, 3, 4, 5, 6, 7, 8);
    runFor(300);
    EXPECT_TRUE(payloadsOf(C::SET_WEATHER).isEmpty());
    EXPECT_FALSE(client->weatherPower().canWritePiSchedule());
    // 22:00 to 6:00 is a valid schedule, so the empty result is not due to the check of the times.
    EXPECT_FALSE(finish(client->weatherPower().setPiSchedule(true, 22, 0, 6, 0)).has_value());
    EXPECT_TRUE(payloadsOf(C::SET_PI_SCHEDULE).isEmpty());
}

TEST_F(WeatherTest, ThePowerScheduleIsReadAndSet) {
    // With no connection yet, the query ends with no schedule.
    EXPECT_FALSE(finish(client->weatherPower().queryPiSchedule()).has_value());
    connectAsMaster();
    EXPECT_TRUE(client->weatherPower().canWritePiSchedule());
    // An empty request is a query and gets 01 17 00 06 00: enabled, off at 23:00, on at 6:00.
    // Anything else is a new schedule, which is echoed as the device's confirmation.
    vantrel.setReply(code(C::SET_PI_SCHEDULE), [](const QByteArray& request) {
        return request.isEmpty() ? QByteArray::fromHex("0117000600") : request;
    });
    const std::optional<PiPowerSchedule> now = finish(client->weatherPower().queryPiSchedule());
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(now->enabled);
    EXPECT_EQ(now->offHour, 23);
    EXPECT_EQ(now->onHour, 6);
    EXPECT_EQ(payloadsOf(C::SET_PI_SCHEDULE).last(), QByteArray());

    const std::optional<PiPowerSchedule> set = finish(client->weatherPower().setPiSchedule(false, 22, 30, 7, 15));
    ASSERT_TRUE(set.has_value());
    EXPECT_FALSE(set->enabled);
    EXPECT_EQ(set->onMinute, 15);
    // The bytes are the flag, off hour, off minute, on hour and on minute: 00 for disabled, 16 1e
    // for 22:30 and 07 0f for 7:15.
    EXPECT_EQ(payloadsOf(C::SET_PI_SCHEDULE).last(), QByteArray::fromHex("00161e070f"));

    // Off equal to on would switch the computer off for good: refused, nothing sent.
    const qsizetype sent = payloadsOf(C::SET_PI_SCHEDULE).size();
    EXPECT_FALSE(finish(client->weatherPower().setPiSchedule(true, 22, 30, 22, 30)).has_value());
    runFor(300);
    EXPECT_EQ(payloadsOf(C::SET_PI_SCHEDULE).size(), sent);

    vantrel.setReply(code(C::SET_PI_SCHEDULE), [](const QByteArray&) { return QByteArray::fromHex("01170006"); });
    EXPECT_FALSE(finish(client->weatherPower().queryPiSchedule()).has_value()) << "a 4-byte reply is no schedule";

    // A new query ends the older one with none; an unanswered one ends after 8 s.
    vantrel.clearReply(code(C::SET_PI_SCHEDULE));
    // With the reply cleared, both queries stay open. Starting the second ends the first at once,
    // so `older` is checked before any events are processed.
    auto older = testing_support::startTask(client->weatherPower().queryPiSchedule());
    auto newer = testing_support::startTask(client->weatherPower().queryPiSchedule());
    EXPECT_TRUE(older->done);
    EXPECT_FALSE(older->value->has_value());
    // 7000 ms is still inside the 8 s limit, so `newer` must be waiting. The drive that follows
    // allows up to 2000 ms more, enough to pass the limit.
    clock.advance(7000);
    testing_support::processEvents();
    EXPECT_FALSE(newer->done);
    ASSERT_TRUE(drive([&] { return newer->done; }, 2000));
    EXPECT_FALSE(newer->value->has_value());
}

TEST_F(WeatherTest, OnlyTheMasterPowersTheComputerOff) {
    connectAsViewer();
    EXPECT_FALSE(finish(client->weatherPower().powerOffPi()));
    // The viewer's connection has to be closed before the same client can connect again as master.
    client->connection().disconnect();
    connectAsMaster();
    EXPECT_TRUE(finish(client->weatherPower().powerOffPi()));
    // The call's result does not show that the command has arrived, so the test waits for it at
    // the telescope. Its payload is a single zero byte.
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::SEND_SHUTDOWN).isEmpty(); }));
    EXPECT_EQ(payloadsOf(C::SEND_SHUTDOWN).last(), QByteArray(1, '\0'));
}

} // namespace

TEST_F(WeatherTest, APowerScheduleOutsideTheClockIsRefusedBeforeItIsSent) {
    connectAsMaster();
    // Echoing the request would turn any schedule that was sent into a valid answer, so an empty
    // result shows that it was refused on the client's side.
    vantrel.setReply(code(C::SET_PI_SCHEDULE), [](const QByteArray& request) { return request; });
    struct Case {
        int offHour, offMinute, onHour, onMinute;
    };
    // 24 would go out as hour 24 and 256 as 0: the device would switch at a time nobody chose.
    for (const Case& c : {Case{24, 0, 6, 0}, Case{22, 60, 6, 0}, Case{22, 0, -1, 0}, Case{22, 0, 6, -5},
                          Case{256, 0, 6, 0}}) {
        // Names the failing case, since the checks in the loop are the same for all of them.
        SCOPED_TRACE(testing::Message() << c.offHour << ":" << c.offMinute << " " << c.onHour << ":" << c.onMinute);
        EXPECT_FALSE(finish(client->weatherPower().setPiSchedule(true, c.offHour, c.offMinute, c.onHour, c.onMinute))
                         .has_value());
    }
    runFor(300);
    EXPECT_TRUE(payloadsOf(C::SET_PI_SCHEDULE).isEmpty());
    // The log gives the times as they were passed, without padding, so the first case reads 24:0.
    EXPECT_TRUE(logHas("Power schedule refused: 24:0 to 6:0 is not a time of day"));
    // The ends of the ranges are times of day.
    EXPECT_TRUE(finish(client->weatherPower().setPiSchedule(true, 23, 59, 0, 0)).has_value());
    // The highest off time and the lowest on time go out unchanged: 17 3b is 23:59 and 00 00 is
    // midnight.
    EXPECT_EQ(payloadsOf(C::SET_PI_SCHEDULE).last(), QByteArray::fromHex("01173b0000"));
}
