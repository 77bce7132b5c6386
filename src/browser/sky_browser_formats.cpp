/*
 * Makes the sky browser's texts for hours, degrees, sizes, clock times and dates. The hour and
 * degree texts share one splitter, which does the rounding and the carries, while
 * skyBrowserFieldValue picks a format by its label and falls back on degrees. Event times print
 * the fields they are given; only the date is first converted to site-local time.
 */
#include "browser/sky_browser_formats.h"

#include "astronomy/site_clock.h"
#include "platform/formats.h"

#include <cmath>

namespace {

struct SkyBrowserSexagesimal {
    qint64 units = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
};

SkyBrowserSexagesimal skyBrowserSplit(double value) {
    // Negative and non-finite values become zero, so a caller that needs the sign must take it off
    // first and write it itself.
    if (!std::isfinite(value) || value < 0) value = 0;
    SkyBrowserSexagesimal p;
    p.units = qint64(std::floor(value));
    const double minutes = 60.0 * (value - double(p.units));
    p.minutes = qint64(std::floor(minutes));
    // Only the seconds are rounded, hence the carries below: 5.99999 splits into 5, 59 and 59.964,
    // which rounds to 60 and climbs to 6, 0, 0.
    p.seconds = roundHalfAwayFromZero(60.0 * (minutes - double(p.minutes)));
    if (p.seconds >= 60) {
        p.seconds = 0;
        ++p.minutes;
    }
    if (p.minutes >= 60) {
        p.minutes = 0;
        ++p.units;
    }
    return p;
}

} // namespace

QString skyBrowserHours(double hours) {
    const SkyBrowserSexagesimal p = skyBrowserSplit(hours);
    return zeroPadded(p.units, 2) + QLatin1Char(':') + zeroPadded(p.minutes, 2) + QLatin1Char(':') +
           zeroPadded(p.seconds, 2);
}

QString skyBrowserDegrees(std::optional<double> degrees) {
    const double value = degrees && std::isfinite(*degrees) ? *degrees : 0.0;
    const SkyBrowserSexagesimal p = skyBrowserSplit(std::abs(value));
    // The sign comes from the whole value, not from the units: -0.5 has zero units but must read
    // -00° 30' 00".
    return (value < 0 ? QStringLiteral("-") : QString()) + zeroPadded(p.units, 2) + QStringLiteral("° ") +
           zeroPadded(p.minutes, 2) + QStringLiteral("' ") + zeroPadded(p.seconds, 2) + QLatin1Char('"');
}

QString skyBrowserFieldValue(const QString& label, std::optional<double> value) {
    if (!value) return QStringLiteral("--");
    if (label == QLatin1String("Size")) return toFixed(*value, 1) + QLatin1Char('\'');
    return skyBrowserDegrees(value);
}

QString skyBrowserEventTime(const std::optional<DateTime>& time) {
    if (!time) return QStringLiteral("--:--:--");
    return zeroPadded(time->hour(), 2) + QLatin1Char(':') + zeroPadded(time->minute(), 2) + QLatin1Char(':') +
           zeroPadded(time->second(), 2);
}

QString skyBrowserDate(const DateTime& time) {
    const DateTime local = SiteClock::toLocal(time);
    return QString::number(local.year()) + QLatin1Char('-') + zeroPadded(local.month(), 2) + QLatin1Char('-') +
           zeroPadded(local.day(), 2);
}
