#pragma once

#include "astronomy/coordinates.h"
#include "platform/date_time.h"

#include <optional>

// The Sun's apparent place: right ascension in [0, 24) and declination of date, the series'
// Earth–Sun distance, the Earth's heliocentric longitude and latitude of J2000 (the Sun's
// geometric longitude plus 180°, and minus its latitude) and the apparent semi-diameter.
struct SunPosition {
    double raHours = 0.0;
    double decDeg = 0.0;
    double distanceAu = 0.0;
    double lambdaDeg = 0.0;
    double betaDeg = 0.0;
    double semiDiameterDeg = 0.0;
    bool operator==(const SunPosition&) const = default;
};

// Sunrise, sunset and transit in hours of UT after 0h UT of the computed date, [0, 24);
// not-a-number when the event does not happen.
struct SunEvents {
    double rise = 0.0;
    double set = 0.0;
    double transit = 0.0;
};

// The Moon's apparent place (topocentric when a site was given) in [0, 24) hours and degrees, its
// geocentric distance, semi-diameter and geometric ecliptic longitude and latitude of date.
struct MoonPosition {
    double raHours = 0.0;
    double decDeg = 0.0;
    double distanceKm = 0.0;
    double semiDiameterDeg = 0.0;
    double lambdaDeg = 0.0;
    double betaDeg = 0.0;
    bool operator==(const MoonPosition&) const = default;
};

// The geocentric apparent Moon at a Julian ephemeris date: right ascension in (−π, π], the
// nutation in obliquity and the geometric ecliptic longitude in [0, 360) and latitude.
struct MoonGeocentricApparent {
    double raRad = 0.0;
    double decRad = 0.0;
    double distanceKm = 0.0;
    double depsDeg = 0.0;
    double eclipticLonDeg = 0.0;
    double eclipticLatDeg = 0.0;
};

// Where on the WGS84 ellipsoid an observer stands: latitude and longitude (east positive) in
// degrees, height in kilometres. 0°, 0° is a site like any other; the Earth's centre is no site.
struct TopocentricSite {
    double latitude = 0.0;
    double longitude = 0.0;
    double heightKm = 0.0;
    bool operator==(const TopocentricSite&) const = default;
};

// The illuminated fraction of the disc and the Sun–Moon elongation in degrees.
struct MoonPhase {
    double phase = 0.0;
    double elongationDeg = 0.0;
};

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
    // Altitude and azimuth in degrees, azimuth from north through east.
    static Horizontal calculateAltAz(double ra, double dec, double lst, double latitude);
    static double _constrain(double degrees);
    // ΔT in seconds for the value's calendar date.
    static double _calculateDeltaT(const DateTime& date);

    static SunPosition calculateSunPosition(double jd);
    // For the instant's calendar date in the device's zone.
    static SunEvents calculateSunRiseSet(double jd, double latitude, double longitude);
    static SunEvents _calculateSunRiseSetTimes(const DateTime& date, double ra, double dec, double latitude,
                                               double longitude);
    static double _calculateRiseSetHourWithPosition(bool rising, double ra, double dec, double latitude,
                                                    double longitude, double h0, double jd0);
    // Hour of the transit in UT after 0h UT (jd0), [0, 24).
    static double _calculateTransitHourWithPosition(double ra, double longitude, double jd0);

    // Geocentric.
    static MoonPosition calculateMoonPosition(double jd);
    // Topocentric for a site on the WGS84 ellipsoid (height in kilometres), whatever its numbers.
    static MoonPosition _computeMoonPosition(double jd, double latitude, double longitude, double heightKm);
    // Topocentric for a site, geocentric without one.
    static MoonPosition moonPositionSeenFrom(double jd, const std::optional<TopocentricSite>& site);
    // The geocentric apparent Moon at a Julian date of universal time, seen one light time back;
    // none where the series give no distance.
    static std::optional<MoonGeocentricApparent> _moonGeocentricAt(double jd);
    // That Moon as seen from the site at the instant; from the Earth's centre without a site.
    static MoonPosition _moonSeenFrom(const MoonGeocentricApparent& moon, double jd,
                                      const std::optional<TopocentricSite>& site);
    static MoonGeocentricApparent _calculateMoonGeocentricApparent(double jde);
    static MoonPhase calculateMoonPhase(double jd);

    // The instant of a Julian date (rounded to the millisecond) as a device-local value.
    static DateTime localDateTimeOf(double jd);
};
