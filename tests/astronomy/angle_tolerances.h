#pragma once

// One second of arc, in degrees: the unit the astronomy tests' tolerances are written in.
inline constexpr double kArcsec = 1.0 / 3600.0;
