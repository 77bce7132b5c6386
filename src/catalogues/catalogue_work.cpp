#include "catalogues/catalogue_work.h"

#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <deque>
#include <variant>

namespace catalogue_work_detail {

struct Turn::Place {
    bool ready = false;
    Completion<std::monostate> go;
};

namespace {

// Event-loop thread only.
struct Order {
    std::deque<std::shared_ptr<Turn::Place>> waiting; // in the order the work started
    bool handOverScheduled = false;
};

Order& order() {
    static Order state;
    return state;
}

thread_local QStringList* capturedLines = nullptr;

void handOverFront();

// The front result goes back in a later turn.
void scheduleHandOver() {
    Order& state = order();
    if (state.handOverScheduled || state.waiting.empty() || !state.waiting.front()->ready) return;
    state.handOverScheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        order().handOverScheduled = false;
        handOverFront();
    });
}

void handOverFront() {
    Order& state = order();
    if (state.waiting.empty() || !state.waiting.front()->ready) return;
    std::shared_ptr<Turn::Place> place = state.waiting.front();
    state.waiting.pop_front();
    place->go.complete({}); // resumes the waiting caller, which runs until its next wait
    scheduleHandOver();     // after whatever that caller ran
}

} // namespace

Turn::Turn() : _place(std::make_shared<Place>()) { order().waiting.push_back(_place); }

Turn::~Turn() {
    Order& state = order();
    const auto it = std::find(state.waiting.begin(), state.waiting.end(), _place);
    if (it == state.waiting.end()) return; // handed back
    const bool wasFront = it == state.waiting.begin();
    state.waiting.erase(it);
    if (wasFront) scheduleHandOver();
}

QCoro::Task<> Turn::waitForTurn() {
    const std::shared_ptr<Place> place = _place;
    place->ready = true;
    // Always from a later turn, never from here: what the caller runs once resumed then finishes
    // before the next result is handed back.
    scheduleHandOver();
    co_await place->go.wait(-1);
}

MessageCapture::MessageCapture(QStringList& lines) : _previous(capturedLines) { capturedLines = &lines; }

MessageCapture::~MessageCapture() { capturedLines = _previous; }

void addCapturedMessages(const QStringList& lines) {
    for (const QString& line : lines) addDebugMessage(line);
}

} // namespace catalogue_work_detail

// Destroyed at exit after the work still running there has ended.
Q_GLOBAL_STATIC(QThreadPool, workerPool)

QThreadPool& catalogueWorkers() { return *workerPool(); }

int catalogueWorkInFlight() { return int(catalogue_work_detail::order().waiting.size()); }

void logCatalogueMessage(const QString& message) {
    if (catalogue_work_detail::capturedLines) {
        catalogue_work_detail::capturedLines->append(message);
        return;
    }
    addDebugMessage(message);
}
