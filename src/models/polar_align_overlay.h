#pragma once

#include "platform/value_notifier.h"

#include <memory>

// What the guider picture shows while the user turns the alignment knobs: the plate of the last
// solve, the followed star, where the picture centre would be with the axis on the pole, and the
// remaining error.
struct PolarAlignOverlay {
    double raHours = 0.0;
    double decDeg = 0.0;
    double rotationDeg = 0.0;
    double fovDeg = 0.0;
    double starRaHours = 0.0;
    double starDecDeg = 0.0;
    double targetRaHours = 0.0;
    double targetDecDeg = 0.0;
    double totalDeg = 0.0;

    PolarAlignOverlay withStar(double ra, double dec) const {
        PolarAlignOverlay copy = *this;
        copy.starRaHours = ra;
        copy.starDecDeg = dec;
        return copy;
    }
};

// Overlays are published as new objects, so every publication notifies; null is none.
using PolarAlignOverlayPtr = std::shared_ptr<const PolarAlignOverlay>;

// Process-wide; none until the knob adjustment publishes an overlay.
ValueNotifier<PolarAlignOverlayPtr>& polarAlignOverlayNotifier();
