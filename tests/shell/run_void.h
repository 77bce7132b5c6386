#pragma once

#include "support/coro_sync.h"

#include <QCoro/QCoroTask>

namespace testing_support {

// runTask for tasks without a result.
inline void runVoidTask(QCoro::Task<> task, int timeoutMs = 10000) {
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    runTask(wrapped(std::move(task)), timeoutMs);
}

} // namespace testing_support
