#pragma once

#include "platform/clock.h"

#include <optional>
#include <set>
#include <vector>

class ManualAlarm;

// A clock that only moves when a test advances it. Timers, singleShot callbacks, sleeps and
// time-outs fire inside advance(), synchronously, in deadline order; equal deadlines fire in the
// order they were started. Timers started by a handler during an advance fire in the same advance
// when they fall due within it, and periodic timers re-arm from their own deadline.
class ManualClock final : public Clock {
public:
    // 2025-01-01T00:00:00Z.
    static constexpr qint64 kDefaultStartUtcMicros = 1'735'689'600'000'000;
    // Well away from zero, so code that treats 0 as "never" is not fooled.
    static constexpr qint64 kStartMonotonicMs = 1'000'000;

    explicit ManualClock(qint64 startUtcMicros = kDefaultStartUtcMicros);
    // Alarms left armed never fire; the system clock comes back if this one was installed.
    ~ManualClock() override;

    // Makes this the process clock until it is destroyed or another is installed.
    ManualClock& install();

    qint64 nowUtcMicros() const override { return _utcMicros; }
    qint64 monotonicMs() const override { return _monotonicMs; }
    std::unique_ptr<ClockAlarm> createAlarm(std::function<void()> onFire) override;

    // Moves both times forward by ms, firing what falls due on the way; advance(0) fires what is
    // due now (zero-delay timers).
    void advance(qint64 ms);
    // Sets the wall time only, as when the system time is changed; monotonic time and deadlines stay.
    void setNowUtcMicros(qint64 micros) { _utcMicros = micros; }

    int armedAlarmCount() const { return int(_entries.size()); }
    // Milliseconds until the next armed alarm falls due, if any is armed.
    std::optional<qint64> msUntilNextAlarm() const;

private:
    friend class ManualAlarm;
    struct Entry {
        const ManualAlarm* alarm;
        qint64 deadline;
        quint64 order;
        qint64 periodMs; // 0 for one-shot
        std::shared_ptr<std::function<void()>> onFire;
    };

    void arm(const ManualAlarm* alarm, int ms, bool periodic, std::shared_ptr<std::function<void()>> onFire);
    void disarm(const ManualAlarm* alarm);
    void moveTo(qint64 monotonicMs);

    qint64 _utcMicros;
    qint64 _monotonicMs = kStartMonotonicMs;
    quint64 _nextOrder = 0;
    std::vector<Entry> _entries;
    std::set<ManualAlarm*> _alarms;
};
