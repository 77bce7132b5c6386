#pragma once

#include "astronomy/time_scales.h"

#include <array>
#include <numbers>

// Typed sky positions and the coordinate formulas every routine shares: the one home of the
// horizon transform, precession and mean obliquity. Right ascension in hours, every other angle in
// degrees unless a name says radians; distances in astronomical units. Nothing here keeps state,
// logs or throws.

inline constexpr double kDegreesToRadians = std::numbers::pi / 180.0;
inline constexpr double kRadiansToDegrees = 180.0 / std::numbers::pi;

// Clamps a sine or cosine that rounding pushed just past ±1 before an asin or acos.
inline double clampUnit(double x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

// A direction on the sky: right ascension in hours, declination in degrees.
struct RaDec {
    double raHours = 0.0;
    double decDeg = 0.0;
    bool operator==(const RaDec&) const = default;
};

// An equatorial place with its distance; a distance of 0 means none is known.
struct Equatorial {
    double raHours = 0.0;
    double decDeg = 0.0;
    double distanceAu = 0.0;
    RaDec raDec() const { return {raHours, decDeg}; }
    bool operator==(const Equatorial&) const = default;
};

// Spherical ecliptic coordinates L, B, R.
struct Spherical {
    double longitudeDeg = 0.0;
    double latitudeDeg = 0.0;
    double radiusAu = 0.0;
    bool operator==(const Spherical&) const = default;
};

// A correction that the caller adds to a right ascension (hours) and declination (degrees).
struct Correction {
    double raHours = 0.0;
    double decDeg = 0.0;
    bool operator==(const Correction&) const = default;
};

// Altitude and azimuth in degrees; azimuth from north through east.
struct Horizontal {
    double altDeg = 0.0;
    double azDeg = 0.0;
    bool operator==(const Horizontal&) const = default;
};

// Rectangular coordinates x, y, z of the frame the caller names.
using Rectangular = std::array<double, 3>;

// Longitude in [0, 360), latitude by asin(z / r); the origin has latitude 0.
Spherical sphericalFromRectangular(const Rectangular& v);
// Its inverse: longitude and latitude in degrees, the radius as the vector's length.
Rectangular rectangularFromSpherical(const Spherical& s);
// The unit vector of a direction, and back: right ascension in [0, 24), the sine of the
// declination clamped to [-1, 1].
Rectangular unitVector(const RaDec& direction);
RaDec raDecOfUnitVector(const Rectangular& v);
// The great-circle angle between two directions, in [0, 180] degrees; exact at small angles too.
double angularSeparationDeg(const RaDec& a, const RaDec& b);

// The horizon transform for an hour angle H, declination δ and latitude φ:
// sin h = sin φ sin δ + cos φ cos δ cos H (radians in, unclamped).
double sineOfAltitude(double hourAngleRad, double decRad, double latitudeRad);
// cos H0 of the hour angle at which a declination stands at altitude h0, radians in:
// (sin h0 − sin φ sin δ) / (cos φ cos δ); below −1 it never sets, above 1 it never rises.
double hourAngleCosineAtAltitude(double altitudeRad, double decRad, double latitudeRad);
// The altitude in degrees, its sine clamped to [-1, 1].
double altitudeDeg(double hourAngleDeg, double decDeg, double latitudeDeg);
// Two azimuths of the same transform that differ in rounding and at the poles, each kept where its
// results are defined with it:
// - the arc cosine of (sin δ − sin φ sin h) / (cos φ cos h), clamped, turned west when sin H > 0;
Horizontal horizontalByArcCosine(double hourAngleDeg, double decDeg, double latitudeDeg);
// - atan2(−sin H cos δ / cos h, (sin δ − sin φ sin h) / (cos φ cos h)), in [0, 360);
Horizontal horizontalByArcTangent(double hourAngleDeg, double decDeg, double latitudeDeg);
// - the azimuth alone as atan2(sin H, cos H sin φ − tan δ cos φ) from the south, turned to the
//   north, in [0, 360): no division by cos h, so it stays a number at the zenith and the poles.
double azimuthFromSouthDeg(double hourAngleDeg, double decDeg, double latitudeDeg);
// The hour angle in degrees, (−180, 180], of an altitude and azimuth for a latitude: the inverse
// of the horizon transform.
double hourAngleOfHorizontalDeg(const Horizontal& horizontal, double latitudeDeg);

// The precession angles ζ, z, θ from J2000.0 to a date, in radians. The two models give
// different places, and each routine keeps the one its results are defined with:
struct PrecessionAngles {
    double zeta = 0.0;
    double z = 0.0;
    double theta = 0.0;
};
// - IAU 1976 (Meeus 21.2 to 21.4 with J2000.0 as the initial epoch): the Sun, polar alignment;
PrecessionAngles precessionAnglesIau1976(double jd);
// - the P03 polynomials of IAU 2006 with the 2.650545″ offset of ζ and z: the planets.
PrecessionAngles precessionAnglesP03(double jd);
// The rotation R3(−z)·R2(θ)·R3(−ζ) of a rectangular equatorial vector from the equator of J2000.0
// to the equator of date, and its transpose back.
Rectangular precessFromJ2000(const Rectangular& v, const PrecessionAngles& angles);
Rectangular precessToJ2000(const Rectangular& v, const PrecessionAngles& angles);
// That rotation as a matrix, rows first, for a caller that turns several vectors to one date.
using RotationMatrix = std::array<Rectangular, 3>;
RotationMatrix precessionMatrixFromJ2000(const PrecessionAngles& angles);
Rectangular rotated(const RotationMatrix& m, const Rectangular& v);

// The general precession in longitude from J2000.0 to a date (IAU 1976, Meeus 21.6), in degrees:
// what carries an ecliptic longitude of the J2000 equinox to the equinox of date.
double precessionInLongitudeDeg(double jd);

// Mean obliquity of the ecliptic of date (IAU 1980, Meeus 22.2) in degrees, T in Julian
// centuries. Two constants are in use and give different values:
// - ε₀ at J2000.0 as 23.43929111111111° (23°26′21.448″): the planets' corrections;
double meanObliquityDeg(double T);
// - ε₀ at J2000.0 rounded to 23.43929111°: the Sun's and the Moon's series.
double meanObliquityRoundedDeg(double T);
