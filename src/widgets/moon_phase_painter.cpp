/*
 * Lays a dark disc and then the lit part over it, a closed path that runs down the terminator and
 * back up along the rim, and restores the painter's state at the end.
 */
#include "widgets/moon_phase_painter.h"

#include "widgets/stamp_cache.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

void MoonPhasePainter::paint(QPainter& painter, const QSizeF& size) const {
    const QPointF c(size.width() / 2, size.height() / 2);
    const double r = std::min(size.width(), size.height()) / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 204));
    // The dark disc is the same in every phase: stamped once, copied after.
    paintStamped(painter, QRectF(QPointF(0, 0), size), QStringLiteral("moonPhaseDisc"),
                 [c, r](QPainter& p) { p.drawEllipse(c, r, r); });

    // The clamp keeps acos() in its domain; k then equals 2 * _phase - 1, from -1 (nothing lit)
    // through 0 (a straight terminator) to 1 (all lit). A waxing Moon at 0.25 has k = -0.5: the
    // terminator bows half a radius to the left and leaves a crescent there.
    const double k = std::cos(std::acos(std::clamp(2 * _phase - 1, -1.0, 1.0)));
    const double s = _isWaxing ? 1.0 : -1.0;
    QPainterPath lit;
    lit.moveTo(c.x(), c.y() - r);
    for (double y = -r; y <= r; y += 1.0)
        lit.lineTo(c.x() + s * k * r * std::cos(std::asin(std::clamp(y / r, -1.0, 1.0))), c.y() + y);
    const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Qt counts angles counter-clockwise: the bottom is -90°; waxing sweeps through the left.
    lit.lineTo(c.x() + s * r, c.y() + r);
    lit.arcTo(circle, -90, _isWaxing ? -180 : 180);
    lit.closeSubpath();
    QPainterPath disc;
    disc.addEllipse(circle);
    painter.setBrush(_phase > 0.15 ? QColor(255, 255, 255, 230) : QColor(0xFD, 0xD8, 0x35, 230));
    painter.drawPath(lit.intersected(disc));
    painter.restore();
}
