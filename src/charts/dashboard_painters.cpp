/*
 * Supplies role colours and paints a ring gauge, sparklines and small icons. The gauge and the
 * sparklines first turn values into geometry that needs no painter, then stroke it. A gauge
 * without a value shows its track alone, and a series of fewer than two points shows no line.
 * Icons are drawn as paths on a fixed grid that is scaled to the box. The paint functions restore
 * the painter when done.
 */
#include "charts/dashboard_painters.h"

#include "widgets/colour_opacity.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QColor dashRoleColour(DashRole role) {
    switch (role) {
    case DashRole::good:
        return {0x66, 0xBB, 0x6A};
    case DashRole::warning:
        return {0xFF, 0xB7, 0x4D};
    case DashRole::alarm:
        return {0xEF, 0x53, 0x50};
    case DashRole::neutral:
        return {0x81, 0xD4, 0xFA};
    case DashRole::inactive:
        return whiteAt(24);
    case DashRole::dim:
        return whiteAt(38);
    }
    // Reached by a value that no case above names.
    return Qt::white;
}

RingGaugeGeometry ringGaugeGeometry(QSizeF size, std::optional<double> fraction) {
    RingGaugeGeometry g;
    const double d = std::min(size.width(), size.height());
    // The arc is stroked 4 wide, so 2 pixels stay free on each side for the outer half of the pen.
    // A 60 x 40 area gives a 36 pixel box at (12, 2); below 4 pixels the side stops at zero.
    const double side = std::max(0.0, d - 4);
    g.arcBox = QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    // Without a fraction the sweep stays unset. 0.5 gives 135 degrees, and 1.4 is held at the full
    // 270.
    if (fraction) g.valueSweepDegrees = 270 * std::clamp(*fraction, 0.0, 1.0);
    return g;
}

namespace {

// Qt counts angles counter-clockwise on screen; the gauge counts them clockwise.
void strokeGaugeArc(QPainter& p, const QRectF& box, double start, double sweep, const QColor& colour) {
    QPainterPath path;
    // Moves to the arc's start first; arcTo alone would join it to the path's origin with a
    // straight line.
    path.arcMoveTo(box, -start);
    path.arcTo(box, -start, -sweep);
    p.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

} // namespace

void paintRingGauge(QPainter& p, QSizeF size, std::optional<double> fraction, const QColor& colour) {
    const RingGaugeGeometry g = ringGaugeGeometry(size, fraction);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    strokeGaugeArc(p, g.arcBox, g.startDegrees, g.trackSweepDegrees, whiteAt(12));
    // A zero sweep is skipped, so the round cap cannot leave a dot for an empty gauge.
    if (g.valueSweepDegrees && *g.valueSweepDegrees > 0)
        strokeGaugeArc(p, g.arcBox, g.startDegrees, *g.valueSweepDegrees, colour);
    p.restore();
}

double sparklineScale(const QList<QList<double>>& series) {
    // One scale serves all the series, so their heights compare. The floor of 1024 keeps small
    // values low, 512 reaching at most about half the height, and keeps the later division away
    // from zero.
    double scale = 1024;
    for (const QList<double>& s : series)
        for (double v : s)
            scale = std::max(scale, v);
    return scale;
}

QList<QPolygonF> sparklinePolylines(QSizeF size, const QList<QList<double>>& series) {
    // Twenty points span the width with 19 steps. The last point sits on the right edge and
    // shorter series start further in: five points on a width of 190 run from x = 150 to 190. More
    // than twenty start left of zero.
    const double w = size.width(), h = size.height(), step = w / 19, scale = sparklineScale(series);
    QList<QPolygonF> lines;
    for (const QList<double>& s : series) {
        QPolygonF line;
        const auto n = s.size();
        if (n >= 2) {
            for (qsizetype j = 0; j < n; ++j)
                line << QPointF(w - double(n - 1) * step + double(j) * step, h - (s[j] / scale) * (h - 2) - 1);
        }
        // A short series still adds an empty polygon, so that index i keeps matching colours in
        // paintSparkline.
        lines << line;
    }
    return lines;
}

void paintSparkline(QPainter& p, QSizeF size, const QList<QList<double>>& series, const QList<QColor>& colours) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(whiteAt(12), 1));
    // Half a pixel up, so the one pixel line covers the bottom row instead of straddling the edge.
    p.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
    const QList<QPolygonF> lines = sparklinePolylines(size, series);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].size() < 2) continue;
        // A series beyond the end of colours is drawn white.
        QPen pen(colours.value(i, Qt::white), 1.5);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.drawPolyline(lines[i]);
    }
    p.restore();
}

void paintDashIcon(QPainter& p, DashIcon icon, const QRectF& box, const QColor& colour) {
    if (icon == DashIcon::none) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    p.translate(box.center());
    // The pen is scaled along with the shape: in a 40 x 30 box the factor is 1.5, and the 1.6 wide
    // stroke becomes 2.4.
    p.scale(s / 20, s / 20); // drawn on a 20 x 20 grid around the centre
    QPen pen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    switch (icon) {
    case DashIcon::none:
        break;
    case DashIcon::waterDrop:
        path.moveTo(0, -8);
        path.cubicTo(5, -2, 7, 1, 7, 3);
        path.cubicTo(7, 7, 4, 9, 0, 9);
        path.cubicTo(-4, 9, -7, 7, -7, 3);
        path.cubicTo(-7, 1, -5, -2, 0, -8);
        // Solid icons are filled and also stroked with the round pen, which softens their corners.
        p.setBrush(colour);
        p.drawPath(path);
        break;
    case DashIcon::air:
        path.moveTo(-8, -4);
        path.lineTo(3, -4);
        path.cubicTo(7, -4, 7, -9, 3, -8);
        // moveTo starts a new subpath, so the three strokes stay apart.
        path.moveTo(-8, 0);
        path.lineTo(6, 0);
        path.moveTo(-8, 4);
        path.lineTo(2, 4);
        path.cubicTo(6, 4, 6, 9, 2, 8);
        p.drawPath(path);
        break;
    case DashIcon::waves:
        for (double y : {-5.0, 0.0, 5.0}) {
            path.moveTo(-8, y);
            path.cubicTo(-5, y - 3, -3, y - 3, 0, y);
            path.cubicTo(3, y + 3, 5, y + 3, 8, y);
        }
        p.drawPath(path);
        break;
    case DashIcon::bolt:
        p.setBrush(colour);
        p.drawPolygon(QPolygonF(
            {QPointF(2, -9), QPointF(-6, 1), QPointF(-1, 1), QPointF(-2, 9), QPointF(6, -1), QPointF(1, -1)}));
        break;
    case DashIcon::link:
    case DashIcon::linkOff:
        // Two capsules, their corner radius half their height, overlap by 2 units at the centre
        // and are tilted to run from bottom left to top right.
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-9, -3.5, 10, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(-1, -3.5, 10, 7), 3.5, 3.5);
        if (icon == DashIcon::linkOff) {
            // Undoes the tilt, so that the slash runs from top left to bottom right, straight
            // across the links.
            p.rotate(45);
            p.drawLine(QPointF(-8, -8), QPointF(8, 8));
        }
        break;
    case DashIcon::compass:
        p.drawEllipse(QPointF(0, 0), 8, 8);
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({QPointF(0, -6), QPointF(2.5, 0), QPointF(0, 6), QPointF(-2.5, 0)}));
        break;
    case DashIcon::verticalArrows:
        p.drawLine(QPointF(0, -8), QPointF(0, 8));
        p.drawPolyline(QPolygonF({QPointF(-4, -4), QPointF(0, -8), QPointF(4, -4)}));
        p.drawPolyline(QPolygonF({QPointF(-4, 4), QPointF(0, 8), QPointF(4, 4)}));
        break;
    case DashIcon::autoExposure:
        p.drawEllipse(QPointF(0, 0), 8, 8);
        p.drawPolyline(QPolygonF({QPointF(-3.5, 4), QPointF(0, -4), QPointF(3.5, 4)}));
        p.drawLine(QPointF(-2, 1), QPointF(2, 1));
        break;
    case DashIcon::timer:
        // The face sits 1.5 below the centre, reaching from -6 to 9, which leaves room above for
        // the short bar at -8.5.
        p.drawEllipse(QPointF(0, 1.5), 7.5, 7.5);
        p.drawLine(QPointF(0, 1.5), QPointF(0, -3));
        p.drawLine(QPointF(-2.5, -8.5), QPointF(2.5, -8.5));
        break;
    }
    p.restore();
}
