#include "focus/noise_estimate.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

bool onWholeLevel(double value) {
    return std::abs(value - std::round(value)) < 1e-6;
}

// Exactly a whole number, without a call into the maths library.
bool isWhole(double value) {
    return value >= -1e15 && value <= 1e15 && double(qint64(value)) == value;
}

// The counts of the values by whole level from `low`, when every value is a whole number and they
// span fewer than 65,536 levels (grey levels and sums of them): a pass and a walk where a selection
// would shuffle tens of thousands of values several times.
struct LevelCounts {
    double low = 0;
    std::vector<quint32> counts;
};

std::optional<LevelCounts> levelCounts(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    double low = values.front();
    double high = values.front();
    for (const double v : values) {
        if (!isWhole(v)) return std::nullopt;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    if (high - low >= 65536) return std::nullopt;
    LevelCounts result{low, std::vector<quint32>(size_t(high - low) + 1, 0)};
    for (const double v : values)
        ++result.counts[size_t(v - low)];
    return result;
}

// The level holding the value at `index` of the sorted values.
size_t levelAt(const LevelCounts& levels, size_t index) {
    size_t seen = 0;
    for (size_t level = 0; level < levels.counts.size(); ++level) {
        seen += levels.counts[level];
        if (seen > index) return level;
    }
    return levels.counts.size() - 1;
}

} // namespace

double nthSmallest(const std::vector<double>& values, size_t index) {
    if (const std::optional<LevelCounts> levels = levelCounts(values))
        return levels->low + double(levelAt(*levels, index));
    std::vector<double> sorted = values;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(index), sorted.end());
    return sorted[index];
}

double medianAbsoluteDeviation(std::vector<double> values, double centre) {
    if (values.empty()) return 0;
    const size_t middle = values.size() / 2;
    for (double& v : values)
        v = std::abs(v - centre);
    if (isWhole(centre)) {
        if (const std::optional<LevelCounts> levels = levelCounts(values)) {
            // The same reading as below, from the counts: the deviations' levels start at the
            // smallest deviation.
            const size_t at = levelAt(*levels, middle);
            const double level = levels->low + double(at);
            size_t below = 0;
            for (size_t k = 0; k < at; ++k)
                below += levels->counts[k];
            const double share =
                (double(values.size()) / 2 - double(below)) / double(std::max<quint32>(1, levels->counts[at]));
            return level == 0 ? 0.5 * share : level - 0.5 + share;
        }
    }
    bool whole = onWholeLevel(centre);
    for (const double v : values)
        whole = whole && onWholeLevel(v);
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
