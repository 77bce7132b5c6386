#include "planner/ephemeris_rise_set.h"

#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "planner/ephemeris_routines.h"

#include <cmath>

namespace {

constexpr double kSunEventAltitude = -0.833;
constexpr double kMoonEventAltitude = -0.583;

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

bool reachesAltitude(double h0, double dec, double latitude) {
    const double c = hourAngleCosineAtAltitude(h0 * kDegreesToRadians, dec * kDegreesToRadians,
                                               latitude * kDegreesToRadians);
    return c >= -1.0 && c <= 1.0;
}

// The first estimates of transit, rise and set from one place, and the Julian date of 0h UT.
struct Estimates {
    double jd0 = 0.0;
    double transit = 0.0, rise = 0.0, set = 0.0;
};
std::optional<Estimates> firstEstimates(const DateTime& date, double ra, double dec, double latitude,
                                        double longitude, double h0) {
    if (!reachesAltitude(h0, dec, latitude)) return std::nullopt;
    const double jd0 = julianDateOfDay(date);
    if (std::isnan(greenwichMeanSiderealDegrees(jd0))) return std::nullopt;
    return Estimates{jd0, EphemerisCalculator::_calculateTransitHourWithPosition(ra, longitude, jd0),
                     EphemerisCalculator::_calculateRiseSetHourWithPosition(true, ra, dec, latitude, longitude, h0, jd0),
                     EphemerisCalculator::_calculateRiseSetHourWithPosition(false, ra, dec, latitude, longitude, h0,
                                                                            jd0)};
}

} // namespace

double EphemerisRiseSet::calculateRiseSetHourWithPosition(bool isRise, double ra, double dec, double latitude,
                                                          double longitude, double h0, double jd0,
                                                          double altitudeOffset, double azimuthOffset) {
    const double t =
        EphemerisCalculator::_calculateRiseSetHourWithPosition(isRise, ra, dec, latitude, longitude, h0, jd0);
    if (std::isnan(t) || (altitudeOffset == 0 && azimuthOffset == 0)) return t;
    const double shift = altitudeOffset * 4.0 / 60.0;
    return floorMod(isRise ? t - shift : t + shift, 24.0);
}

EphemerisRiseSet::DayHours EphemerisRiseSet::calculateSunRiseSetTimes(const EphemerisSky& sky, const DateTime& date,
                                                                      double ra, double dec, double latitude,
                                                                      double longitude, double altitudeOffset,
                                                                      double azimuthOffset, SunEstimates* estimates) {
    const double h0 = kSunEventAltitude + altitudeOffset;
    const std::optional<Estimates> first = firstEstimates(date, ra, dec, latitude, longitude, h0);
    if (!first) return notANumberHours();
    const double jd0 = first->jd0;
    const SunPosition atRise = sky.sun(jd0 + first->rise / 24.0);
    const SunPosition atSet = sky.sun(jd0 + first->set / 24.0);
    const SunPosition atTransit = sky.sun(jd0 + first->transit / 24.0);
    if (estimates) {
        const auto azimuthAt = [&](const SunPosition& sun, double hour) {
            const double lst = EphemerisRoutines::localSiderealTime(jd0 + hour / 24.0, longitude);
            return floorMod(EphemerisRoutines::calculateSunAltAz(sun.raHours, sun.decDeg, lst, latitude).azDeg +
                                azimuthOffset,
                            360.0);
        };
        const auto positive = [](double raHours) { return raHours < 0 ? raHours + 24 : raHours; };
        *estimates = {azimuthAt(atRise, first->rise), azimuthAt(atSet, first->set), positive(atRise.raHours),
                      positive(atSet.raHours),        atRise.decDeg,                atSet.decDeg};
    }
    return {EphemerisCalculator::_calculateTransitHourWithPosition(atTransit.raHours, longitude, jd0),
            calculateRiseSetHourWithPosition(true, atRise.raHours, atRise.decDeg, latitude, longitude, h0, jd0,
                                             altitudeOffset, azimuthOffset),
            calculateRiseSetHourWithPosition(false, atSet.raHours, atSet.decDeg, latitude, longitude, h0, jd0,
                                             altitudeOffset, azimuthOffset)};
}

EphemerisRiseSet::DayHours EphemerisRiseSet::calculateMoonRiseSetTimes(const EphemerisSky& sky, const DateTime& date,
                                                                       double ra, double dec, double latitude,
                                                                       double longitude, double altitudeOffset,
                                                                       double azimuthOffset) {
    const double h0 = kMoonEventAltitude;
    const std::optional<Estimates> first = firstEstimates(date, ra, dec, latitude, longitude, h0);
    if (!first) return notANumberHours();
    const double jd0 = first->jd0;
    const MoonPosition atRise = sky.moon(jd0 + first->rise / 24.0, 0, 0, 0);
    const MoonPosition atSet = sky.moon(jd0 + first->set / 24.0, 0, 0, 0);
    const MoonPosition atTransit = sky.moon(jd0 + first->transit / 24.0, 0, 0, 0);
    return {EphemerisCalculator::_calculateTransitHourWithPosition(atTransit.raHours, longitude, jd0),
            calculateRiseSetHourWithPosition(true, atRise.raHours, atRise.decDeg, latitude, longitude, h0, jd0,
                                             altitudeOffset, azimuthOffset),
            calculateRiseSetHourWithPosition(false, atSet.raHours, atSet.decDeg, latitude, longitude, h0, jd0,
                                             altitudeOffset, azimuthOffset)};
}

DateTime EphemerisRiseSet::createDateTime(const DateTime& date, double hour) {
    int dayShift = 0;
    while (hour < 0) {
        hour += 24;
        --dayShift;
    }
    while (hour >= 24) {
        hour -= 24;
        ++dayShift;
    }
    const double wholeHour = std::floor(hour);
    const double minutes = std::floor((hour - wholeHour) * 60.0);
    const double seconds = std::round(((hour - wholeHour) * 60.0 - minutes) * 60.0);
    const DateTime::Fields f = date.fields();
    // Field constructors carry a second of 60 into the next minute.
    return SiteClock::toLocal(
        DateTime::utc(f.year, f.month, f.day + dayShift, int(wholeHour), int(minutes), int(seconds)));
}

std::optional<DateTime> EphemerisRiseSet::findNextEventOfType(const QList<EventRecord>& records, EventType type) {
    for (const EventRecord& record : records)
        if (record.type == type) return record.time;
    return std::nullopt;
}

std::optional<DateTime> EphemerisRiseSet::findNextEventAfterTime(const QList<EventRecord>& records, EventType type,
                                                                 const DateTime& after) {
    for (const EventRecord& record : records)
        if (record.type == type && record.time > after) return record.time;
    return std::nullopt;
}

std::optional<EphemerisRiseSet::Sequence> EphemerisRiseSet::nextSequence(const QList<EventRecord>& sortedRecords,
                                                                         const DateTime& now) {
    std::optional<EventType> lastType;
    QList<EventRecord> future;
    for (const EventRecord& record : sortedRecords) {
        if (record.time < now) lastType = record.type;
        else if (record.time > now) future.append(record);
    }
    std::optional<DateTime> rise, transit, set;
    if (!lastType || *lastType == EventType::set) {
        rise = findNextEventOfType(future, EventType::rise);
        if (rise) transit = findNextEventAfterTime(future, EventType::transit, *rise);
        if (transit) set = findNextEventAfterTime(future, EventType::set, *transit);
    } else if (*lastType == EventType::rise) {
        transit = findNextEventOfType(future, EventType::transit);
        if (transit) {
            set = findNextEventAfterTime(future, EventType::set, *transit);
            rise = findNextEventAfterTime(future, EventType::rise, *transit);
        }
    } else {
        set = findNextEventOfType(future, EventType::set);
        if (set) {
            rise = findNextEventAfterTime(future, EventType::rise, *set);
            transit = findNextEventAfterTime(future, EventType::transit, rise ? *rise : *set);
        }
    }
    if (!rise || !transit || !set) return std::nullopt;
    const auto wholeHoursApart = [](const DateTime& from, const DateTime& to) {
        return std::chrono::duration_cast<std::chrono::hours>(to - from).count();
    };
    const auto plausible = [](qint64 hours) { return hours >= 4 && hours <= 14; };
    if (*rise < *transit && !plausible(wholeHoursApart(*rise, *transit))) return std::nullopt;
    if (*transit < *set && !plausible(wholeHoursApart(*transit, *set))) return std::nullopt;
    return Sequence{*rise, *transit, *set};
}

std::chrono::seconds EphemerisRiseSet::adaptiveRiseSetInterval(const DateTime& now,
                                                               const QList<std::optional<DateTime>>& events) {
    using std::chrono::seconds;
    const DateTime::Duration zero{0};
    std::optional<DateTime::Duration> nearest;
    for (const std::optional<DateTime>& event : events) {
        if (!event) continue;
        const DateTime::Duration d = *event - now;
        if (d < zero && -d > seconds(300)) continue;
        const DateTime::Duration distance = d < zero ? -d : d;
        if (!nearest || distance < *nearest) nearest = distance;
    }
    if (!nearest) return seconds(900);
    if (*nearest <= seconds(1800)) return seconds(45);
    if (*nearest <= seconds(7200)) return seconds(300);
    return seconds(1200);
}

bool EphemerisRiseSet::shouldRefreshRiseSet(const QList<std::optional<DateTime>>& events,
                                            const std::optional<DateTime>& lastRefresh, bool forced,
                                            const DateTime& now) {
    if (forced || !lastRefresh) return true;
    for (const std::optional<DateTime>& event : events)
        if (event && now - *event >= std::chrono::hours(1)) return true;
    return now - *lastRefresh >= adaptiveRiseSetInterval(now, events);
}
