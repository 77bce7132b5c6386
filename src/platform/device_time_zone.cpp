/*
 * Keeps one optional zone for the process and falls back to the system's zone while none is set.
 * Readers look at that slot on every call, so set and reset take effect at once.
 */
#include "platform/device_time_zone.h"

#include "platform/formats.h"

#include <QDateTime>

#include <optional>

namespace {

std::optional<QTimeZone>& overrideZone() {
    static std::optional<QTimeZone> zone;
    return zone;
}


}  // namespace

QTimeZone DeviceTimeZone::current() {
    const auto& zone = overrideZone();
    return zone ? *zone : QTimeZone::systemTimeZone();
}

void DeviceTimeZone::set(const QTimeZone& zone) { overrideZone() = zone; }

void DeviceTimeZone::reset() { overrideZone().reset(); }

int DeviceTimeZone::offsetSecondsAt(qint64 utcMicroseconds) {
    const auto& zone = overrideZone();
    // Floor division keeps instants before 1970 ordered: -1 microsecond becomes -1 ms, not 0.
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(floorDiv(utcMicroseconds, 1000), Qt::UTC);
    if (zone) return zone->isValid() ? zone->offsetFromUtc(instant) : 0;
    return instant.toLocalTime().offsetFromUtc();
}
