#include "astronomy/time_scales.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_chebyshev.h"
#include "astronomy/vsop87_coefficients.h"
#include "astronomy/vsop87_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kTableFirstYearJd = 2415020.5;
constexpr double kTableLastYearJd = 2488069.5;
constexpr double kTableHundredthArcsecDeg = 0.01 / 3600;

// The record lengths of the table, days, in its body order, as tools/gen_vsop87_chebyshev.cpp cuts
// them: each body's records meet every so many days from J2000.0.
constexpr double kRecordDays[] = {32, 64, 32, 64, 64, 64, 64, 64};

// The instants a test reads: the table's first and last, the two sides of records' boundaries (a
// place read just before one comes from one record, just after from the next) spread over the
// years, and random instants between.
std::vector<double> tableInstants(const VSOP87Chebyshev::Span& span) {
    std::vector<double> instants = {span.firstJd, span.lastJd - 1e-6};
    std::mt19937_64 random(20261217);
    for (const double days : kRecordDays) {
        for (int i = 0; i < 12; ++i) {
            const double from = span.firstJd + (span.lastJd - span.firstJd) * (i + 0.5) / 12;
            const double boundary = kJ2000 + std::floor((from - kJ2000) / days) * days;
            instants.push_back(boundary - 1e-7);
            instants.push_back(boundary + 1e-7);
        }
    }
    std::uniform_real_distribution<double> between(span.firstJd, span.lastJd);
    for (int i = 0; i < 150; ++i)
        instants.push_back(between(random));
    return instants;
}

double raDifferenceDeg(const VSOP87::ApparentPlace& a, const VSOP87::ApparentPlace& b) {
    return std::remainder(a.raHours - b.raHours, 24.0) * 15 * std::cos(b.decDeg * kDegreesToRadians);
}

} // namespace

// The table holds every body from 1900 to 2100 and nothing it was not fitted over: a date outside
// it, or not a number, is left to the segments and the series.
TEST(VSOP87ChebyshevTable, CoversTheYears1900To2100) {
    const std::optional<VSOP87Chebyshev::Span> span = VSOP87Chebyshev::coveredDates();
    ASSERT_TRUE(span);
    EXPECT_LE(span->firstJd, kTableFirstYearJd);
    EXPECT_GE(span->lastJd, kTableLastYearJd);
    EXPECT_LT(span->lastJd - span->firstJd, 201 * 365.25);
    for (std::size_t body = VSOP87Chebyshev::mercury; body <= VSOP87Chebyshev::neptune; ++body) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(VSOP87Chebyshev::place(body, span->firstJd));
        EXPECT_TRUE(VSOP87Chebyshev::placeWithRate(body, span->lastJd - 1e-6));
        EXPECT_FALSE(VSOP87Chebyshev::place(body, span->firstJd - 400));
        EXPECT_FALSE(VSOP87Chebyshev::place(body, span->lastJd + 400));
        EXPECT_FALSE(VSOP87Chebyshev::place(body, std::nan("")));
        EXPECT_FALSE(VSOP87Chebyshev::placeWithRate(body, INFINITY));
    }
    EXPECT_FALSE(VSOP87Chebyshev::place(VSOP87Chebyshev::neptune + 1, kJ2000));
}

// The planner's places come from the table over its years, and stay within a hundredth of an arc
// second of the full series: every planet's apparent place, geocentric and from the ground, at the
// table's ends, on both sides of records' boundaries and between. Each body's heliocentric place
// stays within 1e-10 AU of the series, and its velocity (which carries a syzygy search a day either
// way) within 2e-9 AU a day.
TEST(VSOP87ChebyshevTable, PlacesStayWithinAHundredthOfAnArcsecondOfTheFullSeries) {
    const std::optional<VSOP87Chebyshev::Span> span = VSOP87Chebyshev::coveredDates();
    ASSERT_TRUE(span);
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    for (const double jd : tableInstants(*span)) {
        SCOPED_TRACE(testing::Message() << "JD " << jd);
        for (const auto& [body, table] : tables.entries()) {
            SCOPED_TRACE(trackedObjectName(body).toStdString());
            const Rectangular fast = VSOP87::heliocentricRectangular(*table, jd);
            const Rectangular series = VSOP87::heliocentricRectangularFromSeries(*table, jd);
            const VSOP87::RectangularWithRate withRate = VSOP87::heliocentricRectangularWithRate(*table, jd);
            const double t = millenniaSinceJ2000(jd);
            for (int i = 0; i < 3; ++i) {
                ASSERT_NEAR(fast[i], series[i], 1e-10) << "coordinate " << i;
                ASSERT_NEAR(withRate.place[i], series[i], 1e-10) << "coordinate " << i;
                const double rate = VSOP87::_calculateTermsWithRate((*table)[i], t).rate / 365250.0;
                ASSERT_NEAR(withRate.ratePerDay[i], rate, 2e-9) << "coordinate " << i;
            }
            if (body == TrackedObject::earth) continue;
            const VSOP87::ApparentPlace geocentric = VSOP87::calculatePositionGeocentric(*table, jd);
            const VSOP87::ApparentPlace geocentricSeries = VSOP87::calculatePositionGeocentricFromSeries(*table, jd);
            const VSOP87::ApparentPlace ground = VSOP87::calculatePosition(*table, jd, -33.4, -70.7, 520);
            const VSOP87::ApparentPlace groundSeries =
                VSOP87::calculatePositionFromSeries(*table, jd, -33.4, -70.7, 520);
            for (const auto& [place, reference] :
                 {std::pair{geocentric, geocentricSeries}, std::pair{ground, groundSeries}}) {
                ASSERT_LT(std::abs(raDifferenceDeg(place, reference)), kTableHundredthArcsecDeg);
                ASSERT_LT(std::abs(place.decDeg - reference.decDeg), kTableHundredthArcsecDeg);
                ASSERT_NEAR(place.distanceAu, reference.distanceAu, 1e-9);
            }
        }
    }
}
