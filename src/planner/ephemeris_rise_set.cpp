/*
 * Finds when the Moon and the Sun rise, cross the meridian and set, and decides how soon to look
 * again. For each body a sample function gives the height above its event altitude and the hour
 * angle at a Julian date, and HorizonEvents searches these samples over a span. The Moon's day
 * hours are read off that event list. nextSequence picks from records already found, and
 * shouldRefreshRiseSet takes its waiting time from adaptiveRiseSetInterval.
 */
#include "planner/ephemeris_rise_set.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/horizon_events.h"
#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "planner/ephemeris_routines.h"

#include <algorithm>
#include <cmath>

namespace {

// 34′ of refraction and 16′ of semi-diameter make 50′, or 0.833°. The Sun's size is thus fixed in
// the constant, while the Moon's is read at each sample.
constexpr double kSunEventAltitude = -0.833;

double notANumber() {
    return std::nan("");
}

EphemerisRiseSet::DayHours notANumberHours() {
    return {notANumber(), notANumber(), notANumber()};
}

// 0h UT of the date's year, month and day.
double julianDateOfDay(const DateTime& date) {
    const DateTime::Fields f = date.fields();
    return EphemerisRoutines::calculateJulianDate(DateTime::utc(f.year, f.month, f.day));
}

// Refraction at the horizon; the Moon's semi-diameter comes on top, so that the upper limb is
// what rises and sets.
constexpr double kMoonLimbRefraction = -0.5667;
// How fast the hour angles grow, degrees a day: the Earth turns 360.986° a day, less the body's
// motion east (some 13° for the Moon, about 1° for the Sun).
constexpr double kMoonHourAngleDegreesPerDay = 347.8;
constexpr double kSunHourAngleDegreesPerDay = 360.0;

// The longitude needs no bound, because the sidereal time is reduced to one turn: 190° and −170°
// give the same samples.
bool riseSetSiteIsOnEarth(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90.0;
}

// The topocentric upper limb's geometric altitude above the event altitude and the hour angle.
HorizonSample moonSampleAt(const EphemerisSky& sky, double jd, double latitude, double longitude, double heightKm) {
    const MoonPosition moon = sky.moon(jd, TopocentricSite{latitude, longitude, heightKm});
    const double hourAngle = (EphemerisRoutines::localSiderealTime(jd, longitude) - moon.raHours) * 15.0;
    // Zero when the upper limb is on the refracted horizon: with a semi-diameter of 0.26° the
    // centre then stands at −0.8267°. The hour angle is folded because the raw difference can span
    // a turn: sidereal time 1h less right ascension 23h is −330°, which becomes 30°.
    return {altitudeDeg(hourAngle, moon.decDeg, latitude) - (kMoonLimbRefraction - moon.semiDiameterDeg),
            reduceSignedDegrees(hourAngle)};
}

// The apparent Sun's centre above its event altitude and the hour angle.
HorizonSample sunSampleAt(const EphemerisSky& sky, double jd, double latitude, double longitude) {
    const SunPosition sun = sky.sun(jd);
    const double hourAngle = (EphemerisRoutines::localSiderealTime(jd, longitude) - sun.raHours) * 15.0;
    return {altitudeDeg(hourAngle, sun.decDeg, latitude) - kSunEventAltitude, reduceSignedDegrees(hourAngle)};
}

} // namespace

QList<EphemerisRiseSet::Event> EphemerisRiseSet::moonEventsBetween(const EphemerisSky& sky, double jdStart,
                                                                   double jdEnd, double latitude, double longitude,
                                                                   double heightKm) {
    if (!riseSetSiteIsOnEarth(latitude, longitude)) return {};
    return HorizonEvents::between([&](double jd) { return moonSampleAt(sky, jd, latitude, longitude, heightKm); },
                                  jdStart, jdEnd, kMoonHourAngleDegreesPerDay);
}

QList<EphemerisRiseSet::Event> EphemerisRiseSet::sunEventsBetween(const EphemerisSky& sky, double jdStart, double jdEnd,
                                                                  double latitude, double longitude) {
    if (!riseSetSiteIsOnEarth(latitude, longitude)) return {};
    return HorizonEvents::between([&](double jd) { return sunSampleAt(sky, jd, latitude, longitude); }, jdStart, jdEnd,
                                  kSunHourAngleDegreesPerDay);
}

EphemerisRiseSet::DayHours EphemerisRiseSet::calculateMoonRiseSetTimes(const EphemerisSky& sky, const DateTime& date,
                                                                       double latitude, double longitude,
                                                                       double heightKm) {
    const double jd0 = julianDateOfDay(date);
    // Starts as not-a-number because the struct's own default of 0.0 would read as an event at 0h.
    DayHours hours = notANumberHours();
    const QList<Event> events = moonEventsBetween(sky, jd0, jd0 + 1.0, latitude, longitude, heightKm);
    for (const Event& event : events) {
        double& slot = event.type == EventType::rise ? hours.rise
                       : event.type == EventType::set ? hours.set
                                                      : hours.transit;
        // The events come oldest first, so only the first of each type fills its slot. An event a
        // quarter of a day after jd0 gives 6.0 hours.
        if (std::isnan(slot)) slot = (event.jd - jd0) * 24.0;
    }
    return hours;
}

EphemerisRiseSet::Sequence EphemerisRiseSet::nextSequence(const QList<EventRecord>& sortedRecords,
                                                           const DateTime& now) {
    QList<EventType> types;
    for (const EventRecord& record : sortedRecords)
        types.append(record.type);
    // The chain works on indices, so types must keep the order of the records. The callback places
    // a record before (−1), at (0) or after (1) now.
    const HorizonEvents::Chain chain = HorizonEvents::nextChain(types, [&](qsizetype i) {
        const DateTime& t = sortedRecords[i].time;
        return t < now ? -1 : (t > now ? 1 : 0);
    });
    // A negative index means that the chain has no such event.
    const auto at = [&](qsizetype i) { return i < 0 ? std::nullopt : std::optional<DateTime>(sortedRecords[i].time); };
    return {at(chain.rise), at(chain.transit), at(chain.set)};
}

std::chrono::seconds EphemerisRiseSet::adaptiveRiseSetInterval(const DateTime& now,
                                                               const QList<std::optional<DateTime>>& events) {
    using std::chrono::seconds;
    const DateTime::Duration zero{0};
    std::optional<DateTime::Duration> nearest;
    for (const std::optional<DateTime>& event : events) {
        if (!event) continue;
        const DateTime::Duration d = *event - now;
        // An event stays in the count for five minutes after it happens, which keeps the short
        // interval going just past it; older ones are ignored.
        if (d < zero && -d > seconds(300)) continue;
        const DateTime::Duration distance = d < zero ? -d : d;
        if (!nearest || distance < *nearest) nearest = distance;
    }
    if (!nearest) return seconds(900);
    // With one event 10 minutes past and one 90 minutes ahead, the first is skipped and 5400 s
    // gives an interval of 300 s.
    if (*nearest <= seconds(1800)) return seconds(45);
    if (*nearest <= seconds(7200)) return seconds(300);
    return seconds(1200);
}

bool EphemerisRiseSet::shouldRefreshRiseSet(const QList<std::optional<DateTime>>& events,
                                            const std::optional<DateTime>& lastRefresh, bool forced,
                                            const DateTime& now) {
    if (forced || !lastRefresh) return true;
    // An event an hour old forces a refresh whatever the interval says, and does so on each call
    // until the list no longer holds it.
    for (const std::optional<DateTime>& event : events)
        if (event && now - *event >= std::chrono::hours(1)) return true;
    return now - *lastRefresh >= adaptiveRiseSetInterval(now, events);
}
