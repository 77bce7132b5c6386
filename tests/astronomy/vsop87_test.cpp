#include "astronomy/tables/earth_vsop87.h"
#include "astronomy/tables/venus_vsop87.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_coefficients.h"
#include "angle_tolerances.h"
#include "platform/debug_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {


// Angle between two directions given as (ra hours, dec degrees), in degrees; atan2 of the cross
// and dot products keeps milliarcsecond angles exact.
double separation(double ra1, double dec1, double ra2, double dec2) {
    const double a1 = ra1 * 15 * kDegreesToRadians, d1 = dec1 * kDegreesToRadians;
    const double a2 = ra2 * 15 * kDegreesToRadians, d2 = dec2 * kDegreesToRadians;
    const double p[3] = {std::cos(d1) * std::cos(a1), std::cos(d1) * std::sin(a1), std::sin(d1)};
    const double q[3] = {std::cos(d2) * std::cos(a2), std::cos(d2) * std::sin(a2), std::sin(d2)};
    const double cx = p[1] * q[2] - p[2] * q[1], cy = p[2] * q[0] - p[0] * q[2], cz = p[0] * q[1] - p[1] * q[0];
    const double dot = p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) * kRadiansToDegrees;
}

// The Sun's geocentric place of date as the pipeline frames it.
Equatorial sunOfDate(double jd) {
    const Spherical earth = VSOP87::calculateFromXYZ(earthCoefficients(), jd);
    const Spherical sun{std::fmod(earth.longitudeDeg + 180, 360), -earth.latitudeDeg, 1};
    return VSOP87::precessEquatorialJ2000ToDate(VSOP87::eclipticToEquatorial(sun, jd), jd);
}

} // namespace

// Meeus example 33.a (Venus, 1992 December 20, 0h TD, full VSOP87): α 21h 04m 41.454s,
// δ −18° 53′ 16.84″, Δ 0.910947 AU. Meeus adds the FK5 frame correction (0.09″) and uses the
// IAU 1976 precession; within 0.5″ of his place. The Earth taken at the retarded date as well
// (the annual aberration counted twice) put it 20″ off.
TEST(VSOP87Position, ApparentPlaceCountsTheAberrationOnceAndMatchesMeeusExample33a) {
    const VSOP87::ApparentPlace venus = VSOP87::calculatePositionGeocentric(venusCoefficients(), 2448976.5);
    const double ra = 21 + 4 / 60.0 + 41.454 / 3600.0;
    const double dec = -(18 + 53 / 60.0 + 16.84 / 3600.0);
    EXPECT_LT(separation(venus.raHours, venus.decDeg, ra, dec), 0.5 * kArcsec);
    EXPECT_NEAR(venus.distanceAu, 0.910947, 2e-6);
}

TEST(VSOP87Position, RightAscensionStaysWithinOneDay) {
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    for (const auto& [body, table] : tables.entries()) {
        if (body == TrackedObject::earth) continue;
        for (double jd = 2451545.0; jd < 2451545.0 + 4000; jd += 37.3) {
            for (const VSOP87::ApparentPlace& p : {VSOP87::calculatePositionGeocentric(*table, jd),
                                                   VSOP87::calculatePosition(*table, jd, 51.5, -0.1, 30)}) {
                EXPECT_GE(p.raHours, 0.0);
                EXPECT_LT(p.raHours, 24.0);
            }
        }
    }
}

TEST(VSOP87Position, EarthTableGivesZerosWithoutALogLine) {
    resetDebugLogForTests();
    const VSOP87::ApparentPlace zeros{0, 0, 0, 0, 0};
    EXPECT_EQ(VSOP87::calculatePositionGeocentric(earthCoefficients(), 2460000.5), zeros);
    EXPECT_EQ(VSOP87::calculatePosition(earthCoefficients(), 2460000.5, 50, 10, 100), zeros);
    EXPECT_TRUE(debugMessages().value()->isEmpty());
}

// A table holds its three coordinates by type, so none can be missing. One whose coordinates
// hold no series puts the planet at the Sun's centre, where the latitude of the zero vector is 0
// rather than not-a-number, and the pipeline goes on with numbers.
TEST(VSOP87Position, TableWithoutSeriesPutsThePlanetAtTheSunsCentre) {
    static_assert(std::tuple_size_v<VSOP87SeriesTable> == 3);
    resetDebugLogForTests();
    const VSOP87SeriesTable empty{};
    EXPECT_EQ(VSOP87::calculateFromXYZ(empty, 2451545.0), Spherical({0, 0, 0}));
    const VSOP87::ApparentPlace topocentric = VSOP87::calculatePosition(empty, 2451545.0, 50, 10, 0);
    EXPECT_FALSE(std::isnan(topocentric.raHours));
    EXPECT_FALSE(std::isnan(topocentric.decDeg));
    EXPECT_TRUE(debugMessages().value()->isEmpty());
}

TEST(VSOP87Position, TopocentricParallaxOfANearPlanet) {
    // Venus near inferior conjunction (2020 June 3, 0.29 AU): up to 30″ of parallax.
    const double jd = 2459003.5;
    const VSOP87::ApparentPlace geocentric = VSOP87::calculatePositionGeocentric(venusCoefficients(), jd);
    const VSOP87::ApparentPlace site = VSOP87::calculatePosition(venusCoefficients(), jd, 45, 0, 0);
    const double shift = separation(geocentric.raHours, geocentric.decDeg, site.raHours, site.decDeg);
    const double horizontalParallax = std::asin(0.0000426349651 / geocentric.distanceAu) * kRadiansToDegrees;
    EXPECT_GT(shift, 0.0);
    EXPECT_LE(shift, horizontalParallax * 1.0001);
    EXPECT_EQ(site.distanceAu, geocentric.distanceAu);
}

TEST(VSOP87Corrections, EclipticToEquatorIgnoresTheDateAndPrecessionIsIdentityAtJ2000) {
    const Spherical ecliptic{123.4, -3.2, 2.5};
    EXPECT_EQ(VSOP87::eclipticToEquatorial(ecliptic, 2451545.0), VSOP87::eclipticToEquatorial(ecliptic, 2470000.0));
    EXPECT_EQ(VSOP87::eclipticToEquatorial(ecliptic, 2451545.0).distanceAu, 2.5);
    const Equatorial same = VSOP87::precessEquatorialJ2000ToDate({7.25, 21.5}, 2451545.0);
    EXPECT_NEAR(same.raHours, 7.25, 1e-12);
    EXPECT_NEAR(same.decDeg, 21.5, 1e-12);
    EXPECT_EQ(same.distanceAu, 0.0);
    EXPECT_EQ(VSOP87::precessEquatorialJ2000ToDate({7.25, 21.5, 1.3}, 2470000.0).distanceAu, 1.3);
    // Meeus example 21.b direction (θ Persei, mean place, J2000 to 2028 Nov 13.19): 2h 46m 11.331s,
    // +49° 20′ 54.54″ from 2h 44m 11.986s, +49° 13′ 42.48″ (proper motion applied). Our model
    // differs from IAU 1976 by a few milliarcseconds over 29 years.
    const Equatorial theta{2 + 44 / 60.0 + 12.975 / 3600.0 - 0.0, 49 + 13 / 60.0 + 39.90 / 3600.0};
    const Equatorial precessed = VSOP87::precessEquatorialJ2000ToDate(theta, 2462088.69);
    EXPECT_NEAR(precessed.raHours, 2 + 46 / 60.0 + 11.331 / 3600.0, 0.01 / 3600.0);
    EXPECT_NEAR(precessed.decDeg, 49 + 20 / 60.0 + 54.54 / 3600.0, 0.1 * kArcsec);
}

TEST(VSOP87Corrections, NutationMatchesMeeusExample22a) {
    // 1987 April 10, 0h TD: Δψ −3.788″, Δε +9.443″.
    const VSOP87::Nutation nutation = VSOP87::calculateNutation(2446895.5);
    EXPECT_NEAR(nutation.dpsiDeg * 3600, -3.788, 0.0005);
    EXPECT_NEAR(nutation.depsDeg * 3600, 9.443, 0.0005);
    EXPECT_EQ(VSOP87::_nutationEquatorialDeltas({3.0, 90.0}, 2446895.5).raHours, 0.0);
}

// Close dates read nutation from a quadratic over a short window: it must stay on the series
// through whole windows and across their edges, whatever order the dates come in.
TEST(VSOP87Corrections, NutationBetweenCloseDatesStaysOnTheSeries) {
    // 1e-8″: far below anything shown, and well above the quadratic's own error.
    constexpr double kTolerance = 1e-8 * kArcsec;
    for (const double from : {2415020.5, 2446895.5, 2460676.25, 2488069.5}) {
        double worst = 0.0;
        // Ten-second ticks over two days, then back over them at random.
        std::vector<double> dates;
        for (int i = 0; i < 2 * 8640; ++i)
            dates.push_back(from + i * 10.0 / 86400.0);
        std::vector<double> shuffled = dates;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        dates.insert(dates.end(), shuffled.begin(), shuffled.end());
        for (const double jd : dates) {
            const VSOP87::Nutation near = VSOP87::calculateNutation(jd);
            const VSOP87::Nutation exact = VSOP87::calculateNutationFromSeries(jd);
            worst = std::max({worst, std::abs(near.dpsiDeg - exact.dpsiDeg), std::abs(near.depsDeg - exact.depsDeg)});
        }
        EXPECT_LT(worst, kTolerance) << "from JD " << from << ": " << worst * 3600 << "″";
    }
}

TEST(VSOP87Corrections, AberrationMatchesMeeusExample23a) {
    // θ Persei on 2028 November 13.19 TD: Δα +30.045″ (in arcseconds of α), Δδ +6.697″. The step
    // keeps the κ terms only; Meeus' eccentricity terms (e·κ, at most 0.35″) make the difference.
    const Equatorial star{41.5472 / 15, 49.3485};
    const Correction aberration = VSOP87::_calculateAberration(star, 2462088.69);
    EXPECT_NEAR(aberration.raHours * 15 * 3600, 30.045, 0.35);
    EXPECT_NEAR(aberration.decDeg * 3600, 6.697, 0.35);
}

// The deflection by the Sun is 1.974e-8 rad · cot(θ/2) away from the Sun, θ the angle from the
// Sun's geocentric direction: 0.00407″ at 90°, vanishing at opposition. Measured from the
// anti-Sun with 1.974″ for the coefficient, it shifted a planet near opposition by up to 44″.
TEST(VSOP87Corrections, LightDeflectionPushesAwayFromTheSunByTheStandardAmount) {
    const double jd = 2460000.5;
    const Equatorial sun = sunOfDate(jd);
    for (double offsetDec : {10.0, 45.0, 90.0, 170.0, 179.9}) {
        // A point offset from the Sun along its hour circle, seen across the pole for large angles.
        double dec = sun.decDeg + offsetDec;
        double ra = sun.raHours;
        if (dec > 90) {
            dec = 180 - dec;
            ra = std::fmod(ra + 12, 24);
        }
        const Equatorial body{ra, dec};
        const double theta = separation(ra, dec, sun.raHours, sun.decDeg);
        const Correction deflection = VSOP87::_calculateRelativisticDeflection(body, jd);
        const double moved = separation(ra, dec, ra + deflection.raHours, dec + deflection.decDeg);
        const double expected = 1.974e-8 / std::tan(theta * kDegreesToRadians / 2) * kRadiansToDegrees;
        SCOPED_TRACE(theta);
        EXPECT_NEAR(moved, expected, expected * 1e-3 + 1e-12);
        const double after = separation(ra + deflection.raHours, dec + deflection.decDeg, sun.raHours, sun.decDeg);
        EXPECT_NEAR(after - theta, expected, expected * 1e-3 + 1e-12);
        EXPECT_LT(moved, 0.1 * kArcsec);
    }
    // Within 5° of the Sun nothing is applied.
    const Equatorial nearSun{sun.raHours, sun.decDeg + 4.9};
    EXPECT_EQ(VSOP87::_calculateRelativisticDeflection(nearSun, jd), Correction({0, 0}));
}

// A distance of 0 means none is known; taken as it stands it gave the arc sine of infinity.
TEST(VSOP87Corrections, ParallaxWithoutDistanceTakesOneAstronomicalUnit) {
    const Correction withDistance = VSOP87::_calculateParallax({5, 10, 1}, 2451545.0, 40, 20, 0);
    const Correction without = VSOP87::_calculateParallax({5, 10}, 2451545.0, 40, 20, 0);
    EXPECT_EQ(withDistance, without);
    EXPECT_NE(without.decDeg, 0.0);
    EXPECT_FALSE(std::isnan(without.raHours));
}

TEST(VSOP87LightTime, OneLightTimePerAstronomicalUnitAndTheSolarPerturbation) {
    // 499.0 s per AU with the small annual term.
    EXPECT_NEAR(VSOP87::_calculateImprovedLightTime(1.0, 2451545.0) * 86400, 499.0, 0.1);
    const VSOP87::SolarPerturbation perturbation = VSOP87::_calculateSolarPerturbation(2451545.0);
    EXPECT_LT(std::abs(perturbation.dlonDeg), 0.1 * kArcsec);
    EXPECT_LT(std::abs(perturbation.dlatDeg), 0.01 * kArcsec);
}

// The series path's shortcuts (the light-time passes stepped from one evaluation with
// velocities, a first light time from the leading terms) must leave every place as the
// term-by-term pipeline gives it. The fitted segments the engine reads agree with the series
// only to its rounding (1e-11 AU), so they are held to it in vsop87_segments_test.cpp.
TEST(VSOP87Position, ShortcutsLeaveThePlaceOfTheTermByTermPipeline) {
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    for (double jd : {2448976.5, 2451545.0, 2460676.25, 2470000.75}) {
        const Spherical earth = VSOP87::calculateFromXYZ(earthCoefficients(), jd);
        for (const auto& [body, table] : tables.entries()) {
            if (body == TrackedObject::earth) continue;
            Spherical g = VSOP87::helioToGeo(VSOP87::calculateFromXYZ(*table, jd), earth);
            double previous = 0.0, date = jd;
            for (int pass = 0; pass < 5; ++pass) {
                const double tau = VSOP87::_calculateImprovedLightTime(g.radiusAu, date);
                if (std::abs(tau - previous) < 1e-9) break;
                date = jd - tau;
                g = VSOP87::helioToGeo(VSOP87::calculateFromXYZ(*table, date), earth);
                const VSOP87::SolarPerturbation perturbation = VSOP87::_calculateSolarPerturbation(date);
                g.longitudeDeg += perturbation.dlonDeg;
                g.latitudeDeg += perturbation.dlatDeg;
                previous = tau;
            }
            const Equatorial e = VSOP87::precessEquatorialJ2000ToDate(VSOP87::eclipticToEquatorial(g, jd), jd);
            const Correction a = VSOP87::_calculateAberration(e, jd);
            const Correction n = VSOP87::_nutationEquatorialDeltas(e, jd);
            const Correction d = VSOP87::_calculateRelativisticDeflection(e, jd);
            const VSOP87::ApparentPlace p = VSOP87::calculatePositionGeocentricFromSeries(*table, jd);
            SCOPED_TRACE(trackedObjectName(body).toStdString());
            EXPECT_NEAR(p.raHours, std::fmod(e.raHours + a.raHours + n.raHours + d.raHours + 24, 24), 1e-12);
            EXPECT_NEAR(p.decDeg, e.decDeg + a.decDeg + n.decDeg + d.decDeg, 1e-11);
            EXPECT_NEAR(p.distanceAu, g.radiusAu, 1e-13);
            EXPECT_NEAR(p.lambdaDeg, g.longitudeDeg, 1e-11);
        }
    }
}
