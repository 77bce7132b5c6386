#include "astronomy/vsop87.h"
#include "astronomy/vsop87_coefficients.h"
#include "astronomy/vsop87_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <thread>

namespace {

constexpr double kJd1700 = 2342973.5;
constexpr double kJd1900 = 2415020.5;
constexpr double kJd2100 = 2488069.5;
constexpr double kJd2300 = 2561117.5;
constexpr double kMilliArcsecDeg = 0.001 / 3600;

} // namespace

// The fast path is a faster reading of the series, not another theory: at random instants over
// 1900-2100 (read from the fitted table), every body's heliocentric x, y and z agree with the full
// series to 1e-10 AU, and every planet's apparent place to a milliarcsecond, geocentric and from
// the ground.
TEST(VSOP87Segments, AgreeWithTheFullSeriesFrom1900To2100) {
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> instant(kJd1900, kJd2100);
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    for (const auto& [body, table] : tables.entries()) {
        SCOPED_TRACE(trackedObjectName(body).toStdString());
        double worstVector = 0.0, worstPlace = 0.0;
        for (int sample = 0; sample < 1500; ++sample) {
            const double jd = instant(random);
            // The first instant in a segment is read from the series; the second fits the segment,
            // and the two instants must both agree.
            const Rectangular first = VSOP87::heliocentricRectangular(*table, jd - 0.25);
            const Rectangular firstSeries = VSOP87::heliocentricRectangularFromSeries(*table, jd - 0.25);
            for (int i = 0; i < 3; ++i)
                ASSERT_NEAR(first[i], firstSeries[i], 1e-10) << "coordinate " << i << " at JD " << jd - 0.25;
            const Rectangular fast = VSOP87::heliocentricRectangular(*table, jd);
            const Rectangular series = VSOP87::heliocentricRectangularFromSeries(*table, jd);
            for (int i = 0; i < 3; ++i) {
                ASSERT_NEAR(fast[i], series[i], 1e-10) << "coordinate " << i << " at JD " << jd;
                worstVector = std::max(worstVector, std::abs(fast[i] - series[i]));
            }
            if (body == TrackedObject::earth || sample % 5 != 0) continue;
            const VSOP87::ApparentPlace place = VSOP87::calculatePosition(*table, jd, 48.2, 16.4, 180);
            const VSOP87::ApparentPlace reference = VSOP87::calculatePositionFromSeries(*table, jd, 48.2, 16.4, 180);
            const double dRa = std::remainder(place.raHours - reference.raHours, 24.0) * 15 *
                               std::cos(reference.decDeg * kDegreesToRadians);
            const double dDec = place.decDeg - reference.decDeg;
            ASSERT_LT(std::abs(dRa), kMilliArcsecDeg) << "JD " << jd;
            ASSERT_LT(std::abs(dDec), kMilliArcsecDeg) << "JD " << jd;
            ASSERT_NEAR(place.distanceAu, reference.distanceAu, 1e-10);
            worstPlace = std::max({worstPlace, std::abs(dRa), std::abs(dDec)});
        }
        std::cout << trackedObjectName(body).toStdString() << ": worst " << worstVector << " AU, " << worstPlace * 3600e6
                  << " uas\n";
    }
}

// Beyond the table's years the segments fitted on first use answer: the first instant in a segment
// from the series, the second from the fitted segment, both within 1e-10 AU of the series.
TEST(VSOP87Segments, AgreeWithTheFullSeriesBeforeAndAfterTheTable) {
    std::mt19937_64 random(20261217);
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    for (const auto& [from, to] : {std::pair{kJd1700, kJd1900}, std::pair{kJd2100, kJd2300}}) {
        std::uniform_real_distribution<double> instant(from, to - 1);
        std::thread outside([&] {
            for (const auto& [body, table] : tables.entries()) {
                SCOPED_TRACE(trackedObjectName(body).toStdString());
                for (int sample = 0; sample < 200; ++sample) {
                    const double jd = instant(random);
                    for (const double date : {jd, jd + 0.25}) {
                        const Rectangular fast = VSOP87::heliocentricRectangular(*table, date);
                        const Rectangular series = VSOP87::heliocentricRectangularFromSeries(*table, date);
                        for (int i = 0; i < 3; ++i)
                            ASSERT_NEAR(fast[i], series[i], 1e-10) << "coordinate " << i << " at JD " << date;
                    }
                }
            }
            // Both instants were read, so segments were fitted.
            EXPECT_GT(VSOP87::segmentCacheBytes(), 8'000u);
        });
        outside.join();
    }
}

// A search sweeping centuries must not grow the cache without end: a body past its share starts
// again empty, and its places stay those of the series.
TEST(VSOP87Segments, CacheStaysBoundedOverALongSweep) {
    const VSOP87SeriesTable& uranus = *VSOP87Coefficients::coefficients().value(TrackedObject::uranus);
    std::size_t most = 0;
    bool agrees = true;
    std::thread sweep([&] {
        // Before the table's years, where the segments answer; two instants in each of 600 segments,
        // so that each is fitted.
        for (int segment = 0; segment < 600; ++segment) {
            for (const double day : {5.25, 20.5}) {
                const double jd = kJd1700 + segment * 32.0 + day;
                const Rectangular fast = VSOP87::heliocentricRectangular(uranus, jd);
                const Rectangular series = VSOP87::heliocentricRectangularFromSeries(uranus, jd);
                for (int i = 0; i < 3; ++i)
                    agrees &= std::abs(fast[i] - series[i]) < 1e-10;
            }
            most = std::max(most, VSOP87::segmentCacheBytes());
        }
    });
    sweep.join();
    EXPECT_TRUE(agrees);
    // The cache filled to its share of 256 segments of one body (with the map's own bookkeeping),
    // and no further.
    EXPECT_GT(most, 80'000u);
    EXPECT_LT(most, 150'000u);
}
