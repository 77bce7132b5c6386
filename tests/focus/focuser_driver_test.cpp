#include "focus/focuser_driver.h"
#include "focus/focus_fixtures.h"

#include <gtest/gtest.h>

using namespace focus_test;

namespace {

class FocuserDriverTest : public ::testing::Test {
protected:
    void SetUp() override { clock.install(); }

    // (code, ms since the first code) of everything sent.
    std::vector<std::pair<int, qint64>> timeline(const SimulatedFocuser& focuser) const {
        std::vector<std::pair<int, qint64>> out;
        for (const SentCode& sent : focuser.codes()) out.push_back({sent.code, sent.atMs - focuser.codes().front().atMs});
        return out;
    }

    ManualClock clock;
};

using Timeline = std::vector<std::pair<int, qint64>>;

} // namespace

TEST_F(FocuserDriverTest, InwardMovesOvershootByTheBacklashAndComeBackOutSlowly) {
    SimulatedFocuser focuser(clock, 20);
    const BacklashSafeMover mover(focuser.driver());
    ASSERT_TRUE(runOnClock(clock, mover.move(-5, FocuserSpeed::fast)));
    EXPECT_EQ(timeline(focuser), (Timeline{{2, 0}, {0, 15 * 20}, {3, 15 * 20}, {0, 25 * 20}}));
    EXPECT_DOUBLE_EQ(focuser.motorPosition(), -5);
}

TEST_F(FocuserDriverTest, OutwardMovesArePlainPulses) {
    SimulatedFocuser focuser(clock, 20);
    const BacklashSafeMover mover(focuser.driver());
    ASSERT_TRUE(runOnClock(clock, mover.move(4, FocuserSpeed::slow)));
    ASSERT_TRUE(runOnClock(clock, mover.move(0)));
    EXPECT_EQ(timeline(focuser), (Timeline{{3, 0}, {0, 80}}));
}

TEST_F(FocuserDriverTest, PrimingTakesUpBacklashWithNoNetChange) {
    SimulatedFocuser focuser(clock, 30, 10);
    ASSERT_TRUE(runOnClock(clock, BacklashSafeMover(focuser.driver()).prime()));
    EXPECT_EQ(timeline(focuser), (Timeline{{4, 0}, {0, 300}, {3, 300}, {0, 600}}));
    EXPECT_DOUBLE_EQ(focuser.motorPosition(), 0);
}

TEST_F(FocuserDriverTest, AStepLastsAtLeastOneMillisecond) {
    for (int msPerStep : {0, -7}) {
        SimulatedFocuser focuser(clock, 1);
        const TimedPulseFocuserDriver driver(focuser.send(), msPerStep, clock);
        EXPECT_EQ(driver.stepDuration(), 1);
        ASSERT_TRUE(runOnClock(clock, driver.move(6, FocuserSpeed::fast)));
        EXPECT_EQ(timeline(focuser), (Timeline{{1, 0}, {0, 6}})) << msPerStep;
    }
}

// The time a send takes on a slow link counts toward the pulse, so moves are not lengthened.
TEST_F(FocuserDriverTest, ASlowLinkDoesNotLengthenThePulse) {
    SimulatedFocuser focuser(clock, 10, 0, 35);
    const TimedPulseFocuserDriver driver = focuser.driver();
    const qint64 started = clock.monotonicMs();
    ASSERT_TRUE(runOnClock(clock, driver.move(-10, FocuserSpeed::slow)));
    // The move code lands after 35 ms, the stop is sent at 100 ms and lands at 135 ms.
    EXPECT_EQ(focuser.codes().at(0).atMs - started, 35);
    EXPECT_EQ(focuser.codes().at(1).atMs - started, 135);
    // A send slower than the whole pulse leaves no wait at all.
    SimulatedFocuser slow(clock, 10, 0, 80);
    ASSERT_TRUE(runOnClock(clock, slow.driver().move(5, FocuserSpeed::slow)));
    EXPECT_EQ(slow.codes().at(1).atMs - slow.codes().at(0).atMs, 80);
}
