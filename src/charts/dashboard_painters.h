#pragma once

#include "dashboard/dashboard_readouts.h"

#include <QColor>
#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

// The dashboard's colours by role, and its highlight.
QColor dashRoleColour(DashRole role);
inline const QColor kDashHighlight{0x7E, 0xC8, 0xE3};

// Ring gauge: a 270° track with the gap at the bottom and the value arc over it. Angles are
// clockwise from the positive x axis with y pointing down.
struct RingGaugeGeometry {
    QRectF arcBox;
    double startDegrees = 135;
    double trackSweepDegrees = 270;
    std::optional<double> valueSweepDegrees; // none without a fraction
};
RingGaugeGeometry ringGaugeGeometry(QSizeF size, std::optional<double> fraction);
void paintRingGauge(QPainter& p, QSizeF size, std::optional<double> fraction, const QColor& colour);

// Sparkline: the newest sample on the right edge, 20 samples across the width, scaled to the
// largest sample or 1024, whichever is larger. A series of fewer than two samples has no line.
double sparklineScale(const QList<QList<double>>& series);
QList<QPolygonF> sparklinePolylines(QSizeF size, const QList<QList<double>>& series);
void paintSparkline(QPainter& p, QSizeF size, const QList<QList<double>>& series, const QList<QColor>& colours);

// The tiles' small line icons, drawn in the box in one colour.
void paintDashIcon(QPainter& p, DashIcon icon, const QRectF& box, const QColor& colour);
