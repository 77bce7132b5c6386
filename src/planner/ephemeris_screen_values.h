#pragma once

#include "planner/ephemeris_routines.h"
#include "platform/date_time.h"

#include <optional>

// The small conversions the ephemeris page's state files share.

inline double ephemerisOrZero(const std::optional<double>& value) {
    return value.value_or(0.0);
}

// The local sidereal time of a UTC instant.
inline double ephemerisLstOf(const DateTime& utc, double longitude) {
    return EphemerisRoutines::localSiderealTime(EphemerisRoutines::calculateJulianDate(utc), longitude);
}
