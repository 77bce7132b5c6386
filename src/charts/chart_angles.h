#pragma once

#include <cmath>
#include <numbers>

// Degree helpers of the chart geometry.
inline constexpr double kChartRad = std::numbers::pi / 180.0;

// Into [0, 360).
inline double reduce360(double degrees) {
    const double r = std::fmod(degrees, 360.0);
    return r < 0 ? r + 360 : r;
}

// A difference of angles within one turn brought into [-180, 180].
inline double wrapSigned180(double degrees) {
    while (degrees > 180)
        degrees -= 360;
    while (degrees < -180)
        degrees += 360;
    return degrees;
}
