/*
 * Turns scroll offsets into wrapped value steps and tells the caller when to recentre the strip.
 */
#include "camera_pane/scroll_wheel_steps.h"

#include <cmath>

ScrollWheelSteps::Outcome ScrollWheelSteps::onScroll(double offset) {
    Outcome outcome;
    const int tick = int(std::lround(offset / kTickWidth));
    const int last = _lastScrollPosition;
    if (tick == last) return outcome;
    const bool forward = tick > last;
    const bool longTick = tick % 4 == 0, lastLong = last % 4 == 0;
    // The step lies between a multiple of four and the tick below it, both ways: 127 to 128 adds
    // one, 128 to 127 takes it back.
    if ((forward && longTick && !lastLong) || (!forward && lastLong && !longTick)) {
        double next = forward ? _value + _step : _value - _step;
        // Passing a limit lands exactly on the opposite one.
        if (next > _max) next = _min;
        else if (next < _min) next = _max;
        if (next != _value) {
            _value = next;
            outcome.stepped = next;
        }
    }
    // Outside ticks 107 to 147 the reference stays put until the caller recentres.
    if (tick < kMiddlePosition - kJumpRange || tick > kMiddlePosition + kJumpRange) outcome.jumpBack = true;
    else _lastScrollPosition = tick;
    return outcome;
}
