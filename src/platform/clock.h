#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>

// One re-armable timer slot on a clock. Destroying it cancels it; a clock tolerates an alarm
// being destroyed from inside its own callback (a coroutine resumed by it finishes there).
class ClockAlarm {
public:
    virtual ~ClockAlarm() = default;
    // Arms (or re-arms) the alarm: fires after ms, then every ms when periodic.
    virtual void start(int ms, bool periodic) = 0;
    virtual void stop() = 0;
};

// The process clock: every "now", wait and period goes through it, so a test can install a
// manual clock and advance it over a 120 s time-out without waiting.
class Clock {
public:
    virtual ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // The installed clock; the system clock unless a test installed another.
    static Clock& instance();
    // nullptr restores the system clock. The caller keeps ownership.
    static void setInstanceForTests(Clock* clock);

    // Microseconds since the Unix epoch (UTC wall time; may jump when the system time is set).
    virtual qint64 nowUtcMicros() const = 0;
    // Milliseconds of a clock that never goes back; only differences mean anything.
    virtual qint64 monotonicMs() const = 0;

    virtual std::unique_ptr<ClockAlarm> createAlarm(std::function<void()> onFire) = 0;

    // Tells clocks apart even when a new one is created where a destroyed one lived.
    quint64 serial() const { return _serial; }

protected:
    Clock();

private:
    quint64 _serial;
};
