/*
 * Rebuilds the drift history from each batch of device data and notifies listeners once, after the
 * last sample is in place.
 */
#include "device/drift_state.h"

#include "platform/date_time.h"

void DriftState::updateFromVantrelData(const QList<DriftDataEntry>& data) {
    _points.clear();
    _points.reserve(data.size());
    for (const DriftDataEntry& entry : data) {
        DriftPoint point;
        point.raPixels = double(entry.value(QStringLiteral("ra_pixels"), 0));
        point.decPixels = double(entry.value(QStringLiteral("dec_pixels"), 0));
        const auto stamp = entry.constFind(QStringLiteral("timestamp"));
        // An entry without a timestamp takes the current UTC time instead of the field's default
        // 0.
        point.timestamp = stamp != entry.cend() ? *stamp : DateTime::nowUtc().millisecondsSinceEpoch();
        _points.append(point);
    }
    notifyListeners();
}

void DriftState::clearDriftPoints() {
    _points.clear();
    notifyListeners();
}
