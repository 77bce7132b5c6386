#pragma once

#include "astronomy/coordinates.h"
#include "platform/date_time.h"

#include <optional>

// Julian days of one day's rise, transit and set; none when the event does not happen.
struct RiseSetDays {
    std::optional<double> rise;
    std::optional<double> transit;
    std::optional<double> set;
};

// The next rise, transit and set of a fixed position, on the site's clock, with the azimuths of
// rising and setting.
struct DSOEvents {
    std::optional<DateTime> rise;
    std::optional<DateTime> set;
    std::optional<DateTime> transit;
    std::optional<double> riseAz;
    std::optional<double> setAz;
};

// Rise, transit and set of a point with fixed right ascension (hours) and declination for a site
// (degrees, longitude east positive), at the standard altitude −0.5667°.
class RiseSetDSO {
public:
    // The next events from `date` on (any zone; taken to UTC through the site clock).
    static DSOEvents calculateDSOEvents(const DateTime& date, double ra, double dec, double latitude, double longitude);

    // The Julian day of the value's calendar fields as held (callers pass UTC values).
    static double _dateToJulianDate(const DateTime& dateTime);
    // A UTC date-time shown on the site's clock; none for none or outside the representable
    // range. A Julian day that is not a number throws std::invalid_argument to the caller.
    static std::optional<DateTime> _julianDateToDateTime(std::optional<double> julianDay);
    // The events of the day that begins at the 0h UT nearest before or at julianDay + 0.5.
    static RiseSetDays _calculateEvents(double ra, double dec, double latitude, double longitude, double julianDay);
    // The transit following julianDay.
    static std::optional<double> _calculateTransitTime(double ra, double longitude, double julianDay);
    // Each event as its first recurrence at or after julianDay: one sidereal day back when that is
    // still not before it, else moved on by sidereal days (at most 4).
    static RiseSetDays _nextEventsAfter(RiseSetDays events, double julianDay);
    // Altitude and azimuth at the instant.
    static Horizontal _calculateHorizontalCoordinates(double ra, double dec, double latitude, double longitude,
                                                      double julianDay);
};
