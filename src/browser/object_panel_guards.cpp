/*
 * Turns a guard call into a plain yes or no, so that an exception derived from std::exception ends
 * here as a logged refusal and does not reach the panel.
 */
#include "browser/object_panel_guards.h"

#include "platform/debug_log.h"

#include <exception>

bool ObjectPanelGuards::pass(const std::function<bool(const QString&)>& guard, const QString& reason,
                             const QString& component) {
    if (!guard) return false;
    try {
        return guard(reason);
    } catch (const std::exception& error) {
        addDebugMessage(component + QStringLiteral(": ") + reason + QStringLiteral(" refused: ") +
                        QString::fromUtf8(error.what()));
        return false;
    }
}
