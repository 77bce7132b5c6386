#include "charts/chart_time_text.h"

#include "platform/formats.h"

#include <cmath>

SexagesimalParts sexagesimalParts(double value) {
    SexagesimalParts parts;
    const double whole = std::floor(value);
    parts.units = static_cast<qint64>(whole);
    const double minutes = (value - whole) * 60;
    parts.minutes = static_cast<qint64>(std::floor(minutes));
    parts.seconds = roundHalfAwayFromZero((minutes - parts.minutes) * 60);
    if (parts.seconds >= 60) {
        parts.seconds -= 60;
        ++parts.minutes;
    }
    if (parts.minutes >= 60) {
        parts.minutes -= 60;
        ++parts.units;
    }
    return parts;
}

QString formatClockHMS(double hours) {
    if (!std::isfinite(hours)) return QStringLiteral("--:--:--");
    const SexagesimalParts p = sexagesimalParts(hours);
    return zeroPadded(p.units, 2) + QLatin1Char(':') + zeroPadded(p.minutes, 2) + QLatin1Char(':') +
           zeroPadded(p.seconds, 2);
}
