#pragma once

#include <QObject>

#include <memory>

enum class AppLifecycleState {
    Active,    // visible and has input focus
    Inactive,  // visible, not in the foreground
    Hidden,    // not visible
    Paused,    // suspended by the system
    Detached,  // the application is shutting down
};

// The process-wide application state: follows the platform's application state once
// followApplicationState() is called (from the entry point); tests set it instead.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    static AppLifecycle& instance();
    // Tests start from a fresh instance (Active, following nothing).
    static void resetForTests();

    AppLifecycleState state() const { return _state; }
    // Notifies only on a change.
    void setState(AppLifecycleState state);

    // Feeds the state from QGuiApplication from now on; Detached when the application is about to quit.
    void followApplicationState();

Q_SIGNALS:
    void stateChanged(AppLifecycleState state);

private:
    AppLifecycleState _state = AppLifecycleState::Active;
    bool _following = false;
};

// Where a request to close the application goes. The default quits the event loop on its next
// turn; tests install a recorder so that no test ends its own process.
class CloseRequestSink {
public:
    virtual ~CloseRequestSink();
    virtual void requestClose() = 0;

    static CloseRequestSink& instance();
    // nullptr restores the default. The caller keeps ownership.
    static void setInstanceForTests(CloseRequestSink* sink);
};
