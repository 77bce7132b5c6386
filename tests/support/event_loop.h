#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Waiting in tests: runs the event loop until a condition holds or the time-out passes.
// The time-out only bounds a broken test; passing tests never depend on how fast the machine is.
namespace testing_support {

// Sleeps in the event loop between checks: the condition is checked after every event, and every
// few milliseconds for what another thread or process changes without one (a log file, a worker).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs events until the condition holds or nothing more can happen before a clock moves: no
// event is pending, no other thread of this process is running, and no loopback TCP byte waits
// to be sent. Returns whether the condition holds. Drivers of a manual clock call it before every
// step, so a step never overtakes an answer that is still on its way. timeoutMs bounds only a
// peer that never goes quiet (it is reported and the caller goes on).
bool settle(const std::function<bool()>& condition = {}, int timeoutMs = 10000);

// Runs the event loop until the signal fires once (returns true) or the time-out passes.
template <typename Sender, typename Signal>
bool waitForSignal(const Sender* sender, Signal signal, int timeoutMs = 5000) {
    QEventLoop loop;
    bool fired = false;
    auto connection = QObject::connect(sender, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return fired;
}

// Lets queued events and deferred deletes run.
void processEvents();

} // namespace testing_support
