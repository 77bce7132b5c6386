/*
 * Draws the workspace's small icons with QPainter and turns the status colour words into shades.
 * Both paint functions work alike: iconPen saves the painter and sets a round-ended outline pen, a
 * switch draws the shapes, and one restore at the end undoes it. Positions and sizes are fractions
 * of the square's width, used for the vertical too, so the drawings scale with the square but
 * would be misplaced in a rectangle with unequal sides.
 */
#include "widgets/workspace_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Starts a line-icon drawing in the square; the caller restores.
QPen iconPen(QPainter& painter, const QRectF& r, const QColor& colour) {
    // Keeps the caller's pen, brush and hints on the painter's stack, so each call needs exactly
    // one restore on the same painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is an eleventh of the width but at least 1.2: a square of 22 gets 2, one of 11 gets
    // 1.2 instead of 1.
    QPen pen(colour, qMax<qreal>(1.2, r.width() / 11));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    return pen;
}

void camera(QPainter& p, const QRectF& r) {
    const qreal s = r.width();
    // The body spans 0.3 to 0.85 of the height, so the lens sits at its middle, 0.3 + 0.55 / 2 =
    // 0.575. The shutter icon puts its inner circle at the same 0.575, and the two must move
    // together.
    p.drawRoundedRect(QRectF(r.left() + s * 0.1, r.top() + s * 0.3, s * 0.8, s * 0.55), s * 0.08, s * 0.08);
    p.drawRect(QRectF(r.left() + s * 0.35, r.top() + s * 0.18, s * 0.3, s * 0.12));
    p.drawEllipse(QPointF(r.center().x(), r.top() + s * 0.575), s * 0.16, s * 0.16);
}

} // namespace

QColor statusColour(StatusColour colour) {
    switch (colour) {
    case StatusColour::yellow:
        return QColor(0xFF, 0xD6, 0x00);
    case StatusColour::orange:
        return QColor(0xFF, 0x98, 0x00);
    case StatusColour::red:
        return QColor(0xF4, 0x43, 0x36);
    case StatusColour::dimWhite:
        break;
    }
    // Reached by dimWhite, and by a value outside the enumerators; alpha 179 of 255 is about 70%
    // opaque.
    return QColor(255, 255, 255, 179);
}

void paintTitleIcon(QPainter& p, TitleIcon icon, const QRectF& r, const QColor& colour) {
    iconPen(p, r, colour);
    const qreal s = r.width();
    const QPointF c = r.center();
    switch (icon) {
    case TitleIcon::camera:
        camera(p, r);
        break;
    case TitleIcon::computer:
        p.drawRoundedRect(QRectF(r.left() + s * 0.1, r.top() + s * 0.18, s * 0.8, s * 0.5), s * 0.05, s * 0.05);
        p.drawLine(QPointF(c.x(), r.top() + s * 0.68), QPointF(c.x(), r.top() + s * 0.82));
        p.drawLine(QPointF(c.x() - s * 0.2, r.top() + s * 0.82), QPointF(c.x() + s * 0.2, r.top() + s * 0.82));
        break;
    case TitleIcon::clock:
        p.drawEllipse(c, s * 0.4, s * 0.4);
        // The longer hand points up and the shorter one right: three o'clock.
        p.drawLine(c, QPointF(c.x(), c.y() - s * 0.25));
        p.drawLine(c, QPointF(c.x() + s * 0.18, c.y()));
        break;
    }
    p.restore();
}

void paintStatusIcon(QPainter& p, StatusIcon icon, const QRectF& r, const QColor& colour) {
    const QPen pen = iconPen(p, r, colour);
    const qreal s = r.width();
    const QPointF c = r.center();
    switch (icon) {
    case StatusIcon::wifiOff:
    case StatusIcon::cloud:
        if (icon == StatusIcon::cloud) {
            // The three shapes overlap, so they are filled without a pen: outlines would show
            // inside the cloud.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(c.x() - s * 0.18, c.y() + s * 0.05), s * 0.2, s * 0.2);
            p.drawEllipse(QPointF(c.x() + s * 0.08, c.y() - s * 0.05), s * 0.26, s * 0.26);
            p.drawRoundedRect(QRectF(r.left() + s * 0.08, c.y() + s * 0.02, s * 0.84, s * 0.24), s * 0.12, s * 0.12);
        } else {
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock, so these run from 45° to 135°. Both arcs share a centre 0.2 below the
            // middle: in a square of 100 they peak at y 28 and 42, above the dot at 72.
            for (const qreal k : {0.42, 0.28})
                p.drawArc(QRectF(c.x() - s * k, c.y() - s * k + s * 0.2, 2 * s * k, 2 * s * k), 45 * 16, 90 * 16);
            p.drawPoint(QPointF(c.x(), c.y() + s * 0.22));
            p.drawLine(QPointF(r.left() + s * 0.15, r.top() + s * 0.15),
                       QPointF(r.right() - s * 0.15, r.bottom() - s * 0.15));
        }
        break;
    case StatusIcon::adminShield: {
        QPainterPath shield;
        shield.moveTo(c.x(), r.top() + s * 0.1);
        shield.lineTo(r.right() - s * 0.18, r.top() + s * 0.25);
        shield.quadTo(r.right() - s * 0.2, r.bottom() - s * 0.2, c.x(), r.bottom() - s * 0.08);
        shield.quadTo(r.left() + s * 0.2, r.bottom() - s * 0.2, r.left() + s * 0.18, r.top() + s * 0.25);
        shield.closeSubpath();
        p.drawPath(shield);
        break;
    }
    case StatusIcon::eye:
        p.drawEllipse(QRectF(r.left() + s * 0.1, c.y() - s * 0.2, s * 0.8, s * 0.4));
        p.drawEllipse(c, s * 0.1, s * 0.1);
        break;
    case StatusIcon::crescentMoon: {
        QPainterPath moon;
        moon.addEllipse(c, s * 0.38, s * 0.38);
        QPainterPath bite;
        // The bite's centre lies about 0.22 from the moon's, and 0.22 + 0.32 exceeds the moon's
        // radius of 0.38, so it cuts through the rim and leaves an open crescent, thickest at the
        // lower left. Cutting the path, not painting over it, lets the background show through.
        bite.addEllipse(QPointF(c.x() + s * 0.18, c.y() - s * 0.12), s * 0.32, s * 0.32);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case StatusIcon::locationPin:
        p.drawEllipse(QPointF(c.x(), r.top() + s * 0.38), s * 0.14, s * 0.14);
        // The sides start 0.07 below the ends of the arc and 0.02 further in, a gap of about
        // 0.073. The round caps close it, as the pen is at least 0.09 of the width.
        p.drawLine(QPointF(c.x() - s * 0.26, r.top() + s * 0.45), QPointF(c.x(), r.bottom() - s * 0.08));
        p.drawLine(QPointF(c.x() + s * 0.26, r.top() + s * 0.45), QPointF(c.x(), r.bottom() - s * 0.08));
        p.drawArc(QRectF(c.x() - s * 0.28, r.top() + s * 0.1, s * 0.56, s * 0.56), 0, 180 * 16);
        break;
    case StatusIcon::polyline:
        p.drawPolyline(QPolygonF{QPointF(r.left() + s * 0.1, r.bottom() - s * 0.2), QPointF(c.x() - s * 0.1, c.y()),
                                 QPointF(c.x() + s * 0.1, c.y() + s * 0.15),
                                 QPointF(r.right() - s * 0.1, r.top() + s * 0.2)});
        break;
    case StatusIcon::crosshair:
        p.drawEllipse(c, s * 0.3, s * 0.3);
        p.drawLine(QPointF(c.x(), r.top() + s * 0.08), QPointF(c.x(), r.bottom() - s * 0.08));
        p.drawLine(QPointF(r.left() + s * 0.08, c.y()), QPointF(r.right() - s * 0.08, c.y()));
        break;
    case StatusIcon::photoCamera:
    case StatusIcon::cameraShutter:
        camera(p, r);
        if (icon == StatusIcon::cameraShutter) p.drawEllipse(QPointF(c.x(), r.top() + s * 0.575), s * 0.06, s * 0.06);
        break;
    case StatusIcon::connectorPlug:
        p.drawRoundedRect(QRectF(c.x() - s * 0.22, c.y() - s * 0.1, s * 0.44, s * 0.3), s * 0.05, s * 0.05);
        p.drawLine(QPointF(c.x() - s * 0.1, c.y() - s * 0.1), QPointF(c.x() - s * 0.1, r.top() + s * 0.12));
        p.drawLine(QPointF(c.x() + s * 0.1, c.y() - s * 0.1), QPointF(c.x() + s * 0.1, r.top() + s * 0.12));
        p.drawLine(QPointF(c.x(), c.y() + s * 0.2), QPointF(c.x(), r.bottom() - s * 0.08));
        break;
    case StatusIcon::videoCamera:
    case StatusIcon::videoCameraOff:
        p.drawRoundedRect(QRectF(r.left() + s * 0.08, c.y() - s * 0.2, s * 0.55, s * 0.4), s * 0.06, s * 0.06);
        // The triangle's tip is at 0.63, the body's right edge (0.08 + 0.55), so a change to the
        // body's width must move it too.
        p.drawPolygon(QPolygonF{QPointF(r.left() + s * 0.63, c.y()), QPointF(r.right() - s * 0.08, c.y() - s * 0.18),
                                QPointF(r.right() - s * 0.08, c.y() + s * 0.18)});
        if (icon == StatusIcon::videoCameraOff) {
            p.setPen(pen);
            p.drawLine(QPointF(r.left() + s * 0.1, r.top() + s * 0.12),
                       QPointF(r.right() - s * 0.1, r.bottom() - s * 0.12));
        }
        break;
    case StatusIcon::list:
        for (const qreal y : {0.28, 0.5, 0.72}) {
            // A point shows as a round dot as wide as the stroke, thanks to the pen's round cap.
            p.drawPoint(QPointF(r.left() + s * 0.15, r.top() + s * y));
            p.drawLine(QPointF(r.left() + s * 0.32, r.top() + s * y), QPointF(r.right() - s * 0.12, r.top() + s * y));
        }
        break;
    }
    // The cases leave by break, not return, so that this restore is reached.
    p.restore();
}
