#pragma once

#include <optional>

// The thumb wheel's stepping without its window: every fourth tick that passes the reference
// steps the value by a fixed step, wrapping at the limits, and the strip jumps back to its middle
// when it strays more than 20 ticks. Only the two ticks of one offset change count.
class ScrollWheelSteps {
public:
    static constexpr int kTickWidth = 15;
    static constexpr int kTickCount = 255;
    static constexpr int kMiddlePosition = 127;
    static constexpr int kJumpRange = 20;
    static constexpr double kMiddleOffset = kMiddlePosition * kTickWidth;

    ScrollWheelSteps(double value, double min, double max, double step)
        : _value(value), _min(min), _max(max), _step(step) {}

    struct Outcome {
        // The value after a step; none when it did not change.
        std::optional<double> stepped;
        // The strip must jump back to its middle after this frame.
        bool jumpBack = false;
    };

    // One change of the strip's offset, in pixels.
    Outcome onScroll(double offset);
    // The strip was put back in its middle (after a jump, or when a drag comes to rest).
    void recentre() { _lastScrollPosition = kMiddlePosition; }
    // The caller rebuilt the wheel with its own value: taken without a report.
    void setValue(double value) { _value = value; }

    double value() const { return _value; }
    int lastScrollPosition() const { return _lastScrollPosition; }

private:
    double _value;
    double _min;
    double _max;
    double _step;
    int _lastScrollPosition = kMiddlePosition;
};
