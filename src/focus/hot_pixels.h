#pragma once

#include "focus/focus_crop.h"

#include <optional>

// A copy of the crop whose hot pixels (alone or in pairs, and cosmic-ray hits) hold the median of
// their neighbours instead. However sharp a star is, the optics and the seeing spread it over more
// than two pixels, so its brightest pixels have bright neighbours round them; a hot pixel stands
// above the sky with at most its twin beside it. A pixel counts as hot when it stands more than
// five noise sigmas above the background and no more than one of its neighbours rises a quarter as
// far (and three sigmas, out of the noise). None when the crop has no hot pixel: it is used as it
// is, without a copy.
std::optional<FocusCrop> hotPixelsCleaned(const FocusCrop& crop, double background, double noise);
