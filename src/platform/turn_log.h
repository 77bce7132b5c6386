#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QEvent;

// A developer's view of the main thread's event loop: every turn whose processor time passes a
// threshold is written out with what it dispatched (the receiver's class, for one of Qt's own
// classes also the nearest of the application's classes it belongs to, and the event type: a
// paint, a timer, a queued call, a socket), costliest first, so a long turn can be traced to its
// code. A turn is
// one pass of the dispatcher, between its aboutToBlock() and awake() signals. A dispatch's cost is
// the loop thread's processor time until the next dispatch begins: an event sent from inside
// another's handler takes its share out of the outer one's, and work that dispatches nothing counts
// for the dispatch before it (the window's flush after its last paint, a coroutine that resumed).
//
// Off unless KORVO_LOG_TURNS_MS=<milliseconds> is set (installFromEnvironment): then nothing is
// installed and the loop pays nothing.
class TurnLog : public QObject {
public:
    using Sink = std::function<void(const QString&)>;

    // Watches the application's main thread from now on; lines go to sink.
    TurnLog(double thresholdMs, Sink sink, QObject* parent = nullptr);
    ~TurnLog() override;

    // With KORVO_LOG_TURNS_MS set to a positive number, installs a log that writes to the standard
    // error for the rest of the process; a value that is not a positive number is refused with a
    // line on the standard error.
    static void installFromEnvironment();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Dispatch {
        const char* receiverClass;
        const char* ownerClass; // a timer's parent, or null
        int type;
        double cpuMs;
    };

    void turnBoundary();
    void closeDispatch(double cpuNow);
    QString describeTurn(double cpuMs) const;

    double _thresholdMs;
    Sink _sink;
    std::vector<Dispatch> _dispatches;
    double _turnCpuStart = 0;
    double _dispatchCpuStart = 0;
};
