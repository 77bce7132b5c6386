#include "astronomy/polar_align_math.h"
#include "angle_tolerances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
// 2024-03-20 22:00 UTC, a spring evening.
constexpr double kEvening = 1710972000.0;

double altitudeDeg(const Vec3& v) { return std::asin(v.normalized().z) / kDeg; }

void expectNear(const Vec3& a, const Vec3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

double raDiffArcsec(double a, double b) {
    double d = (a - b) * 15.0;
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d * 3600.0;
}

} // namespace

TEST(PolarAlignMath, VectorOperationsFollowTheFrameFormulas) {
    const Vec3 north{1, 0, 0};
    const Vec3 east = Vec3::east();
    expectNear(north.cross(east), Vec3::up(), 0);
    EXPECT_DOUBLE_EQ((Vec3{3, 4, 0}).length(), 5.0);
    expectNear((Vec3{0, 0, 0}).normalized(), Vec3{0, 0, 0}, 0);
    // A quarter turn about the zenith carries north to east.
    expectNear(rotateAbout(north, Vec3::up(), std::numbers::pi / 2), east, 1e-15);
}

TEST(PolarAlignMath, LocalSiderealTimeAtJ2000) {
    EXPECT_NEAR(localSiderealHours(946728000.0, 0.0), 18.697374558, 1e-9);
    EXPECT_NEAR(localSiderealHours(946728000.0, 15.0), 19.697374558, 1e-9);
}

TEST(PolarAlignMath, HorizonVectorGeometry) {
    for (double lst : {0.0, 5.0, 13.3}) expectNear(horizonVector(0.0, 90.0, lst, 50.0, false), northCelestialPole(50), 1e-12);
    EXPECT_NEAR(horizonVector(4.0, 20.0, 4.0, 50.0, false).y, 0.0, 1e-15);
    // One hour west of the meridian: the star has moved west, to negative y.
    EXPECT_LT(horizonVector(3.0, 20.0, 4.0, 50.0, false).y, 0.0);
    EXPECT_GT(horizonVector(5.0, 20.0, 4.0, 50.0, false).y, 0.0);
    // Rotating about the pole by a positive angle reproduces the diurnal (westward) motion.
    const Vec3 star = horizonVector(4.0, 20.0, 4.0, 50.0, false);
    const Vec3 later = rotateAbout(star, northCelestialPole(50.0), 15.0 * kDeg);
    expectNear(later, horizonVector(4.0, 20.0, 5.0, 50.0, false), 1e-12);
}

TEST(PolarAlignMath, RefractionLiftsLowObjects) {
    // Placing a star on the horizon and at 45 degrees (latitude 0, the star on the meridian at
    // declination 90 - altitude) isolates the lift.
    const double atHorizon = altitudeDeg(horizonVector(0.0, 90.0, 0.0, 0.0, true)) * 60.0;
    EXPECT_NEAR(atHorizon, 29.0, 0.5);
    const double at45 = (altitudeDeg(horizonVector(0.0, 45.0, 0.0, 0.0, true)) - 45.0) * 60.0;
    EXPECT_NEAR(at45, 1.0, 0.05);
    const Vec3 below = horizonVector(12.0, 88.0, 0.0, 0.0, false);
    ASSERT_NEAR(altitudeDeg(below), -2.0, 1e-9);
    expectNear(horizonVector(12.0, 88.0, 0.0, 0.0, true), below, 0);
    EXPECT_EQ(refractionArcmin(-2.0), 0.0);
}

TEST(PolarAlignMath, PrecessionRoundTripAndIdentityAtJ2000) {
    const RaDec same = precessJ2000ToDate(5.5, 22.0, 2451545.0);
    EXPECT_NEAR(same.raHours, 5.5, 1e-12);
    EXPECT_NEAR(same.decDeg, 22.0, 1e-12);
    const RaDec back = precessDateToJ2000(5.5, 22.0, 2451545.0);
    EXPECT_NEAR(back.raHours, 5.5, 1e-12);
    const double jd = 2460390.0; // 2024
    for (const RaDec p : {RaDec{0.01, 10.0}, RaDec{23.99, -40.0}, RaDec{12.0, 85.0}}) {
        const RaDec date = precessJ2000ToDate(p.raHours, p.decDeg, jd);
        const RaDec j2000 = precessDateToJ2000(date.raHours, date.decDeg, jd);
        EXPECT_NEAR(raDiffArcsec(j2000.raHours, p.raHours), 0.0, 1e-6);
        EXPECT_NEAR(j2000.decDeg, p.decDeg, 1e-9);
        EXPECT_GE(date.raHours, 0.0);
        EXPECT_LT(date.raHours, 24.0);
    }
    // Over 24 years the equinox moves by about 50.3" a year: a visible shift in right ascension.
    EXPECT_GT(std::abs(raDiffArcsec(precessJ2000ToDate(6.0, 0.0, jd).raHours, 6.0)), 1000.0);
}

TEST(PolarAlignMath, SkyToHorizonAndBack) {
    const double lat = 48.2;
    const double lon = 16.4;
    struct Case {
        double raHours, decDeg, tolDecArcsec, tolRaArcsec;
    };
    const double lst = localSiderealHours(kEvening, lon);
    const Case cases[] = {
        {lst - 1.0, 40.0, 0.01, 0.01}, // high in the west
        {lst + 3.0, 10.0, 0.01, 0.01}, // rising in the east
        {lst, 88.0, 0.01, 0.01},       // near the pole
    };
    for (const Case& c : cases) {
        const double ra = std::fmod(c.raHours + 24.0, 24.0);
        const Vec3 v = solveToHorizon(lat, lon, c.decDeg, ra, kEvening);
        ASSERT_GT(altitudeDeg(v), 5.0);
        const RaDec back = horizonToJ2000(lat, lon, v, kEvening);
        EXPECT_NEAR(back.decDeg, c.decDeg, c.tolDecArcsec * kArcsec);
        EXPECT_NEAR(raDiffArcsec(back.raHours, ra) * std::cos(c.decDeg * kDeg), 0.0, c.tolRaArcsec);
    }
    // At 1 degree the three refraction passes leave a residue of a few arcseconds, no more.
    const double lowDec = 91.0 - lat; // 1 degree high at lower culmination
    const Vec3 low = solveToHorizon(lat, lon, lowDec, std::fmod(lst + 12.0, 24.0), kEvening);
    ASSERT_NEAR(altitudeDeg(low), 1.0 + 0.36, 0.3);
    const RaDec lowBack = horizonToJ2000(lat, lon, low, kEvening);
    EXPECT_LT(std::abs(lowBack.decDeg - lowDec) / kArcsec, 5.0);
}

TEST(PolarAlignMath, HourAngleOfASolveIsWestPositiveAndWrapped) {
    const double lon = 16.4;
    const double lst = localSiderealHours(kEvening, lon);
    // At J2000-ish coordinates the precession shift is small against an hour.
    EXPECT_NEAR(solveHourAngleDeg(lon, 30.0, std::fmod(lst + 23.0, 24.0), kEvening), 15.0, 0.5);
    EXPECT_NEAR(solveHourAngleDeg(lon, 30.0, std::fmod(lst + 1.0, 24.0), kEvening), -15.0, 0.5);
    const double h = solveHourAngleDeg(lon, 30.0, std::fmod(lst + 12.0, 24.0), kEvening);
    EXPECT_GT(h, -180.0);
    EXPECT_LE(h, 180.0);
}

TEST(PolarAlignMath, AxisFitOnSyntheticPointingsInBothHemispheres) {
    for (double lat : {50.0, -35.0}) {
        const Vec3 pole = northCelestialPole(lat);
        // Pointings that a mount turning about the true pole describes.
        const Vec3 start = horizonVector(0.0, lat > 0 ? 60.0 : -60.0, 1.0, lat, false);
        const Vec3 p1 = start;
        const Vec3 p2 = rotateAbout(start, pole, 15.0 * kDeg);
        const Vec3 p3 = rotateAbout(start, pole, 30.0 * kDeg);
        const auto axis = fitRaAxis(p1, p2, p3, lat);
        ASSERT_TRUE(axis.has_value());
        expectNear(*axis, pole, 1e-9);
        // The order of the pointings does not flip the axis away from the north pole.
        expectNear(*fitRaAxis(p3, p2, p1, lat), pole, 1e-9);
        EXPECT_NEAR(circleRadiusDeg(*axis, p2), lat > 0 ? 30.0 : 150.0, 1e-9);
        const PolarAlignError e = polarError(*axis, lat);
        EXPECT_NEAR(e.totalDeg, 0.0, 1e-6);
    }
    const Vec3 p{1, 0, 0};
    EXPECT_FALSE(fitRaAxis(p, p, Vec3{0, 1, 0}, 50.0).has_value());
    EXPECT_FALSE(fitRaAxis(Vec3{0, 0, 1}, Vec3{0, 0, 2}, Vec3{0, 0, 3}, 50.0).has_value());
}

TEST(PolarAlignMath, PolarErrorOfAxisAtAndOffThePole) {
    for (double lat : {-60.0, -10.0, 0.0, 35.0, 80.0}) {
        const PolarAlignError e = polarError(northCelestialPole(lat), lat);
        EXPECT_NEAR(e.altitudeDeg, 0.0, 1e-6) << lat;
        EXPECT_NEAR(e.azimuthDeg, 0.0, 1e-6) << lat;
        EXPECT_NEAR(e.totalDeg, 0.0, 1e-6) << lat;
    }
    const PolarAlignError high = polarError(northCelestialPole(51.0), 50.0);
    EXPECT_NEAR(high.altitudeDeg, 1.0, 1e-9);
    EXPECT_NEAR(high.azimuthDeg, 0.0, 1e-12);
    EXPECT_NEAR(high.totalDeg, 1.0, 1e-6);
    // An axis turned toward the east point.
    const Vec3 eastward = rotateAbout(northCelestialPole(50.0), Vec3::up(), 0.5 * kDeg);
    EXPECT_GT(eastward.y, 0.0);
    EXPECT_GT(polarError(eastward, 50.0).azimuthDeg, 0.0);
}

TEST(PolarAlignMath, AlignedPointingCarriesTheAxisOntoThePole) {
    const double lat = 50.0;
    const Vec3 axis = rotateAbout(rotateAbout(northCelestialPole(lat), Vec3::up(), 0.7 * kDeg), Vec3::east(),
                                  -0.4 * kDeg);
    expectNear(alignedPointing(axis, axis, lat), northCelestialPole(lat), 1e-12);
    // Angles between vectors survive the rotation.
    const Vec3 v = horizonVector(2.0, 30.0, 3.0, lat, false);
    EXPECT_NEAR(alignedPointing(axis, v, lat).dot(northCelestialPole(lat)), v.dot(axis), 1e-12);
}

TEST(PolarAlignMath, AdjustRaAxisFollowsKnobTurns) {
    const double lat = 50.0;
    const Vec3 axis = northCelestialPole(lat);
    const Vec3 reference = horizonVector(0.0, 20.0, 0.5, lat, false); // near the meridian: strong north part
    const double t0 = 1000.0;
    const double t1 = 1060.0;
    const Vec3 predicted = rotateAbout(reference, axis, 60.0 * 7.292115857915991e-5);
    const RaAxisAdjustment same = adjustRaAxis(axis, predicted, reference, t1, t0);
    expectNear(same.axis, axis.normalized(), 1e-12);
    EXPECT_FALSE(same.weak);

    // The user turns the azimuth knob by a small angle: the whole sky picture turns about the zenith.
    const double turn = 0.3 * kDeg;
    const Vec3 observed = rotateAbout(predicted, Vec3::up(), turn);
    const RaAxisAdjustment moved = adjustRaAxis(axis, observed, reference, t1, t0);
    expectNear(moved.axis, rotateAbout(axis, Vec3::up(), turn), 1e-4);

    // A pointing due east or west gives no leverage on the altitude knob.
    const Vec3 eastPoint{0.0, 1.0, 0.0};
    const RaAxisAdjustment degenerate = adjustRaAxis(Vec3::up(), eastPoint, eastPoint, t0, t0);
    EXPECT_TRUE(degenerate.weak);
    expectNear(degenerate.axis, Vec3::up(), 0);
    EXPECT_TRUE(adjustRaAxis(axis, Vec3{0, 0.8, 0.6}, Vec3{0, 0.8, 0.6}, t0, t0).weak);
}

TEST(PolarAlignMath, RecommendedStartDeclination) {
    struct Case {
        double latitude, expected;
    };
    for (const Case c : {Case{50, 15}, Case{30, 0}, Case{-35, 0}, Case{-50, -15}})
        EXPECT_EQ(recommendedStartDecDeg(c.latitude, 30.0), c.expected) << c.latitude;
}
