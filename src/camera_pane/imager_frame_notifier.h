#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

#include <chrono>

// How a capture waits until the pane's main imager display has put the newest picture on screen.
// The display marks a picture as pending when the device state gives it something new to decode
// or paint, and reports when a paint has shown all of it (or when it is no longer there to show
// anything). Lives on the event loop; a wait never blocks it.
class ImagerFrameNotifier : public QObject {
    Q_OBJECT
public:
    void markPending() { _pending = true; }
    void markDrawn();
    bool pending() const { return _pending; }

    // True at once when nothing is pending, or in the turn after the display drew it; false once
    // timeout passes on the process clock first.
    QCoro::Task<bool> waitUntilDrawn(std::chrono::milliseconds timeout);

Q_SIGNALS:
    void drawn();

private:
    bool _pending = false;
};
