/*
 * Finds where the Earth's shadow falls near the Moon and paints it as a penumbra disc with an
 * umbra disc over it. The equatorial, horizontal and single-disc entry points each take the point
 * opposite the Sun, allow for the Moon's parallax, and give up when that point is far from a Moon
 * that is not near full. They then turn the place into a pixel centre and a scale in pixels per
 * degree, and _paintObjectIn makes the last visibility checks and draws.
 */
#include "charts/earth_shadow.h"

#include "charts/chart_angles.h"
#include "charts/chart_text.h"
#include "platform/formats.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The spherical law of cosines. The argument is clamped because rounding can push it just past 1
// for nearly equal points, where acos gives not-a-number.
double separation(double b1, double b2, double deltaDeg) {
    const double c = std::sin(b1 * kDegreesToRadians) * std::sin(b2 * kDegreesToRadians) +
                     std::cos(b1 * kDegreesToRadians) * std::cos(b2 * kDegreesToRadians) * std::cos(deltaDeg * kDegreesToRadians);
    return std::acos(clampUnit(c)) / kDegreesToRadians;
}

// A not-a-number separation or phase must not prevent the drawing, so both tests read "far and
// not full" rather than "near or full".
bool tooFarToDraw(double separationDeg, double phase) {
    // A separation of 5 degrees is too far at phase 0.5 but still drawn at 0.97; a comparison with
    // not-a-number is false, which also means drawing.
    return separationDeg > EarthShadow::kNearnessLimit && phase < EarthShadow::kPhaseLimit;
}
} // namespace

RaDec raDecFromAltAz(double az, double alt, double lst, double latitude) {
    const double a = az * kDegreesToRadians;
    const double h = alt * kDegreesToRadians;
    const double phi = latitude * kDegreesToRadians;
    const double s = std::sin(phi) * std::sin(h) + std::cos(phi) * std::cos(h) * std::cos(a);
    const double dec = std::asin(clampUnit(s));
    // Both arguments carry the same division by cos(dec), and atan2 keeps the quadrant. On the
    // equator a point due east on the horizon gives an hour angle of -90 degrees, so its right
    // ascension is lst + 6 hours.
    const double hourAngle = std::atan2(-std::cos(h) * std::sin(a) / std::cos(dec),
                                        (std::sin(h) - std::sin(phi) * s) / (std::cos(phi) * std::cos(dec)));
    return {reduceHours(lst - hourAngle / kDegreesToRadians / 15), dec / kDegreesToRadians};
}

ShadowRadii EarthShadow::shadowRadii(double moonSemiDiameter, double sunSemiDiameter) {
    // Negated so that a not-a-number semi-diameter also returns zero radii.
    if (!(moonSemiDiameter > 0)) return {};
    const double p = moonSemiDiameter * kParallaxPerSemiDiameter + kSolarParallax;
    // Semi-diameters of 0.26 for the Moon and 0.27 for the Sun give p = 0.957, a penumbra of about
    // 1.25 degrees and an umbra of about 0.70. The umbra is floored at zero for a Sun wider than
    // p.
    return {kEnlargement * (p + sunSemiDiameter), std::max(0.0, kEnlargement * (p - sunSemiDiameter))};
}

RaDec EarthShadow::antiSunEquatorial(double sunRA, double sunDec) {
    // A right ascension above 24 is taken as degrees: 270 becomes 18 hours, and the opposite point
    // lies at 6 hours. Values up to 24 count as hours.
    return {reduceHours((sunRA > 24 ? sunRA / 15.0 : sunRA) + 12), -sunDec};
}

Horizontal EarthShadow::antiSunHorizontal(double sunAz, double sunAlt, double moonSemiDiameter) {
    const double az = reduceDegrees(sunAz + 180);
    // Parallax lowers the point, most of all at the horizon: with the Sun at -10 degrees and a
    // semi-diameter of 0.26 the result is 10 - 0.94 = 9.06 degrees.
    return {-sunAlt - kParallaxPerSemiDiameter * moonSemiDiameter * std::cos(sunAlt * kDegreesToRadians), az};
}

RaDec EarthShadow::applyMoonParallax(double heightKm, double dec, double latitude, double lst,
                                        double moonSemiDiameter, double ra) {
    const double sinSd = std::sin(moonSemiDiameter * kDegreesToRadians);
    // Without a usable semi-diameter there is no distance to divide out, so the place is returned
    // unmoved.
    if (!(moonSemiDiameter > 0) || std::abs(sinSd) < 1e-9) return {ra, dec};
    // A semi-diameter of 0.26 degrees puts the Moon about 382,800 km away. The observer's position
    // on the ellipsoid is then subtracted from the point's, axis by axis.
    const double distance = kMoonRadiusKm / sinSd;
    const double phi = latitude * kDegreesToRadians;
    const double n = kEarthRadiusKm / std::sqrt(1 - kEccentricitySquared * std::sin(phi) * std::sin(phi));
    const double rhoCos = (n + heightKm) * std::cos(phi);
    const double rhoSin = (n * (1 - kEccentricitySquared) + heightKm) * std::sin(phi);
    // Sidereal time as an angle puts the observer in the same axes as the right ascension, so the
    // two vectors can be subtracted.
    const double theta = reduceDegrees(lst * 15) * kDegreesToRadians;
    const double delta = dec * kDegreesToRadians;
    const double alpha = ra * 15 * kDegreesToRadians;
    const double x = distance * std::cos(delta) * std::cos(alpha) - rhoCos * std::cos(theta);
    const double y = distance * std::cos(delta) * std::sin(alpha) - rhoCos * std::sin(theta);
    const double z = distance * std::sin(delta) - rhoSin;
    const double topoAlpha = std::atan2(y, x);
    const double topoDelta = std::atan2(z, std::sqrt(x * x + y * y));
    return {reduceHours(topoAlpha / kDegreesToRadians / 15.0), topoDelta / kDegreesToRadians};
}

double EarthShadow::refractionTerm(double altitude) {
    // Negated so that a not-a-number altitude also gets no refraction.
    if (!(altitude > -2)) return 0;
    const double t = std::tan((90 - altitude) * kDegreesToRadians);
    if (std::abs(t) < 1e-9) return 0;
    return t / ((7.31 / (4.4 + t) + t) * 60);
}

Horizontal EarthShadow::altAzFromRaDec(double dec, double latitude, double lst, double ra) {
    const double hourAngle = reduceDegrees(reduceHours(lst) * 15 - ra * 15);
    const Horizontal geometric = horizontalByArcTangent(hourAngle, dec, latitude);
    return {roundHalfAwayFromZero(geometric.altDeg + refractionTerm(geometric.altDeg), 2), geometric.azDeg};
}

double EarthShadow::angularSepEquatorial(double ra1, double dec1, double ra2, double dec2) {
    // The hours difference needs no reduction, as its cosine repeats every turn: 23.9 and 0.1
    // hours give 357 degrees, the same as 3.
    return separation(dec1, dec2, (ra1 - ra2) * 15);
}

double EarthShadow::angularSepHorizontal(double az1, double alt1, double az2, double alt2) {
    return separation(alt1, alt2, az1 - az2);
}

bool EarthShadow::discOnScreen(QPointF center, const QRectF& bounds, double radius) {
    // A projection may have no finite point for a place; such a centre is never drawn.
    if (!std::isfinite(center.x()) || !std::isfinite(center.y())) return false;
    return center.x() + radius >= bounds.left() && center.x() - radius <= bounds.right() &&
           center.y() + radius >= bounds.top() && center.y() - radius <= bounds.bottom();
}

QPointF EarthShadow::lockedCenter(std::optional<QPointF> drawnMoon, QPointF moonPoint, QPointF shadowPoint) {
    // With the Moon projected at (100, 100), the shadow at (130, 90) and the Moon drawn at (104,
    // 98), the shadow goes to (134, 88), so its offset from the visible Moon is kept.
    return drawnMoon.value_or(moonPoint) + (shadowPoint - moonPoint);
}

void EarthShadow::paintFromEquatorial(QPainter& canvas, QPointF drawnMoon, const QSizeF& size,
                                      const EquatorialProjection& projection, const EquatorialShadowInput& in,
                                      ChartTextPainter* labels) {
    if (!(in.moonSemiDiameter > 0)) return;
    const double moonRA = in.moonRA > 24 ? in.moonRA / 15.0 : in.moonRA;
    const RaDec anti = antiSunEquatorial(in.sunRA, in.sunDec);
    const RaDec shadow = applyMoonParallax(in.altitude, anti.decDeg, in.latitude, in.lst, in.moonSemiDiameter, anti.raHours);
    if (tooFarToDraw(angularSepEquatorial(moonRA, in.moonDec, shadow.raHours, shadow.decDeg), in.moonPhase)) return;
    const QPointF center =
        lockedCenter(drawnMoon, projection(in.moonDec, moonRA, size), projection(shadow.decDeg, shadow.raHours, size));
    // The scale is a tenth of the canvas width per degree, whatever the projection: 80 pixels on
    // an 800 pixel canvas.
    paintObject(canvas, center, size, in.moonSemiDiameter, size.width() / 10, in.sunSemiDiameter, true, labels);
}

void EarthShadow::paintFromHorizontal(QPainter& canvas, const QSizeF& size, const HorizontalProjection& projection,
                                      const HorizontalShadowInput& in, ChartTextPainter* labels) {
    if (!(in.moonSemiDiameter > 0) || !(in.fovDeg > 0)) return;
    Horizontal shadow;
    // Both coordinates are needed for the site's parallax; otherwise the simpler altitude
    // correction is used.
    if (in.sunRA && in.sunDec) {
        const RaDec anti = antiSunEquatorial(*in.sunRA, *in.sunDec);
        const RaDec topo =
            applyMoonParallax(in.heightKm, anti.decDeg, in.latitude, in.lst, in.moonSemiDiameter, anti.raHours);
        shadow = altAzFromRaDec(topo.decDeg, in.latitude, in.lst, topo.raHours);
    } else {
        shadow = antiSunHorizontal(in.sunAz, in.sunAlt, in.moonSemiDiameter);
    }
    if (tooFarToDraw(angularSepHorizontal(in.moonAz, in.moonAlt, shadow.azDeg, shadow.altDeg), in.moonPhase)) return;
    const QPointF center =
        lockedCenter(in.drawnMoon, projection(in.moonAz, in.moonAlt, size), projection(shadow.azDeg, shadow.altDeg, size));
    paintObject(canvas, center, size, in.moonSemiDiameter, size.width() / in.fovDeg, in.sunSemiDiameter, in.showLabel,
                labels);
}

void EarthShadow::paintOnDisc(QPainter& canvas, const DiscShadowInput& in) {
    if (!(in.moonSemiDiameter > 0) || in.discRadius < 2) return;
    const Horizontal shadow = antiSunHorizontal(in.sunAz, in.sunAlt, in.moonSemiDiameter);
    double s = angularSepHorizontal(in.moonAz, in.moonAlt, shadow.azDeg, shadow.altDeg);
    const double dAz = reduceSignedDegreesClosed(shadow.azDeg - in.moonAz);
    // Screen y points down, so the altitude difference is negated.
    const double beta = std::atan2(-(shadow.altDeg - in.moonAlt), dAz);
    if (s > kNearnessLimit) {
        if (!(in.moonPhase < kPhaseLimit))
            s = kDiscDistanceWhenFar;
        else
            return;
    }
    // The disc's radius spans the semi-diameter, which fixes the scale: 52 pixels for 0.26 degrees
    // is 200 pixels per degree.
    const double k = in.discRadius / in.moonSemiDiameter;
    const QPointF center = in.discCenter + QPointF(std::cos(beta + in.rotation), std::sin(beta + in.rotation)) * s * k;
    // The region that counts is a square around the disc, wherever the disc sits on the canvas.
    const double half = 4 * in.discRadius;
    const QRectF around(in.discCenter - QPointF(half, half), QSizeF(2 * half, 2 * half));
    _paintObjectIn(canvas, center, around, in.moonSemiDiameter, k, in.sunSemiDiameter, false);
}

void EarthShadow::paintObject(QPainter& canvas, QPointF center, const QSizeF& size, double moonSemiDiameter,
                              double pixelsPerDegree, double sunSemiDiameter, bool showLabel,
                              ChartTextPainter* labels) {
    _paintObjectIn(canvas, center, QRectF(QPointF(0, 0), size), moonSemiDiameter, pixelsPerDegree, sunSemiDiameter,
                   showLabel, labels);
}

void EarthShadow::_paintObjectIn(QPainter& canvas, QPointF center, const QRectF& bounds, double moonSemiDiameter,
                                 double pixelsPerDegree, double sunSemiDiameter, bool showLabel,
                                 ChartTextPainter* labels) {
    const double q = pixelsPerDegree;
    if (!(q > 0) || !(moonSemiDiameter > 0)) return;
    const ShadowRadii radii = shadowRadii(moonSemiDiameter, sunSemiDiameter);
    const double rp = radii.penumbra * q;
    if (rp < 2 || !discOnScreen(center, bounds, rp)) return;
    // The rim is 0.02 degrees wide but at least 1.2 pixels, a floor that applies below 60 pixels
    // per degree.
    const double w = std::max(0.02 * q, 1.2);

    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(withOpacity(QColor(0x2A, 0x24, 0x20), 0.4));
    canvas.setPen(QPen(withOpacity(Qt::white, 0.38), w));
    canvas.drawEllipse(center, rp, rp);
    const double ru = radii.umbra * q;
    // A tiny umbra is left out while the penumbra still shows.
    if (ru > 2) {
        canvas.setBrush(withOpacity(QColor(0x5A, 0x22, 0x18), 0.82));
        canvas.setPen(QPen(withOpacity(QColor(0xB8, 0x5A, 0x40), 0.85), w));
        canvas.drawEllipse(center, ru, ru);
    }
    canvas.restore();
    if (showLabel) {
        ChartTextPainter own(canvas);
        ChartTextPainter& text = labels ? *labels : own;
        const QString label = QStringLiteral("Earth shadow");
        text.draw(label, QPointF(center.x() + rp + 4, center.y() - 4), Qt::AlignLeft | Qt::AlignBottom, 10,
                  withOpacity(Qt::white, 0.70));
    }
}
