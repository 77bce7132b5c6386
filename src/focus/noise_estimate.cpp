#include "focus/noise_estimate.h"

#include <algorithm>
#include <cmath>

namespace {

bool onWholeLevel(double value) {
    return std::abs(value - std::round(value)) < 1e-6;
}

} // namespace

double medianAbsoluteDeviation(std::vector<double> values, double centre) {
    if (values.empty()) return 0;
    bool whole = onWholeLevel(centre);
    for (double& v : values) {
        v = std::abs(v - centre);
        whole = whole && onWholeLevel(v);
    }
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(middle), values.end());
    const double deviation = values[middle];
    if (!whole) return deviation;
    // A deviation of k levels covers [k - 0.5, k + 0.5); one of 0 covers [0, 0.5).
    const double level = std::round(deviation);
    size_t below = 0;
    size_t at = 0;
    for (const double v : values) {
        if (v < level - 0.5)
            ++below;
        else if (v < level + 0.5)
            ++at;
    }
    const double share = (double(values.size()) / 2 - double(below)) / double(std::max<size_t>(1, at));
    return level == 0 ? 0.5 * share : level - 0.5 + share;
}
