#include "platform/sleep.h"

#include "platform/clock.h"

namespace {

struct SleepAwaiter {
    int ms;
    std::unique_ptr<ClockAlarm> alarm;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        alarm = Clock::instance().createAlarm([waiting] { waiting.resume(); });
        alarm->start(ms, false);
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> sleepFor(int ms) { co_await SleepAwaiter{ms, nullptr}; }
