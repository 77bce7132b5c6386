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
// Apparent magnitudes from the Sun's to far beyond any telescope's reach.
inline constexpr IncomingRange kIncomingMagnitude{-30, 40};
inline constexpr IncomingRange kIncomingPercent{0, 100};
inline constexpr IncomingRange kIncomingFraction{0, 1};
// Apertures and focal lengths: a field of view or a guide scale divides by them.
inline constexpr IncomingRange kIncomingOpticsMillimetres{1, 100000};
// Site heights: below the deepest dry land to well above any observatory.
inline constexpr IncomingRange kIncomingElevationMetres{-1000, 100000};

// The one check of a number that comes from outside (a device reply, a server's answer, a stored
// file): finite and within the range, else refused with one debug-log line naming where it came
// from, what it is and its value. A refused value is never passed on: the caller keeps what it had
// or drops the item.
bool acceptIncomingNumber(QStringView source, QStringView what, double value, IncomingRange range);
