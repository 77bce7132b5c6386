#pragma once

#include <QString>

// The weather-radar detail that the dashboard selects and the radar overlay shows. The camera
// pane only holds it and hands it on; the dashboard names the detail it chose.
struct RadarWeatherDetail {
    QString name;
    friend bool operator==(const RadarWeatherDetail&, const RadarWeatherDetail&) = default;
};
