/*
 * Draws the Moon's outline over a picture and, from the rim samples found lit, a tinted polygon
 * with the Earth's shadow on top. The inputs hold the place and radius as fractions, and paint
 * turns them into pixels for the size it is given. shouldRepaint compares two painters' inputs to
 * tell whether a new paint is due.
 */
#include "charts/moon_disc_overlay_painter.h"

#include "charts/earth_shadow.h"
#include "focus/crescent_disk_meter.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

double MoonDiscOverlayPainter::discRadius(double radiusFraction, QSizeF size) {
    // A fraction that is not finite is replaced before clamping, which would let NaN through. An
    // 800 by 600 picture then gets a radius of 0.25 * 600 = 150.
    const double fraction = std::isfinite(radiusFraction) ? std::clamp(radiusFraction, 0.04, 0.45) : 0.25;
    return fraction * std::min(size.width(), size.height());
}

void MoonDiscOverlayPainter::paint(QPainter& p, QSizeF size) const {
    const double r = discRadius(_in.radiusFraction, size);
    // Negated so that a NaN radius leaves here too.
    if (!(r >= 4)) return;
    const QPointF m(_in.centre.x() * size.width(), _in.centre.y() * size.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.24f), 0.8));
    p.drawEllipse(m, r, r);
    QPolygonF lit;
    // Samples the rim every 0.04 radians. The points stay in angle order, so the polygon follows
    // the lit arc and closes with a straight chord, even when the arc runs through angle zero.
    for (double t = 0; t <= 6.284185307179587; t += 0.04) {
        const double c = std::cos(t), s = std::sin(t);
        if (CrescentDiskMeter::isLit(_in.moonWaxing, c, s, _in.moonIlluminatedFraction, _in.moonIlluminationAngle))
            lit << m + r * QPointF(c, s);
    }
    // Fewer than three points enclose no area; the shadow is then left out as well.
    if (lit.size() > 2) {
        QColor tint = _in.locked ? QColor(0xFF, 0xEB, 0x3B) : QColor(Qt::white);
        QColor fill = tint, stroke = tint;
        fill.setAlphaF(_in.locked ? 0.22f : 0.14f);
        stroke.setAlphaF(_in.locked ? 0.9f : 0.7f);
        p.setBrush(fill);
        p.setPen(QPen(stroke, _in.locked ? 2 : 1.4));
        p.drawPolygon(lit);
        DiscShadowInput shadow;
        shadow.discCenter = m;
        shadow.moonAlt = _in.moonAltitude;
        shadow.moonAz = _in.moonAzimuth;
        shadow.moonPhase = _in.moonIlluminatedFraction;
        shadow.discRadius = r;
        shadow.moonSemiDiameter = _in.moonSemiDiameter;
        shadow.rotation = _in.moonIlluminationAngle;
        shadow.sunAlt = _in.sunAltitude;
        shadow.sunAz = _in.sunAzimuth;
        shadow.sunSemiDiameter = _in.sunSemiDiameter;
        EarthShadow::paintOnDisc(p, shadow);
    }
    p.restore();
}

bool MoonDiscOverlayPainter::shouldRepaint(const MoonDiscOverlayPainter& previous) const {
    const Inputs& a = _in;
    const Inputs& b = previous._in;
    const auto same = [](double x, double y) { return x == y; }; // NaN never equals itself
    return !(same(a.centre.x(), b.centre.x()) && same(a.centre.y(), b.centre.y()) &&
             same(a.radiusFraction, b.radiusFraction) && same(a.moonIlluminatedFraction, b.moonIlluminatedFraction) &&
             a.moonWaxing == b.moonWaxing && same(a.moonIlluminationAngle, b.moonIlluminationAngle) &&
             a.locked == b.locked && same(a.moonAltitude, b.moonAltitude) && same(a.moonAzimuth, b.moonAzimuth) &&
             same(a.sunAltitude, b.sunAltitude) && same(a.sunAzimuth, b.sunAzimuth) &&
             same(a.sunSemiDiameter, b.sunSemiDiameter) && same(a.moonSemiDiameter, b.moonSemiDiameter));
}
