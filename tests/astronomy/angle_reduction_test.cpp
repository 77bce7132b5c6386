/*
 * Checks that angles in hours, degrees and radians are brought into a single turn, either counted
 * from zero or signed around it. A table of inputs runs through five reductions, and one helper
 * judges each result for range, the sign of zero, NaN and, where the table gives one, the value.
 * The later tests take the cases the table leaves out: rounding at the end of a turn, the
 * difference of two hours, and the closed forms, which treat a half turn differently.
 */
#include "astronomy/angle_reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace {

constexpr double kReductionInf = std::numeric_limits<double>::infinity();
constexpr double kReductionNaN = std::numeric_limits<double>::quiet_NaN();

// The same bare number is read as hours and as degrees: 180 is 7 * 24 + 12, so 12 hours, but stays
// 180 degrees.
struct ReductionCase {
    double in;
    // Expected results; NaN where the input is not finite. For 1e300 only the range is checked.
    double hours, signedHours, degrees, signedDegrees;
};

// 1e17 is exact in binary: 1e17 = 16 (mod 24) and 280 (mod 360).
const ReductionCase kReductionCases[] = {
    {0.0, 0.0, 0.0, 0.0, 0.0},
    {-0.0, 0.0, 0.0, 0.0, 0.0},
    {24.0, 0.0, 0.0, 24.0, 24.0},
    {-0.0001, 24.0 - 0.0001, -0.0001, 360.0 - 0.0001, -0.0001},
    {12.0, 12.0, 12.0, 12.0, 12.0},
    {-12.0, 12.0, 12.0, 348.0, -12.0},
    {360.0, 0.0, 0.0, 0.0, 0.0},
    {180.0, 12.0, 12.0, 180.0, 180.0},
    {-180.0, 12.0, 12.0, 180.0, 180.0},
    {1e17, 16.0, -8.0, 280.0, -80.0},
    {-1e17, 8.0, 8.0, 80.0, 80.0},
    {1e300, kReductionNaN, kReductionNaN, kReductionNaN, kReductionNaN},
    {-1e300, kReductionNaN, kReductionNaN, kReductionNaN, kReductionNaN},
    {kReductionInf, kReductionNaN, kReductionNaN, kReductionNaN, kReductionNaN},
    {-kReductionInf, kReductionNaN, kReductionNaN, kReductionNaN, kReductionNaN},
    {kReductionNaN, kReductionNaN, kReductionNaN, kReductionNaN, kReductionNaN},
};

// With lowIncluded the range is [low, high), otherwise (low, high], which is why -12 must come
// back as 12 signed hours. A NaN in expected skips only the value check.
void expectReduced(double in, double actual, double expected, double low, double high, bool lowIncluded,
                   const char* what) {
    SCOPED_TRACE(testing::Message() << what << " of " << in);
    // Must return before the range checks, since comparisons with NaN are false and would fail
    // there.
    if (!std::isfinite(in)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
        return;
    }
    // -0.0 == 0.0 holds, so only the sign bit can tell the two apart.
    EXPECT_FALSE(std::signbit(actual) && actual == 0.0) << "-0 came back";
    EXPECT_TRUE(lowIncluded ? actual >= low : actual > low) << actual;
    EXPECT_TRUE(lowIncluded ? actual < high : actual <= high) << actual;
    if (!std::isnan(expected)) {
        EXPECT_NEAR(actual, expected, 1e-12);
    }
}

} // namespace

TEST(AngleReduction, EveryDoubleComesIntoRangeOrNaN) {
    for (const ReductionCase& c : kReductionCases) {
        expectReduced(c.in, reduceHours(c.in), c.hours, 0, 24, true, "reduceHours");
        expectReduced(c.in, reduceSignedHours(c.in), c.signedHours, -12, 12, false, "reduceSignedHours");
        expectReduced(c.in, reduceDegrees(c.in), c.degrees, 0, 360, true, "reduceDegrees");
        expectReduced(c.in, reduceSignedDegrees(c.in), c.signedDegrees, -180, 180, false, "reduceSignedDegrees");
        // The table has no radian column, so NaN is passed and the values are checked after the
        // loop.
        expectReduced(c.in, reduceRadians(c.in), kReductionNaN, 0, 2 * std::numbers::pi, true, "reduceRadians");
    }
    EXPECT_NEAR(reduceRadians(-0.0001), 2 * std::numbers::pi - 0.0001, 1e-15);
    EXPECT_NEAR(reduceRadians(7.0), 7.0 - 2 * std::numbers::pi, 1e-15);
}

// A tiny negative remainder lifted by a whole turn rounds to the turn itself: it must read 0.
TEST(AngleReduction, RemainderRoundingOntoTheTurnReadsZero) {
    for (const double tiny : {-1e-17, -1e-300, -std::numeric_limits<double>::denorm_min(), -24.0 * (1 + 1e-16)}) {
        // Doubles just below 24 lie about 3.6e-15 apart, so -1e-17 + 24 gives 24 itself, which the
        // range excludes.
        EXPECT_LT(reduceHours(tiny), 24.0) << tiny;
        EXPECT_LT(reduceDegrees(tiny), 360.0) << tiny;
    }
    EXPECT_EQ(reduceHours(-1e-17), 0.0);
    EXPECT_EQ(reduceDegrees(-1e-17), 0.0);
}

TEST(AngleReduction, SignedHourAngle) {
    // First minus second, wrapped: 1 - 23 = -22 becomes 2. A difference of -12 becomes 12.
    EXPECT_DOUBLE_EQ(signedHourAngle(1.0, 23.0), 2.0);
    EXPECT_DOUBLE_EQ(signedHourAngle(23.0, 1.0), -2.0);
    EXPECT_DOUBLE_EQ(signedHourAngle(0.0, 12.0), 12.0);
    EXPECT_TRUE(std::isnan(signedHourAngle(5.0, kReductionInf)));
    EXPECT_TRUE(std::isnan(signedHourAngle(5.0, kReductionNaN)));
}

// The closed forms keep the side a half turn was reached from.
TEST(AngleReduction, ClosedFormsKeepTheSideOfAHalfTurn) {
    // Unlike reduceSignedHours, both ends can be returned: -36 gives -12, while 36 gives 12.
    const std::pair<double, double> hours[] = {{12, 12}, {36, 12}, {-12, -12}, {-36, -12}, {13, -11}, {-13, 11}};
    for (const auto& [in, out] : hours)
        EXPECT_EQ(reduceSignedHoursClosed(in), out) << in;
    const std::pair<double, double> degrees[] = {{180, 180}, {540, 180}, {-180, -180}, {-540, -180}, {181, -179}};
    for (const auto& [in, out] : degrees)
        EXPECT_EQ(reduceSignedDegreesClosed(in), out) << in;
    for (const double bad : {kReductionInf, -kReductionInf, kReductionNaN}) {
        EXPECT_TRUE(std::isnan(reduceSignedHoursClosed(bad)));
        EXPECT_TRUE(std::isnan(reduceSignedDegreesClosed(bad)));
    }
    const double far = reduceSignedDegreesClosed(-1e300);
    // Both comparisons are false for NaN, so this also demands a number.
    EXPECT_TRUE(far >= -180 && far <= 180) << far;
}
