#pragma once

#include "astronomy/astro_map.h"
#include "platform/date_time.h"

// The elementary time and horizon routines and the Sun's and the Moon's places. Julian dates
// are of universal time; only the Moon adds ΔT. Pure computations on doubles.
class EphemerisCalculator {
public:
    // Meeus 7.1 from the value's calendar fields as it holds them (callers pass UTC values); the
    // Gregorian correction applies to every date; microseconds are ignored.
    static double calculateJulianDate(const DateTime& instant);
    // Greenwich mean sidereal time in degrees, [0, 360).
    static double calculateGMST(double jd);
    // Local mean sidereal time in hours, [0, 24); longitude east positive.
    static double calculateLST(double jd, double longitude);
    // {"alt", "az"} in degrees, azimuth from north through east.
    static AstroMap calculateAltAz(double ra, double dec, double lst, double latitude);
    static double _constrain(double degrees);
    // ΔT in seconds for the value's calendar date.
    static double _calculateDeltaT(const DateTime& date);

    // "ra", "dec", "distance", "lambda", "beta", "semiDiameter".
    static AstroMap calculateSunPosition(double jd);
    // "rise", "set", "transit" in hours of UT after 0h UT of the instant's local calendar date;
    // not-a-number when the event does not happen.
    static AstroMap calculateSunRiseSet(double jd, double latitude, double longitude);
    static AstroMap _calculateSunRiseSetTimes(const DateTime& date, double ra, double dec, double latitude,
                                              double longitude);
    static double _calculateRiseSetHourWithPosition(bool rising, double ra, double dec, double latitude,
                                                    double longitude, double h0, double jd0);
    // Hour of the transit in UT after 0h UT (jd0), [0, 24).
    static double _calculateTransitHourWithPosition(double ra, double longitude, double jd0);

    // "ra", "dec", "distance_km", "semiDiameter", "lambda", "beta"; geocentric.
    static AstroMap calculateMoonPosition(double jd);
    // Topocentric for a site on the WGS84 ellipsoid (height in kilometres); geocentric when
    // latitude, longitude and height are all 0.
    static AstroMap _computeMoonPosition(double jd, double latitude, double longitude, double heightKm);
    // "ra_rad", "dec_rad", "distance_km", "deps_deg", "ecliptic_lon_deg", "ecliptic_lat_deg" at a
    // Julian ephemeris date.
    static AstroMap _calculateMoonGeocentricApparent(double jde);
    // "phase" (illuminated fraction) and "elongation" (degrees).
    static AstroMap calculateMoonPhase(double jd);

    // The instant of a Julian date (rounded to the millisecond) as a device-local value.
    static DateTime localDateTimeOf(double jd);
};
