#pragma once

#include "dashboard/radar_overlay_model.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// What the weather overlay draws, decided from its state: the map view's layers and labels, and
// the forecast list of a weather detail.

// "HH:MM" of a local time.
QString radarClock(const DateTime& time);

struct RadarImageLayer {
    QString name;
    QByteArray bytes;
    bool gapless = false;
};

struct RadarLayerDot {
    QString label;
    bool active = false;
};

struct RadarMapLayout {
    QList<RadarImageLayer> layers; // bottom to top
    bool spinner = false;
    std::optional<QString> centreText;
    QString title;
    QColor colour;
    std::optional<QString> badge; // "3/6"
    bool badgeSpinner = false;
    bool skySpinner = false;   // below the title
    QList<RadarLayerDot> dots; // left to right
};
RadarMapLayout radarMapLayout(const RadarOverlayModel& model);

struct ForecastKey {
    QString label;
    QColor colour;
};

struct ForecastRow {
    DateTime time;
    QString value;
    double fraction = 0;
    bool highlight = false;
    // Cloud rows.
    double high = 0, mid = 0, low = 0;
};

struct ForecastList {
    bool clouds = false;
    QString title;
    QColor colour;
    QString unit;
    QList<ForecastKey> keys;
    bool loading = false;
    QString emptyText;
    QList<ForecastRow> rows;
};
// For a detail other than none.
ForecastList radarForecastList(RadarWeatherDetail detail, const QList<WxHour>& hours,
                               const std::optional<DateTime>& fetchedAt, bool loading,
                               const std::optional<QString>& message);
