#pragma once

#include <QString>

// Which weather detail the radar overlay shows next to the dashboard: the map (none) or the
// hourly forecast list of one quantity. Chosen on the dashboard's weather tiles.
enum class RadarWeatherDetail { none, clouds, rain, temp, humidity, wind, gust };

inline QString radarWeatherDetailName(RadarWeatherDetail detail) {
    switch (detail) {
    case RadarWeatherDetail::none:
        return QStringLiteral("none");
    case RadarWeatherDetail::clouds:
        return QStringLiteral("clouds");
    case RadarWeatherDetail::rain:
        return QStringLiteral("rain");
    case RadarWeatherDetail::temp:
        return QStringLiteral("temp");
    case RadarWeatherDetail::humidity:
        return QStringLiteral("humidity");
    case RadarWeatherDetail::wind:
        return QStringLiteral("wind");
    case RadarWeatherDetail::gust:
        return QStringLiteral("gust");
    }
    return {};
}
