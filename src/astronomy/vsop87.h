#pragma once

#include "astronomy/vsop87_corrections.h"
#include "astronomy/vsop87_series_sum.h"
#include "astronomy/vsop87_series_table.h"

#include <cstdint>

// Apparent places of the planets from their VSOP87 version A series: heliocentric series, light
// time, rotation to the equator, precession, aberration, nutation, deflection and, for an
// observer on the ground, diurnal parallax (the steps in vsop87_corrections.h). Pure functions of
// their arguments and the read-only tables; the Earth's table, recognised by identity, gives zeros.
namespace VSOP87 {

// Right ascension in [0, 24) hours, declination in degrees, geocentric distance in AU, and the
// geocentric ecliptic longitude and latitude of J2000 corrected for light time and the solar
// perturbation (without aberration or nutation).
struct ApparentPlace {
    double raHours = 0.0;
    double decDeg = 0.0;
    double distanceAu = 0.0;
    double lambdaDeg = 0.0;
    double betaDeg = 0.0;
    bool operator==(const ApparentPlace&) const = default;
};

// The small perturbation of a planet's geocentric longitude and latitude, degrees.
struct SolarPerturbation {
    double dlonDeg = 0.0;
    double dlatDeg = 0.0;
};

// For an observer at latitude, longitude (degrees, east positive) and height (metres). The
// heliocentric places come from the fitted segments of vsop87_segments.h.
ApparentPlace calculatePosition(const VSOP87SeriesTable& coefficients, double jd, double latitude, double longitude,
                                double height);
ApparentPlace calculatePositionGeocentric(const VSOP87SeriesTable& coefficients, double jd);
// The same with every heliocentric place summed from the full series: the reference the
// segments are held to, and many times slower.
ApparentPlace calculatePositionFromSeries(const VSOP87SeriesTable& coefficients, double jd, double latitude,
                                          double longitude, double height);
ApparentPlace calculatePositionGeocentricFromSeries(const VSOP87SeriesTable& coefficients, double jd);

// Apparent places computed in this process so far, by any of the four functions above and on any
// thread: the measure of how rarely a caller asks for a planet. A relaxed counter, so it costs
// nothing next to the place itself.
std::uint64_t apparentPlaceEvaluations();

// Heliocentric L, B (degrees) and R (AU), ecliptic and equinox of J2000.0.
Spherical calculateFromXYZ(const VSOP87SeriesTable& coefficients, double jd);
Spherical helioToGeo(const Spherical& planet, const Spherical& earth);
double _calculateTerms(const VSOP87Coordinate& series, double t);
// The same with its rate, AU per Julian millennium.
VSOP87SeriesValue _calculateTermsWithRate(const VSOP87Coordinate& series, double t);
double _calculateImprovedLightTime(double distance, double jd);
SolarPerturbation _calculateSolarPerturbation(double jd);
// The deflection step with the Earth evaluated at the same date.
Correction _calculateRelativisticDeflection(const Equatorial& position, double jd);

} // namespace VSOP87
