#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

// The compass and level pages' painters. Pitch and roll are in radians, bearings and latitudes
// in degrees; the area is the painter's whole page.

enum class TiltFill { green, red, none };

// The tilt ring: a fixed circle and a bubble ring that moves with the tilt.
struct CompassCircleGeometry {
    QPointF centre;
    double radius = 0;
    QPointF bubble;
    double tiltDegrees = 0;
    TiltFill fill = TiltFill::none;
};
CompassCircleGeometry compassCircleGeometry(QSizeF size, double pitch, double roll);
void paintCompassCircle(QPainter& p, QSizeF size, double pitch, double roll);

struct NeedleColours {
    QColor top, bottom;
    std::optional<QColor> dot; // with a warning
};
NeedleColours compassNeedleColours(bool warning, bool calibration);
void paintCompassNeedle(QPainter& p, QSizeF size, double bearing, bool warning, bool calibration);

// Within the inner tolerance of north or south (green), the outer (red), or neither.
enum class AlignmentBand { inner, outer, none };
AlignmentBand compassAlignmentBand(double bearing, double outer, double inner);
QRectF compassAlignmentBandRect(QSizeF size);
void paintCompassAlignment(QPainter& p, QSizeF size, double bearing, double outer = 5, double inner = 1);

// The level page: the reference lines cross at P = (width / 3, height / 2).
void paintLevelCenterLines(QPainter& p, QSizeF size, const QColor& colour, double width);

struct InclinometerGeometry {
    QPointF reference; // P
    double b = 0;
    double g = 0;
    QPointF bubble;
    bool level = false;
    QString topLabel, bottomLabel, poleLabel;
    QPointF topLabelAt, bottomLabelAt, poleLabelAt;
    QPointF target;
    QPointF dialCentre;
    QPointF dialEnd; // E
};
InclinometerGeometry inclinometerGeometry(QSizeF size, double pitch, double roll, double latitude);
void paintInclinometer(QPainter& p, QSizeF size, double pitch, double roll, double latitude);
