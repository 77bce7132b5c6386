#pragma once

#include "device/vantrel_component.h"
#include "platform/async.h"
#include "platform/date_time.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class VantrelConnection;
class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// When the device's computer powers itself off and on again each day.
struct PiPowerSchedule {
    bool enabled = false;
    quint8 offHour = 0;
    quint8 offMinute = 0;
    quint8 onHour = 0;
    quint8 onMinute = 0;
};

// Current conditions as the account server or the forecast service gives them; any may be missing.
struct WeatherRecord {
    std::optional<double> temperature; // °C
    std::optional<double> humidity;    // %
    std::optional<double> wind;        // km/h
    std::optional<double> gust;
    std::optional<double> cloudLow; // %
    std::optional<double> cloudMid;
    std::optional<double> cloudHigh;
    std::optional<double> precipitation; // mm
    std::optional<double> fetchedAt;     // Unix seconds

    // From the account server's JSON object (keys "temperature", ..., "fetched_at").
    static WeatherRecord fromJson(const QJsonObject& json);
    // From the forecast service's answer (its "current" object), fetched now; none without it or
    // when it is not sound.
    static std::optional<WeatherRecord> fromForecast(const QJsonObject& answer);
    // Every figure given is finite and one some weather has; else the first one off its range is
    // logged under source, and the record is not to be used.
    bool isSound(QStringView source) const;
};

// The device's weather, filled in from the account server or the public forecast service when it
// is missing or old; and the device computer's power schedule and power-off.
class VantrelWeatherPower : public VantrelComponent {
public:
    static constexpr qint64 kFreshSeconds = 5400;
    static constexpr qint64 kFillIntervalMs = 900'000;
    static constexpr int kForecastWaitMs = 10000;
    static constexpr int kScheduleWaitMs = 8000;
    // The public forecast service's base URL.
    static constexpr char kForecastUrlKey[] = "weather_forecast_url";
    static constexpr char kDefaultForecastUrl[] = "https://api.open-meteo.com";

    struct Parts {
        QObject* lifetime;
        const VantrelConnection& connection;
        VantrelLink& link;
        VantrelState& state;
        const VantrelClientHooks& hooks; // the observer's cached place
    };

    explicit VantrelWeatherPower(Parts parts);

    QCoro::Task<> maybeFillWeather();
    void sendWeather(const DateTime& observed, double temperature, double humidity, double wind, double gust,
                     double cloudLow, double cloudMid, double cloudHigh, double precipitation);
    bool weatherIsFresh() const;
    QCoro::Task<std::optional<WeatherRecord>> fetchOpenMeteo(double latitude, double longitude);

    bool canWritePiSchedule() const;
    QCoro::Task<std::optional<PiPowerSchedule>> queryPiSchedule();
    QCoro::Task<std::optional<PiPowerSchedule>> setPiSchedule(bool enabled, int offHour, int offMinute, int onHour,
                                                               int onMinute);
    QCoro::Task<bool> powerOffPi();

    void reset(VantrelReset reason) override;

private:
    QCoro::Task<std::optional<PiPowerSchedule>> _askSchedule(QByteArray payload);
    QCoro::Task<std::optional<WeatherRecord>> _fetchFromAccountServer(double latitude, double longitude);
    void _handleWeatherResponse(const QByteArray& payload);

    Parts _parts;
    std::optional<qint64> _lastFillAttemptMs; // monotonic
    PendingSlot<std::optional<PiPowerSchedule>> _schedule{PendingPolicy::CompleteOldWithNothing};
};
