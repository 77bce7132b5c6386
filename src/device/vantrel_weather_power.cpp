/*
 * Keeps the device supplied with weather and handles the power schedule and shutdown of its
 * computer. Weather replies are checked against fixed ranges and passed to the state; when the
 * state holds no fresh reading, one is fetched for the observer's place, first from the account
 * server if signed in, then from the forecast service, and queued to the device. Schedule replies
 * complete the request waiting in _schedule, which both the query and the setting of a schedule
 * use. Sending weather or setting a schedule requires the master client on a connection that is
 * not relayed.
 */
#include "device/vantrel_weather_power.h"

#include "accounts/korvo_account.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_link.h"
#include "device/vantrel_state.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/http_client.h"
#include "platform/incoming_number.h"
#include "platform/service_settings.h"

#include <QJsonValue>
#include <QUrl>

#include <cmath>
#include <exception>

namespace {

// A missing key, a null and a number written as text all give an empty result instead of 0, so an
// absent figure is not mistaken for a measured zero.
std::optional<double> numberAt(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

// Unix seconds with a fraction, to the millisecond, as UTC.
DateTime utcFromUnixSeconds(double seconds) {
    // For example 2.0006 seconds are 2000.6 milliseconds and become 2001.
    return DateTime::fromMillisecondsSinceEpoch(roundHalfAwayFromZero(seconds * 1000), true);
}

// The conversion to double comes before the division, so the milliseconds survive as a fraction:
// 1500 gives 1.5.
double unixSecondsNow() { return double(DateTime::nowUtc().millisecondsSinceEpoch()) / 1000; }

// The figures of a weather reading, from the device or from a weather service, each one some
// weather has; a time within the years a date holds.
struct WeatherFigures {
    // The order matters: both users fill this struct by position, and as the members share one
    // type, a swapped pair would compile and be checked against the wrong ranges.
    std::optional<double> temperature, humidity, wind, gust, cloudLow, cloudMid, cloudHigh, observedAt, precipitation;
};

bool weatherFiguresAccepted(QStringView source, const WeatherFigures& f) {
    constexpr IncomingRange percent{0, 100};
    constexpr IncomingRange speed{0, 500};
    // An absent figure passes, as there is nothing to check. The chain below stops at the first
    // figure refused, and one refusal rejects the whole reading.
    const auto accepts = [source](QStringView what, const std::optional<double>& value, IncomingRange range) {
        return !value || acceptIncomingNumber(source, what, *value, range);
    };
    return accepts(u"temperature", f.temperature, {-100, 100}) && accepts(u"humidity", f.humidity, percent) &&
           accepts(u"wind", f.wind, speed) && accepts(u"gust", f.gust, speed) &&
           accepts(u"low cloud", f.cloudLow, percent) && accepts(u"mid cloud", f.cloudMid, percent) &&
           accepts(u"high cloud", f.cloudHigh, percent) &&
           accepts(u"observation time", f.observedAt, {-16725225600.0, 16725225600.0}) &&
           accepts(u"precipitation", f.precipitation, {0, 1000});
}

} // namespace

// Only reads; the ranges are not checked here, so a caller has to ask isSound() before using the
// record.
WeatherRecord WeatherRecord::fromJson(const QJsonObject& json) {
    WeatherRecord record;
    record.temperature = numberAt(json, "temperature");
    record.humidity = numberAt(json, "humidity");
    record.wind = numberAt(json, "wind");
    record.gust = numberAt(json, "gust");
    record.cloudLow = numberAt(json, "cloud_low");
    record.cloudMid = numberAt(json, "cloud_mid");
    record.cloudHigh = numberAt(json, "cloud_high");
    record.precipitation = numberAt(json, "precipitation");
    record.fetchedAt = numberAt(json, "fetched_at");
    return record;
}

// A record with no figures at all is sound too. That a temperature is present is tested separately
// in maybeFillWeather().
bool WeatherRecord::isSound(QStringView source) const {
    return weatherFiguresAccepted(
        source, {temperature, humidity, wind, gust, cloudLow, cloudMid, cloudHigh, fetchedAt, precipitation});
}

VantrelWeatherPower::VantrelWeatherPower(Parts parts) : _parts(parts) {
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    // Both handlers capture this object, so they must not be called once it is gone.
    dispatcher.setHandler(VantrelCommands::GET_WEATHER, [this](const QByteArray& p) { _handleWeatherResponse(p); });
    dispatcher.setHandler(VantrelCommands::SET_PI_SCHEDULE, [this](const QByteArray& p) {
        std::optional<PiPowerSchedule> schedule;
        // The five bytes are in the order setPiSchedule() writes them: 1, 22, 30, 6, 0 means
        // enabled, off at 22:30, on at 6:00. The casts keep byte values unsigned. A shorter reply
        // leaves the schedule empty but still completes the request, so the caller learns of it
        // without waiting for the timeout.
        if (p.size() >= 5)
            schedule = PiPowerSchedule{p[0] != 0, quint8(p[1]), quint8(p[2]), quint8(p[3]), quint8(p[4])};
        _schedule.complete(schedule);
    });
}

void VantrelWeatherPower::reset(VantrelReset reason) {
    // Only when replies are lost is the pending request given up; on other resets its answer may
    // still come.
    if (reason == VantrelReset::repliesLost) _schedule.clear();
}

// Weather.

bool VantrelWeatherPower::weatherIsFresh() const {
    const VantrelState& state = _parts.state;
    if (!state.weatherValid() || !state.weatherTime()) return false;
    // The age counts from the observation, not from the arrival, so an old reading delivered just
    // now is not fresh.
    return DateTime::nowUtc() - *state.weatherTime() < std::chrono::seconds(kFreshSeconds);
}

QCoro::Task<> VantrelWeatherPower::maybeFillWeather() {
    const VantrelConnection& connection = _parts.connection;
    if (!connection.isConnected() || !connection.isMasterClient()) co_return;
    if (weatherIsFresh()) co_return;
    if (connection.isOnRelay()) co_return;
    const qint64 nowMs = Clock::instance().monotonicMs();
    // The interval is measured on the monotonic clock, so setting the system time neither blocks
    // nor hastens the next attempt. The first call has no earlier attempt and passes.
    if (_lastFillAttemptMs && nowMs - *_lastFillAttemptMs < kFillIntervalMs) co_return;
    // Noted before the first wait, so a call made while this one is still fetching returns at
    // once, and a failed attempt also has to wait out the interval.
    _lastFillAttemptMs = nowMs;

    // This object may be destroyed while the coroutine is suspended. After each wait the guard is
    // therefore tested before a member is touched.
    AliveGuard alive(_parts.lifetime);
    try {
        const auto& loadCache = _parts.hooks.observer.loadObserverCache;
        if (!loadCache) co_return;
        const std::optional<ObserverSite> place = co_await loadCache();
        if (!alive || !place || !ObserverSite::isUsable(place->latitude, place->longitude)) co_return;
        std::optional<WeatherRecord> record;
        // Trouble with the account server comes back as an empty record, not as an exception, and
        // so leads on to the forecast service below.
        if (KorvoAccount::instance().isSignedIn()) record = co_await _fetchFromAccountServer(place->latitude, place->longitude);
        if (!alive) co_return;
        if (!record) record = co_await fetchOpenMeteo(place->latitude, place->longitude);
        // Temperature is the one figure a fill-in cannot do without; the others are sent as 0 when
        // missing.
        if (!alive || !record || !record->temperature) co_return;
        const DateTime observed = record->fetchedAt ? utcFromUnixSeconds(*record->fetchedAt) : DateTime::nowUtc();
        sendWeather(observed, *record->temperature, record->humidity.value_or(0), record->wind.value_or(0),
                    record->gust.value_or(0), record->cloudLow.value_or(0), record->cloudMid.value_or(0),
                    record->cloudHigh.value_or(0), record->precipitation.value_or(0));
    } catch (const std::exception& error) {
        // Exceptions from the cache or the fetches end here as a log line, so a failed fill-in
        // does not disturb the caller.
        addDebugMessage(QStringLiteral("Weather fill-in failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<std::optional<WeatherRecord>> VantrelWeatherPower::_fetchFromAccountServer(double latitude, double longitude) {
    try {
        QMap<QString, QString> query;
        query.insert(QStringLiteral("lat"), formatShortestDouble(latitude));
        query.insert(QStringLiteral("lon"), formatShortestDouble(longitude));
        const QString path = QStringLiteral("/v1/weather");
        const QJsonObject json = co_await KorvoAccount::instance().signedGet(path, query);
        const WeatherRecord record = WeatherRecord::fromJson(json);
        // A reading no weather has is none: the forecast service is asked instead.
        if (record.isSound(u"Weather fill-in (account server)")) co_return record;
        co_return std::nullopt;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Weather fill-in via VPS failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<WeatherRecord>> VantrelWeatherPower::fetchOpenMeteo(double latitude, double longitude) {
    QUrl url(serviceSetting(QString::fromLatin1(kForecastUrlKey), QString::fromLatin1(kDefaultForecastUrl)));
    // The path and query are set on top of the configured address, so a path contained in the
    // setting is replaced.
    url.setPath(QStringLiteral("/v1/forecast"));
    // The names asked for here are the keys fromForecast() reads; a name changed in one place only
    // would leave that figure empty.
    url.setQuery(QStringLiteral("latitude=") + formatShortestDouble(latitude) + QStringLiteral("&longitude=") +
                 formatShortestDouble(longitude) +
                 QStringLiteral("&current=temperature_2m,relative_humidity_2m,cloud_cover_low,cloud_cover_mid,"
                                "cloud_cover_high,wind_speed_10m,wind_gusts_10m,precipitation&wind_speed_unit=kmh"));
    HttpOptions options;
    options.timeoutMs = kForecastWaitMs;
    const HttpResult result = co_await HttpClient::instance().getJson(url, options);
    if (result.error != HttpError::None) {
        addDebugMessage(QStringLiteral("Open-Meteo fallback failed: ") + result.errorText);
        co_return std::nullopt;
    }
    // Any answer other than status 200 with a JSON object counts as no weather, for instance a 404
    // or a JSON array.
    if (result.status != 200 || !result.json || !result.json->isObject()) co_return std::nullopt;
    co_return WeatherRecord::fromForecast(result.json->object());
}

std::optional<WeatherRecord> WeatherRecord::fromForecast(const QJsonObject& answer) {
    const QJsonValue current = answer.value(QLatin1String("current"));
    if (!current.isObject()) return std::nullopt;
    const QJsonObject fields = current.toObject();
    WeatherRecord record;
    record.temperature = numberAt(fields, "temperature_2m");
    record.humidity = numberAt(fields, "relative_humidity_2m");
    record.wind = numberAt(fields, "wind_speed_10m");
    record.gust = numberAt(fields, "wind_gusts_10m");
    record.cloudLow = numberAt(fields, "cloud_cover_low");
    record.cloudMid = numberAt(fields, "cloud_cover_mid");
    record.cloudHigh = numberAt(fields, "cloud_cover_high");
    record.precipitation = numberAt(fields, "precipitation");
    // The moment of fetching serves as the observation time; the service's own time in the answer
    // is not read.
    record.fetchedAt = unixSecondsNow();
    if (!record.isSound(u"Weather fill-in (forecast service)")) return std::nullopt;
    return record;
}

void VantrelWeatherPower::sendWeather(const DateTime& observed, double temperature, double humidity, double wind,
                                      double gust, double cloudLow, double cloudMid, double cloudHigh,
                                      double precipitation) {
    // Checked again although maybeFillWeather() did so at its start: the role or the route may
    // have changed while the fetches were waiting.
    if (!_parts.connection.isMasterClient() || _parts.connection.isOnRelay()) return;
    ByteWriter writer(Endian::Big);
    // Nine doubles of eight bytes each make 72.
    writer.reserve(72);
    // After its leading flag byte, the device's weather reply is read in this same order: the
    // seven figures, the time in Unix seconds, then precipitation. The order is the format, so it
    // must not be rearranged.
    writer.f64(temperature).f64(humidity).f64(wind).f64(gust).f64(cloudLow).f64(cloudMid).f64(cloudHigh);
    writer.f64(double(observed.millisecondsSinceEpoch()) / 1000).f64(precipitation);
    _parts.link.queue().queueCommand(VantrelCommands::SET_WEATHER, writer.take());
}

void VantrelWeatherPower::_handleWeatherResponse(const QByteArray& payload) {
    // One flag byte and eight doubles make 65 bytes. A shorter reply or a flag of 0 means the
    // device has no weather, and the stored reading is withdrawn.
    if (payload.size() < 65 || payload[0] == 0) {
        _parts.state.clearWeather();
        return;
    }
    ByteReader reader(payload, Endian::Big);
    reader.skip(1);
    const double temperature = reader.f64();
    const double humidity = reader.f64();
    const double wind = reader.f64();
    const double gust = reader.f64();
    const double cloudLow = reader.f64();
    const double cloudMid = reader.f64();
    const double cloudHigh = reader.f64();
    const double observedAt = reader.f64();
    // Precipitation is a ninth double, present from 73 bytes on (65 + 8). Without it the figure
    // stays empty, which is not the same as 0 mm.
    const std::optional<double> precipitation = payload.size() >= 73 ? std::optional<double>(reader.f64()) : std::nullopt;
    // A reading with a figure no weather has is dropped whole; the last reading stands.
    if (!weatherFiguresAccepted(u"GET_WEATHER", {temperature, humidity, wind, gust, cloudLow, cloudMid, cloudHigh,
                                                 observedAt, precipitation}))
        return;
    // A time of 0 or below counts as not given and is replaced by the present moment.
    const DateTime observed = observedAt > 0 ? utcFromUnixSeconds(observedAt) : DateTime::nowUtc();
    _parts.state.updateWeather(observed, precipitation, temperature, humidity, wind, gust, cloudLow, cloudMid, cloudHigh);
}

// Power schedule.

bool VantrelWeatherPower::canWritePiSchedule() const {
    const VantrelConnection& connection = _parts.connection;
    return connection.isConnected() && connection.isMasterClient() && !connection.isOnRelay();
}

QCoro::Task<std::optional<PiPowerSchedule>> VantrelWeatherPower::queryPiSchedule() {
    if (!_parts.connection.isConnected()) co_return std::nullopt;
    // An empty payload asks for the schedule and five bytes set it, both under the same command.
    // Asking needs only a connection, not the master role.
    const QByteArray noPayload;
    co_return co_await _askSchedule(noPayload);
}

QCoro::Task<std::optional<PiPowerSchedule>> VantrelWeatherPower::setPiSchedule(bool enabled, int offHour, int offMinute,
                                                                               int onHour, int onMinute) {
    // The same moment for off and on would switch the computer off for good.
    if (!canWritePiSchedule() || (offHour == onHour && offMinute == onMinute)) co_return std::nullopt;
    const auto clockTime = [](int hour, int minute) { return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59; };
    // Both times are checked before they are narrowed to bytes; otherwise an hour of 256 would be
    // sent as 0.
    if (!clockTime(offHour, offMinute) || !clockTime(onHour, onMinute)) {
        addDebugMessage(QStringLiteral("Power schedule refused: %1:%2 to %3:%4 is not a time of day")
                            .arg(offHour)
                            .arg(offMinute)
                            .arg(onHour)
                            .arg(onMinute));
        co_return std::nullopt;
    }
    ByteWriter writer;
    writer.u8(enabled ? 1 : 0).u8(quint8(offHour)).u8(quint8(offMinute)).u8(quint8(onHour)).u8(quint8(onMinute));
    const QByteArray payload = writer.take();
    co_return co_await _askSchedule(payload);
}

// The payload is taken by value so that the coroutine owns it, whatever becomes of the caller's
// copy.
QCoro::Task<std::optional<PiPowerSchedule>> VantrelWeatherPower::_askSchedule(QByteArray payload) {
    // The request is opened before the command is queued, so that a quick reply already finds
    // something to complete.
    const PendingRequest<std::optional<PiPowerSchedule>> request = _schedule.begin();
    _parts.link.queue().queueCommand(VantrelCommands::SET_PI_SCHEDULE, std::move(payload));
    // The outer optional tells whether an answer came in time, the inner one whether it held a
    // schedule. The return below folds both failures into one empty result; on success it is the
    // schedule the device reported, not the one sent.
    const std::optional<std::optional<PiPowerSchedule>> answer = co_await request.wait(kScheduleWaitMs);
    co_return answer ? *answer : std::nullopt;
}

QCoro::Task<bool> VantrelWeatherPower::powerOffPi() {
    if (!_parts.connection.isMasterClient()) co_return false;
    const QByteArray payload(1, '\0');
    // The shutdown goes straight over the wire, not through the queue, and the result is that of
    // the sending, with no look at whether the computer really went off.
    co_return co_await _parts.link.wire().sendCommand(VantrelCommands::SEND_SHUTDOWN, payload);
}
