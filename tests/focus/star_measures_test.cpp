// The star measures against synthetic sensor frames whose answers are known: integrated Gaussian
// and Moffat stars with read noise, a neighbour star, a hot pixel, and stars far from focus (flat
// discs and donuts).

#include "focus/hfr_analyzer.h"
#include "support/synthetic_stars.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace synthetic_sky;

namespace {

FocusReading measureStar(int side, double sigma, double noise, quint32 seed, double peak = 120) {
    // Off the pixel grid, and a little off the crop's middle as a pick box lands.
    const double x = side / 2.0 - 1.3 + 0.37 * (seed % 3);
    const double y = side / 2.0 + 0.8 - 0.21 * (seed % 4);
    StarFrame frame(side, side, 20);
    frame.addGaussian(x, y, peak, sigma).addNoise(noise, seed);
    return HfrAnalyzer::analyze(frame.crop());
}

} // namespace

// Every size of star in every pick box it fits, on a noisy sky: the half-flux radius follows the
// blur within 10 %, the centre stays on the star and the width at half maximum follows it too.
TEST(StarMeasuresTest, NoisyGaussianStarsGiveTheirHalfFluxRadiusInEveryCrop) {
    for (int side : {40, 80, 160}) {
        for (double sigma : {0.8, 1.0, 1.5, 2.0, 3.0, 5.0, 8.0}) {
            if (side < 9 * sigma) continue; // the star does not fit the box
            for (quint32 seed = 1; seed <= 6; ++seed) {
                const FocusReading reading = measureStar(side, sigma, 3, seed);
                ASSERT_TRUE(reading.hfr()) << side << " " << sigma << " " << reading.message().toStdString();
                const double expected = gaussianHfr(std::sqrt(sigma * sigma + 1.0 / 12)); // pixel integration
                if (sigma >= 1) {
                    EXPECT_NEAR(reading.hfr()->hfr, expected, 0.1 * expected)
                        << "crop " << side << " sigma " << sigma << " seed " << seed;
                } else {
                    EXPECT_LT(reading.hfr()->hfr, 2.0) << side << " " << seed;
                }
                // The half maximum is half the 3 x 3 mean at the peak, under the true peak of a small
                // star, so only wider stars give their analytic width.
                if (sigma >= 2.5) {
                    const double fwhm = gaussianFwhm(std::sqrt(sigma * sigma + 1.0 / 12));
                    EXPECT_NEAR(reading.hfr()->fwhm, fwhm, 0.15 * fwhm) << "crop " << side << " sigma " << sigma;
                }
                const double x = side / 2.0 - 1.3 + 0.37 * (seed % 3);
                EXPECT_NEAR(reading.center().x(), x / side * 640, 0.4 * 640 / side) << side << " " << sigma;
            }
        }
    }
}

// The mean reading over a few frames grows with the blur, in the largest pick box too, so the
// autofocus search sees a V-curve.
TEST(StarMeasuresTest, TheReadingGrowsWithTheBlur) {
    double previous = 0;
    for (double sigma : {0.8, 1.0, 1.3, 1.7, 2.2, 3.0, 4.0, 5.5, 7.0}) {
        double sum = 0;
        for (quint32 seed = 1; seed <= 4; ++seed) {
            const FocusReading reading = measureStar(160, sigma, 3, seed);
            ASSERT_TRUE(reading.hfr()) << sigma;
            sum += reading.value();
        }
        EXPECT_GT(sum / 4, previous) << sigma;
        previous = sum / 4;
    }
}

TEST(StarMeasuresTest, MoffatStarsWithTheirWings) {
    struct Case {
        double alpha;
        double beta;
    };
    for (const Case& c : {Case{2.5, 3}, Case{4, 4}, Case{6, 2.5}}) {
        StarFrame frame(160, 160, 20);
        frame.addMoffat(80.4, 79.7, 140, c.alpha, c.beta).addNoise(3, 4);
        const FocusReading reading = HfrAnalyzer::analyze(frame.crop());
        ASSERT_TRUE(reading.hfr()) << c.alpha;
        // The faint wings sink into the noise, so the reading stays a little under the full integral.
        const double expected = moffatHfr(c.alpha, c.beta);
        EXPECT_NEAR(reading.hfr()->hfr, expected, 0.2 * expected) << c.alpha << " " << c.beta;
        EXPECT_NEAR(reading.center().x(), 80.4 / 160 * 640, 1);
    }
}

// Another star in the pick box leaves the brightest one's reading alone; a hot pixel is no star.
TEST(StarMeasuresTest, ANeighbourStarOrAHotPixelLeavesTheReadingAlone) {
    const double sigma = 2;
    const double expected = gaussianHfr(std::sqrt(sigma * sigma + 1.0 / 12));
    for (quint32 seed = 1; seed <= 4; ++seed) {
        StarFrame neighbour(160, 160, 20);
        neighbour.addGaussian(79.6, 80.3, 150, sigma).addGaussian(119.6, 80.3, 30, 1.5).addNoise(3, seed);
        const FocusReading withNeighbour = HfrAnalyzer::analyze(neighbour.crop());
        ASSERT_TRUE(withNeighbour.hfr());
        EXPECT_NEAR(withNeighbour.value(), expected, 0.1 * expected) << seed;
        EXPECT_NEAR(withNeighbour.center().x(), 79.6 * 4, 1);

        StarFrame hot(80, 80, 20);
        hot.addGaussian(40.3, 39.6, 120, sigma).addHotPixel(12, 60, 255).addNoise(3, seed);
        const FocusReading withHotPixel = HfrAnalyzer::analyze(hot.crop());
        ASSERT_TRUE(withHotPixel.hfr());
        EXPECT_NEAR(withHotPixel.value(), expected, 0.1 * expected) << seed;
    }
}

// The width at half maximum of small stars moves smoothly with their size, not in whole pixels.
TEST(StarMeasuresTest, TheWidthAtHalfMaximumFollowsSmallStarsSmoothly) {
    double previous = 0;
    for (double sigma = 0.9; sigma <= 1.6; sigma += 0.1) {
        StarFrame frame(40, 40, 20);
        frame.addGaussian(20, 20, 150, sigma);
        const FocusReading reading = HfrAnalyzer::analyze(frame.crop());
        ASSERT_TRUE(reading.hfr());
        EXPECT_GT(reading.hfr()->fwhm, previous + 0.1) << sigma;
        previous = reading.hfr()->fwhm;
    }
}

// Far from focus a star is a flat disc, or a donut behind a central obstruction, and its brightest
// 3 x 3 spot lies anywhere on it, on a donut on the rim. Centred in the largest pick box, every
// size reads its flux-weighted mean radius and its centre, never "too close to the edge".
TEST(StarMeasuresTest, DefocusedDiscsAndDonutsGiveTheirHalfFluxRadius) {
    for (double radius : {2.0, 3.0, 5.0, 8.0, 12.0, 18.0, 25.0, 32.0, 40.0}) {
        for (double hole : {0.0, 0.35, 0.5}) {
            for (quint32 seed = 1; seed <= 4; ++seed) {
                const double x = 80 - 0.6 + 0.37 * seed;
                const double y = 80 + 0.45 - 0.29 * seed;
                // Fainter as they grow, as the light spreads; the largest stand 8 noise above the sky.
                const double level = std::clamp(3000 / (radius * radius), 25.0, 160.0);
                StarFrame frame(160, 160, 20);
                frame.addDisc(x, y, level, radius, hole * radius).addNoise(3, seed);
                const FocusReading reading = HfrAnalyzer::analyze(frame.crop());
                ASSERT_TRUE(reading.hfr()) << "radius " << radius << " hole " << hole << " seed " << seed << ": "
                                           << reading.message().toStdString();
                const double expected = annulusHfr(radius, hole * radius);
                EXPECT_NEAR(reading.value(), expected, 0.1 * expected)
                    << "radius " << radius << " hole " << hole << " seed " << seed;
                EXPECT_NEAR(reading.center().x(), x * 4, 2) << "radius " << radius << " hole " << hole;
                EXPECT_NEAR(reading.center().y(), y * 3, 1.5) << "radius " << radius << " hole " << hole;
                // The width at half maximum of a flat disc is its diameter.
                if (radius >= 5) {
                    EXPECT_NEAR(reading.hfr()->fwhm, 2 * radius, 0.1 * 2 * radius) << radius << " " << hole;
                }
            }
        }
    }
}

// Off the pick box's middle, and seen through a focuser whose seeing blurs the light cone's donut:
// every size reads the half-flux radius of the light that was added, within 10 %.
TEST(StarMeasuresTest, DefocusedStarsOffTheMiddleAndBlurredGiveTheirHalfFluxRadius) {
    for (double radius : {2.0, 3.0, 5.0, 8.0, 12.0, 18.0, 25.0, 32.0, 40.0}) {
        for (double hole : {0.0, 0.4}) {
            for (double seeing : {0.0, 1.5}) {
                for (quint32 seed = 1; seed <= 4; ++seed) {
                    // As far off the middle as leaves the measuring circle inside the box.
                    const double shift = std::clamp(80 - 1.35 * (radius + 2 * seeing) - 8, 0.0, 20.0);
                    const double x = 80.3 + shift * std::cos(1.7 * seed);
                    const double y = 79.6 + shift * std::sin(1.7 * seed);
                    const double level = std::clamp(3000 / (radius * radius), 30.0, 160.0);
                    StarFrame frame(160, 160, 20);
                    frame.addDefocusedStar(x, y, level * M_PI * radius * radius * (1 - hole * hole), radius, hole,
                                           seeing);
                    const double expected = frame.meanRadiusAbout(x, y, 20);
                    frame.addNoise(3, seed);
                    const FocusReading reading = HfrAnalyzer::analyze(frame.crop());
                    const auto label = [&] {
                        return testing::Message()
                               << "radius " << radius << " hole " << hole << " seeing " << seeing << " seed " << seed;
                    };
                    ASSERT_TRUE(reading.hfr()) << label() << ": " << reading.message().toStdString();
                    EXPECT_NEAR(reading.value(), expected, 0.1 * expected) << label();
                    EXPECT_NEAR(reading.center().x(), x * 4, 2.5) << label();
                    EXPECT_NEAR(reading.center().y(), y * 3, 2) << label();
                }
            }
        }
    }
}
