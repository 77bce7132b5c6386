/*
 * Feeds scroll offsets to a ScrollWheelSteps and checks the value it steps to. The wheel rests at
 * tick 127 and every fourth tick (124, 128, 132) is a long one that marks a step. onScroll()
 * reports the new value, if any, and whether the wheel has strayed so far that the caller should
 * jump back, which recentre() then completes.
 */
#include "camera_pane/scroll_wheel_steps.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

double offsetOf(int tick) {
    return tick * ScrollWheelSteps::kTickWidth;
}

TEST(ScrollWheelStepsTest, LongTicksStepTheValueOnceEachWay) {
    struct Case {
        const char* name;
        std::vector<int> ticks;
        std::vector<std::optional<double>> stepped;
    };
    // Forward, the step comes on reaching a long tick (128, 132); backward, on reaching the tick
    // just below one (127, 123). Crossing to 128 and back therefore goes 5, 6, 5.
    const Case cases[] = {
        {"forward 127 to 128 to 131 to 132", {128, 131, 132}, {6, std::nullopt, 7}},
        {"backward 128 to 127 to 124 to 123", {128, 127, 124, 123}, {6, 5, std::nullopt, 4}},
        {"one jump over a long tick steps nothing", {130}, {std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollWheelSteps wheel(5, 0, 10, 1);
        for (size_t i = 0; i < c.ticks.size(); ++i)
            EXPECT_EQ(wheel.onScroll(offsetOf(c.ticks[i])).stepped, c.stepped[i]) << "tick " << c.ticks[i];
    }
}

TEST(ScrollWheelStepsTest, ValuesWrapAtTheLimits) {
    ScrollWheelSteps up(10, 0, 10, 1);
    // One step past the upper limit gives 0, not 11.
    EXPECT_EQ(up.onScroll(offsetOf(128)).stepped, 0.0);
    ScrollWheelSteps down(0, 0, 10, 1);
    down.onScroll(offsetOf(128)); // 1
    down.onScroll(offsetOf(127)); // back to 0
    EXPECT_EQ(down.onScroll(offsetOf(124)).stepped, std::nullopt);
    EXPECT_EQ(down.onScroll(offsetOf(123)).stepped, 10.0);
}

TEST(ScrollWheelStepsTest, StrayingFarSchedulesTheJumpBackAndKeepsTheSteps) {
    ScrollWheelSteps wheel(0, 0, 100, 1);
    // Up to 147, twenty ticks from the rest position, no jump is asked for; 148 is the first that
    // does.
    for (int tick = 128; tick <= 147; ++tick)
        EXPECT_FALSE(wheel.onScroll(offsetOf(tick)).jumpBack);
    EXPECT_EQ(wheel.value(), 5); // 128, 132, 136, 140, 144
    const ScrollWheelSteps::Outcome far = wheel.onScroll(offsetOf(148));
    EXPECT_TRUE(far.jumpBack);
    EXPECT_EQ(far.stepped, 6.0);
    EXPECT_EQ(wheel.lastScrollPosition(), 147); // kept until the jump
    // Moves only the position; the value of 6 must not be stepped or reset by the jump.
    wheel.recentre();
    EXPECT_EQ(wheel.lastScrollPosition(), 127);
    EXPECT_EQ(wheel.value(), 6);
}

TEST(ScrollWheelStepsTest, StepsAreNotSnappedAndTheCallersValueIsTaken) {
    ScrollWheelSteps wheel(0.0, 0, 1, 0.1);
    wheel.onScroll(offsetOf(128));
    wheel.onScroll(offsetOf(131));
    wheel.onScroll(offsetOf(132));
    wheel.onScroll(offsetOf(135));
    wheel.onScroll(offsetOf(136));
    // Three steps of 0.1, at ticks 128, 132 and 136, are compared exactly, so rounding the sum to
    // 0.3 would fail.
    EXPECT_EQ(wheel.value(), 0.30000000000000004);
    wheel.setValue(0.7);
    EXPECT_EQ(wheel.value(), 0.7);
    // Half a tick rounds away from zero.
    ScrollWheelSteps half(0, 0, 10, 1);
    // 127.5 counts as tick 128, a long one, hence the step to 1.
    EXPECT_EQ(half.onScroll(127.5 * ScrollWheelSteps::kTickWidth).stepped, 1.0);
}

} // namespace
