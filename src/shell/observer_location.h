#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <optional>

// Where a first location came from: an IP-geolocation estimate or the saved copy.
enum class LocationSource { ip, cache };

// "ip" or "cache", as the log names the source.
QString locationSourceName(LocationSource source);

// The observer's place before any telescope has reported its own site: from the saved copy, or a
// coarse estimate of an IP-geolocation service.
class ObserverLocation {
public:
    ObserverLocation(double latitude, double longitude, double altitude, LocationSource source)
        : _latitude(latitude), _longitude(longitude), _altitude(altitude), _source(source) {}

    double latitude() const { return _latitude; }   // degrees, north positive
    double longitude() const { return _longitude; } // degrees, east positive
    double altitude() const { return _altitude; }   // metres; 0 for an IP estimate
    LocationSource source() const { return _source; }

    // Exactly 0 in either coordinate counts as no location at all; not-a-number fails the ranges.
    bool isUsable() const;

    // Never fails: every problem (time-out, no network, bad answer) gives none, and nothing is logged.
    static QCoro::Task<std::optional<ObserverLocation>> fromPublicIp(std::chrono::milliseconds timeout =
                                                                         std::chrono::seconds(6));
    // A stored value of another type under one of the keys reaches the caller as PreferenceTypeError.
    // The place in the IP location service's answer; none without a usable latitude and longitude.
    static std::optional<ObserverLocation> fromIpAnswer(const QJsonObject& body);
    static QCoro::Task<std::optional<ObserverLocation>> loadCache();
    static QCoro::Task<void> saveCache(ObserverLocation location);

    // The preference that names the IP-geolocation service (scheme and host; "/json/" is asked).
    static const QString& serviceUrlKey();
    static const QString& defaultServiceUrl();

private:
    double _latitude;
    double _longitude;
    double _altitude;
    LocationSource _source;
};
