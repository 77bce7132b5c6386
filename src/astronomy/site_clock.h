#pragma once

#include "platform/date_time.h"

#include <optional>

// Converts between UTC and the wall-clock time of the telescope's site by one process-wide
// offset in hours, applied in whole minutes; with no offset the site clock is the device's own
// zone. While an offset is set, toLocal gives a value that carries its instant and the offset
// (DateTime::toFixedOffset), so it orders by instant and converts back exactly whatever the
// device's zone; any other non-UTC value given to toUtc is read as site wall-clock fields.
class SiteClock {
public:
    static DateTime toLocal(const DateTime& t);
    static DateTime toUtc(const DateTime& t);
    static DateTime now();

    // East positive, fractions allowed; none uses the device's zone. Only the device client
    // writes it (relay site hint, adopted site, direct connection).
    static std::optional<double> offsetHours();
    static void setOffsetHours(std::optional<double> hours);

    // The offset applied: hours × 60 rounded to the nearest minute, halves away from zero.
    static qint64 offsetMinutes();
};
