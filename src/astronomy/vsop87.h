#pragma once

#include "astronomy/astro_map.h"
#include "astronomy/vsop87_series_table.h"

// Apparent places of the planets from their VSOP87 version A series: heliocentric series, light
// time, rotation to the equator, precession, aberration, nutation, deflection and, for an
// observer on the ground, diurnal parallax. Pure functions; failures are logged and give zeros.
class VSOP87 {
public:
    // "ra" (hours, [0, 24)), "dec" (degrees), "distance" (AU), "lambda", "beta" (degrees) for an
    // observer at latitude/longitude (degrees, east positive) and height (metres).
    static AstroMap calculatePosition(const VSOP87SeriesTable& coefficients, double jd, double latitude,
                                      double longitude, double height);
    static AstroMap calculatePositionGeocentric(const VSOP87SeriesTable& coefficients, double jd);

    // Heliocentric "L", "B" (degrees) and "R" (AU), ecliptic and equinox of J2000.0.
    static AstroMap calculateFromXYZ(const VSOP87SeriesTable& coefficients, double jd);
    static AstroMap helioToGeo(const AstroMap& planet, const AstroMap& earth);
    static double _calculateTerms(const VSOP87Coordinate& series, double t);
    static double _calculateImprovedLightTime(double distance, double jd);
    static AstroMap _calculateSolarPerturbation(double jd);

    // Apparent-place steps; corrections are "ra" (hours) and "dec" (degrees) to be added.
    static AstroMap eclipticToEquatorial(const AstroMap& position, double jd);
    static AstroMap precessEquatorialJ2000ToDate(const AstroMap& position, double jd);
    static AstroMap _calculateAberration(const AstroMap& position, double jd);
    static AstroMap calculateNutation(double jd);
    static AstroMap _nutationEquatorialDeltas(const AstroMap& position, double jd);
    static AstroMap _calculateRelativisticDeflection(const AstroMap& position, double jd);
    static AstroMap _calculateParallax(const AstroMap& position, double jd, double latitude, double longitude,
                                       double height);

private:
    static AstroMap deflectionFromEarth(const AstroMap& position, const AstroMap& earth, double jd);
};
