#pragma once

#include <cstddef>
#include <vector>

// The median absolute deviation of the values from the centre. Values and centre on whole levels
// (8-bit pixels, sums of them) stand each for what lies within half a level of it, so the median is
// taken within its level: otherwise it would come only in whole levels, and sky noise of sigma 2.5
// would read as 3.0, that of sigma 2.0 (a JPEG's) as 1.5. Other values give the plain median.
double medianAbsoluteDeviation(std::vector<double> values, double centre);

// The value at `index` of the values sorted (what std::nth_element puts there), counted by level
// when they are whole numbers over a short range.
double nthSmallest(const std::vector<double>& values, size_t index);
