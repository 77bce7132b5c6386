#include "astronomy/ephemeris_calculator.h"
#include "astronomy/time_scales.h"
#include "angle_tolerances.h"
#include "astronomy_test_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

namespace {


double hms(double h, double m, double s) {
    return h + m / 60.0 + s / 3600.0;
}
double dms(double d, double m, double s) {
    return (d < 0 ? -1 : 1) * (std::abs(d) + m / 60.0 + s / 3600.0);
}

} // namespace

TEST(EphemerisTime, JulianDatesOfKnownInstants) {
    EXPECT_DOUBLE_EQ(EphemerisCalculator::calculateJulianDate(DateTime::utc(2000, 1, 1, 12)), 2451545.0);
    EXPECT_DOUBLE_EQ(EphemerisCalculator::calculateJulianDate(DateTime::utc(1999, 12, 31)), 2451543.5);
    // Meeus example 7.a: 1957 October 4.81 (19:26:24).
    EXPECT_NEAR(EphemerisCalculator::calculateJulianDate(DateTime::utc(1957, 10, 4, 19, 26, 24)), 2436116.31, 1e-9);
    // January counts as month 13 of the year before; 1500 still gets the Gregorian correction.
    EXPECT_DOUBLE_EQ(EphemerisCalculator::calculateJulianDate(DateTime::utc(1988, 1, 27)), 2447187.5);
    EXPECT_DOUBLE_EQ(EphemerisCalculator::calculateJulianDate(DateTime::utc(1500, 3, 1)), 2268982.5);
    EXPECT_NEAR(EphemerisCalculator::calculateJulianDate(DateTime::utc(2000, 1, 1, 12, 0, 0, 500)),
                2451545.0 + 0.5 / 86400, 1e-9);
}

TEST(EphemerisTime, SiderealTime) {
    EXPECT_NEAR(EphemerisCalculator::calculateGMST(2451545.0), 280.46061837, 1e-9);
    // Meeus example 12.a: 13h 10m 46.3668s.
    EXPECT_NEAR(EphemerisCalculator::calculateGMST(2446895.5), 197.693195, 1e-6);
    EXPECT_NEAR(EphemerisCalculator::calculateGMST(2446895.5) / 15, hms(13, 10, 46.3668), 1e-4 / 3600);
    // Meeus example 12.b: 1987 April 10, 19:21:00 UT gives 8h 34m 57.0896s.
    EXPECT_NEAR(EphemerisCalculator::calculateGMST(2446896.30625) / 15, hms(8, 34, 57.0896), 1e-3 / 3600);
    // A GMST of 10° at longitude −100° is 18 h; the result stays in [0, 24).
    const double jdGmst10 = 2451545.0 + (10.0 - 280.46061837 + 360.0) / 360.98564736629;
    EXPECT_NEAR(EphemerisCalculator::calculateLST(jdGmst10, -100), 18.0, 1e-6);
    for (double jd = 2451545.0; jd < 2451546.0; jd += 0.01) {
        const double lst = EphemerisCalculator::calculateLST(jd, 179.99);
        EXPECT_GE(lst, 0.0);
        EXPECT_LT(lst, 24.0);
    }
}

TEST(EphemerisTime, AltitudeAndAzimuth) {
    Horizontal p = EphemerisCalculator::calculateAltAz(0, 20, 3, 50);
    EXPECT_NEAR(p.altDeg, 43.560, 1e-3);
    EXPECT_NEAR(p.azDeg, 246.482, 1e-3);
    p = EphemerisCalculator::calculateAltAz(0, 0, 6, 0);
    EXPECT_NEAR(p.altDeg, 0.0, 1e-9);
    EXPECT_NEAR(p.azDeg, 270.0, 1e-9);
    p = EphemerisCalculator::calculateAltAz(5, 10, 5, 50);
    EXPECT_NEAR(p.altDeg, 90 - 50 + 10, 1e-9);
    EXPECT_NEAR(p.azDeg, 180.0, 1e-5);
}

// On the meridian or at the zenith the azimuth's arc cosine gets an argument just past ±1 or
// 0/0; it must still give a number.
TEST(EphemerisTime, AzimuthOnTheMeridianAndAtTheZenithIsANumber) {
    struct Row {
        double ra, dec, lst, latitude;
    };
    for (const Row& row : {Row{5, 10, 5, 50}, Row{5, 50, 5, 50}, Row{12.3456, -33.3, 12.3456, -33.3},
                           Row{1, 89.999999, 1, 90}, Row{7, -20, 19, 50}, Row{2, 30, 2, 30}}) {
        const Horizontal p = EphemerisCalculator::calculateAltAz(row.ra, row.dec, row.lst, row.latitude);
        EXPECT_FALSE(std::isnan(p.azDeg)) << row.ra << " " << row.dec << " " << row.latitude;
        EXPECT_FALSE(std::isnan(p.altDeg));
    }
}

// ΔT jumps by 47 s where 1941 begins; 1940 December 31, 03:00 UT is still December 30 in
// Honolulu, and the Moon's place must not follow the device's calendar across the jump.
class MoonZoneTest : public AstronomyZoneTest {};

TEST_F(MoonZoneTest, MoonPlaceTakesDeltaTFromTheUniversalDate) {
    const double jd = julianDateCountingMilliseconds(DateTime::utc(1940, 12, 31, 3).fields());
    setZone("UTC");
    const MoonPosition universal = EphemerisCalculator::_computeMoonPosition(jd, 21.3, -157.9, 0.0);
    setZone("Pacific/Honolulu");
    const MoonPosition honolulu = EphemerisCalculator::_computeMoonPosition(jd, 21.3, -157.9, 0.0);
    EXPECT_DOUBLE_EQ(honolulu.raHours, universal.raHours);
    EXPECT_DOUBLE_EQ(honolulu.decDeg, universal.decDeg);
}

// ΔT on January 1 as IERS and USNO published it (TT − UT1 from the IERS Earth orientation data).
// Tolerance 0.05 s: the values are rounded to 0.01 s; the model reads every month as 31 days, so
// January 1 is y = year + 1/372.
TEST(EphemerisTime, DeltaTFollowsThePublishedValuesFrom2000) {
    struct Row {
        int year;
        double deltaT;
    };
    const Row rows[] = {{2000, 63.83}, {2002, 64.30}, {2005, 64.69}, {2008, 65.46}, {2010, 66.07}, {2012, 66.60},
                        {2014, 67.28}, {2015, 67.64}, {2016, 68.10}, {2017, 68.59}, {2018, 68.97}, {2019, 69.22},
                        {2020, 69.36}, {2021, 69.36}, {2022, 69.29}, {2023, 69.20}};
    for (const Row& row : rows) {
        EXPECT_NEAR(EphemerisCalculator::_calculateDeltaT(DateTime::utc(row.year, 1, 1)), row.deltaT, 0.05)
            << row.year;
    }
    // Beyond the measured years ΔT keeps rising slowly and without a jump: some 69 to 72 s in the
    // 2030s, where the earlier polynomial gave 74 to 77 s.
    double previous = EphemerisCalculator::_calculateDeltaT(DateTime::utc(2023, 12, 31));
    for (int year = 2024; year <= 2040; ++year) {
        const double value = EphemerisCalculator::_calculateDeltaT(DateTime::utc(year, 7, 1));
        EXPECT_GT(value, previous - 0.1) << year;
        EXPECT_LT(value, previous + 0.5) << year;
        previous = value;
    }
    EXPECT_NEAR(EphemerisCalculator::_calculateDeltaT(DateTime::utc(2035, 1, 1)), 71.0, 1.5);
}

// ΔT was 70 s before 1941, where it is −3 to +25 s; the rows of years must also join without a
// jump, or an event computed on either side of a boundary moves.
TEST(EphemerisTime, DeltaTBefore2000JoinsAtEveryBoundaryOfItsRows) {
    EXPECT_NEAR(EphemerisCalculator::_calculateDeltaT(DateTime::utc(1992, 4, 12)), 58.55, 0.01);
    for (const int year : {-500, 500, 1600, 1700, 1800, 1860, 1900, 1920, 1941, 1961, 1986, 2000, 2024}) {
        const double before = EphemerisCalculator::_calculateDeltaT(DateTime::utc(year - 1, 12, 30));
        const double after = EphemerisCalculator::_calculateDeltaT(DateTime::utc(year, 1, 1));
        EXPECT_NEAR(after, before, 0.3) << year;
    }
    EXPECT_DOUBLE_EQ(EphemerisCalculator::_constrain(-30), 330.0);
    EXPECT_DOUBLE_EQ(EphemerisCalculator::_constrain(720), 0.0);
}

// Meeus example 25.a's date; the values are the short series' own (about 15″ from the truth by
// design), so the tolerances are the rounding of the given figures.
TEST(EphemerisSun, PositionOn1992October13) {
    const SunPosition sun = EphemerisCalculator::calculateSunPosition(2448908.5);
    EXPECT_NEAR(sun.raHours, hms(13, 13, 31.6), 0.06 / 3600);
    EXPECT_NEAR(sun.decDeg, dms(-7, 47, 7.8), 0.06 * kArcsec);
    EXPECT_NEAR(sun.distanceAu, 0.997641, 1e-6);
    EXPECT_NEAR(sun.lambdaDeg, 20.0121, 1e-4);
    EXPECT_NEAR(sun.semiDiameterDeg, 0.267194, 1e-6);
    // Meeus example 25.a's apparent place (α 198.38083°, δ −7.78507°), within the short series'
    // designed 15″.
    EXPECT_NEAR(sun.raHours * 15, 198.38083, 15 * kArcsec);
    EXPECT_NEAR(sun.decDeg, -7.78507, 15 * kArcsec);
}

TEST(EphemerisSun, LatitudeIsExactlyZeroAtJ2000) {
    EXPECT_EQ(EphemerisCalculator::calculateSunPosition(2451545.0).betaDeg, 0.0);
}

class EphemerisSunRiseSet : public AstronomyZoneTest {};

TEST_F(EphemerisSunRiseSet, ReferenceDaysInUtc) {
    struct Row {
        const char* name;
        double jd, latitude, longitude, rise, set, transit;
    };
    // Hours rounded to 0.001 h (3.6 s) in the reference rows.
    const double nan = std::nan("");
    const Row rows[] = {
        {"equator at the equinox", EphemerisCalculator::calculateJulianDate(DateTime::utc(2024, 3, 20)), 0, 0, 6.067,
         18.176, 12.122},
        {"Sydney, hours wrap", EphemerisCalculator::calculateJulianDate(DateTime::utc(2024, 6, 21, 12)), -33.9, 151.2,
         21.006, 6.898, 1.951},
        {"midnight sun", EphemerisCalculator::calculateJulianDate(DateTime::utc(2024, 6, 21, 12)), 70, 20, nan, nan,
         nan},
    };
    setZone("UTC");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SunEvents events = EphemerisCalculator::calculateSunRiseSet(row.jd, row.latitude, row.longitude);
        for (const auto& [key, expected, actual] : {std::tuple{"rise", row.rise, events.rise},
                                                    {"set", row.set, events.set},
                                                    {"transit", row.transit, events.transit}}) {
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(actual)) << key;
            } else {
                EXPECT_NEAR(actual, expected, 0.0006) << key;
            }
        }
    }
}

// The computed day is the device's calendar date of the instant.
TEST_F(EphemerisSunRiseSet, DeviceZoneChoosesTheDay) {
    const double jd = EphemerisCalculator::calculateJulianDate(DateTime::utc(2024, 6, 21, 20));
    setZone("UTC");
    const double riseUtcDay = EphemerisCalculator::calculateSunRiseSet(jd, 48, 2).rise;
    setZone("Asia/Tokyo");
    const double riseTokyoDay = EphemerisCalculator::calculateSunRiseSet(jd, 48, 2).rise;
    // June 22 in Tokyo: the sunrise of the next day, a little later in June's last week.
    const SunPosition sun = EphemerisCalculator::calculateSunPosition(jd);
    const auto riseOn = [&](int day) {
        return EphemerisCalculator::_calculateSunRiseSetTimes(DateTime::utc(2024, 6, day), sun.raHours, sun.decDeg, 48,
                                                              2)
            .rise;
    };
    EXPECT_EQ(riseUtcDay, riseOn(21));
    EXPECT_EQ(riseTokyoDay, riseOn(22));
    EXPECT_NE(riseOn(21), riseOn(22));
}

// Meeus example 47.a: 1992 April 12, 0h TD.
TEST(EphemerisMoon, GeocentricApparentPlaceMatchesMeeusExample47a) {
    const MoonGeocentricApparent moon = EphemerisCalculator::_calculateMoonGeocentricApparent(2448724.5);
    EXPECT_NEAR(moon.eclipticLonDeg, 133.162655, 1e-6);
    EXPECT_NEAR(moon.eclipticLatDeg, -3.229126, 1e-6);
    EXPECT_NEAR(moon.distanceKm, 368409.68, 0.01);
    EXPECT_NEAR(moon.raRad, 2.350756, 1e-6);
    EXPECT_NEAR(moon.decRad, 0.240304, 1e-6);
    // Meeus' apparent α 134.688470°, δ 13.768368° (his full nutation; ours is abridged: 0.5″).
    EXPECT_NEAR(moon.raRad * kRadiansToDegrees, 134.688470, 0.5 * kArcsec);
    EXPECT_NEAR(moon.decRad * kRadiansToDegrees, 13.768368, 0.5 * kArcsec);
}

class EphemerisMoonPosition : public AstronomyZoneTest {
protected:
    void SetUp() override { setZone("UTC"); }
};

// The series already place the Moon as seen from the Earth's centre; an annual-aberration step
// on top moved it by about 20″.
TEST_F(EphemerisMoonPosition, GeocentricMoonGetsNoAnnualAberration) {
    const MoonPosition moon = EphemerisCalculator::calculateMoonPosition(2448724.5);
    EXPECT_NEAR(moon.raHours, 8.979837, 1e-6);
    EXPECT_NEAR(moon.decDeg, 13.765119, 1e-6);
    EXPECT_NEAR(moon.distanceKm, 368409.02, 0.01);
    EXPECT_NEAR(moon.semiDiameterDeg, 0.270159, 1e-6);
    EXPECT_NEAR(moon.lambdaDeg, 133.172131, 1e-6);
    EXPECT_NEAR(moon.betaDeg, -3.229770, 1e-6);
}

TEST_F(EphemerisMoonPosition, TopocentricPlaceAndTheGeocentricSite) {
    const MoonPosition geocentric = EphemerisCalculator::calculateMoonPosition(2448724.5);
    const MoonPosition site = EphemerisCalculator::_computeMoonPosition(2448724.5, 50, 10, 0.2);
    // The reference (8.937345 h, 13.062302°) carried the aberration step; without it the
    // topocentric shift is the same within the 0.3″ the aberration's own change makes.
    EXPECT_NEAR(site.raHours - geocentric.raHours, 8.937345 - 8.979964, 0.5 * kArcsec / 15);
    EXPECT_NEAR(site.decDeg - geocentric.decDeg, 13.062302 - 13.764266, 0.5 * kArcsec);
    EXPECT_EQ(site.distanceKm, geocentric.distanceKm);
    EXPECT_EQ(EphemerisCalculator::moonPositionSeenFrom(2448724.5, std::nullopt), geocentric);
    // 0°, 0° at sea level is a site: the Moon stands there some 0.9° from its geocentric place.
    const MoonPosition nullIsland = EphemerisCalculator::_computeMoonPosition(2448724.5, 0, 0, 0);
    EXPECT_GT(std::hypot((nullIsland.raHours - geocentric.raHours) * 15 *
                             std::cos(geocentric.decDeg * std::numbers::pi / 180),
                         nullIsland.decDeg - geocentric.decDeg),
              0.5);
}

TEST_F(EphemerisMoonPosition, Phase) {
    const MoonPhase phase = EphemerisCalculator::calculateMoonPhase(2448724.5);
    // The reference figure carried the Moon's former aberration step, worth 0.002° here.
    EXPECT_NEAR(phase.elongationDeg, 110.806, 0.003);
    EXPECT_NEAR(phase.phase, 0.6776, 0.0001);
    // 2024 April 8 18:21 UT, the total solar eclipse: new moon; 2024 April 23 23:49 UT: full.
    EXPECT_LT(EphemerisCalculator::calculateMoonPhase(
                  EphemerisCalculator::calculateJulianDate(DateTime::utc(2024, 4, 8, 18, 21)))
                  .phase,
              0.001);
    EXPECT_GT(EphemerisCalculator::calculateMoonPhase(
                  EphemerisCalculator::calculateJulianDate(DateTime::utc(2024, 4, 23, 23, 49)))
                  .phase,
              0.995);
}
