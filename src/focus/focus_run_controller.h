#pragma once

#include "platform/async.h"
#include "platform/change_notifier.h"

#include <QString>

#include <functional>

// The phase of a focusing run; a run is in progress while measuring or moving.
enum class AutoFocusPhase { idle, measuring, moving, done, failed, aborted };

// What the two focusing controllers share: the phase and status of a run, the notice function for
// the user, and the end of everything at dispose(), after which neither notifications nor notices
// go out.
class FocusRunController : public ChangeNotifier {
    Q_OBJECT
public:
    using ChangeNotifier::ChangeNotifier;

    // Receives short notices for the user (the camera pane shows each on its status line); without
    // one they are dropped.
    void setOnMessage(std::function<void(const QString&)> onMessage) { _onMessage = std::move(onMessage); }

    AutoFocusPhase phase() const { return _phase; }
    bool isRunning() const { return _phase == AutoFocusPhase::measuring || _phase == AutoFocusPhase::moving; }
    QString message() const { return _message; }
    // Set by abort and dispose; a caller's measure function may read it to stop waiting for a frame.
    bool abortRequested() const { return _abortRequested; }
    bool isDisposed() const { return _disposed; }

protected:
    // The controller was destroyed while a run waited: nothing of it may be touched any more.
    struct Gone {};
    static void ensureAlive(const AliveGuard& alive) {
        if (!alive) throw Gone{};
    }

    void notify() {
        if (!_disposed) notifyListeners();
    }
    void notice(const QString& text) const {
        if (!_disposed && _onMessage) _onMessage(text);
    }
    void setPhase(AutoFocusPhase phase, QString text) {
        _phase = phase;
        _message = std::move(text);
        notify();
    }
    // Marks the controller disposed and lets its listeners go.
    void endNotifications() {
        _disposed = true;
        disconnect(this, &ChangeNotifier::changed, nullptr, nullptr);
    }

    bool _abortRequested = false;

private:
    std::function<void(const QString&)> _onMessage;
    AutoFocusPhase _phase = AutoFocusPhase::idle;
    QString _message;
    bool _disposed = false;
};
