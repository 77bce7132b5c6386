/*
 * Draws each icon from simple shapes placed as fractions of the square's width around its centre,
 * so one set of numbers serves every size. A round-ended line pen is set up first, and each case
 * uses it or replaces it. The caller's painter state is saved before and restored after.
 */
#include "widgets/shell_icons.h"

#include <QPainter>
#include <QPainterPath>

void paintShellIcon(QPainter& painter, ShellIcon icon, const QRectF& r, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = r.width();
    // The line thickens with the icon but stays at least 1.5: a square of 22 gives 2, and below
    // 16.5 the minimum holds.
    QPen pen(colour, qMax<qreal>(1.5, s / 11));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    switch (icon) {
    case ShellIcon::cloud: {
        // Filled without an outline, so the two circles and the rounded bar merge into one shape
        // with no lines where they overlap.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(c.x() - s * 0.18, c.y() + s * 0.05), s * 0.2, s * 0.2);
        painter.drawEllipse(QPointF(c.x() + s * 0.08, c.y() - s * 0.05), s * 0.26, s * 0.26);
        painter.drawRoundedRect(QRectF(r.left() + s * 0.08, c.y() + s * 0.02, s * 0.84, s * 0.24), s * 0.12, s * 0.12);
        break;
    }
    case ShellIcon::globe: {
        const qreal radius = s * 0.42;
        painter.drawEllipse(c, radius, radius);
        painter.drawEllipse(c, radius * 0.45, radius);
        painter.drawLine(QPointF(c.x() - radius, c.y()), QPointF(c.x() + radius, c.y()));
        break;
    }
    case ShellIcon::personAdd: {
        painter.drawEllipse(QPointF(c.x() - s * 0.1, c.y() - s * 0.18), s * 0.16, s * 0.16);
        // Angles count in sixteenths of a degree, so this is the upper half of the ellipse, the
        // shoulders under the head.
        painter.drawArc(QRectF(c.x() - s * 0.4, c.y() + s * 0.05, s * 0.6, s * 0.55), 0, 180 * 16);
        painter.drawLine(QPointF(c.x() + s * 0.3, c.y() - s * 0.25), QPointF(c.x() + s * 0.3, c.y() + s * 0.05));
        painter.drawLine(QPointF(c.x() + s * 0.15, c.y() - s * 0.1), QPointF(c.x() + s * 0.45, c.y() - s * 0.1));
        break;
    }
    case ShellIcon::systemUpdate:
    // Both share the downward arrow below; only the frame around it differs.
    case ShellIcon::downloading: {
        if (icon == ShellIcon::systemUpdate) {
            painter.drawRoundedRect(QRectF(c.x() - s * 0.25, r.top() + s * 0.08, s * 0.5, s * 0.84), s * 0.06, s * 0.06);
        } else {
            QPen dashed = pen;
            dashed.setStyle(Qt::DotLine);
            painter.setPen(dashed);
            painter.drawEllipse(c, s * 0.42, s * 0.42);
            // The solid pen comes back before the arrow, which would otherwise be dotted too.
            painter.setPen(pen);
        }
        painter.drawLine(QPointF(c.x(), c.y() - s * 0.2), QPointF(c.x(), c.y() + s * 0.18));
        painter.drawLine(QPointF(c.x() - s * 0.14, c.y() + s * 0.04), QPointF(c.x(), c.y() + s * 0.18));
        painter.drawLine(QPointF(c.x() + s * 0.14, c.y() + s * 0.04), QPointF(c.x(), c.y() + s * 0.18));
        break;
    }
    case ShellIcon::chevronLeft:
    case ShellIcon::chevronRight: {
        // The sign mirrors the path: with 1 the tip lies left of the centre, with -1 right of it.
        // In a square of 22 the tip is 2.64 from the centre.
        const qreal d = icon == ShellIcon::chevronLeft ? 1 : -1;
        QPainterPath path;
        path.moveTo(c.x() + d * s * 0.12, c.y() - s * 0.25);
        path.lineTo(c.x() - d * s * 0.12, c.y());
        path.lineTo(c.x() + d * s * 0.12, c.y() + s * 0.25);
        painter.drawPath(path);
        break;
    }
    }
    painter.restore();
}
