/*
 * Draws three overlays on top of the guider picture: a marker with two direction vectors, labelled
 * catalogue markers, and the polar-alignment aid. Each painter works from the data it was built
 * with and the canvas size, returns early when there is nothing to draw, and wraps its pen, brush
 * and font changes in save and restore. The polar-alignment painter turns sky coordinates into
 * pixels through GuiderPlateWcs, derives from them the point the star has to reach, and then shows
 * either a bullseye there or an arrow cut off near the edge. Text from the catalogue and
 * polar-alignment painters ends in one shared shadow helper.
 */
#include "charts/guider_overlay_painters.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor kGuiderLightGreenAccent(0xB2, 0xFF, 0x59);
const QColor kGuiderCyanAccent(0x18, 0xFF, 0xFF);
const QColor kGuiderAmberAccent(0xFF, 0xD7, 0x40);

QColor guiderWhite(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}
QColor guiderWithOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(opacity));
    return colour;
}

// One line of text with a soft dark shadow, its top-left corner at topLeft.
void guiderShadowedText(QPainter& p, QPointF topLeft, const QString& text, const QFont& font, const QColor& colour) {
    p.setFont(font);
    const QFontMetricsF metrics(font);
    // drawText puts the baseline at the given point, so the ascent moves it down from the
    // requested top edge.
    const QPointF base = topLeft + QPointF(0, metrics.ascent());
    // The shadow's blur is approximated by a faint offset copy.
    p.setPen(QColor::fromRgbF(0, 0, 0, 0.87f));
    p.drawText(base + QPointF(0.5, 0.5), text);
    p.setPen(colour);
    p.drawText(base, text);
}

// The head is two strokes from the tip b, each running 8 pixels back along the unit direction u
// and 4 pixels to one side along its normal n. An arrow from (0, 0) to (20, 0) has barbs ending at
// (12, 4) and (12, -4).
void guiderArrow(QPainter& p, QPointF a, QPointF b) {
    const QPointF v = b - a;
    const double length = std::hypot(v.x(), v.y());
    // Also keeps the division below away from a zero length.
    if (length < 1) return;
    const QPointF u = v / length, n(-u.y(), u.x());
    QPen pen(guiderWhite(0.7), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(a, b);
    p.drawLine(b, b - 8 * u + 4 * n);
    p.drawLine(b, b - 8 * u - 4 * n);
}

// Text is cut with an ellipsis at half the canvas width, then its corner is clamped so that the
// label stays on the canvas. On a 640-wide canvas a 100-wide label asked for at x = 600 starts at
// 540.
void guiderLabel(QPainter& p, QPointF at, const QString& text, const QColor& colour, QSizeF size) {
    QFont font = p.font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, 0.5 * size.width());
    const double w = metrics.horizontalAdvance(shown), h = metrics.height();
    // std::clamp needs an upper bound no lower than the lower one, hence the max with 0 for a
    // label larger than the canvas.
    const QPointF corner(std::clamp(at.x(), 0.0, std::max(0.0, size.width() - w)),
                         std::clamp(at.y(), 0.0, std::max(0.0, size.height() - h)));
    guiderShadowedText(p, corner, shown, font, guiderWithOpacity(colour, 0.95));
}

} // namespace

// Scales by width alone: on a 1280-wide canvas k is 2 and a markerX of 100 lands at 201, as the
// added 0.5 aims at the middle of the reference pixel. Flag bit 1 shows the marker, bit 128 makes
// it a cross instead of a square, and bit 2 shows the two vectors.
void GuideOverlayPainter::paint(QPainter& p, QSizeF size) const {
    // Written as a negation so that a NaN width is turned away too.
    if (!(size.width() > 0)) return;
    const double k = size.width() / 640.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    if (_v.flags & 1) {
        p.setPen(QPen(guiderWhite(0.54), 0.8));
        const QPointF c((_v.markerX + 0.5) * k, (_v.markerY + 0.5) * k);
        if (_v.flags & 128) {
            p.drawLine(c - QPointF(8 * k, 0), c + QPointF(8 * k, 0));
            p.drawLine(c - QPointF(0, 8 * k), c + QPointF(0, 8 * k));
        } else {
            const double side = _v.markerSize * k;
            p.drawRoundedRect(QRectF(c.x() - side / 2, c.y() - side / 2, side, side), side / 8, side / 8);
        }
    }
    if (_v.flags & 2) {
        const QPointF o((_v.originX + 0.5) * k, (_v.originY + 0.5) * k);
        p.setPen(QPen(Qt::red, 0.8));
        p.drawLine(o, o + QPointF(_v.redDx, _v.redDy) * k);
        p.setPen(QPen(Qt::green, 0.8));
        p.drawLine(o, o + QPointF(_v.greenDx, _v.greenDy) * k);
    }
    p.restore();
}

void ScanCatalogOverlayPainter::paint(QPainter& p, QSizeF size) const {
    if (_markers.empty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    for (const CatalogOverlayMarker& marker : _markers) {
        const QPointF at = marker.position;
        if (marker.isDeepSky) {
            p.setPen(QPen(guiderWithOpacity(kGuiderLightGreenAccent, 0.85), 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(at, 5, 5);
            p.setPen(Qt::NoPen);
            p.setBrush(guiderWhite(0.7));
            p.drawEllipse(at, 1.5, 1.5);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(guiderWhite(0.7));
            p.drawEllipse(at, 2, 2);
        }
        const QString text = metrics.elidedText(marker.label, Qt::ElideRight, 0.4 * size.width());
        const double w = metrics.horizontalAdvance(text), h = metrics.height();
        // A picture less tall than a label leaves the label out.
        if (h > size.height() || w > size.width()) continue;
        // The test above keeps both upper bounds from going negative, as std::clamp requires.
        const QPointF corner(std::clamp(at.x() + 6, 0.0, size.width() - w), std::clamp(at.y() - h / 2, 0.0, size.height() - h));
        guiderShadowedText(p, corner, text, font, guiderWhite(0.9));
    }
    p.restore();
}

bool ScanCatalogOverlayPainter::shouldRepaint(const ScanCatalogOverlayPainter& previous) const {
    // Equal sizes make each index below valid in both lists.
    if (previous._markers.size() != _markers.size()) return true;
    for (size_t i = 0; i < _markers.size(); ++i)
        if (previous._markers[i].label != _markers[i].label || previous._markers[i].position != _markers[i].position)
            return true;
    return false;
}

QString PolarAlignOverlayPainter::formatArcmin(double m) {
    if (m >= 60) return QString::number(m / 60, 'f', 2) + QStringLiteral("°");
    if (m >= 1) return QString::number(m, 'f', 1) + QStringLiteral("′");
    return QString::number(std::lround(m * 60)) + QStringLiteral("″");
}

// Starts with t = 1, the end point b, and lowers it to the nearest border crossing on either axis.
// With a = (50, 50), b = (250, 150) and inner reaching to (150, 190), x gives t = 0.5 and the
// result is (150, 100).
std::optional<QPointF> PolarAlignOverlayPainter::clipToRect(QPointF a, QPointF b, const QRectF& inner) {
    const QPointF v = b - a;
    double t = 1;
    if (v.x() > 0) t = std::min(t, (inner.right() - a.x()) / v.x());
    if (v.x() < 0) t = std::min(t, (inner.left() - a.x()) / v.x());
    if (v.y() > 0) t = std::min(t, (inner.bottom() - a.y()) / v.y());
    if (v.y() < 0) t = std::min(t, (inner.top() - a.y()) / v.y());
    if (!(t > 0)) return std::nullopt;
    return a + v * t;
}

QColor PolarAlignOverlayPainter::ringColour(double arcminutes) {
    return arcminutes < 2 ? kGuiderLightGreenAccent : kGuiderCyanAccent;
}

void PolarAlignOverlayPainter::paint(QPainter& p, QSizeF size) const {
    if (!_overlay) return;
    const PolarAlignOverlay& o = *_overlay;
    const GuiderPlateWcs wcs(o.raHours, o.decDeg, o.rotationDeg, o.fovDeg, size);
    const double d = wcs.degPerPixel();
    if (!(d > 0)) return;
    constexpr double kAnyPlace = 1e9;
    const std::optional<QPointF> star = wcs.raDecToDisplay(o.starRaHours, o.starDecDeg, kAnyPlace);
    const std::optional<QPointF> aligned = wcs.raDecToDisplay(o.targetRaHours, o.targetDecDeg, kAnyPlace);
    if (!star || !aligned) return;
    const QPointF centre(size.width() / 2, size.height() / 2);
    // The shift that would bring the aligned place to the centre is applied to the star. With the
    // centre at (320, 240), aligned at (300, 200) and the star at (100, 100), goal is (120, 140).
    const QPointF goal = *star + (centre - *aligned);
    const QRectF inner = QRectF(QPointF(0, 0), size).adjusted(10, 10, -10, -10);
    const bool starInside = inner.contains(*star), goalInside = inner.contains(goal);
    const double e = o.totalDeg * 60;
    const QColor ring = ringColour(e);
    // Pixels per arcminute: 3.33 at d = 0.005. The rings stand for 1, 2 and 5 arcminutes, with
    // minimum radii that keep them apart at coarse scales; here they get 4, 8 and 16.7 pixels.
    const double px = 1 / (d * 60);
    const double r1 = std::max(px, 4.0), r2 = std::max(2 * px, 8.0), r3 = std::max(5 * px, 14.0);
    const QPointF start = starInside ? *star : centre;

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    if (goalInside) {
        const QPointF v = goal - start;
        const double length = std::hypot(v.x(), v.y());
        // The arrow stops 2 pixels outside the outer ring, and is drawn only if more than 6 pixels
        // of it remain.
        if (length > r3 + 8) guiderArrow(p, start, goal - v / length * (r3 + 2));
        const QColor rings = guiderWithOpacity(ring, 0.9);
        p.setPen(QPen(rings, 1.8));
        p.drawEllipse(goal, r1, r1);
        p.setPen(QPen(rings, 1));
        p.drawEllipse(goal, r2, r2);
        p.drawEllipse(goal, r3, r3);
        for (const QPointF& dir : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
            p.drawLine(goal + dir * (0.5 * r1), goal + dir * (r3 + 5));
        guiderLabel(p, goal + QPointF(r3 + 4, -r3 - 4), formatArcmin(e) + QStringLiteral(" PA"), ring, size);
    } else if (const std::optional<QPointF> edge = clipToRect(start, goal, inner)) {
        guiderArrow(p, start, *edge);
        // The text gives the full distance from star to goal, not the length of the clipped arrow:
        // a gap of 200 pixels at px = 4 reads 50.0′.
        const QPointF gap = goal - *star;
        guiderLabel(p, *edge + QPointF(-24, 6),
                    QStringLiteral("move ") + formatArcmin(std::hypot(gap.x(), gap.y()) / px), Qt::white, size);
    }
    if (starInside) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(guiderWithOpacity(kGuiderAmberAccent, 0.9), 1.5));
        p.drawEllipse(*star, 9, 9);
        guiderLabel(p, *star + QPointF(11, 4), QStringLiteral("follow"), kGuiderAmberAccent, size);
    }
    p.restore();
}
