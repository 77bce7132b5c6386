#include "platform/timer.h"

#include "platform/clock.h"

Timer::Timer(QObject* parent) : QObject(parent) {}

Timer::~Timer() = default;

void Timer::singleShot(int ms, QObject* context, std::function<void()> callback) {
    // A timer child of the context dies with it, which is what drops the callback.
    auto* timer = new Timer(context);
    QObject::connect(timer, &Timer::timeout, timer, [timer, callback = std::move(callback)] {
        timer->deleteLater();
        callback();
    });
    timer->start(ms);
}

void Timer::start(int ms) { arm(ms, false); }

void Timer::startPeriodic(int ms) { arm(ms, true); }

void Timer::stop() {
    _active = false;
    if (_alarm) _alarm->stop();
}

void Timer::arm(int ms, bool periodic) {
    Clock& clock = Clock::instance();
    if (!_alarm || _clockSerial != clock.serial()) {
        _alarm = clock.createAlarm([this] { fire(); });
        _clockSerial = clock.serial();
    }
    _intervalMs = qMax(0, ms);
    _periodic = periodic;
    _active = true;
    _alarm->start(_intervalMs, periodic);
}

void Timer::fire() {
    // Cleared before the signal so a handler sees the timer idle and may start it again.
    if (!_periodic) _active = false;
    Q_EMIT timeout();
}
