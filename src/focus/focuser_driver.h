#pragma once

#include "platform/clock.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>

// The focusers have no position feedback: they move in one direction at one of two speeds until
// told to stop. Positions are therefore counted in "steps", a fixed time of motion each.
enum class FocuserSpeed { fast = 0, slow = 1 };

// Hands one focuser command code to the device link; completes when it has been handed over. The
// success flag is the link's: it refuses codes from a viewer or while disconnected and logs why.
using FocuserSend = std::function<QCoro::Task<bool>(int code)>;

// Moves a focuser by timed pulses: a direction code, a wait of the steps' duration, a stop.
// Positive steps move outward, negative inward. It keeps no position; copies are independent.
class TimedPulseFocuserDriver {
public:
    static constexpr int kStop = 0;
    static constexpr int kFastOutward = 1;
    static constexpr int kFastInward = 2;
    static constexpr int kSlowOutward = 3;
    static constexpr int kSlowInward = 4;

    TimedPulseFocuserDriver(FocuserSend sendCode, int msPerStep, Clock& clock = Clock::instance())
        : _sendCode(std::move(sendCode)), _msPerStep(msPerStep), _clock(&clock) {}

    int msPerStep() const { return _msPerStep; }
    // The clock the pulses are timed on; the controllers time their settle waits on it too.
    Clock& clock() const { return *_clock; }
    // Milliseconds of motion per step, at least 1.
    int stepDuration() const { return std::max(1, _msPerStep); }

    // Nothing for 0 steps. The time the send takes counts toward the pulse, so a slow link does
    // not lengthen moves. The outcome of each send is not looked at; a send that throws ends the
    // move with its error.
    QCoro::Task<> move(int steps, FocuserSpeed speed) const;
    // Sends the stop code; an abort calls it while a move waits out its pulse, and the move still
    // sends its own stop when its wait ends.
    QCoro::Task<> stop() const;

private:
    FocuserSend _sendCode;
    int _msPerStep;
    Clock* _clock;
};

// Makes every move that changes the position end with an outward motion, so gear backlash does not
// spoil repeatability: inward moves overshoot by the backlash and come back out slowly.
class BacklashSafeMover {
public:
    static constexpr int kBacklash = 10;

    explicit BacklashSafeMover(TimedPulseFocuserDriver driver) : _driver(std::move(driver)) {}

    const TimedPulseFocuserDriver& driver() const { return _driver; }
    int backlash() const { return kBacklash; }

    // The net change is exactly steps.
    QCoro::Task<> move(int steps, FocuserSpeed speed = FocuserSpeed::slow) const;
    // Takes up backlash before a run: in by the backlash, then out again, net change 0.
    QCoro::Task<> prime() const;

private:
    TimedPulseFocuserDriver _driver;
};
