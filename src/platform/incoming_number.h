#pragma once

#include <QStringView>

// The closed range a number from outside must lie in.
struct IncomingRange {
    double low;
    double high;
};

// The ranges of the quantities that come in most often.
inline constexpr IncomingRange kIncomingRaHours{0, 24};
inline constexpr IncomingRange kIncomingDecDegrees{-90, 90};
inline constexpr IncomingRange kIncomingAltitudeDegrees{-90, 90};
// Azimuths and longitudes come both signed and counted round from 0.
inline constexpr IncomingRange kIncomingAzimuthDegrees{-360, 360};
inline constexpr IncomingRange kIncomingLatitudeDegrees{-90, 90};
inline constexpr IncomingRange kIncomingLongitudeDegrees{-180, 360};

// The one check of a number that comes from outside (a device reply, a server's answer, a stored
// file): finite and within the range, else refused with one debug-log line naming where it came
// from, what it is and its value. A refused value is never passed on: the caller keeps what it had
// or drops the item.
bool acceptIncomingNumber(QStringView source, QStringView what, double value, IncomingRange range);
