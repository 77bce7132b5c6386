#pragma once

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace testing_support {

// Runs the event loop until the task finishes and gives its result; rethrows what it threw.
// The time-out only bounds a broken test.
template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 10000) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    // The closure is named so that it outlives the coroutine that refers to its captures.
    auto body = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = body();
    QElapsedTimer timer;
    timer.start();
    while (!done) {
        if (timer.elapsed() > timeoutMs) throw std::runtime_error("task did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void runTask(QCoro::Task<void> task, int timeoutMs = 10000) {
    runTask([](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    }(std::move(task)), timeoutMs);
}

} // namespace testing_support
