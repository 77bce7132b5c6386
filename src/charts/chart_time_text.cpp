/*
 * Formats hours as clock text, turning away infinities and NaN before the split into sexagesimal
 * parts.
 */
#include "charts/chart_time_text.h"

#include "platform/formats.h"

#include <cmath>

QString formatClockHMS(double hours) {
    if (!std::isfinite(hours)) return QStringLiteral("--:--:--");
    const SexagesimalParts p = sexagesimalParts(hours);
    return zeroPadded(p.units, 2) + QLatin1Char(':') + zeroPadded(p.minutes, 2) + QLatin1Char(':') +
           zeroPadded(p.seconds, 2);
}
