#pragma once

#include "planner/event_finder_math.h"

#include <optional>

// The searches for the next new moon, the young crescent at sunset after it, the old crescent at
// sunrise before it and the moonrise or moonset nearest a full moon. Each takes the start instant
// (site-local) and returns the site-local instant at which the event simulation starts: 30 minutes
// before the event, or the Sun's altitude before the crescent's sunset or sunrise; start itself
// when nothing is found. They are short (a few hundred Sun and Moon evaluations) and run in one
// call. Nothing here keeps state, logs or throws.
class LunarPhaseSearch {
public:
    // The first new moon at or after start (never the one a lunation later), to the second.
    static DateTime nextNewMoon(const EventSearchSite& site, const DateTime& start);
    // The first full moon at or after start.
    static DateTime nextFullMoon(const EventSearchSite& site, const DateTime& start);

    // The next new moon minus 30 minutes.
    static DateTime findNextCLosestElongation(const EventSearchSite& site, const DateTime& start);
    // The first sunset after the next new moon, on its site date or one of the two following
    // dates, with the Moon above the horizon: the instant the Sun stood 4° high before it. Without
    // one, the new moon minus 30 minutes.
    static DateTime findNextNewMoonBeforeSunset(const EventSearchSite& site, const DateTime& start);
    // The latest sunrise before the next new moon, on its site date or one of the two preceding
    // dates, with the Moon above the horizon: the instant the Sun stood 7° below the horizon
    // before it. Without one, the new moon minus 30 minutes.
    static DateTime findNextNewMoonAfterSunrise(const EventSearchSite& site, const DateTime& start);
    // The moonrise (or moonset) nearest one of the next three full moons that lies after start,
    // minus 30 minutes; without one, the first of those full moons minus 30 minutes.
    static DateTime findNextFullMoonHorizonEvent(const EventSearchSite& site, const DateTime& start, bool rise);
    static DateTime findNextFullMoonRise(const EventSearchSite& site, const DateTime& start) {
        return findNextFullMoonHorizonEvent(site, start, true);
    }
    static DateTime findNextFullMoonSet(const EventSearchSite& site, const DateTime& start) {
        return findNextFullMoonHorizonEvent(site, start, false);
    }

    // The Moon's rise (or set) nearest a full moon, within the two site dates either side.
    static std::optional<DateTime> fullMoonHorizonEventNear(const EventSearchSite& site, const DateTime& fullMoon,
                                                            bool rise);
    // The sunrise (or sunset) of a site calendar date (the date of the value's own reading).
    static std::optional<DateTime> sunEventOnSiteDate(const EventSearchSite& site, const DateTime& siteDate, bool rise);
    // Searching back from t0: the instant the Sun's refracted altitude was nearest altitude,
    // 2 min apart over 2 h for altitudes at or above the horizon, 10 min apart over 4 h below,
    // then 2 min apart further back.
    static DateTime calculateSunAtAltitude(const EventSearchSite& site, const DateTime& t0, double altitude);
    // The Sun's refracted altitude at the site.
    static double sunAltitudeAt(const EventSearchSite& site, const DateTime& t);
    // The geocentric Moon's refracted altitude at the site.
    static double moonAltitudeAt(const EventSearchSite& site, const DateTime& t);
};
