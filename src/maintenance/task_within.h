#pragma once

#include "platform/async.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// Waiting on a task for a limited time. The task runs on alone when the time is up, and a
// failure it ends with later is dropped; a failure before then reaches the caller.
namespace maintenance_wait {

template <typename T> QCoro::Task<std::optional<T>> within(QCoro::Task<T> task, int timeoutMs) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    Completion<Outcome> done;
    auto run = [](QCoro::Task<T> running, Completion<Outcome> result) -> QCoro::Task<> {
        Outcome outcome;
        try {
            outcome.value = co_await std::move(running);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        result.complete(std::move(outcome));
    };
    run(std::move(task), done);
    std::optional<Outcome> outcome = co_await done.wait(timeoutMs);
    if (!outcome) co_return std::nullopt;
    if (outcome->error) std::rethrow_exception(outcome->error);
    std::optional<T> value = outcome->value;
    co_return value;
}

// True when the task ended in time.
inline QCoro::Task<bool> withinVoid(QCoro::Task<> task, int timeoutMs) {
    auto wrapped = [](QCoro::Task<> running) -> QCoro::Task<bool> {
        co_await std::move(running);
        co_return true;
    };
    QCoro::Task<bool> asBool = wrapped(std::move(task));
    const std::optional<bool> done = co_await within(std::move(asBool), timeoutMs);
    co_return done.has_value();
}

} // namespace maintenance_wait
