#pragma once

#include "astronomy/angle_reduction.h"
#include "astronomy/coordinates.h"

// What the chart geometry takes its angles from: turns are reduced by astronomy/angle_reduction.h
// and nowhere else, conversions come from astronomy/coordinates.h.
