#pragma once

#include "planner/ephemeris_sky.h"
#include "platform/date_time.h"

// What the event searches share: the site they search for, Julian dates of site-local instants,
// the mean and exact new and full moons, and the separation of two places on the sky. Instants
// are site-local date-times (SiteClock::toLocal), right ascensions in hours, other angles in
// degrees, Julian dates of universal time. Nothing here keeps state, logs or throws.

// The observer and the series one search evaluates; the sky outlives the search.
struct EventSearchSite {
    const EphemerisSky* sky = nullptr;
    double latitude = 0.0;
    double longitude = 0.0; // east positive
    double elevation = 0.0; // metres
};

class EventFinderMath {
public:
    // JD of a site-local instant (its UTC reading).
    static double julianDateOf(const DateTime& siteLocal);
    // The site-local instant of a Julian date, to the millisecond.
    static DateTime siteInstantOfJulianDate(double jd);

    // The mean new moon (integer k) or full moon (k + 0.5) of lunation k, counted from the new
    // moon of 2000 January 6: the main periodic terms of the mean-phase series, within about half an
    // hour of the true syzygy.
    static double meanSyzygyJd(double k);
    // The lunation whose mean new moon is the last one at or before jd.
    static double lunationOf(double jd);

    // 0 at the exact syzygy: the Moon's elongation in longitude for a new moon, its distance from
    // 180° for a full moon; degrees, in [0, 180].
    static double syzygyResidual(const EventSearchSite& site, const DateTime& t, bool newMoon);
    // The syzygy nearest t (within half a day): the zero of the longitude difference to a fraction
    // of a second, by secant steps from t (by grids first where those do not reach it).
    static DateTime refineSyzygy(const EventSearchSite& site, const DateTime& t, bool newMoon);
    // The exact new (or full) moon of lunation k (k integer; the full moon is k + 0.5).
    static DateTime syzygyOfLunation(const EventSearchSite& site, double k, bool newMoon);

    // [0, 180]; the cosine is clamped, so two equal places give 0.
    static double angularSeparationDeg(double ra1, double dec1, double ra2, double dec2);
};
