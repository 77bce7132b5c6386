/*
 * Keeps one overlay notifier, made on first call, never destroyed.
 */
#include "models/polar_align_overlay.h"

ValueNotifier<PolarAlignOverlayPtr>& polarAlignOverlayNotifier() {
    static auto* notifier = new ValueNotifier<PolarAlignOverlayPtr>();
    return *notifier;
}
