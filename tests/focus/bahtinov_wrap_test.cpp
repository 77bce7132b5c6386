// Bahtinov focusing on analysed frames whose central spike lies near horizontal, where its angle
// wraps between 0 and 180 degrees from frame to frame.

#include "focus/bahtinov_analyzer.h"
#include "focus/bahtinov_focus_controller.h"
#include "focus/focus_fixtures.h"
#include "support/synthetic_stars.h"

#include <gtest/gtest.h>

using namespace focus_test;
using namespace synthetic_sky;

namespace {

const QString kWrapSource = QStringLiteral("CCD live view");

// A frame of the pattern with the central spike at `around` degrees give or take 0.3.
FocusCrop jitteredFrame(double around, double offset, QRandomGenerator& random) {
    BahtinovPattern pattern;
    pattern.central = around + 0.6 * random.generateDouble() - 0.3;
    pattern.offset = offset;
    pattern.spikeWidth = 2.5; // a defocused pattern's spikes are broad
    pattern.seed = random.generate();
    return pattern.crop();
}

QCoro::Task<BahtinovResult> readyWrapResult(BahtinovResult result) { co_return result; }

class BahtinovWrapTest : public ::testing::Test {
protected:
    void SetUp() override { clock.install(); }
    ManualClock clock;
};

} // namespace

TEST_F(BahtinovWrapTest, LiveReadingsKeepOneSign) {
    for (double around : {0.0, 180.0}) {
        BahtinovFocusController controller;
        QRandomGenerator random(21);
        std::vector<double> errors;
        for (int frame = 0; frame < 12; ++frame) {
            controller.recordLive(BahtinovAnalyzer::analyze(jitteredFrame(around, 1.5, random), kWrapSource, 0.75));
            ASSERT_EQ(controller.liveErrors().size(), size_t(std::min(frame + 1, 5))) << around;
            errors.push_back(controller.liveErrors().back());
        }
        for (double error : errors) EXPECT_NEAR(std::abs(error), 1.5, 0.3) << around;
        for (double error : errors) EXPECT_EQ(error > 0, errors.front() > 0) << around;
        ASSERT_TRUE(controller.errorPx());
        EXPECT_NEAR(std::abs(*controller.errorPx()), 1.5, 0.3);
    }
}

// From either side of focus, with the spike about horizontal: the run calibrates and servos in.
TEST_F(BahtinovWrapTest, FocusingConvergesFromBothSides) {
    struct Case {
        double around;
        double best;  // steps from the start
    };
    const double pxPerStep = 0.12;
    for (const Case& c : {Case{0, 18}, Case{0, -18}, Case{180, 18}, Case{180, -18}}) {
        SimulatedFocuser focuser(clock, 10);
        BahtinovFocusController controller;
        QRandomGenerator random(quint32(5 + c.best + c.around));
        const BahtinovMeasure measure = [&](bool) -> QCoro::Task<BahtinovResult> {
            const double offset = pxPerStep * (focuser.opticsPosition() - c.best);
            return readyWrapResult(BahtinovAnalyzer::analyze(jitteredFrame(c.around, offset, random), kWrapSource,
                                                             controller.inFocusThresholdFor(kWrapSource),
                                                             controller.referenceAngleFor(kWrapSource)));
        };
        ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measure)));
        EXPECT_EQ(controller.phase(), AutoFocusPhase::done)
            << c.around << " " << c.best << ": " << controller.message().toStdString();
        EXPECT_LE(std::abs(pxPerStep * (focuser.opticsPosition() - c.best)), 0.75 + 0.2)
            << c.around << " " << c.best << " at " << focuser.opticsPosition();

        // A second run keeps the calibration and its direction.
        ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measure)));
        EXPECT_EQ(controller.phase(), AutoFocusPhase::done) << controller.message().toStdString();
    }
}

// A result read along the opposite direction of the one held for its source is turned round.
TEST_F(BahtinovWrapTest, TheControllerReadsEveryResultAgainstItsReference) {
    BahtinovFocusController controller;
    QRandomGenerator random(3);
    const BahtinovResult first = BahtinovAnalyzer::analyze(jitteredFrame(0, 1.5, random), kWrapSource, 0.75);
    controller.recordLive(first);
    ASSERT_TRUE(controller.referenceAngleFor(kWrapSource));
    const BahtinovResult flipped = BahtinovAnalyzer::alignedTo(first, first.centralAngle() + 180);
    EXPECT_EQ(flipped.errorPx(), -first.errorPx());
    EXPECT_NE(flipped.state(), first.state());
    controller.recordLive(flipped);
    EXPECT_EQ(controller.liveErrors(), (std::vector<double>{first.errorPx(), first.errorPx()}));
    EXPECT_FALSE(controller.referenceAngleFor("DSLR preview"));
}
