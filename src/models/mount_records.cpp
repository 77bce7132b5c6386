#include "models/mount_records.h"

#include <cmath>

int MountSlew::remainingSeconds() const { return remainingSecondsAt(DateTime::now()); }

int MountSlew::remainingSecondsAt(const DateTime& now) const {
    const auto left = (startedAt + duration) - now;
    if (left.count() <= 0) return 0;
    // Whole milliseconds first, so less than 1 ms left counts as none.
    const qint64 leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    return int(std::ceil(double(leftMs) / 1000.0));
}
