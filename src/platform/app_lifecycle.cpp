/*
 * Holds the process-wide application state and the place where close requests go. Once
 * followApplicationState() has run, Qt's state changes pass through fromQt() into setState(),
 * which signals real changes only. Close requests go to an installed sink or, without one, to a
 * built-in sink that queues a quit.
 */
#include "platform/app_lifecycle.h"

#include <QGuiApplication>

namespace {

std::unique_ptr<AppLifecycle>& lifecycleSlot() {
    static std::unique_ptr<AppLifecycle> slot;
    return slot;
}

AppLifecycleState fromQt(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::Active;
    case Qt::ApplicationInactive:
        return AppLifecycleState::Inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::Hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::Paused;
    }
    return AppLifecycleState::Active;
}

class QuitOnNextTurn final : public CloseRequestSink {
public:
    void requestClose() override {
        // Queued, so the caller's turn finishes before the loop ends.
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
};

CloseRequestSink*& installedSink() {
    static CloseRequestSink* sink = nullptr;
    return sink;
}

} // namespace

AppLifecycle& AppLifecycle::instance() {
    auto& slot = lifecycleSlot();
    if (!slot) slot = std::make_unique<AppLifecycle>();
    return *slot;
}

// Replacing the object destroys the old one and its connections, so references obtained from
// instance() earlier must not be used afterwards.
void AppLifecycle::resetForTests() { lifecycleSlot() = std::make_unique<AppLifecycle>(); }

void AppLifecycle::setState(AppLifecycleState state) {
    if (state == _state) return;
    _state = state;
    Q_EMIT stateChanged(state);
}

void AppLifecycle::followApplicationState() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // A call made before the application object exists leaves _following unset, so a later call
    // can still connect; a repeated call would otherwise connect twice.
    if (!app || _following) return;
    _following = true;
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setState(fromQt(state)); });
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { setState(AppLifecycleState::Detached); });
    // The signal reports only later changes, so the current state is read once here.
    setState(fromQt(QGuiApplication::applicationState()));
}

CloseRequestSink::~CloseRequestSink() {
    // A sink that dies while installed removes itself, so instance() falls back to the default
    // instead of a dangling pointer.
    if (installedSink() == this) installedSink() = nullptr;
}

CloseRequestSink& CloseRequestSink::instance() {
    static QuitOnNextTurn quitter;
    CloseRequestSink* sink = installedSink();
    return sink ? *sink : quitter;
}

void CloseRequestSink::setInstanceForTests(CloseRequestSink* sink) { installedSink() = sink; }
