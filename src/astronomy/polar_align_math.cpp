/*
 * Finds where a mount's right-ascension axis points, how far that is from the celestial pole, and
 * how it moves as the knobs are turned. J2000 positions are precessed to date and become unit
 * vectors in the horizon frame; three of them along a turn in right ascension give the axis, which
 * is then compared with the pole. Later pointings update that axis. No state is shared: the axis
 * passes between the steps as a unit vector on the north pole's side, at southern sites too.
 */
#include "astronomy/polar_align_math.h"

#include "astronomy/angle_reduction.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kEarthRotationRadPerSec = 7.292115857915991e-5;

double asinDeg(double v) { return std::asin(clampUnit(v)) / kDegreesToRadians; }

} // namespace

double Vec3::length() const { return std::sqrt(x * x + y * y + z * z); }

Vec3 Vec3::normalized() const {
    const double len = length();
    if (!(len > 0.0)) return *this;
    return {x / len, y / len, z / len};
}

double refractionArcmin(double h) {
    // The negated test also sends a not-a-number altitude to 0. At h = 0 the formula gives about
    // 29 arcminutes.
    if (!(h >= -1.0)) return 0.0;
    return 1.02 / std::tan((h + 10.3 / (h + 5.11)) * kDegreesToRadians);
}

Vec3 horizonVector(double raHours, double decDeg, double lstHours, double latitudeDeg, bool refraction) {
    const double ha = (lstHours - raHours) * 15.0 * kDegreesToRadians;
    const double dec = decDeg * kDegreesToRadians;
    const double lat = latitudeDeg * kDegreesToRadians;
    const double x = std::sin(dec) * std::cos(lat) - std::cos(dec) * std::sin(lat) * std::cos(ha);
    const double y = -std::cos(dec) * std::sin(ha);
    const double z = sineOfAltitude(ha, dec, lat);
    if (!refraction) return {x, y, z};
    const double h = std::asin(clampUnit(z));
    // At the zenith the horizontal part vanishes and the scale below would divide by almost zero.
    if (std::cos(h) < 1e-9) return {x, y, z};
    const double lifted = h + refractionArcmin(h / kDegreesToRadians) / 60.0 * kDegreesToRadians;
    // Shrinking x and y alike keeps the azimuth, and the vector stays of unit length at the lifted
    // altitude.
    const double scale = std::cos(lifted) / std::cos(h);
    return {x * scale, y * scale, std::sin(lifted)};
}

double localSiderealHours(double unixSeconds, double longitudeDeg) {
    return localMeanSiderealDegrees(julianDateOfUnixSeconds(unixSeconds), longitudeDeg) / 15.0;
}

RaDec precessJ2000ToDate(double raHours, double decDeg, double julianDate) {
    return raDecOfUnitVector(precessFromJ2000(unitVector({raHours, decDeg}), precessionAnglesIau1976(julianDate)));
}

RaDec precessDateToJ2000(double raHours, double decDeg, double julianDate) {
    return raDecOfUnitVector(precessToJ2000(unitVector({raHours, decDeg}), precessionAnglesIau1976(julianDate)));
}

RaDec horizonToJ2000(double latitudeDeg, double longitudeDeg, const Vec3& v, double unixSeconds) {
    Vec3 u = v.normalized();
    const double apparent = std::asin(clampUnit(u.z));
    // The refraction depends on the true altitude being sought, so a few fixed-point passes.
    double trueAlt = apparent;
    // Each pass subtracts from the apparent altitude, not from the last estimate, or the
    // refraction would pile up. An apparent 0.483° gives about 0.064°, 0.009° and 0.001°.
    for (int i = 0; i < 3; ++i) trueAlt = apparent - refractionArcmin(trueAlt / kDegreesToRadians) / 60.0 * kDegreesToRadians;
    if (std::cos(apparent) > 1e-9) {
        const double scale = std::cos(trueAlt) / std::cos(apparent);
        u = {u.x * scale, u.y * scale, std::sin(trueAlt)};
    }
    const double lat = latitudeDeg * kDegreesToRadians;
    const double dec = std::asin(clampUnit(u.x * std::cos(lat) + u.z * std::sin(lat)));
    // Both arguments carry the factor cos(dec), which cancels, so atan2 finds the right quadrant;
    // y is east, hence the minus for a westward hour angle.
    const double ha = std::atan2(-u.y, u.z * std::cos(lat) - u.x * std::sin(lat));
    const double ra = reduceHours(localSiderealHours(unixSeconds, longitudeDeg) - ha / kDegreesToRadians / 15.0);
    return precessDateToJ2000(ra, dec / kDegreesToRadians, julianDateOfUnixSeconds(unixSeconds));
}

Vec3 solveToHorizon(double latitudeDeg, double longitudeDeg, double decDeg, double raHours, double unixSeconds) {
    // Sidereal time counts from the equinox of date, so the J2000 place must be precessed before
    // the two are combined.
    const RaDec ofDate = precessJ2000ToDate(raHours, decDeg, julianDateOfUnixSeconds(unixSeconds));
    return horizonVector(ofDate.raHours, ofDate.decDeg, localSiderealHours(unixSeconds, longitudeDeg), latitudeDeg,
                         true);
}

double solveHourAngleDeg(double longitudeDeg, double decDeg, double raHours, double unixSeconds) {
    const RaDec ofDate = precessJ2000ToDate(raHours, decDeg, julianDateOfUnixSeconds(unixSeconds));
    // The signed reduction handles the wrap at 24 h: sidereal time 1 h and right ascension 23 h
    // give −330°, which becomes 30° west.
    return reduceSignedDegrees((localSiderealHours(unixSeconds, longitudeDeg) - ofDate.raHours) * 15.0);
}

Vec3 northCelestialPole(double latitudeDeg) {
    const double lat = latitudeDeg * kDegreesToRadians;
    return {std::cos(lat), 0.0, std::sin(lat)};
}

// Rodrigues' formula; k must be a unit vector. A positive turn about up carries north to east, and
// one about east carries north downward.
Vec3 rotateAbout(const Vec3& v, const Vec3& k, double angleRad) {
    const double c = std::cos(angleRad);
    const double s = std::sin(angleRad);
    return v * c + k.cross(v) * s + k * (k.dot(v) * (1.0 - c));
}

std::optional<Vec3> fitRaAxis(const Vec3& p1, const Vec3& p2, const Vec3& p3, double latitudeDeg) {
    // Pointings of equal length turned about one axis lie on a circle whose plane is perpendicular
    // to it, so the normal of two chords is the axis. Coincident points leave no usable normal.
    Vec3 n = (p2 - p1).cross(p3 - p1);
    if (!(n.length() >= 1e-9)) return std::nullopt;
    n = n.normalized();
    return n.dot(northCelestialPole(latitudeDeg)) >= 0.0 ? n : -n;
}

double circleRadiusDeg(const Vec3& axis, const Vec3& pointing) {
    return std::acos(clampUnit(axis.dot(pointing.normalized()))) / kDegreesToRadians;
}

PolarAlignError polarError(const Vec3& axis, double latitudeDeg) {
    Vec3 pole = northCelestialPole(latitudeDeg);
    Vec3 a = axis;
    // In the south both point below the horizon; compare them at the visible (south) pole.
    if (!(latitudeDeg >= 0.0)) {
        pole = -pole;
        a = -a;
    }
    // The pole has y = 0, so a.y alone gives the sideways error. It is an angle on the sky, not a
    // knob turn: 1° of azimuth at altitude 60° counts as about 0.5°.
    return {asinDeg(a.z) - asinDeg(pole.z), asinDeg(a.y), std::acos(clampUnit(a.dot(pole))) / kDegreesToRadians};
}

Vec3 alignedPointing(const Vec3& axis, const Vec3& v, double latitudeDeg) {
    // Azimuth goes first: only an axis already in the meridian changes altitude by exactly the
    // angle turned about east. With the axis at 51° and latitude 50°, the second turn is +1°,
    // which lowers it.
    const double psi = -std::atan2(axis.y, axis.x);
    const double axisAltitude = std::asin(clampUnit(rotateAbout(axis, Vec3::up(), psi).z));
    return rotateAbout(rotateAbout(v, Vec3::up(), psi), Vec3::east(), axisAltitude - latitudeDeg * kDegreesToRadians);
}

double adjustSensitivity(const Vec3& pointing) { return std::abs(pointing.normalized().x); }

RaAxisAdjustment adjustRaAxis(const Vec3& axis, const Vec3& observed, const Vec3& reference, double nowUnixSeconds,
                              double referenceUnixSeconds) {
    // Where the reference pointing would be by now had the axis stayed put; the remaining
    // difference is put down to the knobs.
    const Vec3 predicted =
        rotateAbout(reference, axis, (nowUnixSeconds - referenceUnixSeconds) * kEarthRotationRadPerSec);
    const Vec3 d = observed - predicted;
    const Vec3 a = Vec3::up().cross(predicted);   // motion of an azimuth-knob turn
    const Vec3 b = Vec3::east().cross(predicted); // motion of an altitude-knob turn
    const bool weak = adjustSensitivity(predicted) < kWeakAdjustSensitivity;
    const double m = a.dot(a);
    const double o = b.dot(b);
    const double r = a.dot(b);
    // Determinant of the least-squares equations for the two knob angles. For a unit pointing it
    // equals x², the square of adjustSensitivity, so it vanishes on the east-west vertical, where
    // both knobs move the pointing along one line or one has no effect.
    const double g = m * o - r * r;
    if (!(std::abs(g) >= 1e-12)) return {axis, true};
    const double da = a.dot(d);
    const double db = b.dot(d);
    // Small turns in radians: a pointing due north displaced 0.01 to the east gives alpha = 0.01
    // and beta = 0.
    const double alpha = (o * da - r * db) / g;
    const double beta = (m * db - r * da) / g;
    return {rotateAbout(rotateAbout(axis, Vec3::up(), alpha), Vec3::east(), beta).normalized(), weak};
}

double recommendedStartDecDeg(double latitudeDeg, double sweepDeg) {
    const double side = latitudeDeg >= 0.0 ? 1.0 : -1.0;
    // The sweep is taken to begin west of the meridian and end 5° short of it: 60° runs from 65°
    // through 35° to 5°.
    const double startHa = sweepDeg + 5.0;
    const double middleHa = sweepDeg / 2.0 + 5.0;
    std::optional<double> highestDec;
    double highestAlt = 0.0;
    std::optional<double> bestDec;
    double bestScore = -1.0;
    for (int dec = -85; dec <= 85; dec += 5) {
        if (dec * side < 0) continue;
        const double alt = asinDeg(horizonVector(-startHa / 15.0, dec, 0.0, latitudeDeg, false).z);
        if (!highestDec || alt > highestAlt) {
            highestDec = dec;
            highestAlt = alt;
        }
        if (alt >= 30.0) {
            const double north = std::abs(horizonVector(-middleHa / 15.0, dec, 0.0, latitudeDeg, false).normalized().x);
            const double sinAlt = std::sin(alt * kDegreesToRadians);
            // Favours a wide circle (cos dec), knob leverage at mid-sweep and, most strongly, a
            // high start.
            const double score = std::cos(dec * kDegreesToRadians) * north * sinAlt * sinAlt;
            if (score > bestScore) {
                bestScore = score;
                bestDec = dec;
            }
        }
    }
    if (bestDec) return *bestDec;
    // Used when no start reaches 30°: at the equator with a 60° sweep the highest is 25°, at
    // declination 0.
    return highestDec.value_or(0.0);
}
