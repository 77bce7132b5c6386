/*
 * Builds focuser moves from timed pulses: a direction code, a wait, a stop code. The backlash
 * moves chain such pulses, awaiting each before the next, so the two directions never overlap
 * within a move. The coroutines take the driver or its parts by value.
 */
#include "focus/focuser_driver.h"

#include "platform/sleep.h"

#include <climits>
#include <cstdlib>

namespace {

int moveCode(int steps, FocuserSpeed speed) {
    if (speed == FocuserSpeed::fast)
        return steps > 0 ? TimedPulseFocuserDriver::kFastOutward : TimedPulseFocuserDriver::kFastInward;
    return steps > 0 ? TimedPulseFocuserDriver::kSlowOutward : TimedPulseFocuserDriver::kSlowInward;
}

// Free coroutines over copies: a driver may be dropped while its pulse is still running.
QCoro::Task<> pulse(FocuserSend send, Clock* clock, qint64 pulseMs, int code) {
    const qint64 started = clock->monotonicMs();
    co_await send(code);
    // With a 300 ms pulse and a send that took 80 ms, 220 ms are left; a send slower than the
    // pulse is followed by the stop at once.
    const qint64 remaining = pulseMs - (clock->monotonicMs() - started);
    if (remaining > 0) co_await sleepFor(*clock, int(std::min<qint64>(remaining, INT_MAX)));
    co_await send(TimedPulseFocuserDriver::kStop);
}

QCoro::Task<> sendStop(FocuserSend send) { co_await send(TimedPulseFocuserDriver::kStop); }

QCoro::Task<> backlashSafeMove(TimedPulseFocuserDriver driver, int steps, FocuserSpeed speed) {
    if (steps > 0) {
        co_await driver.move(steps, speed);
    } else if (steps < 0) {
        // For -5 steps this goes 15 in, then 10 out, a net -5 that ends outward.
        co_await driver.move(steps - BacklashSafeMover::kBacklash, speed);
        co_await driver.move(BacklashSafeMover::kBacklash, FocuserSpeed::slow);
    }
}

QCoro::Task<> primeMove(TimedPulseFocuserDriver driver) {
    co_await driver.move(-BacklashSafeMover::kBacklash, FocuserSpeed::slow);
    co_await driver.move(BacklashSafeMover::kBacklash, FocuserSpeed::slow);
}

} // namespace

QCoro::Task<> TimedPulseFocuserDriver::move(int steps, FocuserSpeed speed) const {
    if (steps == 0) return []() -> QCoro::Task<> { co_return; }();
    // Widened to 64 bits before the absolute value and the product, either of which could overflow
    // an int.
    return pulse(_sendCode, _clock, qint64(stepDuration()) * std::abs(qint64(steps)), moveCode(steps, speed));
}

QCoro::Task<> TimedPulseFocuserDriver::stop() const { return sendStop(_sendCode); }

QCoro::Task<> BacklashSafeMover::move(int steps, FocuserSpeed speed) const {
    return backlashSafeMove(_driver, steps, speed);
}

QCoro::Task<> BacklashSafeMover::prime() const { return primeMove(_driver); }
