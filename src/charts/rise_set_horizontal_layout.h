#pragma once

#include "charts/chart_inputs.h"

#include <QList>
#include <QLineF>
#include <QPointF>
#include <QSizeF>
#include <QString>

// The decisions of the rise/set close-up in altitude and azimuth, as values: which event the chart
// shows, where its centre lies, how a position maps to the screen and which path segments break.

// Where the home position stands; the chart asks the mount notifiers for it once per build.
struct RiseSetHomeSide {
    bool west = false;
    double azimuth = 90.0;
};

struct RiseSetEvent {
    double az = 90.0; // centre azimuth
    double horizonAlt = 0.0;
    double eventAlt = 0.0;
    double eventAz = 90.0;
    bool isRiseEvent = true;
    // A log line the choice asks for, empty when none.
    QString warning;
};

// The Sun and the Moon near each other on the sky: within 15 degrees of elongation.
bool riseSetSunMoonPair(const ChartInputs& in);
// The Sun and the Moon close together near the horizon, the tracked object not a planet.
bool riseSetDualObjectMode(const ChartInputs& in);
RiseSetEvent riseSetHorizontalEvent(const ChartInputs& in, RiseSetHomeSide home);

// The screen point of a horizontal position on a 10-degree-wide window centred on `centerAz`,
// the horizon at 78 % of the height.
QPointF riseSetHorizontalToScreen(double az, double alt, double centerAz, const QSizeF& size);

// Azimuth difference folded to [0, 180].
double riseSetAzimuthGap(double a, double b);

// True when a path must move to `point` instead of drawing a line to it from `previous`.
bool riseSetPathBreaks(QPointF previous, double previousAz, double previousAlt, QPointF point, double az,
                       double alt, double width);

// Whether an azimuth label names the event (or, for a Sun-Moon pair, the companion's event).
bool riseSetAzimuthLabelHighlighted(double labelAz, double eventAz, std::optional<double> companionEventAz);

// The other body's rise or set azimuth in a pair: the Sun's when the Moon comes first.
double riseSetCompanionEventAz(const ChartInputs& in, bool moonFirst, bool isRise);

// "93.60°"
QString riseSetFormatAzimuth(double azimuth);

// One line of a chart's info box; an empty label is a blank line.
struct RiseSetInfoRow {
    QString label;
    QString value;
    bool operator==(const RiseSetInfoRow&) const = default;
};

// HH:MM:SS of a date-time.
QString riseSetFormatTime(const DateTime& t);
// YYYY-MM-DD HH:MM:SS on the site's clock.
QString riseSetFormatDateTime(const DateTime& t);
// The long name of a deep-sky type code, case-insensitive; an unknown code unchanged.
QString riseSetDsoTypeDescription(const QString& code);
// Size in arc-minutes: degrees from 60 on, else arc-minutes, one decimal.
QString riseSetDsoSize(double arcMinutes);

QList<RiseSetInfoRow> riseSetHorizontalInfoRows(const ChartInputs& in, bool isRise, RiseSetHomeSide home);

// The drawn pieces of a dashed segment: 5 px on, 5 px off, starting with a drawn piece.
QList<QLineF> riseSetDashPieces(QPointF from, QPointF to);
