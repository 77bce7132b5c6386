#include "models/mount_records.h"

#include <cmath>

int MountSlew::remainingSeconds() const { return remainingSecondsAt(QDateTime::currentDateTime()); }

int MountSlew::remainingSecondsAt(const QDateTime& now) const {
    const qint64 leftMs = now.msecsTo(startedAt.addSecs(duration));
    if (leftMs <= 0) return 0;
    return int(std::ceil(double(leftMs) / 1000.0));
}
