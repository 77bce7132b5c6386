/*
 * Supplies the values a picker offers per camera field and the arithmetic for its selected row and
 * scroll start. The lists are built anew on each call, and automatic mode yields an empty one.
 */
#include "dashboard/cam_value_list.h"

#include <algorithm>
#include <cstdlib>

namespace CamValueList {

QList<int> gainValues() {
    QList<int> values;
    for (int v = 0; v <= 100; ++v)
        values << v;
    return values;
}

QList<int> gammaValues() {
    QList<int> values;
    for (int v = 100; v <= 300; v += 5)
        values << v;
    return values;
}

QList<int> exposureValues() {
    return {1,   2,   3,   5,   8,   10,  15,  20,   30,   40,   50,   78,   100,  125,  156,
            200, 250, 312, 400, 500, 625, 800, 1000, 1250, 1600, 2000, 2500, 3200, 4000, 5000};
}

QList<int> valuesFor(CamField field) {
    switch (field) {
    case CamField::gain:
        return gainValues();
    case CamField::gamma:
        return gammaValues();
    case CamField::exp:
        return exposureValues();
    case CamField::autoMode:
        break;
    }
    return {};
}

int nearestIndex(const QList<int>& values, int value) {
    int best = 0;
    // The strict comparison keeps the earlier entry on a tie: exposure 4 picks 3, not 5.
    for (int i = 1; i < values.size(); ++i)
        if (std::abs(values[i] - value) < std::abs(values[best] - value)) best = i;
    return best;
}

int clampedIndex(int index, int count) {
    // The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs ordered
    // bounds.
    return std::clamp(index, 0, std::max(0, count - 1));
}

double startOffset(int selected) {
    // Row 3 gives 36 * 3 - 36 = 72; row 0 would give -36 and is held at 0.
    return std::max(0, kRowHeight * selected - kRowHeight);
}

} // namespace CamValueList
