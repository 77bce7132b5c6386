/*
 * Keeps the observer's position in the preferences as three doubles, and names the key and default
 * address of the IP location service. isUsable guards both directions: saveCache stores no
 * position that fails it, and loadCache returns none.
 */
#include "services/observer_location.h"

#include "platform/preferences.h"

#include <cmath>

namespace {
const QString kLatKey = QStringLiteral("observer_cache_lat");
const QString kLonKey = QStringLiteral("observer_cache_lon");
const QString kAltKey = QStringLiteral("observer_cache_alt");
} // namespace

// A coordinate of exactly 0 makes the position unusable, so 0, 25.5 is refused; NaN fails the
// range comparisons.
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
    Preferences& prefs = Preferences::instance();
    const auto lat = prefs.getDouble(kLatKey).checked(kLatKey);
    const auto lon = prefs.getDouble(kLonKey).checked(kLonKey);
    // Latitude and longitude count only as a pair, while a missing altitude just becomes 0.
    if (!lat || !lon) co_return std::nullopt;
    const double alt = prefs.getDouble(kAltKey).checked(kAltKey).value_or(0.0);
    ObserverLocation location(*lat, *lon, alt, QStringLiteral("cache"));
    if (!location.isUsable()) co_return std::nullopt;
    co_return location;
}

QCoro::Task<void> ObserverLocation::saveCache(ObserverLocation location) {
    // An unusable position leaves the earlier cache as it was.
    if (!location.isUsable()) co_return;
    Preferences& prefs = Preferences::instance();
    prefs.setDouble(kLatKey, location.latitude());
    prefs.setDouble(kLonKey, location.longitude());
    prefs.setDouble(kAltKey, location.altitude());
    co_return;
}
