#pragma once

#include "astronomy/coordinates.h"

// The apparent-place steps of the planet pipeline: the rotation from the ecliptic to the equator
// of J2000.0, precession to the date, annual aberration, nutation, light deflection and diurnal
// parallax. They take no series: the deflection is given the Earth's heliocentric place by the
// caller (vsop87.h evaluates it). Every step takes the Julian date of the position.
namespace VSOP87 {

// Nutation in longitude and in obliquity, degrees.
struct Nutation {
    double dpsiDeg = 0.0;
    double depsDeg = 0.0;
};

// With the fixed obliquity of J2000.0 whatever the date; the distance is R.
Equatorial eclipticToEquatorial(const Spherical& position, double jd);
// The P03 precession from the equator of J2000.0 to the equator of date; the distance is kept.
Equatorial precessEquatorialJ2000ToDate(const Equatorial& position, double jd);
// The κ terms of annual aberration (no eccentricity terms).
Correction _calculateAberration(const Equatorial& position, double jd);
// The 63 rows of the IAU 1980 series.
Nutation calculateNutation(double jd);
Correction _nutationEquatorialDeltas(const Equatorial& position, double jd);
// 1.974e-8 rad · cot(θ/2) away from the Sun, θ the angle from the Sun's direction; nothing within
// 5° of the Sun. earth is the Earth's heliocentric place of J2000 at the same date.
Correction deflectionFromEarth(const Equatorial& position, const Spherical& earth, double jd);
// For an observer at latitude, longitude (degrees, east positive) and height (metres); a position
// without a distance takes the parallax of a body at 1 AU.
Correction _calculateParallax(const Equatorial& position, double jd, double latitude, double longitude, double height);

} // namespace VSOP87
