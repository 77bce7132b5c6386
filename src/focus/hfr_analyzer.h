#pragma once

#include "focus/focus_crop.h"
#include "focus/focus_reading.h"

// The half-flux radius of the brightest star of a crop: the flux-weighted mean distance from its
// centroid, with its full width at half maximum. Stateless.
class HfrAnalyzer {
public:
    // An HfrResult, or a FocusFailure ("No star in pick box", "Star too close to pick box edge").
    static FocusReading analyze(const FocusCrop& crop);
};
