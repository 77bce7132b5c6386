/*
 * Works out how the Sun and Moon stand at two moments: when the companion of the tracked body
 * rises or sets, and when their longitudes come closest within twelve hours of now. The first
 * starts from the rise and set data of the Sun-Moon part, the second scans the sky itself and then
 * refines the instant. The companion result and the per-hour elongation instants are shared by the
 * whole process, while the finished elongation result belongs to one object. Ages are measured on
 * the context's current time, so a simulated clock expires results at its own pace. A complete
 * recomputation needs both clearSharedCaches() and forget().
 */
#include "planner/ephemeris_screen_event_positions.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/coordinates.h"
#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "planner/ephemeris_event_geometry.h"
#include "planner/ephemeris_routines.h"
#include "planner/ephemeris_screen_sun_moon.h"
#include "platform/debug_log.h"

#include <QHash>

#include <chrono>
#include <cmath>
#include <exception>

namespace {

using Geometry = EphemerisEventGeometry;

constexpr auto kCompanionCacheLifetime = std::chrono::seconds(6);
constexpr auto kElongationResultLifetime = std::chrono::seconds(3600);
// Twelve hours to each side of the requested time. At one sample per 300 seconds the 86400-second
// window gives 288 samples, its start included and its end left out.
constexpr auto kElongationHalfWindow = std::chrono::seconds(43200);
constexpr auto kElongationStep = std::chrono::seconds(300);
// Degrees, slightly below the horizon. The companion's altitude at its own rise or set is taken
// from these two constants, not computed.
constexpr double kCompanionSunAltitude = -0.833;
constexpr double kCompanionMoonAltitude = -0.583;

// Shared by the engine and every display: keyed by the tracked object and the engine instant, so a
// Sun-Moon switch never shows the other body's geometry.
struct CompanionPositionsCache {
    std::optional<EphemerisScreenEventPositions::CompanionPositions> result;
    std::optional<DateTime> engineInstant;
    TrackedObject tracked = TrackedObject::none;
};

CompanionPositionsCache& companionPositionsCache() {
    static CompanionPositionsCache cache;
    return cache;
}

// Local calendar hour (year, month, day, hour) -> instant of least elongation found for it.
QHash<qint64, DateTime>& elongationHourCache() {
    static QHash<qint64, DateTime> cache;
    return cache;
}

// Packs the fields as decimal digits: 9 March 2025 at 14:37 gives 2025030914. Minutes are dropped,
// so times within one hour share a key. The 64-bit type matters because years from 2148 on no
// longer fit in 32 signed bits.
qint64 elongationHourKey(const DateTime& time) {
    const DateTime::Fields f = time.fields();
    return ((qint64(f.year) * 100 + f.month) * 100 + f.day) * 100 + f.hour;
}

// The distance counts in both directions, so a clock that jumps back also expires a result.
// Fractions of a second are cut off before the strict comparison: with a lifetime of 6 s, an age
// of 5.9 s still passes and 6.0 s does not.
bool withinEngineTime(const DateTime& a, const DateTime& b, std::chrono::seconds lifetime) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::abs(a - b)) < lifetime;
}

double eventValueOrZero(const std::optional<double>& value) {
    return value.value_or(0.0);
}

struct SunMoonLongitudes {
    double sunLambda = 0.0; // the Earth's heliocentric longitude, of date
    double moonLongitude = 0.0;
};

// The Sun's apparent lambda of date (with the annual aberration): the new moon is where the
// apparent longitudes meet.
double apparentSunLambda(const SunPosition& sun, double jd) {
    return EphemerisRoutines::sunLambdaOfDate(sun.lambdaDeg, jd, sun.distanceAu);
}

SunMoonLongitudes sunMoonLongitudesAt(const EphemerisSky& sky, double jd) {
    const SunPosition sun = sky.sun(jd);
    const MoonPosition moon = sky.geocentricMoon(jd);
    return {apparentSunLambda(sun, jd), moon.lambdaDeg};
}

} // namespace

// Affects every page of the process. Results already held by an object stay until its forget() is
// called.
void EphemerisScreenEventPositions::clearSharedCaches() {
    companionPositionsCache() = {};
    elongationHourCache().clear();
}

// Leaves the shared per-hour instants alone, so the next request may reuse a cached instant and
// recompute just the positions at it.
void EphemerisScreenEventPositions::forget() {
    _elongationComputedAt.reset();
    _elongation.reset();
    _hasElongation = false;
}

// The tracked body's nearer event selects rise or set, and the companion's event of that same kind
// gives the instant. The tracked body is then computed for that instant, while the companion takes
// its stored azimuth and a fixed altitude. A tracked object other than the Moon is handled as the
// Sun.
std::optional<EphemerisScreenEventPositions::CompanionPositions> EphemerisScreenEventPositions::companionPositions() {
    CompanionPositionsCache& cache = companionPositionsCache();
    // A hit needs the same tracked object as well as a recent instant. An absent result is not
    // cached, so it is tried again at the next call.
    if (cache.result && cache.engineInstant && cache.tracked == _context.trackedObject &&
        withinEngineTime(_context.currentTime, *cache.engineInstant, kCompanionCacheLifetime))
        return cache.result;

    const bool moonCase = _context.trackedObject == TrackedObject::moon;
    const DateTime now = _context.referenceNow();
    const std::optional<DateTime>& ownRise = moonCase ? _sunMoon.moon().riseTime : _sunMoon.sun().riseTime;
    const std::optional<DateTime>& ownSet = moonCase ? _sunMoon.moon().setTime : _sunMoon.sun().setTime;
    // With the Moon tracked, its rise one hour away and its set ten hours away, the sunrise is
    // used.
    const bool riseNearer = Geometry::riseIsNearer(ownRise, ownSet, now);

    // Within 10 degrees of each other the two bodies usually rise and set less than an hour apart,
    // so their events belong on one date. Stored events on different dates, such as a moonset on
    // the 9th and a sunset on the 10th, would pair moments about a day apart.
    if (_sunMoon.moon().elongation && std::abs(*_sunMoon.moon().elongation) < 10) {
        const std::optional<DateTime>& ownEvent = riseNearer ? ownRise : ownSet;
        const std::optional<DateTime>& companionEvent =
            moonCase ? (riseNearer ? _sunMoon.sun().riseTime : _sunMoon.sun().setTime)
                     : (riseNearer ? _sunMoon.moon().riseTime : _sunMoon.moon().setTime);
        if (ownEvent && companionEvent && !Geometry::sameCalendarDate(*ownEvent, *companionEvent))
            _sunMoon.alignCompanionDates(moonCase, now);
    }

    // Read after the alignment above, so that whatever dates it changes are seen here.
    const std::optional<DateTime>& companionRise = moonCase ? _sunMoon.sun().riseTime : _sunMoon.moon().riseTime;
    const std::optional<DateTime>& companionSet = moonCase ? _sunMoon.sun().setTime : _sunMoon.moon().setTime;
    // Both events are required although one is used, so a companion lacking either gives no
    // result.
    if (!companionRise || !companionSet) return std::nullopt;
    const DateTime eventTime = riseNearer ? *companionRise : *companionSet;
    const DateTime eventUtc = SiteClock::toUtc(eventTime);
    const std::optional<Horizontal> own = _positionAt(moonCase ? TrackedObject::moon : TrackedObject::sun, eventUtc);
    if (!own) return std::nullopt;
    const std::optional<double> companionAz = moonCase ? (riseNearer ? _sunMoon.sun().riseAz : _sunMoon.sun().setAz)
                                                       : (riseNearer ? _sunMoon.moon().riseAz : _sunMoon.moon().setAz);
    if (!companionAz) return std::nullopt;

    CompanionPositions result;
    if (moonCase) {
        result.moonAzAtEvent = own->azDeg;
        result.moonAltAtEvent = own->altDeg;
        result.sunAzAtEvent = *companionAz;
        result.sunAltAtEvent = kCompanionSunAltitude;
    } else {
        result.sunAzAtEvent = own->azDeg;
        result.sunAltAtEvent = own->altDeg;
        result.moonAzAtEvent = *companionAz;
        result.moonAltAtEvent = kCompanionMoonAltitude;
    }
    // Measured between the two horizontal places, so a tracked Moon brings in the offset added by
    // _positionAt(). The right ascensions and declinations below come straight from the sky and
    // carry no such offset.
    const double elongation = Geometry::calculateElongation(result.moonAzAtEvent, result.moonAltAtEvent,
                                                            result.sunAzAtEvent, result.sunAltAtEvent);
    const double jd = EphemerisRoutines::calculateJulianDate(eventUtc);
    const MoonPosition moon = _context.sky->geocentricMoon(jd);
    const SunPosition sun = _context.sky->sun(jd);
    result.moonRAAtEvent = moon.raHours;
    result.moonDecAtEvent = moon.decDeg;
    result.sunRAAtEvent = sun.raHours;
    result.sunDecAtEvent = sun.decDeg;
    result.moonElongationAtEvent = elongation;
    // Gives 0 at an elongation of 0 degrees, 0.5 at 90 and 1 at 180.
    result.illuminationAtEvent = (1 - std::cos(elongation * kDegreesToRadians)) / 2;

    // Stamped with the page's current time, not the event's, because that is what the lifetime is
    // compared with.
    cache = {result, _context.currentTime, _context.trackedObject};
    return result;
}

// Bodies other than the Sun and Moon give no position. A standard exception is logged and also
// becomes an absent result, which companionPositions() passes on.
std::optional<Horizontal> EphemerisScreenEventPositions::_positionAt(TrackedObject body, const DateTime& utcInstant) {
    using R = EphemerisRoutines;
    const QString bodyName = trackedObjectName(body);
    try {
        const double jd = R::calculateJulianDate(utcInstant.toUtc());
        const double lst = R::localSiderealTime(jd, _context.longitude);
        if (body == TrackedObject::sun) {
            const SunPosition sun = _context.sky->sun(jd);
            const Horizontal h = R::calculateSunAltAz(sun.raHours, sun.decDeg, lst, _context.latitude);
            return Horizontal{h.altDeg, reduceDegrees(h.azDeg)};
        }
        if (body == TrackedObject::moon) {
            const MoonPosition moon = _context.sky->geocentricMoon(jd);
            const Horizontal h = R::calculateSunAltAz(moon.raHours, moon.decDeg, lst, _context.latitude);
            // The displayed Moon is topocentric: carry today's offset from the geocentric place.
            const double jdNow = _context.julianDateNow();
            const MoonPosition moonNow = _context.sky->geocentricMoon(jdNow);
            const Horizontal hNow = R::calculateSunAltAz(
                moonNow.raHours, moonNow.decDeg, R::localSiderealTime(jdNow, _context.longitude), _context.latitude);
            // If the Moon is displayed at 29.2 degrees and its geocentric altitude now is 30.0,
            // the offset is -0.8, and a geocentric 5.0 at the event becomes 4.2.
            const double altOffset = eventValueOrZero(_sunMoon.moon().alt) - hNow.altDeg;
            // Azimuths on either side of north differ by almost a full turn: 1 minus 359 is -358
            // for a real shift of 2 degrees, hence the folding.
            const double azOffset = R::foldDegrees(eventValueOrZero(_sunMoon.moon().az) - hNow.azDeg);
            return Horizontal{h.altDeg + altOffset, reduceDegrees(h.azDeg + azOffset)};
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error calculating ") + bodyName + QStringLiteral(" position at event time: ") +
                        QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

std::optional<EphemerisScreenEventPositions::ElongationEventPositions>
EphemerisScreenEventPositions::elongationEventPositions() {
    // The separate flag tells "searched and found nothing" from "not searched yet", so an empty
    // result is also kept for the hour.
    if (_hasElongation && _elongationComputedAt &&
        withinEngineTime(_context.currentTime, *_elongationComputedAt, kElongationResultLifetime))
        return _elongation;

    std::optional<ElongationEventPositions> result;
    if (const std::optional<DateTime> event = findClosestElongationEvent(_context.referenceNow())) {
        using R = EphemerisRoutines;
        const double jd = R::calculateJulianDate(SiteClock::toUtc(*event));
        const double lst = R::localSiderealTime(jd, _context.longitude);
        const SunPosition sun = _context.sky->sun(jd);
        const MoonPosition moon = _context.sky->geocentricMoon(jd);
        ElongationEventPositions positions;
        positions.lstAtEvent = lst;
        // Sidereal time minus right ascension can leave the half-day range: 1 h minus 23 h is -22
        // h, the same hour angle as 2 h.
        positions.moonHAAtEvent = R::wrapHours(lst - moon.raHours);
        positions.sunHAAtEvent = R::wrapHours(lst - sun.raHours);
        // Uses the same apparent solar longitude as the search, so the reported elongation matches
        // the quantity that was minimised.
        positions.elongationEvent = Geometry::elongationInLongitude(apparentSunLambda(sun, jd), moon.lambdaDeg);
        positions.elongationEventTime = *event;
        result = positions;
    }
    _elongation = result;
    _hasElongation = true;
    _elongationComputedAt = _context.currentTime;
    return result;
}

std::optional<DateTime> EphemerisScreenEventPositions::findClosestElongationEvent(const DateTime& time) const {
    const qint64 key = elongationHourKey(time);
    QHash<qint64, DateTime>& cache = elongationHourCache();
    // The first request in an hour fixes the window for that hour: after a search at 14:05, a
    // request at 14:55 gets the same instant.
    if (const auto it = cache.constFind(key); it != cache.cend()) return it.value();

    const EphemerisSky& sky = *_context.sky;
    const auto jdOf = [](const DateTime& t) { return EphemerisRoutines::calculateJulianDate(SiteClock::toUtc(t)); };
    QList<EphemerisEventGeometry::ElongationSample> samples;
    QList<double> signedDifferences;
    for (DateTime t = time - kElongationHalfWindow; t < time + kElongationHalfWindow; t += kElongationStep) {
        const SunMoonLongitudes l = sunMoonLongitudesAt(sky, jdOf(t));
        // Both lists grow together, so one index means one instant in each. The second keeps the
        // sign, which the crossing test below depends on.
        samples.append({t, Geometry::elongationInLongitude(l.sunLambda, l.moonLongitude)});
        signedDifferences.append(Geometry::signedMoonMinusSun(l.sunLambda, l.moonLongitude));
    }
    std::optional<DateTime> result = Geometry::leastElongationTime(samples, time);
    if (!result) return std::nullopt;

    // The samples lie 5 minutes apart and the least of them can be 5 minutes off the new moon: when
    // the window holds the new moon, its instant is where the Moon's longitude passes the Sun's.
    for (qsizetype i = 0; i + 1 < samples.size(); ++i) {
        const double a = signedDifferences[i], b = signedDifferences[i + 1];
        // A new moon is a step from negative to non-negative. The Moon gains roughly 0.04 degrees
        // on the Sun in five minutes, so -0.02 to 0.02 passes, while a wrap such as -179.9 to
        // 179.9 spans 359.8 and is rejected.
        if (!(a < 0 && b >= 0 && b - a < 90)) continue;
        DateTime lo = samples[i].time, hi = samples[i + 1].time;
        // Bisection keeps the difference negative at lo and non-negative at hi. Nine halvings
        // bring 300 seconds down to about 0.6.
        while (hi - lo > std::chrono::seconds(1)) {
            const DateTime mid = lo + std::chrono::duration_cast<std::chrono::microseconds>((hi - lo) / 2);
            const SunMoonLongitudes l = sunMoonLongitudesAt(sky, jdOf(mid));
            if (Geometry::signedMoonMinusSun(l.sunLambda, l.moonLongitude) < 0)
                lo = mid;
            else
                hi = mid;
        }
        result = lo + std::chrono::duration_cast<std::chrono::microseconds>((hi - lo) / 2);
        // New moons are about 29.5 days apart, so a one-day window cannot hold a second one.
        break;
    }
    // Filed under the hour that was asked for, which may differ from the hour of the instant
    // found.
    cache.insert(key, *result);
    return result;
}
