/*
 * Runs the step it is given and turns a std::exception thrown there into one debug line naming the
 * step.
 */
#include "camera_pane/pane_guarded.h"

#include "platform/debug_log.h"

#include <QString>

#include <exception>

void paneGuarded(const char* what, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("CameraPane: ") + QLatin1String(what) + QStringLiteral(" failed: ") +
                        QString::fromUtf8(error.what()));
    }
}
