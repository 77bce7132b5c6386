/*
 * Simulated time is a list of armed entries that advance() works through, stepping both times to
 * the earliest due deadline and running its handler on the caller's stack. Alarms arm and disarm
 * through their clock, which also keeps a set of them so that its destructor can detach those
 * still alive; alarm and clock may therefore go in either order.
 */
#include "support/manual_clock.h"

#include <algorithm>

class ManualAlarm final : public ClockAlarm {
public:
    ManualAlarm(ManualClock* clock, std::function<void()> onFire)
        : _clock(clock), _onFire(std::make_shared<std::function<void()>>(std::move(onFire))) {
        _clock->_alarms.insert(this);
    }
    ~ManualAlarm() override {
        if (!_clock) return;
        _clock->disarm(this);
        _clock->_alarms.erase(this);
    }
    void start(int ms, bool periodic) override {
        // Once detached, starting does nothing.
        if (_clock) _clock->arm(this, ms, periodic, _onFire);
    }
    void stop() override {
        if (_clock) _clock->disarm(this);
    }
    void detach() { _clock = nullptr; }

private:
    ManualClock* _clock;
    // Shared with the armed entry, so a handler that deletes its own alarm goes on running in a
    // function that still exists.
    std::shared_ptr<std::function<void()>> _onFire;
};

ManualClock::ManualClock(qint64 startUtcMicros) : _utcMicros(startUtcMicros) {}

ManualClock::~ManualClock() {
    for (ManualAlarm* alarm : _alarms) alarm->detach();
    // A clock installed after this one stays in place.
    if (&Clock::instance() == this) Clock::setInstanceForTests(nullptr);
}

ManualClock& ManualClock::install() {
    Clock::setInstanceForTests(this);
    return *this;
}

std::unique_ptr<ClockAlarm> ManualClock::createAlarm(std::function<void()> onFire) {
    return std::make_unique<ManualAlarm>(this, std::move(onFire));
}

void ManualClock::arm(const ManualAlarm* alarm, int ms, bool periodic,
                      std::shared_ptr<std::function<void()>> onFire) {
    // An alarm has at most one entry, so starting it again replaces the earlier deadline.
    disarm(alarm);
    const qint64 delay = qMax(0, ms);
    // A zero period would fire forever inside one advance.
    const qint64 period = periodic ? qMax<qint64>(1, delay) : 0;
    _entries.push_back({alarm, _monotonicMs + delay, _nextOrder++, period, std::move(onFire)});
}

void ManualClock::disarm(const ManualAlarm* alarm) {
    std::erase_if(_entries, [alarm](const Entry& e) { return e.alarm == alarm; });
}

void ManualClock::moveTo(qint64 monotonicMs) {
    // A handler may itself call advance() and pass the outer target; the outer call must not then
    // turn time back.
    if (monotonicMs <= _monotonicMs) return;
    _utcMicros += (monotonicMs - _monotonicMs) * 1000;
    _monotonicMs = monotonicMs;
}

std::optional<qint64> ManualClock::msUntilNextAlarm() const {
    if (_entries.empty()) return std::nullopt;
    const auto next = std::min_element(_entries.begin(), _entries.end(),
                                       [](const Entry& a, const Entry& b) { return a.deadline < b.deadline; });
    return qMax<qint64>(0, next->deadline - _monotonicMs);
}

void ManualClock::advance(qint64 ms) {
    const qint64 target = _monotonicMs + qMax<qint64>(0, ms);
    for (;;) {
        auto next = _entries.end();
        // The search starts afresh each round, because a handler may add or remove entries and so
        // invalidate iterators.
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if (it->deadline > target) continue;
            if (next == _entries.end() || it->deadline < next->deadline ||
                (it->deadline == next->deadline && it->order < next->order))
                next = it;
        }
        if (next == _entries.end()) break;
        moveTo(next->deadline);
        // Held here: the handler may destroy or re-arm the alarm.
        const std::shared_ptr<std::function<void()>> onFire = next->onFire;
        // The entry is settled before the handler runs, so a stop() or start() inside the handler
        // has the last word.
        if (next->periodMs > 0) {
            // With a period of 10 started at 1000000, advance(25) fires at 1000010 and 1000020 and
            // leaves 1000030 armed. The new order number puts it behind alarms already waiting for
            // that same deadline.
            next->deadline += next->periodMs;
            next->order = _nextOrder++;
        } else {
            _entries.erase(next);
        }
        (*onFire)();
    }
    moveTo(target);
}
