#pragma once

#include "platform/clock.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Small waiting blocks for the one event loop. Everything that waits has its own time limit on the
// process clock and answers std::nullopt ("no answer") instead of failing, so a manual clock drives
// every time-out in tests. Awaiters are resumed synchronously by whoever completes them.

// A one-shot result that any number of coroutines await. Copies share one state. The first
// complete() or completeWithNothing() wins; later ones are ignored. Use std::monostate for
// requests that carry no value.
template <typename T>
class Completion {
    struct Waiter;
    struct State {
        bool done = false;
        std::optional<T> value;
        std::vector<Waiter*> waiters;
    };

    struct Waiter {
        std::shared_ptr<State> state;
        int timeoutMs;
        std::unique_ptr<ClockAlarm> alarm;
        std::coroutine_handle<> handle;
        bool timedOut = false;

        bool await_ready() const noexcept { return state->done || timeoutMs == 0; }
        void await_suspend(std::coroutine_handle<> waiting) {
            handle = waiting;
            state->waiters.push_back(this);
            if (timeoutMs < 0) return;
            alarm = Clock::instance().createAlarm([this] {
                timedOut = true;
                std::erase(state->waiters, this);
                handle.resume();
            });
            alarm->start(timeoutMs, false);
        }
        std::optional<T> await_resume() const {
            if (timedOut || !state->done) return std::nullopt;
            return state->value;
        }
    };

public:
    Completion() : _state(std::make_shared<State>()) {}

    // Returns false when the completion was already completed.
    bool complete(T value) { return finish(std::optional<T>(std::move(value))); }
    bool completeWithNothing() { return finish(std::nullopt); }

    bool isCompleted() const { return _state->done; }
    // The value once completed with one.
    const std::optional<T>& value() const { return _state->value; }

    // The value, or nullopt when completed with nothing or after timeoutMs (negative: no limit).
    QCoro::Task<std::optional<T>> wait(int timeoutMs) const {
        // A named awaiter: GCC 12 mishandles the lifetime of a braced temporary under co_await.
        Waiter waiter{_state, timeoutMs, nullptr, {}, false};
        co_return co_await std::move(waiter); // binds to the local, no copy
    }

    bool operator==(const Completion& other) const { return _state == other._state; }

private:
    bool finish(std::optional<T> value) {
        if (_state->done) return false;
        _state->done = true;
        _state->value = std::move(value);
        // Taken out first: a resumed waiter may wait again or complete something else.
        std::vector<Waiter*> waiters = std::move(_state->waiters);
        _state->waiters.clear();
        for (Waiter* waiter : waiters) waiter->alarm.reset();
        for (Waiter* waiter : waiters) waiter->handle.resume();
        return true;
    }

    std::shared_ptr<State> _state;
};

namespace async_detail {
template <typename... Args>
struct SignalValue {
    using type = std::tuple<std::remove_cvref_t<Args>...>;
    static type make(const std::remove_cvref_t<Args>&... args) { return type(args...); }
};
template <typename Arg>
struct SignalValue<Arg> {
    using type = std::remove_cvref_t<Arg>;
    static type make(const type& arg) { return arg; }
};
template <typename Signal>
struct SignalTraits;
template <typename R, typename C, typename... Args>
struct SignalTraits<R (C::*)(Args...)> {
    using Class = C;
    using Value = SignalValue<Args...>;
};
} // namespace async_detail

// The next emission of signal: its argument (one), a tuple of its arguments (none or several), or
// nullopt when timeoutMs passes or the sender is destroyed first. Signals with a private tag
// argument (QTimer::timeout) cannot be awaited this way.
template <typename Sender, typename Signal>
auto awaitSignal(const Sender* sender, Signal signal, int timeoutMs)
    -> QCoro::Task<std::optional<typename async_detail::SignalTraits<Signal>::Value::type>> {
    using Traits = async_detail::SignalTraits<Signal>;
    using Value = typename Traits::Value::type;
    if (!sender) co_return std::nullopt;
    Completion<Value> answer;
    QObject connections; // the connections end with this wait
    QObject::connect(sender, signal, &connections,
                     [answer](const auto&... args) mutable { answer.complete(Traits::Value::make(args...)); });
    QObject::connect(sender, &QObject::destroyed, &connections, [answer]() mutable { answer.completeWithNothing(); });
    co_return co_await answer.wait(timeoutMs);
}

// What a new request of a kind does while one of the same kind is pending.
enum class PendingPolicy {
    Join,                   // share the pending request's answer; nothing new is sent
    Replace,                // take the slot; the old caller is left to its own time limit
    CompleteOldWithNothing, // answer the old caller with nothing at once, then proceed
    Refuse,                 // answer the new caller with nothing at once
};

template <typename T>
class PendingSlot;

// One caller's part in a pending request (from PendingSlot::begin). The caller sends the request
// only when shouldSend() is true, then waits.
template <typename T>
class PendingRequest {
public:
    // True for the caller that opened the request: it sends it and its time limit is the request's.
    bool shouldSend() const { return _owner; }
    bool isRefused() const { return !_completion; }

    // The answer, or nullopt on time-out (negative timeoutMs: none), refusal, replacement with
    // CompleteOldWithNothing, or clear(). When the opener's time limit passes the request is over:
    // the slot is freed and callers that joined it get nothing too.
    QCoro::Task<std::optional<T>> wait(int timeoutMs) const {
        if (!_completion) co_return std::nullopt;
        const Completion<T> completion = *_completion;
        const std::weak_ptr<typename PendingSlot<T>::State> slot = _slot;
        const bool owner = _owner;
        std::optional<T> answer = co_await completion.wait(timeoutMs);
        if (!answer && owner && !completion.isCompleted()) end(slot, completion);
        co_return answer;
    }

    // Ends the request with nothing, e.g. when sending it failed.
    void release() const {
        if (_completion) end(_slot, *_completion);
    }

private:
    friend class PendingSlot<T>;
    PendingRequest(std::optional<Completion<T>> completion, std::weak_ptr<typename PendingSlot<T>::State> slot,
                   bool owner)
        : _completion(std::move(completion)), _slot(std::move(slot)), _owner(owner) {}

    static void end(const std::weak_ptr<typename PendingSlot<T>::State>& slot, Completion<T> completion) {
        if (auto state = slot.lock()) state->forget(completion);
        completion.completeWithNothing();
    }

    std::optional<Completion<T>> _completion;
    std::weak_ptr<typename PendingSlot<T>::State> _slot;
    bool _owner;
};

// At most one pending request of one kind, matched to its answer by kind alone (replies carry no
// request number). A reply handler calls complete(); a lost connection calls clear().
template <typename T>
class PendingSlot {
public:
    explicit PendingSlot(PendingPolicy policy) : _policy(policy), _state(std::make_shared<State>()) {}
    PendingSlot(const PendingSlot&) = delete;
    PendingSlot& operator=(const PendingSlot&) = delete;
    // Awaiters left behind run into their own time limits: resuming them here would run their
    // code inside the destruction of the object that owns this slot.
    ~PendingSlot() = default;

    PendingRequest<T> begin() { return begin(_policy); }
    PendingRequest<T> begin(PendingPolicy policy) {
        State& state = *_state;
        std::erase_if(state.replaced, [](const Completion<T>& c) { return c.isCompleted(); });
        if (!state.current) return open();
        switch (policy) {
        case PendingPolicy::Join:
            return PendingRequest<T>(state.current, _state, false);
        case PendingPolicy::Replace:
            state.replaced.push_back(*state.current);
            return open();
        case PendingPolicy::CompleteOldWithNothing: {
            Completion<T> old = *state.current;
            PendingRequest<T> request = open(); // in place before the old caller's code runs
            old.completeWithNothing();
            return request;
        }
        case PendingPolicy::Refuse:
            break;
        }
        return PendingRequest<T>(std::nullopt, _state, false);
    }

    bool isPending() const { return _state->current.has_value(); }

    // Answers the pending request and frees the slot; false when nothing was pending.
    bool complete(T value) {
        if (!_state->current) return false;
        Completion<T> current = *std::exchange(_state->current, std::nullopt);
        return current.complete(std::move(value));
    }

    // Answers the pending request and every replaced one with nothing (disconnect).
    void clear() {
        std::vector<Completion<T>> ending = std::exchange(_state->replaced, {});
        if (_state->current) ending.push_back(*std::exchange(_state->current, std::nullopt));
        for (Completion<T>& completion : ending) completion.completeWithNothing();
    }

private:
    friend class PendingRequest<T>;
    struct State {
        std::optional<Completion<T>> current;
        std::vector<Completion<T>> replaced;
        void forget(const Completion<T>& completion) {
            if (current == completion) current.reset();
            std::erase(replaced, completion);
        }
    };

    PendingRequest<T> open() {
        _state->current = Completion<T>();
        return PendingRequest<T>(_state->current, _state, true);
    }

    PendingPolicy _policy;
    std::shared_ptr<State> _state;
};

// "One load in flight": the first get() starts the loader, callers meanwhile share its result, and
// later callers get the kept result without a new load. A result isFailure() accepts, or an
// exception from the loader, reaches the callers of that load but is not kept, so the next get()
// loads again.
template <typename T>
class SharedPendingResult {
public:
    using Loader = std::function<QCoro::Task<T>()>;
    using FailureTest = std::function<bool(const T&)>;

    explicit SharedPendingResult(Loader loader, FailureTest isFailure = {})
        : _state(std::make_shared<State>(State{std::move(loader), std::move(isFailure), {}, {}, 0})) {}

    QCoro::Task<T> get() {
        std::shared_ptr<State> state = _state;
        // As a const value: QCoro moves from a non-const lvalue handed to co_return, which would empty
        // the kept result for every later caller.
        if (state->kept) co_return std::as_const(*state->kept);
        Completion<Outcome> load;
        if (state->inFlight) {
            load = *state->inFlight;
        } else {
            state->inFlight = load;
            run(state, load, state->generation); // may finish before it returns
        }
        std::optional<Outcome> outcome = co_await load.wait(-1);
        if (outcome->error) std::rethrow_exception(outcome->error);
        co_return std::move(*outcome->value);
    }

    bool hasResult() const { return _state->kept.has_value(); }
    bool isLoading() const { return _state->inFlight.has_value(); }

    // Forgets the kept result; a load in flight still answers its callers but is not kept.
    void reset() {
        _state->kept.reset();
        _state->inFlight.reset();
        ++_state->generation;
    }

private:
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    struct State {
        Loader loader;
        FailureTest isFailure;
        std::optional<T> kept;
        std::optional<Completion<Outcome>> inFlight;
        quint64 generation;
    };

    // Runs on shared state, so the owner may be destroyed while the load is in flight.
    static QCoro::Task<> run(std::shared_ptr<State> state, Completion<Outcome> load, quint64 generation) {
        Loader loader = state->loader;
        Outcome outcome;
        try {
            outcome.value = co_await loader();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        if (state->generation == generation) {
            state->inFlight.reset();
            if (outcome.value && !(state->isFailure && state->isFailure(*outcome.value))) state->kept = outcome.value;
        }
        load.complete(std::move(outcome));
    }

    std::shared_ptr<State> _state;
};

// After a co_await, the object whose member coroutine this is may be gone (a closed screen):
//     AliveGuard alive(this); co_await ...; if (!alive) co_return;
class AliveGuard {
public:
    explicit AliveGuard(const QObject* object) : _object(object) {}
    explicit operator bool() const { return !_object.isNull(); }

private:
    QPointer<const QObject> _object;
};
