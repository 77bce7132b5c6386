#pragma once

#include "platform/date_time.h"

#include <cmath>

// Julian dates both ways, the time arguments counted from J2000.0, ΔT and mean sidereal time: the
// one home of each formula. Julian dates are of universal time unless named otherwise. Nothing
// here keeps state, logs or throws.

inline constexpr double kJ2000 = 2451545.0;
inline constexpr double kUnixEpochJulianDate = 2440587.5;
// One sidereal day in days of mean solar time, as the rise/set routines step between days.
inline constexpr double kSiderealDay = 0.9972695663;

// Floored modulo: the result has the sign of the divisor.
inline double floorMod(double x, double y) {
    const double r = std::fmod(x, y);
    return r < 0 ? r + y : r;
}

// T, Julian centuries from J2000.0.
inline double centuriesSinceJ2000(double jd) {
    return (jd - kJ2000) / 36525.0;
}
// t, Julian millennia from J2000.0: the time argument of the planet series.
inline double millenniaSinceJ2000(double jd) {
    return (jd - kJ2000) / 365250.0;
}

// Meeus 7.1 from calendar fields as they are held, the Gregorian correction applied to every date.
// The two give different Julian dates, and each routine keeps the one its results are defined with:
// - counting the milliseconds, the time of day in the fractional day (the ephemeris routines);
double julianDateCountingMilliseconds(const DateTime::Fields& fields);
// - to the whole second, the time of day added after the correction (the rise/set routines);
double julianDateToWholeSeconds(const DateTime::Fields& fields);
// - counting the milliseconds with the Gregorian correction only from 1582 October 15 on, so the
//   Julian and Gregorian calendars join there (the ephemeris page's clock).
double julianDateJoiningCalendars(const DateTime::Fields& fields);

// The calendar date and time of a Julian date (Meeus chapter 7): Julian calendar before 1582
// October 15, Gregorian from then on; day, hour, minute and second each truncated, so a second is
// never rounded up. Doubles, so that a Julian date far outside any calendar still converts.
struct CalendarInstant {
    double year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
CalendarInstant calendarOfJulianDate(double jd);

// Julian dates of instants counted from the Unix epoch.
inline double julianDateOfUnixSeconds(double unixSeconds) {
    return unixSeconds / 86400.0 + kUnixEpochJulianDate;
}
// The instant of a Julian date rounded to the millisecond, read as UTC or device-local fields.
DateTime instantOfJulianDate(double jd, bool isUtc);

// ΔT = TT − UT in seconds for the calendar date of the fields (every month counted as 31 days,
// the time of day unused): from 2000 the measured yearly values, linearly between them and carried on
// at a mean rate after the last; before, the Espenak–Meeus polynomials of the historical values,
// back to any year.
double deltaTSeconds(const DateTime::Fields& fields);

// Greenwich mean sidereal time (Meeus 12.4) in degrees, [0, 360); no equation of the equinoxes.
double greenwichMeanSiderealDegrees(double jd);
// The same plus the east longitude, in [0, 360) (never 360 itself).
double localMeanSiderealDegrees(double jd, double longitudeDeg);

// The Earth rotation angle (IERS 2003) in radians, [0, 2π).
double earthRotationAngleRad(double jd);
// Greenwich sidereal time as the rotation angle plus the IERS 2003 polynomial in T, without the
// nutation terms, in hours, [0, 24): within a few milliseconds of the mean sidereal time above,
// but not equal to it; the ephemeris page's clock is defined with this one.
double greenwichSiderealFromRotationHours(double jd);
