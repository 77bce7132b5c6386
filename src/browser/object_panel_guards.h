#pragma once

#include <QString>

#include <functional>

// The device client's control guards the stars and deep-sky panels pass before they call the pane.
// Each shows its own notice when it refuses. A guard that throws (no device client) counts as a
// refusal.
struct ObjectPanelGuards {
    std::function<bool(const QString& reason)> requireSlewControl;
    std::function<bool(const QString& reason)> requireMountIdle;

    // Runs a guard; a missing guard refuses, a failing one is logged under component and refuses.
    static bool pass(const std::function<bool(const QString&)>& guard, const QString& reason, const QString& component);
};
