/*
 * Finds the observer's site either from the preference store or by asking a web service that
 * locates the public IP address. Both ways check the ranges of latitude and longitude, then
 * isUsable(), and answer with no value instead of a doubtful site. saveCache() applies the same
 * final test before writing what loadCache() later reads.
 */
#include "shell/observer_location.h"

#include "platform/http_client.h"
#include "platform/preferences.h"
#include "platform/service_settings.h"
#include "platform/stored_number.h"

#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const QString kLatKey = QStringLiteral("observer_cache_lat");
const QString kLonKey = QStringLiteral("observer_cache_lon");
const QString kAltKey = QStringLiteral("observer_cache_alt");
} // namespace

QString locationSourceName(LocationSource source) {
    switch (source) {
    case LocationSource::ip:
        return QStringLiteral("ip");
    case LocationSource::cache:
        return QStringLiteral("cache");
    }
    return {};
}

// A coordinate of exactly 0 counts as unset, so latitude 0 with longitude 30 is refused just as 0,
// 0 is. NaN fails the range comparisons and is refused as well.
bool ObserverLocation::isUsable() const {
    return _latitude != 0.0 && _longitude != 0.0 && _latitude >= -90.0 && _latitude <= 90.0 &&
           _longitude >= -180.0 && _longitude <= 180.0;
}

const QString& ObserverLocation::serviceUrlKey() {
    static const QString key = QStringLiteral("ip_geolocation_url");
    return key;
}

const QString& ObserverLocation::defaultServiceUrl() {
    static const QString url = QStringLiteral("https://ipapi.co");
    return url;
}

QCoro::Task<std::optional<ObserverLocation>> ObserverLocation::loadCache() {
    // The first read of the store at start: it waits for the stored file off the event loop.
    co_await Preferences::ready();
    Preferences& prefs = Preferences::instance();
    const PreferenceRead<double> latRead = prefs.getDouble(kLatKey), lonRead = prefs.getDouble(kLonKey);
    latRead.checked(kLatKey);
    lonRead.checked(kLonKey);
    const auto lat = checkedPreference(latRead, kIncomingLatitudeDegrees, kLatKey);
    const auto lon = checkedPreference(lonRead, kIncomingLongitudeDegrees, kLonKey);
    // Half a position is no use, so one missing or refused coordinate discards the pair.
    if (!lat || !lon) co_return std::nullopt;
    // A refused altitude is taken as sea level rather than losing the whole site.
    const PreferenceRead<double> altRead = prefs.getDouble(kAltKey);
    altRead.checked(kAltKey);
    const double alt = checkedPreference(altRead, kIncomingElevationMetres, kAltKey).value_or(0.0);
    ObserverLocation location(*lat, *lon, alt, LocationSource::cache);
    if (!location.isUsable()) co_return std::nullopt;
    co_return location;
}

QCoro::Task<void> ObserverLocation::saveCache(ObserverLocation location) {
    // An unusable site is dropped without a write, leaving the site cached earlier in place.
    if (!location.isUsable()) co_return;
    Preferences& prefs = Preferences::instance();
    prefs.setDouble(kLatKey, location.latitude());
    prefs.setDouble(kLonKey, location.longitude());
    prefs.setDouble(kAltKey, location.altitude());
    co_return;
}

QCoro::Task<std::optional<ObserverLocation>> ObserverLocation::fromPublicIp(std::chrono::milliseconds timeout) {
    QUrl url(serviceSetting(serviceUrlKey(), defaultServiceUrl()));
    // Replaces whatever path the configured address has; its scheme, host and port are kept.
    url.setPath(QStringLiteral("/json/"));
    HttpOptions options;
    // The millisecond count can be wider than int: a negative timeout becomes 0 and an oversized
    // one the largest int, so the cast cannot overflow.
    options.timeoutMs = int(std::clamp<qint64>(timeout.count(), 0, std::numeric_limits<int>::max()));
    options.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
                       {QByteArrayLiteral("User-Agent"), QByteArrayLiteral("KorvoApp/1.0")}};
    const QByteArray method = QByteArrayLiteral("GET");
    const QByteArray noBody;
    const HttpResult result = co_await HttpClient::instance().send(method, url, noBody, options, true);
    // A transport error, any status but 200 and a body that is not a JSON object all end the same
    // way, with no location, so the caller cannot tell them apart.
    if (result.error != HttpError::None || result.status != 200) co_return std::nullopt;
    if (!result.json || !result.json->isObject()) co_return std::nullopt;
    co_return fromIpAnswer(result.json->object());
}

std::optional<ObserverLocation> ObserverLocation::fromIpAnswer(const QJsonObject& body) {
    const QJsonValue lat = body.value(QLatin1String("latitude"));
    const QJsonValue lon = body.value(QLatin1String("longitude"));
    if (!lat.isDouble() || !lon.isDouble()) return std::nullopt;
    const QString source = QStringLiteral("Observer location");
    if (!acceptIncomingNumber(source, u"latitude", lat.toDouble(), kIncomingLatitudeDegrees) ||
        !acceptIncomingNumber(source, u"longitude", lon.toDouble(), kIncomingLongitudeDegrees))
        return std::nullopt;
    // No altitude is read from the answer, so the site is placed at sea level.
    ObserverLocation location(lat.toDouble(), lon.toDouble(), 0.0, LocationSource::ip);
    if (!location.isUsable()) return std::nullopt;
    return location;
}
