#pragma once

#include <vector>

// The median absolute deviation of the values from the centre. Values and centre on whole levels
// (8-bit pixels, sums of them) stand each for what lies within half a level of it, so the median is
// taken within its level: otherwise it would come only in whole levels, and sky noise of sigma 2.5
// would read as 3.0, that of sigma 2.0 (a JPEG's) as 1.5. Other values give the plain median.
double medianAbsoluteDeviation(std::vector<double> values, double centre);
