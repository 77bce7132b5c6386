/*
 * Charges the main thread's processor time to the events it delivers, and hands a one-line
 * breakdown to the sink when a turn reaches the threshold. An event filter on the application
 * opens a record just before an event is delivered; the next event or the end of the turn closes
 * it. At a turn's end the records are grouped and reported if the turn was long enough, then
 * dropped. The records and both start times are shared without a lock, so all of this must run on
 * the application's thread.
 */
#include "platform/turn_log.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr char kTurnLogEnv[] = "KORVO_LOG_TURNS_MS";
constexpr std::size_t kListedDispatches = 8;

// Processor time of the calling thread, so sleep in the dispatcher's wait adds nothing. Only
// differences between readings matter; 2 s and 500000 ns give 2000.5 ms.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

bool sameText(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// Qt's own classes (QLabel, QTimer, QKeychain::…) say little about whose code runs.
bool qtsOwn(const char* className) { return className[0] == 'Q' && className[1] >= 'A' && className[1] <= 'Z'; }

// Whose a Qt object is: its nearest ancestor of the application's own classes, else its parent.
const char* ownerClass(const QObject* object) {
    for (const QObject* above = object->parent(); above; above = above->parent()) {
        const char* name = above->metaObject()->className();
        if (!qtsOwn(name)) return name;
    }
    return object->parent() ? object->parent()->metaObject()->className() : nullptr;
}

QString eventTypeName(int type) {
    // valueToKey() gives null for a type without an enumerator, such as one registered at run
    // time, so its number is printed instead.
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return name ? QString::fromLatin1(name) : QString::number(type);
}

} // namespace

TurnLog::TurnLog(double thresholdMs, Sink sink, QObject* parent)
    : QObject(parent), _thresholdMs(thresholdMs), _sink(std::move(sink)) {
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(this);
    // Both signals close a turn: the glib dispatcher brackets its pass with them, the plain Unix
    // one emits them around its wait.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(application->thread());
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { turnBoundary(); });
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { turnBoundary(); });
    // Without this reading the first turn would be charged with all the processor time the thread
    // had used before.
    _turnCpuStart = threadCpuMs();
}

TurnLog::~TurnLog() {
    // When the log dies as a child of the application, instance() is already null and there is no
    // filter left to remove.
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

void TurnLog::installFromEnvironment() {
    if (!qEnvironmentVariableIsSet(kTurnLogEnv)) return;
    bool ok = false;
    const double thresholdMs = qEnvironmentVariable(kTurnLogEnv).toDouble(&ok);
    if (!ok || !std::isfinite(thresholdMs) || thresholdMs <= 0) {
        std::fprintf(stderr, "Turn log: %s must be a positive number of milliseconds; the log stays off\n", kTurnLogEnv);
        return;
    }
    new TurnLog(
        thresholdMs, [](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); },
        QCoreApplication::instance());
}

bool TurnLog::eventFilter(QObject* watched, QEvent* event) {
    const double now = threadCpuMs();
    closeDispatch(now);
    const char* receiverClass = watched->metaObject()->className();
    // Keeps class names and not the object, which its own handler may delete. The cost of -1 marks
    // the record as open.
    _dispatches.push_back(Dispatch{receiverClass, qtsOwn(receiverClass) ? ownerClass(watched) : nullptr,
                                   int(event->type()), -1});
    _dispatchCpuStart = now;
    return false;
}

// Does nothing when no record is open. An event begun at 10 ms that sends another at 13 ms is
// charged 3 ms; if the turn ends at 20 ms, the inner one gets 7 ms, including the rest of the
// outer handler.
void TurnLog::closeDispatch(double cpuNow) {
    if (!_dispatches.empty() && _dispatches.back().cpuMs < 0) _dispatches.back().cpuMs = cpuNow - _dispatchCpuStart;
}

void TurnLog::turnBoundary() {
    const double now = threadCpuMs();
    // Must come before describeTurn(), or the last record would put its -1 into the sums.
    closeDispatch(now);
    const double turnMs = now - _turnCpuStart;
    if (turnMs >= _thresholdMs) _sink(describeTurn(turnMs));
    _dispatches.clear();
    _turnCpuStart = now;
}

QString TurnLog::describeTurn(double cpuMs) const {
    // Alike dispatches (same receiver class, owner and event type) are summed: a turn that is long
    // by a thousand small events shows them as one line with their count.
    struct Group {
        const Dispatch* first;
        int count;
        double cpuMs;
    };
    std::vector<Group> groups;
    double dispatchedMs = 0;
    for (const Dispatch& dispatch : _dispatches) {
        dispatchedMs += dispatch.cpuMs;
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& group) {
            return group.first->type == dispatch.type && sameText(group.first->receiverClass, dispatch.receiverClass) &&
                   sameText(group.first->ownerClass, dispatch.ownerClass);
        });
        if (same == groups.end()) groups.push_back(Group{&dispatch, 1, dispatch.cpuMs});
        else {
            ++same->count;
            same->cpuMs += dispatch.cpuMs;
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.cpuMs > b.cpuMs; });
    QStringList parts;
    for (std::size_t i = 0; i < groups.size() && i < kListedDispatches; ++i) {
        const Group& group = groups[i];
        QString part = QString::fromLatin1(group.first->receiverClass);
        if (group.first->ownerClass) part += QStringLiteral(" in ") + QString::fromLatin1(group.first->ownerClass);
        part += QLatin1Char('/') + eventTypeName(group.first->type);
        if (group.count > 1) part += QStringLiteral(" ×%1").arg(group.count);
        part += QStringLiteral(" %1 ms").arg(group.cpuMs, 0, 'f', 1);
        parts.append(part);
    }
    // The count is of groups, not events: 11 groups list 8 and end with "3 others".
    if (groups.size() > kListedDispatches) {
        double restMs = 0;
        for (std::size_t i = kListedDispatches; i < groups.size(); ++i) restMs += groups[i].cpuMs;
        parts.append(QStringLiteral("%1 others %2 ms").arg(groups.size() - kListedDispatches).arg(restMs, 0, 'f', 1));
    }
    // Records follow each other without gaps up to the turn's end, so what remains is the time
    // before the first: 62.5 ms with 60 ms dispatched leaves 2.5 ms.
    parts.append(QStringLiteral("outside any dispatch %1 ms").arg(cpuMs - dispatchedMs, 0, 'f', 1));
    return QStringLiteral("Turn log: a turn of %1 ms of processor time, %2 dispatches: %3")
        .arg(cpuMs, 0, 'f', 1)
        .arg(_dispatches.size())
        .arg(parts.join(QStringLiteral("; ")));
}
