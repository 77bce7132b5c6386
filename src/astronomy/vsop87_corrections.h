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
// The 63 rows of the IAU 1980 series. Dates close together (the engine's ticks) are read from a
// quadratic through the series over 1/64 day, within 1e-8″ of it.
Nutation calculateNutation(double jd);
// Every date from the series itself.
Nutation calculateNutationFromSeries(double jd);
Correction _nutationEquatorialDeltas(const Equatorial& position, double jd);
// 1.974e-8 rad · cot(θ/2) away from the Sun, θ the angle from the Sun's direction; nothing within
// 5° of the Sun. earth is the Earth's heliocentric place of J2000 at the same date.
Correction deflectionFromEarth(const Equatorial& position, const Spherical& earth, double jd);
// The same steps for many bodies at one instant: what belongs to the date alone is worked out
// once, and each body comes with the trigonometry of its direction, so that its corrections cost
// no further angle functions.
struct DirectionTerms {
    double cosRa, sinRa, cosDec, sinDec;
};
DirectionTerms directionTermsOf(const Equatorial& position);
// From a unit vector of the equator of date; a pole reads right ascension 0.
DirectionTerms directionTermsOf(const Rectangular& unit);
struct AberrationTerms {
    double cosSun, sinSun, cosEps, tanEps;
};
AberrationTerms aberrationTermsOf(double jd);
struct NutationTerms {
    Nutation nutation;
    double cosEps, sinEps; // the true obliquity of date
};
NutationTerms nutationTermsOf(double jd);
Correction aberrationOf(const DirectionTerms& direction, const AberrationTerms& terms);
Correction nutationOf(const DirectionTerms& direction, const NutationTerms& terms);
// unit is the body's direction and sun the Sun's, both unit vectors of the equator of date.
Correction deflectionOf(const DirectionTerms& direction, const Rectangular& unit, const Rectangular& sun);
// The fixed J2000 obliquity's rotation of a rectangular ecliptic vector to the equator.
Rectangular eclipticToEquatorialRectangular(const Rectangular& ecliptic);
// The Sun's geocentric direction on the equator of date, opposite the Earth's heliocentric place.
Rectangular sunDirectionOfDate(const Rectangular& earthHeliocentric, const RotationMatrix& precession);

// For an observer at latitude, longitude (degrees, east positive) and height (metres); a position
// without a distance takes the parallax of a body at 1 AU.
Correction _calculateParallax(const Equatorial& position, double jd, double latitude, double longitude, double height);

} // namespace VSOP87
