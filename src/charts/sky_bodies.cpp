/*
 * Paints the Sun, Moon, planets, stars, labels and cross-hairs at given screen points, and holds
 * the lookups for their colours, sizes and names. moonIlluminationAngle and drawMoonDisc share one
 * convention: at rotation 0 the unmirrored disc is lit on its left, and a positive turn is
 * clockwise. Nothing is remembered between calls. The disc and cross-hair helpers save and restore
 * the painter, but drawFollowedCentreCross and drawCatalogueStar leave their pen or brush set on
 * it.
 */
#include "charts/sky_bodies.h"

#include "catalogues/bright_star.h"
#include "charts/chart_angles.h"
#include "charts/chart_text.h"
#include "charts/overlay_colors.h"
#include "platform/formats.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

// The second value is the semidiameter in degrees, to be scaled by the chart's pixels per degree.
PlanetStyle planetStyle(TrackedObject planet) {
    switch (planet) {
    case TrackedObject::mercury:
        return {QColor(0xBD, 0xBD, 0xBD), 0.00093, true};
    case TrackedObject::venus:
        return {QColor(0xFF, 0xCC, 0x80), 0.00233, true};
    case TrackedObject::mars:
        return {QColor(0xE5, 0x73, 0x73), 0.0013, true};
    case TrackedObject::jupiter:
        return {QColor(0xFF, 0xB7, 0x4D), 0.02734, true};
    case TrackedObject::saturn:
        return {QColor(0xFF, 0xF5, 0x9D), 0.02298, true};
    case TrackedObject::uranus:
        return {QColor(0x90, 0xCA, 0xF9), 0.00952, true};
    case TrackedObject::neptune:
        return {QColor(0x42, 0xA5, 0xF5), 0.01016, true};
    // Any other object still gets a drawable style, marked as not known so that drawChartPlanet
    // can pick its cross-hair colour.
    default:
        return {overlay_colors::yellow, 0.005, false};
    }
}

// Relies on the enumerators from mercury to neptune standing together; one inserted between them
// would count as a planet.
bool isPlanet(TrackedObject object) {
    return object >= TrackedObject::mercury && object <= TrackedObject::neptune;
}

std::optional<double> planetValue(const PlanetValues& map, TrackedObject planet) {
    const auto found = map.constFind(planet);
    if (found == map.constEnd()) return std::nullopt;
    return found.value();
}

QString planetLabel(TrackedObject planet) {
    QString name = trackedObjectName(planet);
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name;
}

int moonPercent(double illumination) {
    return static_cast<int>(roundHalfAwayFromZero(illumination * 100));
}

QString moonPhaseLabel(int percent, bool waxing) {
    return QString::number(percent) + QStringLiteral("% (") +
           (waxing ? QStringLiteral("Waxing") : QStringLiteral("Waning")) + QStringLiteral(")");
}

double moonIlluminationAngle(double sunAz, double sunAlt, double moonAz, double moonAlt) {
    const double dA = (sunAz - moonAz) * kDegreesToRadians;
    const double hs = sunAlt * kDegreesToRadians;
    const double hm = moonAlt * kDegreesToRadians;
    const double east = std::sin(dA) * std::cos(hs);
    const double north = std::sin(hs) * std::cos(hm) - std::sin(hm) * std::cos(hs) * std::cos(dA);
    // North is negated because y grows downward, and the half turn is there because the disc
    // starts lit on its left. With both bodies at altitude 0 and the Sun at 90 degrees greater
    // azimuth, east is 1 and north 0, so the result is pi and the lit side faces right.
    return std::atan2(-north, east) + std::numbers::pi;
}

void drawSunDisc(QPainter& canvas, QPointF center, double radius) {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(withOpacity(overlay_colors::yellow, 0.1));
    canvas.drawEllipse(center, 1.5 * radius, 1.5 * radius);
    canvas.setBrush(overlay_colors::yellow);
    canvas.setPen(QPen(overlay_colors::yellow, 1.5));
    canvas.drawEllipse(center, radius, radius);
    canvas.restore();
}

void drawMoonDisc(QPainter& canvas, QPointF center, double radius, double illumination, double rotation,
                  bool mirrored) {
    const int percent = moonPercent(illumination);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    // On a whole percent this is the same limit as the "over 15" below: a thinner Moon has no halo
    // and a yellow lit part.
    if (percent >= 16) {
        canvas.setBrush(withOpacity(Qt::white, 0.1));
        canvas.drawEllipse(center, 1.5 * radius, 1.5 * radius);
    }
    canvas.setBrush(withOpacity(Qt::black, 0.8));
    canvas.drawEllipse(center, radius, radius);

    // A zero radius would divide by zero below, and an infinite one would never end the loop.
    if (radius > 0 && std::isfinite(radius)) {
        canvas.translate(center);
        canvas.rotate(rotation / kDegreesToRadians);
        const double side = mirrored ? -1.0 : 1.0;
        // Where the terminator crosses the middle, as a share of the radius. Unmirrored,
        // illumination 0.25 gives -0.5, so the lit part runs from -r to -0.5 r, a quarter of the
        // width; 0.5 gives a straight line and 1 the full disc.
        const double k = side * (2 * illumination - 1);
        // The terminator from the top of the disc to its bottom, one point per pixel.
        QPainterPath lit;
        for (double v = -radius; v < radius; v += 1) {
            const double u = k * radius * std::sqrt(std::max(0.0, 1 - (v / radius) * (v / radius)));
            if (v == -radius)
                lit.moveTo(u, v);
            else
                lit.lineTo(u, v);
        }
        // The loop stops short of the bottom, so the exact end is added for the arc to start from.
        lit.lineTo(0, radius);
        // Qt counts arc angles anticlockwise from three o'clock: 270 is the bottom, and from there
        // -180 climbs through the left and 180 through the right.
        const QRectF bounds(-radius, -radius, 2 * radius, 2 * radius);
        // Back to the top round the half of the limb away from the terminator's bulge side.
        lit.arcTo(bounds, 270, mirrored ? 180 : -180);
        lit.closeSubpath();
        QPainterPath disc;
        disc.addEllipse(bounds);
        canvas.setBrush(percent > 15 ? withOpacity(Qt::white, 0.9) : withOpacity(QColor(0xFD, 0xD8, 0x35), 0.9));
        // An illumination above 1 would push the terminator past the limb; the intersection cuts
        // it back.
        canvas.drawPath(lit.intersected(disc));
    }
    canvas.restore();
}

void drawSelectedStarMark(QPainter& canvas, QPointF center) {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(withOpacity(Qt::white, 0.4));
    canvas.drawEllipse(center, 3, 3);
    canvas.setBrush(Qt::white);
    canvas.drawEllipse(center, 1.5, 1.5);
    canvas.restore();
}

void drawPlanetDisc(QPainter& canvas, QPointF center, double radius, const PlanetStyle& style, bool rings) {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(withOpacity(style.color, 0.3));
    canvas.drawEllipse(center, 1.5 * radius, 1.5 * radius);
    canvas.setBrush(style.color);
    canvas.setPen(QPen(withOpacity(style.color, 0.5), 1));
    canvas.drawEllipse(center, radius, radius);
    if (rings) {
        // Without this the rings would be solid ellipses in the planet's colour. They go from the
        // widest and brightest to the narrowest and faintest.
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(QColor(255, 255, 255, 128), 1.5));
        canvas.drawEllipse(center, 2.5 * radius, 0.6 * radius);
        canvas.setPen(QPen(QColor(255, 255, 255, 102), 1.5));
        canvas.drawEllipse(center, 2.2 * radius, 0.5 * radius);
        canvas.setPen(QPen(QColor(255, 255, 255, 77), 1.5));
        canvas.drawEllipse(center, 1.8 * radius, 0.4 * radius);
    }
    canvas.restore();
}

void drawCrossHair(QPainter& canvas, QPointF p, const QSizeF& size, const QColor& color, double gapX, double gapY) {
    const double w = size.width();
    const double h = size.height();
    canvas.save();
    canvas.setPen(QPen(color, 1));
    // An arm is drawn only if the point is at least one gap from that edge: with gapY 20 and y 15
    // the upper arm would end at -5, so it is left out.
    if (p.y() >= gapY) canvas.drawLine(QPointF(p.x(), 0), QPointF(p.x(), p.y() - gapY));
    if (p.y() <= h - gapY) canvas.drawLine(QPointF(p.x(), p.y() + gapY), QPointF(p.x(), h));
    if (p.x() >= gapX) canvas.drawLine(QPointF(0, p.y()), QPointF(p.x() - gapX, p.y()));
    if (p.x() <= w - gapX) canvas.drawLine(QPointF(p.x() + gapX, p.y()), QPointF(w, p.y()));
    canvas.restore();
}

void drawFixedCrossHair(QPainter& canvas, QPointF p, const QSizeF& size, const QColor& color) {
    drawCrossHair(canvas, p, size, color, size.width() / 20, size.height() / 15);
}

void drawFollowedCentreCross(QPainter& canvas, const QSizeF& size, TrackedObject tracked) {
    if (tracked != TrackedObject::sun && tracked != TrackedObject::moon && tracked != TrackedObject::home) return;
    const double w = size.width();
    const double h = size.height();
    canvas.setPen(QPen(withOpacity(Qt::white, 0.30), 1));
    canvas.drawLine(QPointF(w / 2 - 10, h / 2), QPointF(w / 2 + 10, h / 2));
    canvas.drawLine(QPointF(w / 2, h / 2 - 10), QPointF(w / 2, h / 2 + 10));
}

void drawDeclinationCrossHair(QPainter& canvas, QPointF p, const QSizeF& size, const QColor& color, double dec) {
    const double c = std::cos(dec * kDegreesToRadians);
    // Rejects NaN too, and a cosine of 0 or less, which would make the gaps infinite or negative.
    // At declination 60 the cosine is 0.5 and the gaps double, from 40 to 80 px across on an 800
    // px wide chart.
    if (!(c > 0)) return;
    drawCrossHair(canvas, p, size, color, size.width() / (20 * c), size.height() / (15 * c));
}

void drawChartBodyLabel(ChartTextPainter& text, const QString& label, QPointF p, double r, bool bold) {
    text.draw(label, QPointF(p.x() + r + 4, p.y() - 4), Qt::AlignLeft | Qt::AlignBottom, 10,
              withOpacity(Qt::white, 0.70), bold);
}

// Same place as drawChartBodyLabel, but the label is dropped where the spot is taken, so areas to
// avoid must be reserved beforehand.
void drawChartBodyLabelIfClear(ChartTextPainter& text, const QString& label, QPointF p, double r, bool bold) {
    text.drawIfClear(label, QPointF(p.x() + r + 4, p.y() - 4), Qt::AlignLeft | Qt::AlignBottom, 10,
                     withOpacity(Qt::white, 0.70), bold);
}

void drawChartCatalogueLabel(ChartTextPainter& text, const QString& label, QPointF p, double pixelSize) {
    text.draw(label, QPointF(p.x() + 4, p.y() - 4), Qt::AlignLeft | Qt::AlignBottom, pixelSize,
              withOpacity(Qt::white, 0.60));
}

void drawCatalogueStar(QPainter& canvas, ChartTextPainter& text, const BrightStar& star, QPointF p) {
    QColor color = star.starColor();
    color.setAlpha(153);
    // Brighter stars have smaller magnitudes: 1.5 gives 2.5 px, 1 or brighter stays at 3, and 3 or
    // fainter at 1.
    const double r = std::clamp(4 - star.mag(), 1.0, 3.0);
    canvas.setBrush(color);
    canvas.drawEllipse(p, r, r);
    const bool named = star.properName() && !star.properName()->isEmpty();
    // An unnamed star of 5.9 is labelled and one of 6 is not; a proper name earns a label at any
    // magnitude.
    if (star.mag() < 6 || named) drawChartCatalogueLabel(text, star.shortName(), p, 8);
}

// The radius comes from the caller, not from the style's semidiameter. The cross-hair goes first,
// so the disc and rings lie over any arm they reach.
void drawChartPlanet(QPainter& canvas, ChartTextPainter& text, TrackedObject planet, QPointF p, double radius,
                     const QSizeF& size) {
    const PlanetStyle style = planetStyle(planet);
    QColor unknown = overlay_colors::yellow;
    unknown.setAlpha(77);
    drawFixedCrossHair(canvas, p, size, style.known ? withOpacity(style.color, 0.3) : unknown);
    drawPlanetDisc(canvas, p, radius, style, planet == TrackedObject::saturn);
    drawChartBodyLabel(text, planetLabel(planet), p, radius, false);
}
