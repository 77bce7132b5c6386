/*
 * Converts sky places between spherical, rectangular and horizon form, and carries them between
 * the equator of J2000.0 and that of a date. Hours and degrees become radians on entry, since the
 * library's trigonometry and the precession angles work in radians. For precession, either of two
 * polynomial models feeds the same matrix builder, and the matrix turns a vector forward by its
 * rows or back by its columns. The matrix is rebuilt on every precess call, so a caller with many
 * vectors for one date should build it once and call rotated.
 */
#include "astronomy/coordinates.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/place_path.h"

#include <algorithm>

KORVO_PLACE_PATH Spherical sphericalFromRectangular(const Rectangular& v) {
    const auto [x, y, z] = v;
    const double longitude = reduceDegrees(std::atan2(y, x) * kRadiansToDegrees);
    const double r = std::sqrt(x * x + y * y + z * z);
    // The test keeps the origin from dividing 0 by 0, which would make the latitude NaN.
    const double latitude = r > 0 ? std::asin(z / r) * kRadiansToDegrees : 0.0;
    return {longitude, latitude, r};
}

KORVO_PLACE_PATH Rectangular rectangularFromSpherical(const Spherical& s) {
    const double l = s.longitudeDeg * kDegreesToRadians;
    const double b = s.latitudeDeg * kDegreesToRadians;
    return {s.radiusAu * std::cos(b) * std::cos(l), s.radiusAu * std::cos(b) * std::sin(l), s.radiusAu * std::sin(b)};
}

Rectangular unitVector(const RaDec& direction) {
    // An hour of right ascension is 15°, so 6 h on the equator is 90° and gives (0, 1, 0) up to
    // rounding.
    const double ra = direction.raHours * 15.0 * kDegreesToRadians;
    const double dec = direction.decDeg * kDegreesToRadians;
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

// The vector must have unit length: the declination comes from z alone, and the clamp would hide a
// longer vector as a wrong angle near a pole. The right ascension depends only on the ratio of y
// to x.
KORVO_PLACE_PATH RaDec raDecOfUnitVector(const Rectangular& v) {
    return {reduceHours(std::atan2(v[1], v[0]) * kRadiansToDegrees / 15.0),
            std::asin(clampUnit(v[2])) * kRadiansToDegrees};
}

double angularSeparationDeg(const RaDec& a, const RaDec& b) {
    const Rectangular u = unitVector(a), v = unitVector(b);
    const double cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2], cz = u[0] * v[1] - u[1] * v[0];
    const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    // The cross product's length is the sine and the dot product the cosine. An arc cosine alone
    // would lose small angles, because the cosine is flat near 1.
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) * kRadiansToDegrees;
}

double sineOfAltitude(double hourAngleRad, double decRad, double latitudeRad) {
    return std::sin(latitudeRad) * std::sin(decRad) + std::cos(latitudeRad) * std::cos(decRad) * std::cos(hourAngleRad);
}

// Left unclamped because a result beyond ±1 tells the caller that the altitude is never reached.
// With latitude, declination and altitude all 0 it gives 0, an hour angle of 90° or 6 h.
double hourAngleCosineAtAltitude(double altitudeRad, double decRad, double latitudeRad) {
    return (std::sin(altitudeRad) - std::sin(latitudeRad) * std::sin(decRad)) /
           (std::cos(latitudeRad) * std::cos(decRad));
}

double altitudeDeg(double hourAngleDeg, double decDeg, double latitudeDeg) {
    const double s =
        sineOfAltitude(hourAngleDeg * kDegreesToRadians, decDeg * kDegreesToRadians, latitudeDeg * kDegreesToRadians);
    // Near the zenith the sum can round just above 1, where asin would return NaN.
    return std::asin(clampUnit(s)) * kRadiansToDegrees;
}

Horizontal horizontalByArcCosine(double hourAngleDeg, double decDeg, double latitudeDeg) {
    const double h = hourAngleDeg * kDegreesToRadians;
    const double phi = latitudeDeg * kDegreesToRadians;
    const double delta = decDeg * kDegreesToRadians;
    const double alt = std::asin(clampUnit(sineOfAltitude(h, delta, phi)));
    // Rounding pushes the argument just past ±1 on the meridian, and the denominator is 0 at the
    // zenith and the poles; clamped, the azimuth stays a number there.
    const double cosAz = (std::sin(delta) - std::sin(phi) * std::sin(alt)) / (std::cos(phi) * std::cos(alt));
    // NaN must be caught before the clamp, whose comparisons are both false for it and would pass
    // it on. It counts as cosine 1, so the azimuth becomes 0.
    double az = std::acos(std::isnan(cosAz) ? 1.0 : clampUnit(cosAz));
    // The arc cosine covers only 0 to 180°, the eastern half. Past the meridian the angle is
    // mirrored, 90° becoming 270°.
    if (std::sin(h) > 0) az = 2 * std::numbers::pi - az;
    return {alt * kRadiansToDegrees, az * kRadiansToDegrees};
}

Horizontal horizontalByArcTangent(double hourAngleDeg, double decDeg, double latitudeDeg) {
    const double h = hourAngleDeg * kDegreesToRadians;
    const double phi = latitudeDeg * kDegreesToRadians;
    const double delta = decDeg * kDegreesToRadians;
    const double alt = std::asin(clampUnit(sineOfAltitude(h, delta, phi)));
    const double az = std::atan2(-std::sin(h) * std::cos(delta) / std::cos(alt),
                                 (std::sin(delta) - std::sin(phi) * std::sin(alt)) / (std::cos(phi) * std::cos(alt))) *
                      kRadiansToDegrees;
    // West of the meridian atan2 returns a negative azimuth, which the reduction lifts: −90°
    // becomes 270°.
    return {alt * kRadiansToDegrees, reduceDegrees(az)};
}

double azimuthFromSouthDeg(double hourAngleDeg, double decDeg, double latitudeDeg) {
    const double h = hourAngleDeg * kDegreesToRadians;
    const double phi = latitudeDeg * kDegreesToRadians;
    const double delta = decDeg * kDegreesToRadians;
    const double fromSouth =
        std::atan2(std::sin(h), std::cos(h) * std::sin(phi) - std::tan(delta) * std::cos(phi)) * kRadiansToDegrees;
    // An object on the meridian south of the zenith has 0 from the south and so azimuth 180°; a
    // sum of 360° comes back as 0.
    return reduceDegrees(fromSouth + 180.0);
}

double hourAngleOfHorizontalDeg(const Horizontal& horizontal, double latitudeDeg) {
    const double alt = horizontal.altDeg * kDegreesToRadians;
    const double az = horizontal.azDeg * kDegreesToRadians;
    const double phi = latitudeDeg * kDegreesToRadians;
    // Both arguments carry the same factor cos δ, which atan2 cancels, so no declination is
    // needed. Azimuth 270° at altitude 0 gives +90°, six hours past the meridian.
    return std::atan2(-std::sin(az) * std::cos(alt),
                      std::sin(alt) * std::cos(phi) - std::cos(alt) * std::cos(az) * std::sin(phi)) *
           kRadiansToDegrees;
}

KORVO_PLACE_PATH PrecessionAngles precessionAnglesIau1976(double jd) {
    const double T = centuriesSinceJ2000(jd);
    const double arcsec = kDegreesToRadians / 3600.0;
    // The polynomials give arcseconds for T in Julian centuries: at T = 1, ζ is about 2306.54″ or
    // 0.641°. At T = 0 all three angles are 0 and the matrix is the identity.
    return {(2306.2181 * T + 0.30188 * T * T + 0.017998 * T * T * T) * arcsec,
            (2306.2181 * T + 1.09468 * T * T + 0.018203 * T * T * T) * arcsec,
            (2004.3109 * T - 0.42665 * T * T - 0.041833 * T * T * T) * arcsec};
}

KORVO_PLACE_PATH PrecessionAngles precessionAnglesP03(double jd) {
    const double T = centuriesSinceJ2000(jd);
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T, T5 = T4 * T;
    const double arcsec = kDegreesToRadians / 3600.0;
    // At J2000.0 the constants of ζ and z are opposite and θ is 0, so the two turns cancel and the
    // matrix is still the identity.
    return {(2.650545 + 2306.083227 * T + 0.29885 * T2 + 0.017998 * T3 + 0.000028 * T4 + 0.0000022 * T5) * arcsec,
            (-2.650545 + 2306.077181 * T + 1.092621 * T2 + 0.018215 * T3 - 0.000028 * T4 - 0.0000022 * T5) * arcsec,
            (2004.191903 * T - 0.429493 * T2 - 0.041802 * T3 - 0.000064 * T4 - 0.0000017 * T5) * arcsec};
}

// The rows give x, y and z of date. As a pure rotation its inverse is its transpose, which
// precessToJ2000 relies on.
KORVO_PLACE_PATH RotationMatrix precessionMatrixFromJ2000(const PrecessionAngles& a) {
    const double cZeta = std::cos(a.zeta), sZeta = std::sin(a.zeta), cZ = std::cos(a.z), sZ = std::sin(a.z);
    const double cTheta = std::cos(a.theta), sTheta = std::sin(a.theta);
    return {Rectangular{cZeta * cTheta * cZ - sZeta * sZ, -sZeta * cTheta * cZ - cZeta * sZ, -sTheta * cZ},
            Rectangular{cZeta * cTheta * sZ + sZeta * cZ, -sZeta * cTheta * sZ + cZeta * cZ, -sTheta * sZ},
            Rectangular{cZeta * sTheta, -sZeta * sTheta, cTheta}};
}

KORVO_PLACE_PATH Rectangular rotated(const RotationMatrix& m, const Rectangular& v) {
    Rectangular result;
    for (int i = 0; i < 3; ++i)
        result[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return result;
}

KORVO_PLACE_PATH Rectangular precessFromJ2000(const Rectangular& v, const PrecessionAngles& angles) {
    return rotated(precessionMatrixFromJ2000(angles), v);
}

Rectangular precessToJ2000(const Rectangular& v, const PrecessionAngles& angles) {
    const RotationMatrix m = precessionMatrixFromJ2000(angles);
    Rectangular result;
    for (int i = 0; i < 3; ++i)
        result[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
    return result;
}

double precessionInLongitudeDeg(double jd) {
    const double T = centuriesSinceJ2000(jd);
    // The sum is in arcseconds: one century gives about 5030.21″, or 1.397°.
    return (5029.0966 * T + 1.11113 * T * T - 0.000006 * T * T * T) / 3600.0;
}

// T is in centuries from J2000.0, not a Julian date as the precession functions take. One century
// lowers the obliquity by about 46.8″, or 0.013°.
KORVO_PLACE_PATH double meanObliquityDeg(double T) {
    return 23.43929111111111 - (46.815 * T + 0.00059 * T * T - 0.001813 * T * T * T) / 3600.0;
}

// Differs from the function above by about 0.000004″; merging the two would change the last digits
// of results.
double meanObliquityRoundedDeg(double T) {
    return 23.43929111 - (46.815 * T + 0.00059 * T * T - 0.001813 * T * T * T) / 3600.0;
}
