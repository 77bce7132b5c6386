/*
 * Keeps one notifier for the whole process, created on first use and never destroyed, so
 * references to it stay valid.
 */
#include "shell/camera_pane_side.h"

ValueNotifier<bool>& cameraPaneOnRight() {
    static auto* notifier = new ValueNotifier<bool>(false);
    return *notifier;
}
