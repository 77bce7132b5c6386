#include "astronomy/coordinates.h"

#include <gtest/gtest.h>

#include <cmath>

// The variants kept side by side give different results; each routine's figures depend on its own.
TEST(TimeScales, JulianDateVariantsDifferAsTheirNamesSay) {
    const DateTime::Fields f = DateTime::utc(2000, 1, 1, 12, 0, 30, 500).fields();
    EXPECT_DOUBLE_EQ(julianDateCountingMilliseconds(f), 2451545.0 + 30.5 / 86400);
    EXPECT_DOUBLE_EQ(julianDateToWholeSeconds(f), 2451545.0 + 30.0 / 86400);
    // Both apply the Gregorian correction to every date; back through the calendar, 1500 is Julian.
    EXPECT_EQ(julianDateToWholeSeconds(DateTime::utc(1500, 3, 1).fields()), 2268982.5);
    const CalendarInstant back = calendarOfJulianDate(2268982.5);
    EXPECT_EQ(back.year, 1500);
    EXPECT_EQ(back.month, 2);
    EXPECT_EQ(back.day, 20);
    EXPECT_EQ(julianDateOfUnixSeconds(0), 2440587.5);
    EXPECT_EQ(instantOfJulianDate(2451545.0, true), DateTime::utc(2000, 1, 1, 12));
    EXPECT_TRUE(instantOfJulianDate(2451545.0, true).isUtc());
}

TEST(Coordinates, PrecessionModelsAndObliquityConstants) {
    const RaDec star{2.7369, 49.228};
    for (double jd : {2451545.0, 2462088.69, 2415020.0}) {
        for (const PrecessionAngles& angles : {precessionAnglesIau1976(jd), precessionAnglesP03(jd)}) {
            const Rectangular v = unitVector(star);
            const Rectangular back = precessToJ2000(precessFromJ2000(v, angles), angles);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back[i], v[i], 1e-15);
        }
    }
    // At J2000.0 both are the identity (the P03 offsets of ζ and z cancel); 29 years on the two
    // models part by a few hundredths of an arcsecond.
    const RaDec same = raDecOfUnitVector(precessFromJ2000(unitVector(star), precessionAnglesP03(2451545.0)));
    EXPECT_NEAR(same.raHours, star.raHours, 1e-13);
    EXPECT_NEAR(same.decDeg, star.decDeg, 1e-12);
    const RaDec a = raDecOfUnitVector(precessFromJ2000(unitVector(star), precessionAnglesIau1976(2462088.69)));
    const RaDec b = raDecOfUnitVector(precessFromJ2000(unitVector(star), precessionAnglesP03(2462088.69)));
    EXPECT_NE(a, b);
    EXPECT_NEAR(a.decDeg, b.decDeg, 0.05 / 3600);
    // 23.43929111° against 23°26′21.448″.
    EXPECT_NEAR(meanObliquityDeg(0) - meanObliquityRoundedDeg(0), 1.111e-9, 1e-12);
}

// The two azimuths of the horizon transform agree wherever both are defined; at the zenith the
// clamped altitude is 90°, not the arc sine of a sine rounded past 1.
TEST(Coordinates, HorizonTransformAzimuthsAgreeAndTheZenithIsANumber) {
    for (double h : {-170.0, -90.0, -30.0, 10.0, 95.0, 179.0})
        for (double dec : {-60.0, -5.0, 0.0, 20.0, 75.0}) {
            const Horizontal byCosine = horizontalByArcCosine(h, dec, 48.2);
            const Horizontal byTangent = horizontalByArcTangent(h < 0 ? h + 360 : h, dec, 48.2);
            EXPECT_NEAR(byCosine.altDeg, byTangent.altDeg, 1e-12) << h << " " << dec;
            EXPECT_NEAR(byCosine.azDeg, byTangent.azDeg, 1e-9) << h << " " << dec;
            EXPECT_NEAR(altitudeDeg(h, dec, 48.2), byCosine.altDeg, 1e-12);
        }
    for (double lat : {12.3456, -33.3, 51.4779})
        EXPECT_FALSE(std::isnan(horizontalByArcTangent(0, lat, lat).altDeg));
}
