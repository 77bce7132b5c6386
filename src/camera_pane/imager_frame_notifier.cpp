#include "camera_pane/imager_frame_notifier.h"

#include "platform/async.h"

void ImagerFrameNotifier::markDrawn() {
    if (!std::exchange(_pending, false)) return;
    // Waiters go on in a later turn: the display calls this from its paint, where nothing may
    // rebuild the views.
    QMetaObject::invokeMethod(this, &ImagerFrameNotifier::drawn, Qt::QueuedConnection);
}

QCoro::Task<bool> ImagerFrameNotifier::waitUntilDrawn(std::chrono::milliseconds timeout) {
    if (!_pending) co_return true;
    const auto shown = co_await awaitSignal(this, &ImagerFrameNotifier::drawn, int(timeout.count()));
    co_return shown.has_value();
}
