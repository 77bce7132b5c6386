#pragma once

#include "astronomy/coordinates.h"

#include <cmath>

// Degree helpers of the chart geometry. A value that is not finite comes back as it is: snapshot
// values reach these unchecked, and turning an infinity by whole turns would never end.

// Into [0, 360).
inline double reduce360(double degrees) { return floorMod(degrees, 360.0); }

// Lowers a value by whole turns while it is a turn or more.
inline double lowerByTurns(double value, double turn) {
    if (!std::isfinite(value) || value < turn) return value;
    return value - turn * std::floor(value / turn);
}

// A difference of angles brought into [-180, 180] by whole turns.
inline double wrapSigned180(double degrees) {
    if (!std::isfinite(degrees)) return degrees;
    if (std::abs(degrees) > 720) degrees = std::fmod(degrees, 360.0);
    while (degrees > 180) degrees -= 360;
    while (degrees < -180) degrees += 360;
    return degrees;
}

// Hours into [0, 24); a remainder that rounds up to 24 reads 0.
inline double foldHours(double hours) {
    const double r = floorMod(hours, 24.0);
    return r >= 24.0 ? 0.0 : r;
}

// A difference of hours into [-12, 12).
inline double foldHoursSigned(double hours) { return foldHours(hours + 12.0) - 12.0; }
