#pragma once

#include <QObject>

#include <functional>
#include <memory>

class ClockAlarm;

// A one-shot or periodic timer on the process clock (so manual clocks drive it in tests). Owned by
// the object it serves through the QObject parent, so it cannot fire into a destroyed owner.
// It runs on the clock that was installed when it was last started.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent);
    ~Timer() override;

    // Runs callback once after ms on the installed clock; dropped if context is destroyed first.
    // A null context means the callback always runs.
    static void singleShot(int ms, QObject* context, std::function<void()> callback);

    // Both restart the timer when it is active.
    void start(int ms);
    void startPeriodic(int ms);
    void stop();
    bool isActive() const { return _active; }

Q_SIGNALS:
    void timeout();

private:
    void arm(int ms, bool periodic);
    void fire();

    std::unique_ptr<ClockAlarm> _alarm;
    quint64 _clockSerial = 0;
    int _intervalMs = 0;
    bool _periodic = false;
    bool _active = false;
};
