#include "platform/sleep.h"

#include "platform/clock.h"

namespace {

struct SleepAwaiter {
    Clock* clock;
    int ms;
    std::unique_ptr<ClockAlarm> alarm;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        alarm = clock->createAlarm([waiting] { waiting.resume(); });
        alarm->start(ms, false);
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> sleepFor(int ms) { return sleepFor(Clock::instance(), ms); }

QCoro::Task<> sleepFor(Clock& clock, int ms) {
    // A named awaiter: GCC 12 mishandles the lifetime of a braced temporary under co_await.
    SleepAwaiter awaiter{&clock, ms, nullptr};
    co_await std::move(awaiter); // binds to the local, no copy
}
