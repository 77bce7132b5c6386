#include "astronomy/time_scales.h"
#include "planner/ephemeris_routines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
using R = EphemerisRoutines;
} // namespace

TEST(EphemerisRoutines, JulianDateAndSiderealTime) {
    EXPECT_DOUBLE_EQ(R::calculateJulianDate(DateTime::utc(2000, 1, 1, 12)), 2451545.0);
    EXPECT_NEAR(R::calculateGST(2451545.0), 18.6974, 5e-5);
    // The Julian and Gregorian calendars join: 15 October follows 4 October 1582.
    EXPECT_DOUBLE_EQ(R::calculateJulianDate(DateTime::utc(1582, 10, 15)) -
                         R::calculateJulianDate(DateTime::utc(1582, 10, 4)),
                     1.0);
    // Within a few hundredths of a second of the mean sidereal time over a century.
    for (double jd = 2440000.5; jd < 2480000; jd += 3653.3)
        EXPECT_NEAR(R::calculateGST(jd) * 3600, greenwichMeanSiderealDegrees(jd) / 15 * 3600, 0.02) << jd;
}

TEST(EphemerisRoutines, RefractionTermAtItsEdges) {
    EXPECT_EQ(R::refractionDeg(-2.0), 0.0);
    EXPECT_NEAR(R::refractionDeg(-1.99), 0.0165, 5e-4);
    EXPECT_NEAR(R::refractionDeg(0.0), 1.0 / 60, 1e-12);
    EXPECT_EQ(R::refractionDeg(90.0), 0.0);
}

TEST(EphemerisRoutines, AltitudeAndAzimuthOfAKnownPlace) {
    const Horizontal h = R::calculateSunAltAz(10, 20, 12, 45);
    EXPECT_DOUBLE_EQ(h.altDeg, 54.82);
    EXPECT_NEAR(h.azDeg, 234.62, 0.005);
}

// The zenith, the poles and declinations of ±90° gave not-a-number through unclamped arguments.
TEST(EphemerisRoutines, ZenithAndPolesGiveNumbersNotNaN) {
    struct Case {
        double ra, dec, lst, latitude;
    };
    const Case cases[] = {{6, 45, 6, 45}, {0, 90, 3, 90}, {5, -90, 1, -90}, {12, 90, 0, 30}, {2, 0, 2, 0},
                          {7, 89.9999999, 7, 90}};
    for (const Case& c : cases) {
        const Horizontal h = R::calculateSunAltAz(c.ra, c.dec, c.lst, c.latitude);
        EXPECT_FALSE(std::isnan(h.altDeg) || std::isnan(h.azDeg)) << c.dec << " " << c.latitude;
        EXPECT_GE(h.azDeg, 0.0);
        EXPECT_LT(h.azDeg, 360.0);
        const Horizontal g = R::calculateHorizontalCoordinates(c.ra, c.dec, 2451545.0, c.latitude, 0);
        EXPECT_FALSE(std::isnan(g.altDeg) || std::isnan(g.azDeg));
        EXPECT_FALSE(std::isnan(R::calculateHourAngleFromAltAz(h.altDeg, h.azDeg, c.latitude)));
    }
    EXPECT_DOUBLE_EQ(R::calculateSunAltAz(6, 45, 6, 45).altDeg, 90.0);
}

TEST(EphemerisRoutines, HourAngleFromAltitudeAndAzimuth) {
    EXPECT_NEAR(R::calculateHourAngleFromAltAz(40, 180, 50), 0.0, 1e-12); // on the meridian, south
    EXPECT_DOUBLE_EQ(R::wrapHours(12.0), 12.0);
    EXPECT_DOUBLE_EQ(R::wrapHours(-12.0), -12.0);
    EXPECT_DOUBLE_EQ(R::wrapHours(13.0), -11.0);
    // The inverse of the transform, apart from refraction and rounding.
    const Horizontal h = R::calculateSunAltAz(3, 10, 5.5, 48);
    EXPECT_NEAR(R::calculateHourAngleFromAltAz(h.altDeg, h.azDeg, 48), 2.5, 0.01);
}

TEST(EphemerisRoutines, PhaseAndElongationFromTheTwoLongitudes) {
    struct Case {
        double moonMinusSun, difference, phase, elongation;
    };
    // The Sun's lambda is the Earth's longitude: the Moon at lambda + 180 stands by the Sun.
    const Case cases[] = {{180, -180, 0, 0}, {0, 0, 1, 180}, {270, 90, 0.5, 90}, {90, -90, 0.5, 90}};
    for (const Case& c : cases) {
        const R::MoonPhaseState s = R::moonPhaseFromLongitudes(100, 100 + c.moonMinusSun);
        EXPECT_NEAR(s.sunMoonLongitudeDifference, c.difference, 1e-9) << c.moonMinusSun;
        EXPECT_NEAR(s.phase, c.phase, 1e-12);
        EXPECT_NEAR(s.elongation, c.elongation, 1e-9);
    }
}

// The Sun's longitude of the J2000 equinox against the Moon's of date put every new and full moon
// about 44 minutes early today. Meeus example 49.a: new moon 1977 February 18, 3h37m42s TD, that is
// about 3h36m54s UT (ΔT 48 s).
TEST(EphemerisRoutines, NewMoonFallsOnMeeusInstantNotFortyFourMinutesEarly) {
    const CoreEphemerisSky sky;
    const auto newMoonNear = [&](double jd, bool oneFrame) {
        const auto f = [&](double t) {
            const double sunLambda = sky.sun(t).lambdaDeg;
            const double lambda = oneFrame ? R::sunLambdaOfDate(sunLambda, t) : sunLambda;
            // Zero at new moon, falling through it.
            return R::foldDegrees(lambda + 180 - sky.geocentricMoon(t).lambdaDeg);
        };
        double lo = jd - 0.5, hi = jd + 0.5;
        EXPECT_GT(f(lo), 0);
        EXPECT_LT(f(hi), 0);
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            (f(mid) > 0 ? lo : hi) = mid;
        }
        return lo;
    };
    const double meeus = R::calculateJulianDate(DateTime::utc(1977, 2, 18, 3, 36, 54));
    const double minute = 1.0 / 1440;
    EXPECT_NEAR(newMoonNear(meeus, true), meeus, 3 * minute);
    // Unmended, 0.32° of precession in 1977 (the other way round from today's 0.38°).
    EXPECT_GT(std::abs(newMoonNear(meeus, false) - meeus), 30 * minute);
}

TEST(EphemerisRoutines, MoonAgeNeverNegativeBeforeALateNewMoon) {
    // New moon of 1977 February 18 falls after the mean one of its lunation: just before it the
    // Moon is old, not of negative age.
    const double newMoon = R::calculateJulianDate(DateTime::utc(1977, 2, 18, 3, 36, 54));
    const R::MoonAge before = R::moonAge(newMoon - 1.0 / 24);
    EXPECT_EQ(before.days, 29);
    const R::MoonAge after = R::moonAge(newMoon + 2.5);
    EXPECT_EQ(after.days, 2);
    EXPECT_GE(after.hours, 10);
    EXPECT_LE(after.hours, 14);
    EXPECT_GE(after.minutes, 0);
    EXPECT_LT(after.minutes, 60);
}

TEST(EphemerisRoutines, SunPathStaysContinuous) {
    const Horizontal jump = R::adjustSunCoordinates(3, 2, 10, Horizontal{11, 359});
    EXPECT_DOUBLE_EQ(jump.azDeg, 362);
    const Horizontal flip = R::adjustSunCoordinates(3, 180, -45, Horizontal{50, 180});
    EXPECT_DOUBLE_EQ(flip.altDeg, 45);
    const Horizontal first = R::adjustSunCoordinates(0, 2, -45, Horizontal{50, 359});
    EXPECT_DOUBLE_EQ(first.azDeg, 2);
    EXPECT_DOUBLE_EQ(first.altDeg, -45);
}
