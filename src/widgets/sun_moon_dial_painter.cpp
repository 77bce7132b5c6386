/*
 * Draws the dial in fixed coordinates: rings first, then the crosshair, then the dots, so that
 * later layers lie over earlier ones and the centre dot covers the crossing. paint gets the places
 * of both bodies from pointOnRing and leaves the painter's state as it found it.
 */
#include "widgets/sun_moon_dial_painter.h"

#include "widgets/stamp_cache.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {
constexpr QPointF kCentre(35, 35);

void dialDot(QPainter& painter, const QPointF& centre, double diameter, const QColor& colour) {
    painter.setBrush(colour);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}
} // namespace

QPointF SunMoonDialPainter::pointOnRing(double hourAngle, double radius) {
    // 15 degrees an hour, negated; -90 puts zero at the top, as y grows downwards. 6 h gives -180
    // degrees, which on radius 30 is the point (5, 35).
    const double theta = (-(hourAngle * 15.0) - 90.0) * std::numbers::pi / 180.0;
    return kCentre + radius * QPointF(std::cos(theta), std::sin(theta));
}

void SunMoonDialPainter::paint(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 61), 1));
    // The rings are the same on every dial: stamped once, copied after.
    paintStamped(painter, QRectF(kCentre - QPointF(31, 31), QSizeF(62, 62)), QStringLiteral("sunMoonDialRings"),
                 [](QPainter& p) {
                     p.drawEllipse(kCentre, 30, 30);
                     p.drawEllipse(kCentre, 20, 20);
                 });
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(34.5, 5, 1, 60), QColor(0xFF, 0xEB, 0x3B, 77));
    painter.fillRect(QRectF(5, 34.5, 60, 1), QColor(0xFF, 0xEB, 0x3B, 102));
    dialDot(painter, pointOnRing(_sunHA, 30), 6, QColor(0xFF, 0xEB, 0x3B));
    dialDot(painter, pointOnRing(_moonHA, 20), 4, QColor(255, 255, 255, 179));
    dialDot(painter, kCentre, 6, QColor(0x21, 0x96, 0xF3));
    painter.restore();
}
