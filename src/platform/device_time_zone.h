#pragma once

#include <QTimeZone>
#include <QtGlobal>

// The time zone whose wall-clock time local date-times carry: the device's own zone, unless a
// test sets another one. Set it before building the local values it should apply to; a local
// value converts through the zone current when its fields are read.
class DeviceTimeZone {
public:
    static QTimeZone current();
    // An invalid zone reads as UTC.
    static void set(const QTimeZone& zone);
    // Back to the device's own zone.
    static void reset();

    // Offset from UTC, in seconds, of the current zone at the UTC instant.
    static int offsetSecondsAt(qint64 utcMicroseconds);
};
