// The Bahtinov analyser against synthetic mask patterns with known offsets: every central angle,
// defocus inside and beyond the capture range, narrow masks, bright skies.

#include "focus/bahtinov_analyzer.h"
#include "support/synthetic_stars.h"

#include <gtest/gtest.h>

using namespace synthetic_sky;

namespace {

bool sameSign(double a, double b) { return (a > 0) == (b > 0); }

} // namespace

// Inside the capture range the error has the offset's sign and size; beyond it, where the central
// spike no longer crosses the star, the reading fails. Never does a defocused star read "aligned".
TEST(BahtinovFramesTest, TheSignHoldsInsideTheCaptureRangeAndBeyondItTheReadingFails) {
    for (double central : {2.0, 30.0, 90.0, 150.0, 178.0}) {
        for (int offset = -10; offset <= 10; ++offset) {
            for (quint32 seed : {3u, 4u}) {
                BahtinovPattern pattern;
                pattern.central = central;
                pattern.offset = offset;
                pattern.seed = seed;
                const BahtinovResult result = BahtinovAnalyzer::analyze(pattern.crop(), "CCD live view", 0.75);
                const std::string where = "angle " + std::to_string(central) + " offset " + std::to_string(offset) +
                                          " seed " + std::to_string(seed) + ": " + result.message().toStdString();
                if (std::abs(offset) <= 2) {
                    ASSERT_NE(result.state(), BahtinovFocusState::unknown) << where;
                    EXPECT_NEAR(result.errorPx(), offset, 0.3) << where;
                }
                if (offset != 0) {
                    EXPECT_NE(result.state(), BahtinovFocusState::inFocus) << where;
                }
                if (result.state() != BahtinovFocusState::unknown && offset != 0) {
                    EXPECT_TRUE(sameSign(result.errorPx(), offset)) << where;
                }
                if (std::abs(offset) >= 6) {
                    EXPECT_EQ(result.state(), BahtinovFocusState::unknown) << where;
                }
            }
        }
    }
}

// Masks whose outer spikes lie only 15 or 17 degrees beside the central one.
TEST(BahtinovFramesTest, NarrowMasksAreRead) {
    for (double mask : {15.0, 17.0}) {
        for (double offset : {-1.5, 0.0, 1.2}) {
            BahtinovPattern pattern;
            pattern.maskDegrees = mask;
            pattern.offset = offset;
            const BahtinovResult result = BahtinovAnalyzer::analyze(pattern.crop(), "", 0.75);
            ASSERT_TRUE(result.hasOverlay()) << mask << " " << result.message().toStdString();
            EXPECT_NEAR(result.errorPx(), offset, 0.3) << mask;
        }
    }
}

// The confidence measures the spikes against the noise, so the same spikes on a brighter sky keep it.
TEST(BahtinovFramesTest, TheConfidenceDoesNotDependOnTheSkyLevel) {
    BahtinovPattern pattern;
    pattern.offset = 1;
    pattern.background = 10;
    const double dark = BahtinovAnalyzer::analyze(pattern.crop(), "", 0.75).confidence();
    EXPECT_GT(dark, 0.3);
    for (double background : {50.0, 100.0, 200.0}) {
        pattern.background = background;
        const BahtinovResult result = BahtinovAnalyzer::analyze(pattern.crop(), "", 0.75);
        EXPECT_NEAR(result.confidence(), dark, 0.2 * dark) << background;
        EXPECT_EQ(result.state(), BahtinovFocusState::far) << background << " " << result.message().toStdString();
    }
    // Spikes that barely rise out of the noise are weak, whatever the sky.
    pattern.amplitude = 3;
    pattern.background = 10;
    EXPECT_LT(BahtinovAnalyzer::analyze(pattern.crop(), "", 0.75).confidence(), 0.12);
}

// At a horizontal central spike the angle wraps between 0 and 180 degrees, where the pattern of one
// offset equals that of the opposite offset half a turn on: a reference direction fixes the sign.
TEST(BahtinovFramesTest, AReferenceDirectionFixesTheSignAtTheWrap) {
    for (double jitter : {-0.3, -0.1, 0.1, 0.3}) {
        BahtinovPattern pattern;
        pattern.central = jitter;
        pattern.offset = 1.5;
        pattern.seed = quint32(10 + jitter * 10);
        const FocusCrop crop = pattern.crop();
        const BahtinovResult alongZero = BahtinovAnalyzer::analyze(crop, "", 0.75, 0.0);
        EXPECT_NEAR(alongZero.errorPx(), 1.5, 0.3) << jitter;
        EXPECT_EQ(alongZero.state(), BahtinovFocusState::far);
        EXPECT_EQ(alongZero.message(), "Central spike offset − move toward Near");
        const BahtinovResult alongHalfTurn = BahtinovAnalyzer::analyze(crop, "", 0.75, 179.9);
        EXPECT_NEAR(alongHalfTurn.errorPx(), -1.5, 0.3) << jitter;
        EXPECT_EQ(alongHalfTurn.state(), BahtinovFocusState::near);
        // Re-reading a result against its own direction changes nothing.
        EXPECT_EQ(BahtinovAnalyzer::alignedTo(alongHalfTurn, alongHalfTurn.centralAngle()).errorPx(),
                  alongHalfTurn.errorPx());
    }
    // Away from the wrap a reference leaves the sign as it is.
    BahtinovPattern tilted;
    tilted.central = 60;
    tilted.offset = -2;
    EXPECT_NEAR(BahtinovAnalyzer::analyze(tilted.crop(), "", 0.75, 100.0).errorPx(), -2, 0.3);
}

// A bright star, Vega as most take it, saturates into a flat disc wider than the centroid's window,
// and its halo and wide spikes fill most directions of the profile. It is read on its spikes, with
// the offset's sign, also where a hot pixel as bright as its disc comes first in the frame.
TEST(BahtinovFramesTest, ASaturatedStarIsReadOnItsSpikes) {
    for (double offset : {-3.6, -1.5, 0.0, 1.5, 3.6}) {
        for (quint32 seed : {1u, 2u}) {
            BahtinovPattern pattern;
            pattern.size = 160;
            pattern.starX = 80.3;
            pattern.starY = 79.6;
            pattern.starPeak = 170000; // a disc of radius 17 at 255
            pattern.starSigma = 4.7;
            pattern.spikeWidth = 4.7;
            pattern.amplitude = 120;
            pattern.background = 18;
            pattern.noise = 2.5;
            pattern.offset = offset;
            pattern.seed = seed;
            StarFrame frame = pattern.frame();
            frame.addHotPixel(30, 12, 255);
            const BahtinovResult result = BahtinovAnalyzer::analyze(frame.crop(), "CCD live view", 0.75);
            const auto label = [&] {
                return testing::Message()
                       << "offset " << offset << " seed " << seed << ": " << result.message().toStdString();
            };
            ASSERT_TRUE(result.hasOverlay()) << label();
            EXPECT_EQ(result.state(), offset == 0  ? BahtinovFocusState::inFocus
                                      : offset > 0 ? BahtinovFocusState::far
                                                   : BahtinovFocusState::near)
                << label();
            EXPECT_NEAR(result.errorPx(), offset, 0.4) << label();
            EXPECT_NEAR(result.center().x(), 80.3 * 4, 2) << label();
            EXPECT_NEAR(result.center().y(), 79.6 * 3, 1.5) << label();
        }
    }
}
