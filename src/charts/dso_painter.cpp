/*
 * Draws a deep-sky object's chart symbol from plain shapes, scaled by one size c in pixels.
 * drawDSO turns the angular size into c with symbolSize, picks a drawing method and its colours by
 * type code, and restores the canvas state afterwards. The drawing methods place their shapes
 * around the given point and leave their own pen and brush on the canvas when called directly.
 */
#include "charts/dso_painter.h"

#include "charts/chart_angles.h"
#include "charts/chart_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Without a pen the disc reaches exactly to the radius. The changed pen and brush stay set, so
// code that strokes afterwards sets its own.
void disc(QPainter& canvas, QPointF center, double radius, const QColor& color) {
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(color);
    canvas.drawEllipse(center, radius, radius);
}
} // namespace

// An object of 30 arcminutes on an 800 by 600 canvas with a 10 degree field gives 0.5 * 600 / 10 =
// 30 pixels; at a stereographic 80 pixels per degree it gives 40. The linear way divides by the
// field of view, which must be above zero.
double DSOPainter::symbolSize(const QSizeF& size, double sizeArcmin, double fieldOfViewDeg,
                              DsoProjection projectionType, std::optional<double> projectionScale) {
    if (projectionType == DsoProjection::stereographic && projectionScale) return sizeArcmin / 60 * *projectionScale;
    return sizeArcmin / 60 * std::min(size.width(), size.height()) / fieldOfViewDeg;
}

void DSOPainter::drawDSO(QPainter& canvas, QPointF point, const QString& typeCode, const QSizeF& size,
                         double sizeArcmin, double fieldOfViewDeg, DsoProjection projectionType,
                         std::optional<double> projectionScale) {
    const double c = symbolSize(size, sizeArcmin, fieldOfViewDeg, projectionType, projectionScale);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    // Codes are compared exactly, case included; an unmatched one gets the plain disc of diameter
    // c.
    if (typeCode == QLatin1String("G")) {
        drawGalaxy(canvas, point, QColor(0xFF42A5F5), QColor(0xFF90CAF9), QColor(0xFF64B5F6), QColor(0xFFBBDEFB), c);
    } else if (typeCode == QLatin1String("GC")) {
        drawGlobularCluster(canvas, point, QColor(0xFFFFA726), c);
    } else if (typeCode == QLatin1String("OC")) {
        drawOpenCluster(canvas, point, QColor(0xFFFFEE58), c);
    } else if (typeCode == QLatin1String("PN")) {
        drawPlanetaryNebula(canvas, point, QColor(0xFFA5D6A7), c);
    } else if (typeCode == QLatin1String("NB")) {
        drawNebula(canvas, point, QColor(0xFFEF9A9A), c);
    } else if (typeCode == QLatin1String("**")) {
        drawDoubleStar(canvas, point, QColor(0xFFAB47BC), c);
    } else {
        disc(canvas, point, 0.5 * c, QColor(0xFFFFEB3B));
    }
    canvas.restore();
}

void DSOPainter::drawGalaxy(QPainter& canvas, QPointF p, const QColor& main, const QColor& light, const QColor& arms,
                            const QColor& outline, double c) {
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(withOpacity(light, 0.15));
    canvas.drawEllipse(p, 0.75 * c, 0.5 * c);
    disc(canvas, p, 0.2 * c, main);
    canvas.setPen(QPen(withOpacity(arms, 0.6), 1));
    // The disc left a solid brush set, which would fill the outline ellipse below over the core
    // and arms.
    canvas.setBrush(Qt::NoBrush);
    for (const double start : {0.0, 180.0, 360.0, 540.0}) {
        QPolygonF arm;
        arm.reserve(101);
        arm << p;
        for (int i = 0; i < 100; ++i) {
            const double h = i / 100.0;
            const double angle = (h * 360 + start) * kDegreesToRadians;
            // The distance grows with the angle: at h = 0.5 the arm has turned 180 degrees and is
            // 0.4 c out.
            arm << p + QPointF(std::cos(angle), std::sin(angle)) * (0.8 * c * h);
        }
        canvas.drawPolyline(arm);
    }
    canvas.setPen(QPen(withOpacity(outline, 0.4), 1));
    canvas.drawEllipse(p, 0.6 * c, 0.4 * c);
}

void DSOPainter::drawGlobularCluster(QPainter& canvas, QPointF p, const QColor& main, double c) {
    disc(canvas, p, 0.5 * c, withOpacity(main, 0.8));
    disc(canvas, p, 0.8 * c, withOpacity(main, 0.3));
    for (int i = 0; i < 20; ++i) {
        const double angle = i * 18 * kDegreesToRadians;
        // The dots step by 18 degrees while cycling through four rings, so i = 5 lies at 90
        // degrees and 0.4 c.
        const double distance = ((i % 4) + 1) * 0.2 * c;
        disc(canvas, p + QPointF(std::cos(angle), std::sin(angle)) * distance, 1, main);
    }
}

void DSOPainter::drawOpenCluster(QPainter& canvas, QPointF p, const QColor& main, double c) {
    // Offsets in units of c: the spread follows the object's size, while the dots keep fixed pixel
    // radii.
    static constexpr std::array<std::array<double, 2>, 14> kOffsets{{{0.3, 0.3},
                                                                     {-0.3, 0.3},
                                                                     {0.3, -0.3},
                                                                     {-0.3, -0.3},
                                                                     {0.6, 0},
                                                                     {-0.6, 0},
                                                                     {0, 0.6},
                                                                     {0, -0.6},
                                                                     {0.5, 0.5},
                                                                     {-0.5, 0.5},
                                                                     {0.5, -0.5},
                                                                     {-0.5, -0.5},
                                                                     {0.2, 0},
                                                                     {-0.2, 0}}};
    const QColor dot = withOpacity(main, 0.5);
    disc(canvas, p, 2, dot);
    for (const auto& [dx, dy] : kOffsets)
        disc(canvas, p + QPointF(dx, dy) * c, 1.5, dot);
}

void DSOPainter::drawPlanetaryNebula(QPainter& canvas, QPointF p, const QColor& light, double c) {
    disc(canvas, p, 0.8 * c, withOpacity(light, 0.3));
    disc(canvas, p, 0.5 * c, withOpacity(light, 0.5));
    disc(canvas, p, 2, light);
}

void DSOPainter::drawNebula(QPainter& canvas, QPointF p, const QColor& light, double c) {
    std::array<QPointF, 8> lobes;
    for (int i = 0; i < 8; ++i) {
        const double a = i * 45 * kDegreesToRadians;
        // The distance swings from c at 45 and 225 degrees to 0.4 c at 135 and 315, so the patch
        // looks irregular.
        lobes[i] = p + QPointF(std::cos(a), std::sin(a)) * ((0.7 + 0.3 * std::sin(2 * a)) * c);
    }
    QPainterPath outline(lobes[0]);
    // The modulo makes the last curve end on lobes[0], where the path began, so the outline is
    // closed.
    for (int i = 1; i < 8; ++i)
        outline.cubicTo(lobes[i - 1], lobes[i], lobes[(i + 1) % 8]);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(withOpacity(light, 0.2));
    canvas.drawPath(outline);
}

void DSOPainter::drawDoubleStar(QPainter& canvas, QPointF p, const QColor& main, double c) {
    // The floors keep both stars visible and apart when c is small: c = 10 gives a radius of 1 and
    // a distance of 2, c = 40 gives 2 and 4.
    const double r = std::max(1.0, 0.05 * c);
    const double d = std::max(2.0, 0.1 * c);
    disc(canvas, p, r, main);
    disc(canvas, p + QPointF(d, 0), 0.7 * r, main);
}
