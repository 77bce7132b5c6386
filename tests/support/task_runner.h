#pragma once

#include "support/event_loop.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

// Running coroutines from tests. A started task runs at once up to its first wait; its outcome is
// filled in when it ends, so a test can advance a manual clock or script a peer meanwhile and look
// at the result afterwards. The time-outs only bound a broken test.
namespace testing_support {

// How a started task ended: nothing yet, a value, or what it threw. A task without a result
// gives true.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // The value of a task that has ended; rethrows what it threw.
    const T& result() const {
        if (error) std::rethrow_exception(error);
        if (!value) throw std::logic_error("the task has not finished");
        return *value;
    }

    // What the task threw, when it was an E.
    template <typename E>
    std::optional<E> errorAs() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

namespace detail {

template <typename T>
QCoro::Task<> keepOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

inline QCoro::Task<bool> endsTrue(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

} // namespace detail

// Starts the task and hands back its outcome, filled in when it ends.
template <typename T>
std::shared_ptr<Outcome<T>> startTask(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    detail::keepOutcome(std::move(task), outcome);
    return outcome;
}

inline std::shared_ptr<Outcome<bool>> startTask(QCoro::Task<> task) {
    return startTask(detail::endsTrue(std::move(task)));
}

// Runs the event loop until the task ends and hands back its outcome; throws when it does not end
// in time.
template <typename T>
std::shared_ptr<Outcome<T>> runUntilDone(QCoro::Task<T> task, int timeoutMs = 10000) {
    auto outcome = startTask(std::move(task));
    if (!waitUntil([&] { return outcome->done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
    return outcome;
}

inline std::shared_ptr<Outcome<bool>> runUntilDone(QCoro::Task<> task, int timeoutMs = 10000) {
    return runUntilDone(detail::endsTrue(std::move(task)), timeoutMs);
}

// Runs the event loop until the task ends and gives its result; rethrows what it threw.
template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 10000) {
    const auto outcome = runUntilDone(std::move(task), timeoutMs);
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

inline void runTask(QCoro::Task<> task, int timeoutMs = 10000) {
    runTask(detail::endsTrue(std::move(task)), timeoutMs);
}

} // namespace testing_support
