#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs a coroutine to its end in a nested event loop and hands back its result or rethrows its
// failure (QCoro::waitFor hangs when the awaited task throws). The time-out only bounds a broken
// test.
namespace testing_support {

namespace detail {
template <typename T>
QCoro::Task<void> driveTask(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>& result,
                            std::exception_ptr& failure, bool& finished, QEventLoop& loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result = true;
        } else {
            result = co_await std::move(task);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    finished = true;
    loop.quit();
}
} // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 10000) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr failure;
    bool finished = false;
    auto driver = detail::driveTask<T>(std::move(task), result, failure, finished, loop);
    if (!finished) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!finished) throw std::runtime_error("task did not finish in time");
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

} // namespace testing_support
