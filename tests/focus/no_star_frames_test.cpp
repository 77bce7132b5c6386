// What the focus measures make of frames that hold no star, or a star beside a hot pixel, and of
// stars as the imager's live view sends them (an 8-bit JPEG cut at full resolution under the pick
// box): synthetic frames whose answers are known.

#include "focus/analyze_focus_frame.h"
#include "focus/bahtinov_analyzer.h"
#include "focus/hfr_analyzer.h"
#include "support/synthetic_stars.h"

#include <gtest/gtest.h>

using namespace synthetic_sky;

namespace {

const QPointF kPickCentre(320, 240);

// Some hot pixels of the given values scattered over a w x h frame, none at the border.
void addHotPixels(StarFrame& frame, int count, double value, quint32 seed) {
    QRandomGenerator random(seed);
    for (int i = 0; i < count; ++i)
        frame.addHotPixel(2 + int(random.bounded(quint32(frame.width() - 4))),
                          2 + int(random.bounded(quint32(frame.height() - 4))), value);
}

} // namespace

// Empty sky, with or without hot pixels (alone or side by side), on the crop and through the live
// view's JPEG under every pick box: no star, so no figure.
TEST(NoStarFramesTest, EmptySkyWithHotPixelsHoldsNoStar) {
    for (double noise : {1.5, 2.5, 4.0}) {
        for (int hot : {0, 1, 40}) {
            for (double value : {90.0, 255.0}) {
                StarFrame crop(160, 160, 18);
                crop.addNoise(noise, quint32(hot + 7));
                addHotPixels(crop, hot, value, quint32(noise * 10));
                crop.addHotPixel(100, 100, value).addHotPixel(101, 101, value * 0.6);
                const auto label = [&] {
                    return testing::Message() << "noise " << noise << " hot " << hot << " x " << value;
                };
                EXPECT_EQ(HfrAnalyzer::analyze(crop.crop()).message().toStdString(), "No star in pick box") << label();
                EXPECT_EQ(BahtinovAnalyzer::analyze(crop.crop(), "", 0.75).message().toStdString(),
                          "No star in pick box")
                    << label();
            }
        }
        StarFrame live(640, 480, 18);
        live.addNoise(noise, 3);
        addHotPixels(live, 60, 255, 4);
        addHotPixels(live, 60, 120, 5);
        const QByteArray jpeg = live.jpeg();
        for (double side : {160.0, 80.0, 40.0, 20.0}) {
            EXPECT_EQ(
                measureFocusFrame(jpeg, FocusMetric::hfr, std::nullopt, kPickCentre, side).message().toStdString(),
                "No star in pick box")
                << "noise " << noise << " box " << side;
        }
        EXPECT_EQ(
            measureFocusFrame(jpeg, FocusMetric::hfr, std::nullopt, std::nullopt, std::nullopt).message().toStdString(),
            "No star in pick box")
            << "noise " << noise << " whole frame";
    }
}

// A faint star whose 3 x 3 peak a lone hot pixel outshines is still the one measured, on the crop
// and under the live view's pick box.
TEST(NoStarFramesTest, AFaintStarBesideABrighterHotPixelIsMeasured) {
    const double sigma = 2.2;
    const double expected = gaussianHfr(std::sqrt(sigma * sigma + 1.0 / 12));
    for (quint32 seed = 1; seed <= 4; ++seed) {
        StarFrame frame(100, 100, 20);
        frame.addGaussian(52.3, 47.6, 28, sigma).addNoise(2.5, seed);
        // Its 3 x 3 mean, 20 + 235 / 9, stands above the star's, about 20 + 26.
        frame.addHotPixel(30, 70, 255).addHotPixel(75, 20, 240);
        const FocusReading reading = HfrAnalyzer::analyze(frame.crop());
        ASSERT_TRUE(reading.hfr()) << seed << ": " << reading.message().toStdString();
        EXPECT_NEAR(reading.value(), expected, 0.1 * expected) << seed;
        EXPECT_NEAR(reading.center().x(), 52.3 / 100 * 640, 3) << seed;
        EXPECT_NEAR(reading.center().y(), 47.6 / 100 * 480, 3) << seed;
        EXPECT_FALSE(reading.saturated()) << "a hot pixel is no saturated star";

        // The same through the live view's JPEG under the pick box, the hot pixels inside it.
        StarFrame live(640, 480, 20);
        live.addGaussian(322.3, 238.6, 30, sigma).addNoise(2.5, seed);
        live.addHotPixel(300, 250, 255).addHotPixel(340, 225, 240);
        const FocusReading picked = measureFocusFrame(live.jpeg(), FocusMetric::hfr, std::nullopt, kPickCentre, 80);
        ASSERT_TRUE(picked.hfr()) << seed << ": " << picked.message().toStdString();
        EXPECT_NEAR(picked.value(), expected, 0.1 * expected) << seed;
        EXPECT_NEAR(picked.center().x(), 322.3, 1) << seed;
        EXPECT_NEAR(picked.center().y(), 238.6, 1) << seed;
    }
}

// Stars of FWHM 3 to 5 pixels, faint to bright, on an 8-bit sky of sigma 2.5 that the JPEG
// smooths to about 2: under the pick box the half-flux radius is the star's within 10 % and, over
// the stars of one size, within 5 % on average; the full width, which the 3 x 3 mean's flattened
// top read 12 to 30 % too wide, is within 10 % on average.
TEST(NoStarFramesTest, StarsOnTheLiveViewPickBoxPathReadTheirHalfFluxRadiusAndWidth) {
    for (double fwhm : {3.0, 3.5, 4.0, 4.5, 5.0}) {
        const double sigma = fwhm / gaussianFwhm(1);
        const double expected = gaussianHfr(std::sqrt(sigma * sigma + 1.0 / 12));
        const double expectedWidth = gaussianFwhm(std::sqrt(sigma * sigma + 1.0 / 12));
        double hfrError = 0;
        double widthError = 0;
        int readings = 0;
        for (double peak : {40.0, 80.0, 160.0}) {
            for (quint32 seed = 1; seed <= 2; ++seed) {
                StarFrame live(640, 480, 18);
                live.addGaussian(320.3 + 0.29 * seed, 239.6 - 0.37 * seed, peak, sigma).addNoise(2.5, seed);
                const QByteArray jpeg = live.jpeg();
                for (double side : {160.0, 80.0}) {
                    const FocusReading reading =
                        measureFocusFrame(jpeg, FocusMetric::hfr, std::nullopt, kPickCentre, side);
                    ASSERT_TRUE(reading.hfr()) << fwhm << " " << peak << " " << reading.message().toStdString();
                    EXPECT_NEAR(reading.value(), expected, 0.1 * expected)
                        << "FWHM " << fwhm << " peak " << peak << " seed " << seed << " box " << side;
                    hfrError += reading.value() / expected - 1;
                    widthError += reading.hfr()->fwhm / expectedWidth - 1;
                    ++readings;
                }
            }
        }
        EXPECT_NEAR(hfrError / readings, 0, 0.05) << "FWHM " << fwhm;
        EXPECT_NEAR(widthError / readings, 0, 0.10) << "FWHM " << fwhm;
    }
}
