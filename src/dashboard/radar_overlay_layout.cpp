/*
 * Turns the radar overlay's model and the hourly forecast into plain layout values, with no
 * drawing and no state kept between calls. radarMapLayout() first picks pictures, time, colour and
 * labels by the chosen base, then derives spinners, texts, badge and dots from them.
 * radarForecastList() builds one row per hour: clouds and rain have their own branches, while the
 * other details share one loop driven by a RadarMetric. Both write their times with radarClock().
 */
#include "dashboard/radar_overlay_layout.h"

#include "platform/formats.h"

#include <algorithm>
#include <cmath>

QString radarClock(const DateTime& time) {
    const DateTime local = time.toLocal();
    return zeroPadded(local.hour(), 2) + QStringLiteral(":") + zeroPadded(local.minute(), 2);
}

// The base picture is added to the layers before the rain. A missing picture adds no layer, but
// its dot is still listed, marked as absent.
RadarMapLayout radarMapLayout(const RadarOverlayModel& m) {
    RadarMapLayout l;
    std::optional<QByteArray> baseImage, rainImage;
    std::optional<DateTime> shownTime;
    QString baseLabel, sourceLabel;
    switch (m.base()) {
    case RadarBase::himawari:
        baseImage = m.himawariPng();
        rainImage = m.hourlyRain();
        // The satellite picture's own time is preferred; the radar time stands in when there is
        // none.
        shownTime = m.himawariAt() ? m.himawariAt() : m.radarTime();
        l.colour = QColor(0x66, 0xBB, 0x6A);
        baseLabel = QStringLiteral("Himawari B13");
        sourceLabel = QStringLiteral("Rainviewer");
        if (baseImage) l.layers << RadarImageLayer{QStringLiteral("himawari"), *baseImage, true};
        if (rainImage) l.layers << RadarImageLayer{QStringLiteral("hourlyrain"), *rainImage, false};
        break;
    case RadarBase::viirs:
        baseImage = m.mapImage();
        rainImage = m.dailyRain();
        shownTime = m.dailyRainTime();
        l.colour = QColor(0xFF, 0xEB, 0x3B);
        baseLabel = QStringLiteral("VIIRS");
        sourceLabel = QStringLiteral("RainViewer");
        if (baseImage) l.layers << RadarImageLayer{QStringLiteral("viirs"), *baseImage, false};
        if (rainImage) l.layers << RadarImageLayer{QStringLiteral("dailyrain"), *rainImage, false};
        break;
    case RadarBase::skyCam:
        baseImage = m.skyImage();
        shownTime = m.skyTime();
        l.colour = QColor(0x80, 0xDE, 0xEA);
        baseLabel = QStringLiteral("SKY CAM");
        if (baseImage) l.layers << RadarImageLayer{QStringLiteral("skycam"), *baseImage, true};
        break;
    }
    const bool sky = m.base() == RadarBase::skyCam;
    // The sky camera turns the main spinner on only while it has no picture yet. Once one is
    // there, a reload sets skySpinner instead, further down.
    l.spinner = m.loading() || (sky && m.skyLoading() && !m.skyImage());
    // A map message shows whenever loading is over, even with a picture present; the sky camera's
    // message shows only when there is no picture.
    if (!m.loading() && m.message() && !sky) l.centreText = *m.message();
    if (sky && !m.skyLoading() && !m.skyImage() && m.skyMessage()) l.centreText = *m.skyMessage();
    l.title = shownTime ? QStringLiteral("RADAR  ") + radarClock(*shownTime) : QStringLiteral("RADAR");
    // Four frames give "4/6". The badge's spinner turns only while the loop is busy, though
    // loopBadge() can keep the badge up after that.
    if (m.base() == RadarBase::himawari && (m.loopBusy() || m.loopBadge())) {
        l.badge = QString::number(m.frames().size()) + QStringLiteral("/6");
        l.badgeSpinner = m.loopBusy();
    }
    l.skySpinner = sky && m.skyLoading() && m.skyImage();
    // The sky camera has no rain layer, so it gets no source dot.
    if (!sky) l.dots << RadarLayerDot{sourceLabel, rainImage.has_value()};
    l.dots << RadarLayerDot{baseLabel, baseImage.has_value()};
    return l;
}

namespace {

QString radarNearestText(double v) {
    return QString::number(roundHalfAwayFromZero(v));
}

// How one weather value is read, written and scaled. A minScale above 0 lets the scale grow with
// the data and makes fixedScale unused; without highlightAt no row is highlighted.
struct RadarMetric {
    QString key, title, unit;
    QColor colour;
    double (*value)(const WxHour&);
    QString (*text)(double);
    double minScale; // 0: fixed scale
    double fixedScale;
    std::optional<double> highlightAt;
};

} // namespace

ForecastList radarForecastList(RadarWeatherDetail detail, const QList<WxHour>& hours,
                               const std::optional<DateTime>& fetchedAt, bool loading,
                               const std::optional<QString>& message) {
    ForecastList list;
    list.loading = loading;
    // Sets the title and the empty text for each kind of list: "RAIN  09:05" with a fetch time,
    // "RAIN  12h" without. A message from the caller replaces the list's own empty text.
    auto finish = [&](const QString& title, const QString& ownEmptyText) {
        list.title =
            fetchedAt ? title + QStringLiteral("  ") + radarClock(*fetchedAt) : title + QStringLiteral("  12h");
        list.emptyText = message ? *message : ownEmptyText;
    };

    if (detail == RadarWeatherDetail::clouds) {
        list.clouds = true;
        list.colour = QColor(0x7E, 0xC8, 0xE3);
        list.unit = QStringLiteral("CLEAR");
        list.keys = {{QStringLiteral("HIGH"), QColor(0xB7, 0xD7, 0xEA)},
                     {QStringLiteral("MEDIUM"), QColor(0x7A, 0x9B, 0xB8)},
                     {QStringLiteral("LOW"), QColor(0x4E, 0x65, 0x7A)}};
        for (const WxHour& h : hours) {
            ForecastRow row;
            row.time = h.time;
            row.high = h.high;
            row.mid = h.mid;
            row.low = h.low;
            // Cloud rows carry the three covers instead of a bar fraction; the number shown is the
            // clear share, highlighted from 60 up.
            const int clear = h.clearPercent();
            row.value = QString::number(clear);
            row.highlight = clear >= 60;
            list.rows << row;
        }
        finish(QStringLiteral("CLOUDS"), QStringLiteral("No cloud forecast yet"));
        return list;
    }

    if (detail == RadarWeatherDetail::rain) {
        list.colour = QColor(0x6E, 0xC6, 0xFF);
        list.unit = QStringLiteral("mm");
        list.keys = {{QStringLiteral("PRECIPITATION"), list.colour}};
        // Starting at 1 mm keeps light rain looking light: a peak of 0.4 mm fills 0.4 of the bar,
        // not all of it. With a peak of 5 mm, 2.5 mm fills half.
        double scale = 1;
        for (const WxHour& h : hours)
            scale = std::max(scale, h.precip);
        for (const WxHour& h : hours) {
            ForecastRow row;
            row.time = h.time;
            row.fraction = scale > 0 ? std::clamp(h.precip / scale, 0.0, 1.0) : 0;
            // Traces below 0.05 mm read "0" rather than "0.0"; 3.26 reads "3.3" and 12.4 reads
            // "12".
            row.value = h.precip < 0.05  ? QStringLiteral("0")
                        : h.precip >= 10 ? radarNearestText(h.precip)
                                         : toFixed(h.precip, 1);
            row.highlight = h.precip >= 2.5;
            list.rows << row;
        }
        finish(QStringLiteral("RAIN"), QStringLiteral("No rain forecast yet"));
        return list;
    }

    RadarMetric metric;
    switch (detail) {
    case RadarWeatherDetail::humidity:
        metric = {QStringLiteral("HUMIDITY"),
                QStringLiteral("RH"),
                QStringLiteral("%"),
                QColor(0x80, 0xCB, 0xC4),
                [](const WxHour& h) { return h.humidity; },
                radarNearestText,
                0,
                100,
                80.0};
        break;
    case RadarWeatherDetail::wind:
        metric = {QStringLiteral("WIND"),
                QStringLiteral("WIND"),
                QStringLiteral("km/h"),
                QColor(0x90, 0xCA, 0xF9),
                [](const WxHour& h) { return h.wind; },
                radarNearestText,
                20,
                0,
                20.0};
        break;
    case RadarWeatherDetail::gust:
        metric = {QStringLiteral("GUST"),
                QStringLiteral("GUST"),
                QStringLiteral("km/h"),
                QColor(0xCE, 0x93, 0xD8),
                [](const WxHour& h) { return h.gust; },
                radarNearestText,
                30,
                0,
                30.0};
        break;
    // Any detail not handled above, none included, gets the air temperature list.
    default:
        metric = {QStringLiteral("AIR"),
                QStringLiteral("TEMP"),
                QStringLiteral("°C"),
                QColor(0xFF, 0xCC, 0x80),
                [](const WxHour& h) { return h.temp; },
                [](double v) { return std::fabs(v) >= 10 ? radarNearestText(v) : toFixed(v, 1); },
                0,
                40,
                std::nullopt};
        break;
    }
    list.colour = metric.colour;
    list.unit = metric.unit;
    list.keys = {{metric.key, metric.colour}};
    double scale = metric.fixedScale;
    // Wind starts from a scale of 20: a peak of 12 km/h fills 0.6 of the bar, while a peak of 35
    // raises the scale to 35, so 14 km/h fills 0.4.
    if (metric.minScale > 0) {
        scale = metric.minScale;
        for (const WxHour& h : hours)
            scale = std::max(scale, metric.value(h));
    }
    if (scale == 0 || std::fabs(scale) < 0.01) scale = 1;
    for (const WxHour& h : hours) {
        const double v = metric.value(h);
        ForecastRow row;
        row.time = h.time;
        // Clamped because temperatures can leave the 0 to 40 scale: -5 °C gives an empty bar but
        // still reads "-5.0", and 30 °C fills 0.75.
        row.fraction = std::clamp(v / scale, 0.0, 1.0);
        row.value = metric.text(v);
        row.highlight = metric.highlightAt && v >= *metric.highlightAt;
        list.rows << row;
    }
    finish(metric.title, QStringLiteral("No ") + metric.title + QStringLiteral(" forecast yet"));
    return list;
}
