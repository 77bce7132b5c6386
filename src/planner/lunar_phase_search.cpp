/*
 * Works out when to start a simulation of a new moon, a crescent or a full moon at the horizon. A
 * start instant becomes a lunation number, EventFinderMath refines that to an exact syzygy, and
 * the rise and set events or Sun altitudes around it give the answer. The crescent searches go
 * through all of these steps, ending with a backward scan for a Sun altitude. No state is shared
 * beyond the site passed along, whose sky pointer is dereferenced unchecked and must be set.
 */
#include "planner/lunar_phase_search.h"

#include "astronomy/site_clock.h"
#include "planner/ephemeris_rise_set.h"
#include "planner/ephemeris_routines.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using M = EventFinderMath;

constexpr auto kLunarPhaseLead = minutes(30);
constexpr auto kLunarPhaseDay = hours(24);

// Serves both Sun and Moon: it takes only a right ascension in hours and a declination in degrees.
// No distance is passed, so the Moon's parallax does not enter.
double lunarPhaseAltitude(const EventSearchSite& site, const DateTime& t, double ra, double dec) {
    const double lst = EphemerisRoutines::localSiderealTime(M::julianDateOf(t), site.longitude);
    return EphemerisRoutines::calculateSunAltAz(ra, dec, lst, site.latitude).altDeg;
}

// The syzygy of the lunation that holds start or of one of the next two, whichever comes first at
// or after start.
DateTime lunarPhaseNextSyzygy(const EventSearchSite& site, const DateTime& start, bool newMoon) {
    // lunationOf() counts even mean months, while true syzygies stray by hours, so the walk starts
    // one lunation early and the exact instant decides. For a start 10 days after the mean new
    // moon of k0, the new moons of k0 - 1 and k0 are skipped and k0 + 1, some 19.5 days ahead, is
    // refined; the full moon of k0 is only about 4.8 days ahead.
    const double jd = M::julianDateOf(start);
    const double k0 = M::lunationOf(jd);
    for (double k = k0 - 1; k <= k0 + 2; ++k) {
        // A mean syzygy lies within half an hour of the true one: one a day before the start is
        // before it, and costs no search.
        if (M::meanSyzygyJd(newMoon ? k : k + 0.5) < jd - 1.0) continue;
        const DateTime s = M::syzygyOfLunation(site, k, newMoon);
        if (s >= start) return s;
    }
    return M::syzygyOfLunation(site, k0 + 3, newMoon);
}

// The crescent's sunset after (or sunrise before) the new moon, dates walked away from it.
std::optional<DateTime> crescentHorizonInstant(const EventSearchSite& site, const DateTime& newMoon, bool sunset) {
    // Goes from the new moon's own date to the second date beyond it. With a new moon at 20:00 and
    // sunset at 18:30, day 0 is rejected because that sunset comes too early, and day 1 is tried.
    for (int day = 0; day < 3; ++day) {
        const DateTime date = sunset ? newMoon + day * kLunarPhaseDay : newMoon - day * kLunarPhaseDay;
        const std::optional<DateTime> event = LunarPhaseSearch::sunEventOnSiteDate(site, date, !sunset);
        // At high latitudes a date may have no sunset or sunrise at all; the next date may still
        // have one.
        if (!event) continue;
        // A young crescent follows the new moon and an old one precedes it.
        if (sunset ? *event <= newMoon : *event >= newMoon) continue;
        if (LunarPhaseSearch::moonAltitudeAt(site, *event) > 0) return event;
    }
    return std::nullopt;
}

} // namespace

DateTime LunarPhaseSearch::nextNewMoon(const EventSearchSite& site, const DateTime& start) {
    return lunarPhaseNextSyzygy(site, start, true);
}

DateTime LunarPhaseSearch::nextFullMoon(const EventSearchSite& site, const DateTime& start) {
    return lunarPhaseNextSyzygy(site, start, false);
}

DateTime LunarPhaseSearch::findNextCLosestElongation(const EventSearchSite& site, const DateTime& start) {
    return nextNewMoon(site, start) - kLunarPhaseLead;
}

DateTime LunarPhaseSearch::findNextNewMoonBeforeSunset(const EventSearchSite& site, const DateTime& start) {
    const DateTime newMoon = nextNewMoon(site, start);
    const std::optional<DateTime> sunset = crescentHorizonInstant(site, newMoon, true);
    return sunset ? calculateSunAtAltitude(site, *sunset, 4) : newMoon - kLunarPhaseLead;
}

DateTime LunarPhaseSearch::findNextNewMoonAfterSunrise(const EventSearchSite& site, const DateTime& start) {
    const DateTime newMoon = nextNewMoon(site, start);
    const std::optional<DateTime> sunrise = crescentHorizonInstant(site, newMoon, false);
    return sunrise ? calculateSunAtAltitude(site, *sunrise, -7) : newMoon - kLunarPhaseLead;
}

DateTime LunarPhaseSearch::findNextFullMoonHorizonEvent(const EventSearchSite& site, const DateTime& start, bool rise) {
    // The full moon of k0 comes about 14.8 days after its new moon, so from a start late in the
    // lunation it is already past, and the comparison with start below moves the search on to the
    // next one.
    const double k0 = M::lunationOf(M::julianDateOf(start));
    std::optional<DateTime> fallback;
    for (int i = 0; i < 3; ++i) {
        const DateTime full = M::syzygyOfLunation(site, k0 + i, false);
        if (!fallback) fallback = full - kLunarPhaseLead;
        const std::optional<DateTime> event = fullMoonHorizonEventNear(site, full, rise);
        if (event && *event > start) return *event - kLunarPhaseLead;
    }
    return fallback.value_or(start);
}

std::optional<DateTime> LunarPhaseSearch::fullMoonHorizonEventNear(const EventSearchSite& site,
                                                                   const DateTime& fullMoon, bool rise) {
    const DateTime::Fields f = SiteClock::toLocal(fullMoon).fields();
    const DateTime midnight = SiteClock::toUtc(DateTime::local(f.year, f.month, f.day));
    const double jd0 = EphemerisRoutines::calculateJulianDate(midnight);
    const auto wanted = rise ? EphemerisRiseSet::EventType::rise : EphemerisRiseSet::EventType::set;
    std::optional<DateTime> result;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const EphemerisRiseSet::Event& event : EphemerisRiseSet::moonEventsBetween(
             *site.sky, jd0 - 2, jd0 + 3, site.latitude, site.longitude, site.elevation / 1000.0)) {
        if (event.type != wanted) continue;
        // Rounds the event to a whole second, since a day holds 86400 of them.
        const DateTime at = M::siteInstantOfJulianDate(std::round(event.jd * 86400.0) / 86400.0);
        // The event may lie on either side of the full moon, hence the absolute value. Differences
        // count in whole minutes, and on a tie the event listed first stays.
        const qint64 m = std::chrono::duration_cast<minutes>(std::chrono::abs(at - fullMoon)).count();
        if (m < best) {
            best = m;
            result = at;
        }
    }
    return result;
}

std::optional<DateTime> LunarPhaseSearch::sunEventOnSiteDate(const EventSearchSite& site, const DateTime& siteDate,
                                                             bool rise) {
    // Far from Greenwich the events of a site date fall on the UT day before or after it.
    const DateTime::Fields wanted = SiteClock::toLocal(siteDate).fields();
    // The site's calendar date is deliberately read as a UT date, only to anchor a three-day
    // window; the comparison of local dates below picks the event. At a site ten hours ahead of
    // UT, a 06:00 sunrise on the 7th happens at 20:00 UT on the 6th, before jd0.
    const double jd0 = EphemerisRoutines::calculateJulianDate(DateTime::utc(wanted.year, wanted.month, wanted.day));
    const auto type = rise ? EphemerisRiseSet::EventType::rise : EphemerisRiseSet::EventType::set;
    for (const EphemerisRiseSet::Event& event :
         EphemerisRiseSet::sunEventsBetween(*site.sky, jd0 - 1, jd0 + 2, site.latitude, site.longitude)) {
        if (event.type != type) continue;
        const DateTime at = SiteClock::toLocal(M::siteInstantOfJulianDate(std::round(event.jd * 86400.0) / 86400.0));
        const DateTime::Fields got = at.fields();
        if (got.year == wanted.year && got.month == wanted.month && got.day == wanted.day) return at;
    }
    return std::nullopt;
}

DateTime LunarPhaseSearch::calculateSunAtAltitude(const EventSearchSite& site, const DateTime& t0, double altitude) {
    // The Sun's altitude changes by at most about 0.25° a minute, so 2-minute samples are up to
    // 0.5° apart and 10-minute ones up to 2.5°. The first pass reaches back 118 minutes for 4° and
    // 230 minutes for -7°.
    const bool above = altitude >= 0;
    const auto step = above ? minutes(2) : minutes(10);
    const int samples = above ? 60 : 24;
    double best = std::numeric_limits<double>::infinity();
    DateTime found = t0;
    for (int i = 0; i < samples; ++i) {
        const DateTime c = t0 - i * step;
        const double d = std::abs(sunAltitudeAt(site, c) - altitude);
        // There is no tolerance: if the Sun never reaches the altitude, the nearest sample is
        // still returned. On a tie the sample closer to t0 stays.
        if (d < best) {
            best = d;
            found = c;
        }
    }
    // Continues from the best sample towards earlier times only, for up to 58 minutes, and stops
    // early once an improved sample is within 0.1°.
    DateTime c = found;
    for (int i = 0; i < 30; ++i) {
        const double d = std::abs(sunAltitudeAt(site, c) - altitude);
        if (d < best) {
            found = c;
            if (d < 0.1) break;
            best = d;
        }
        c -= minutes(2);
    }
    return found;
}

double LunarPhaseSearch::sunAltitudeAt(const EventSearchSite& site, const DateTime& t) {
    const SunPosition sun = site.sky->sun(M::julianDateOf(t));
    const double alt = lunarPhaseAltitude(site, t, sun.raHours, sun.decDeg);
    // A non-finite altitude reads as the horizon, so the scan in calculateSunAtAltitude() compares
    // plain numbers.
    return std::isfinite(alt) ? alt : 0.0;
}

double LunarPhaseSearch::moonAltitudeAt(const EventSearchSite& site, const DateTime& t) {
    const MoonPosition moon = site.sky->geocentricMoon(M::julianDateOf(t));
    // Unlike the Sun's altitude, a NaN passes through here; it fails the "> 0" test in
    // crescentHorizonInstant(), which then tries the next date.
    return lunarPhaseAltitude(site, t, moon.raHours, moon.decDeg);
}
