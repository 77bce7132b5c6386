#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Waiting in tests: runs the event loop until a condition holds or the time-out passes.
// The time-out only bounds a broken test; passing tests never depend on how fast the machine is.
namespace testing_support {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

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
