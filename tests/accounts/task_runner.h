#pragma once

#include "support/event_loop.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

// Starts a coroutine and keeps its outcome, so a test can advance a manual clock or script the
// peer while it is suspended and look at the result afterwards.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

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

template <typename T>
QCoro::Task<> keepOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

inline QCoro::Task<> keepOutcomeVoid(QCoro::Task<> task, std::shared_ptr<Outcome<bool>> outcome) {
    try {
        co_await std::move(task);
        outcome->value = true;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    keepOutcome(std::move(task), outcome);
    return outcome;
}

inline std::shared_ptr<Outcome<bool>> start(QCoro::Task<> task) {
    auto outcome = std::make_shared<Outcome<bool>>();
    keepOutcomeVoid(std::move(task), outcome);
    return outcome;
}

// Runs the event loop until the coroutine ends (bounded, for a broken test only).
template <typename T>
std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task) {
    auto outcome = start(std::move(task));
    testing_support::waitUntil([&] { return outcome->done; }, 10000);
    return outcome;
}

inline std::shared_ptr<Outcome<bool>> run(QCoro::Task<> task) {
    auto outcome = start(std::move(task));
    testing_support::waitUntil([&] { return outcome->done; }, 10000);
    return outcome;
}
