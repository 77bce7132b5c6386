#include "platform/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace {

class SystemAlarm final : public ClockAlarm {
public:
    explicit SystemAlarm(std::function<void()> onFire) : _timer(new QTimer) {
        // The connection owns its own copy of the callback, so destroying this alarm from inside
        // the callback leaves the running copy intact.
        QObject::connect(_timer, &QTimer::timeout, _timer, std::move(onFire));
    }
    ~SystemAlarm() override {
        // The timer may be the one emitting right now; let the event loop delete it.
        _timer->stop();
        _timer->disconnect();
        _timer->deleteLater();
    }
    void start(int ms, bool periodic) override {
        _timer->setSingleShot(!periodic);
        _timer->start(qMax(0, ms));
    }
    void stop() override { _timer->stop(); }

private:
    QTimer* _timer;
};

class SystemClock final : public Clock {
public:
    qint64 nowUtcMicros() const override {
        // QDateTime stops at milliseconds; the system's date-times carry microseconds.
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
    qint64 monotonicMs() const override {
        // Counted from the system's monotonic reference (boot), so values are never near zero.
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.msecsSinceReference() + started.elapsed();
    }
    std::unique_ptr<ClockAlarm> createAlarm(std::function<void()> onFire) override {
        return std::make_unique<SystemAlarm>(std::move(onFire));
    }
};

SystemClock& systemClock() {
    static SystemClock* clock = new SystemClock; // never destroyed: timers may outlive statics
    return *clock;
}

Clock*& installedClock() {
    static Clock* clock = nullptr;
    return clock;
}

} // namespace

Clock::Clock() {
    static std::atomic<quint64> nextSerial{1};
    _serial = nextSerial++;
}

Clock::~Clock() {
    if (installedClock() == this) installedClock() = nullptr;
}

Clock& Clock::instance() {
    Clock* clock = installedClock();
    return clock ? *clock : systemClock();
}

void Clock::setInstanceForTests(Clock* clock) { installedClock() = clock; }

