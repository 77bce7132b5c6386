#pragma once

#include "astronomy/angle_reduction.h"
#include "astronomy/coordinates.h"

#include <cmath>

// Degree helpers of the chart geometry; turns are reduced by astronomy/angle_reduction.h. A value
// that is not finite comes back as it is: snapshot values reach these unchecked.

// Lowers a value by whole turns while it is a turn or more.
inline double lowerByTurns(double value, double turn) {
    if (!std::isfinite(value) || value < turn) return value;
    return value - turn * std::floor(value / turn);
}
