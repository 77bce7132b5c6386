#pragma once

#include "astronomy/coordinates.h"

#include <cmath>

// Degree helpers of the chart geometry.

// Into [0, 360).
inline double reduce360(double degrees) { return floorMod(degrees, 360.0); }

// A difference of angles within one turn brought into [-180, 180].
inline double wrapSigned180(double degrees) {
    while (degrees > 180) degrees -= 360;
    while (degrees < -180) degrees += 360;
    return degrees;
}
