#pragma once

#include "platform/async.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Decoding a catalogue file takes tens of milliseconds, too long for one turn of the event loop, so
// the services hand it to a worker. The work gets copies of what it reads (texts are implicitly
// shared) and builds plain values; the service keeps its state on the event loop's thread.
//
// Results come back in the order the work was started, one per event-loop turn: services that wait
// on the same file answer in the order they asked, as when they decoded in place, and a cold start
// with several loads never resumes them all in one turn.

// The workers of the catalogue services.
QThreadPool& catalogueWorkers();
// Work started and not yet handed back; the event loop runs until it is zero to settle every load.
int catalogueWorkInFlight();

// A catalogue log line. On a worker it is kept and added, in order, when the work's result is
// handed back, because the debug log lives on the event loop's thread.
void logCatalogueMessage(const QString& message);

namespace catalogue_work_detail {

// One piece of work's place in the order results are handed back.
class Turn {
public:
    Turn();
    // A turn given up before its result was handed back (a dropped caller) no longer holds up the
    // ones after it.
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    // Marks the result ready and waits until every earlier result has been handed back.
    QCoro::Task<> waitForTurn();

    struct Place;

private:
    std::shared_ptr<Place> _place;
};

// Collects the worker thread's log lines while it lives.
class MessageCapture {
public:
    explicit MessageCapture(QStringList& lines);
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

private:
    QStringList* _previous;
};

void addCapturedMessages(const QStringList& lines);

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    QStringList messages;
};

} // namespace catalogue_work_detail

// Runs work() on a catalogue worker and hands back what it returns, or rethrows what it threw, on
// the event loop. work must own copies of everything it reads.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> runCatalogueWork(Work work) {
    using T = std::invoke_result_t<Work&>;
    using Outcome = catalogue_work_detail::Outcome<T>;
    catalogue_work_detail::Turn turn; // the order is fixed here, when the work starts
    // Named before the co_await: GCC 12 destroys a lambda temporary inside a co_await expression twice.
    auto job = [work = std::move(work)]() mutable {
        Outcome out;
        catalogue_work_detail::MessageCapture capture(out.messages);
        try {
            out.value.emplace(work());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    QFuture<Outcome> running = QtConcurrent::run(&catalogueWorkers(), std::move(job));
    Outcome outcome = co_await running;
    co_await turn.waitForTurn();
    catalogue_work_detail::addCapturedMessages(outcome.messages);
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}
