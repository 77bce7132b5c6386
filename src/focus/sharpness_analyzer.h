#pragma once

#include "focus/focus_crop.h"
#include "focus/focus_reading.h"

// A gradient-energy sharpness score of an extended bright target (Sun, Moon, planet): the Sobel
// energy above a noise gate, normalised by the target's brightness so that exposure does not
// change it. Stateless.
class SharpnessAnalyzer {
public:
    // A SharpnessResult, or a FocusFailure ("Pick box too small", "No bright target in pick box").
    static FocusReading analyze(const FocusCrop& crop);

    // The pixel noise from a 3 x 3 Laplacian-difference operator over the crop's inner pixels,
    // at least 0.5.
    static double estimateNoise(const FocusCrop& crop);
};
