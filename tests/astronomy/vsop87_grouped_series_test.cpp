#include "astronomy/vsop87.h"
#include "astronomy/vsop87_coefficients.h"
#include "astronomy/vsop87_grouped_series.h"
#include "astronomy/vsop87_series_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kGroupedJd1900 = 2415020.5;
constexpr double kGroupedJd2100 = 2488069.5;

} // namespace

// The regrouped sums are the same series read another way: at random dates over 1900-2100 and a
// few far off, every body's x, y and z agree with the term-by-term sums to the rounding of the
// arguments (C·t reaches 1e4 rad, whose last bit is 2e-12), and so do their rates.
TEST(VSOP87GroupedSeries, AgreesWithTheTermByTermSumsWithRates) {
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> instant(kGroupedJd1900, kGroupedJd2100);
    std::vector<double> dates = {kJ2000, 2451545.0 - 365250.0 * 3, 2451545.0 + 365250.0 * 5};
    for (int sample = 0; sample < 200; ++sample)
        dates.push_back(instant(random));
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    for (const auto& [body, table] : tables.entries()) {
        SCOPED_TRACE(trackedObjectName(body).toStdString());
        const VSOP87GroupedSeries grouped(*table);
        EXPECT_LT(grouped.frequencyCount(), grouped.termCount() / 2);
        for (const double jd : dates) {
            const double t = millenniaSinceJ2000(jd);
            const Rectangular place = grouped.at(t);
            const std::array<VSOP87SeriesValue, 3> withRates = grouped.withRates(t);
            for (int i = 0; i < 3; ++i) {
                const VSOP87SeriesValue reference = VSOP87::_calculateTermsWithRate((*table)[i], t);
                // Far off the powers of t magnify the same rounding.
                const double scale = std::max(1.0, std::pow(std::abs(t), 5));
                ASSERT_NEAR(place[i], reference.value, 5e-12 * scale) << "coordinate " << i << " at JD " << jd;
                ASSERT_EQ(withRates[i].value, place[i]) << "coordinate " << i << " at JD " << jd;
                // AU per millennium: a planet moves up to 20,000 of them, so 1e-8 is the 16th digit.
                ASSERT_NEAR(withRates[i].rate, reference.rate, 1e-8 * scale) << "coordinate " << i << " at JD " << jd;
            }
        }
    }
}

// A first light time needs the place to 1e-3 AU: the terms that reach 1e-5 AU within two centuries
// of J2000.0 give it over 1800-2200, with a small part of the terms.
TEST(VSOP87GroupedSeries, LeadingTermsStayWithinAThousandthOfAnAuOverFourCenturies) {
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> instant(kJ2000 - 73050.0, kJ2000 + 73050.0);
    const VSOP87CoefficientMap tables = VSOP87Coefficients::coefficients();
    for (const auto& [body, table] : tables.entries()) {
        SCOPED_TRACE(trackedObjectName(body).toStdString());
        const VSOP87GroupedSeries all(*table);
        const VSOP87GroupedSeries leading(*table, 1e-5, 0.2);
        EXPECT_LT(leading.termCount(), all.termCount() / 4);
        for (int sample = 0; sample < 300; ++sample) {
            const double t = millenniaSinceJ2000(instant(random));
            const Rectangular rough = leading.at(t);
            const Rectangular exact = all.at(t);
            for (int i = 0; i < 3; ++i)
                ASSERT_NEAR(rough[i], exact[i], 1e-3) << "coordinate " << i << " at t " << t;
        }
    }
}

// The batched turns, in the widest lanes and two at a time, with the rest one by one, are the
// library's cosines and sines to the last bits over the arguments the series reach, each with its
// rate beside it.
TEST(VSOP87GroupedSeries, BatchedTurnsMatchTheLibrary) {
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> frequency(-1e6, 1e6);
    for (const std::size_t count : {std::size_t{1}, std::size_t{5}, std::size_t{203}}) {
        std::vector<double> frequencies(count);
        for (double& f : frequencies)
            f = frequency(random);
        frequencies[0] = 0.0;
        std::vector<double> turns(4 * count), twoAtATime(4 * count);
        const double t = -0.0873;
        seriesTurnsOf(frequencies, t, turns.data());
        // Every width runs the same operations, uncontracted: the same bits.
        seriesTurnsOf(frequencies, t, twoAtATime.data(), SeriesLanes::two);
        EXPECT_EQ(turns, twoAtATime);
        for (std::size_t i = 0; i < count; ++i) {
            const double x = frequencies[i] * t;
            const double* turn = turns.data() + 4 * i;
            ASSERT_NEAR(turn[0], std::cos(x), 4e-16) << "cos " << x;
            ASSERT_NEAR(turn[1], std::sin(x), 4e-16) << "sin " << x;
            ASSERT_EQ(turn[2], -frequencies[i] * turn[1]) << "rate of cos " << x;
            ASSERT_EQ(turn[3], frequencies[i] * turn[0]) << "rate of sin " << x;
        }
    }
}
