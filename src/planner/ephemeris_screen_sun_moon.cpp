/*
 * Keeps the Sun's and Moon's present places, the Moon's phase and age, and both bodies' rise,
 * transit and set for the ephemeris page. An update asks the sky source for a place, stores it,
 * converts it to altitude and azimuth with the page's sidereal time, then refreshes the
 * differences and hour angles that need both bodies. Outside a simulation it goes on to the event
 * search, which a refresh stamp and policy keep rare. Results are held as optionals in two state
 * structs, so a step whose inputs are still absent returns without writing. Other parts can load
 * places or a whole snapshot directly, bypassing the search.
 */
#include "planner/ephemeris_screen_sun_moon.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/time_scales.h"
#include "planner/ephemeris_event_geometry.h"
#include "planner/ephemeris_rise_set.h"
#include "planner/ephemeris_screen_values.h"
#include "planner/moon_alarm.h"

#include <QList>

#include <chrono>
#include <cmath>

namespace {

using R = EphemerisRoutines;
using RiseSet = EphemerisRiseSet;

// A body's rise, transit and set with their places and refresh stamp.
template <typename Body> void clearRiseSet(Body& body) {
    body.riseTime.reset();
    body.transitTime.reset();
    body.setTime.reset();
    // The stamp has to go with the times. The Sun's search skips the refresh policy only when it
    // has no stamp from today, so a stamp left behind would put an empty event list before the
    // policy instead of searching at once.
    body.lastRefresh.reset();
    body.riseAz.reset();
    body.setAz.reset();
    body.riseRA.reset();
    body.setRA.reset();
    body.riseDec.reset();
    body.setDec.reset();
}

} // namespace

// Right ascension and declination start at zero rather than absent, so checks on them pass from
// the beginning. Altitude, azimuth and longitude start absent, and their absence is what tells
// later steps that no place has been computed yet.
EphemerisScreenSunMoon::EphemerisScreenSunMoon(EphemerisScreenContext& context) : _context(context) {
    _sun.ra = 0.0;
    _sun.dec = 0.0;
    _moon.ra = 0.0;
    _moon.dec = 0.0;
}

// ---- Sun and Moon now ----

MoonPosition EphemerisScreenSunMoon::topocentricMoon(double jd) const {
    // Elevation is divided by 1000, so 1500 is passed as 1.5. The Moon's event search scales it
    // the same way, which keeps the place shown and the events on one site.
    return _context.sky->moon(jd, TopocentricSite{_context.latitude, _context.longitude, _context.elevation / 1000.0});
}

// Runs before the Moon's update in updatePositions, because the Moon's age and phase are skipped
// while the Sun's longitude is absent.
void EphemerisScreenSunMoon::updateSunPosition() {
    const SunPosition p = _context.sky->sun(_context.julianDateNow());
    if (!_context.mounted) return;
    _context.setState([&] {
        _sun.ra = p.raHours;
        _sun.dec = p.decDeg;
        _sun.semiDiameter = p.semiDiameterDeg;
        _sun.lambda = p.lambdaDeg;
    });
    _convertSunRADecToAltAz(p.raHours, p.decDeg, _context.lst);
    // In a simulation the place still follows the simulated time, but the event search is not
    // started from here.
    if (!_context.isEventSimulation) calculateFutureSunRiseSet();
}

void EphemerisScreenSunMoon::updateMoonPosition() {
    const MoonPosition p = topocentricMoon(_context.julianDateNow());
    if (!_context.mounted) return;
    _context.setState([&] {
        _moon.ra = p.raHours;
        _moon.dec = p.decDeg;
        _moon.distanceKm = p.distanceKm;
        _moon.semiDiameter = p.semiDiameterDeg;
        _moon.lambda = p.lambdaDeg;
    });
    // Age and phase read the longitude just stored, so they must come after the state change
    // above.
    _updateMoonAge();
    _updateMoonPhaseAndElongation();
    _convertMoonRADecToAltAz(p.raHours, p.decDeg, _context.lst);
    if (!_context.isEventSimulation) calculateFutureMoonRiseSet();
}

void EphemerisScreenSunMoon::_convertSunRADecToAltAz(double ra, double dec, double lst) {
    const Horizontal h = R::calculateSunAltAz(ra, dec, lst, _context.latitude);
    if (!_context.mounted) return;
    _context.setState([&] {
        _sun.alt = h.altDeg;
        _sun.az = h.azDeg;
    });
    _calculateDifferences();
    _updateHourAnglesFromAltAz();
}

void EphemerisScreenSunMoon::_convertMoonRADecToAltAz(double ra, double dec, double lst) {
    // The conversion from equatorial to horizontal coordinates depends only on the place, sidereal
    // time and latitude, so the Sun's routine serves the Moon too.
    const Horizontal h = R::calculateSunAltAz(ra, dec, lst, _context.latitude);
    if (!_context.mounted) return;
    _context.setState([&] {
        _moon.alt = h.altDeg;
        _moon.az = h.azDeg;
    });
    _calculateDifferences();
    _updateHourAnglesFromAltAz();
}

// Called after either body's conversion. On the first pass the Sun's call finds no Moon and
// leaves; the Moon's call then fills both values.
void EphemerisScreenSunMoon::_calculateDifferences() {
    if (!_sun.alt || !_moon.alt || !_sun.az || !_moon.az) return;
    _altDifference = *_moon.alt - *_sun.alt;
    // Azimuths wrap at north, so the raw difference is reduced to a signed one: Moon at 10 and Sun
    // at 350 give -340, which becomes 20. Altitudes do not wrap and are simply subtracted.
    _azDifference = reduceSignedDegreesClosed(*_moon.az - *_sun.az);
}

// Derives both hour angles from the stored horizontal places. applyHourAnglesFromLst writes the
// same fields from sidereal time, so whichever ran last determines what is shown.
void EphemerisScreenSunMoon::_updateHourAnglesFromAltAz() {
    if (!_moon.alt || !_moon.az || !_sun.alt || !_sun.az || !_context.mounted) return;
    _context.setState([this] {
        _moon.ha = R::calculateHourAngleFromAltAz(*_moon.alt, *_moon.az, _context.latitude);
        _sun.ha = R::calculateHourAngleFromAltAz(*_sun.alt, *_sun.az, _context.latitude);
    });
}

// Works from the stored Moon longitude and does not fetch a new one, so a caller loading new
// places should do so first.
void EphemerisScreenSunMoon::refreshMoonAgeAndPhase() {
    _updateMoonAge();
    _updateMoonPhaseAndElongation();
}

void EphemerisScreenSunMoon::_updateMoonPhaseAndElongation() {
    // The Sun's stored longitude serves only as a sign that its place is known; the value used
    // below is computed afresh for the date.
    if (!_moon.lambda || !_sun.lambda || !_context.mounted) return;
    // The Sun's lambda is of the J2000 equinox and the Moon's of date: one frame before subtracting.
    const R::MoonPhaseState phase =
        R::moonPhaseFromLongitudes(R::earthLambdaOfDate(_context.julianDateNow()), *_moon.lambda);
    _context.setState([&] {
        _moon.sunMoonLongitudeDifference = phase.sunMoonLongitudeDifference;
        _moon.phase = phase.phase;
        _moon.elongation = phase.elongation;
    });
}

void EphemerisScreenSunMoon::_updateMoonAge() {
    if (!_moon.lambda || !_sun.lambda || !_context.mounted) return;
    // The age follows from the date alone; the longitudes checked above only hold it back until
    // both places exist.
    const R::MoonAge age = R::moonAge(_context.julianDateNow());
    _context.setState([&] {
        _moon.ageDays = age.days;
        _moon.ageHours = age.hours;
        _moon.ageMinutes = age.minutes;
    });
}

// ---- Rise, transit and set ----

void EphemerisScreenSunMoon::calculateFutureSunRiseSet() {
    if (!_context.isInitialized) return;
    const DateTime now = _context.referenceNow();
    const DateTime::Fields today = now.fields();
    const auto onToday = [&](const DateTime& t) {
        const DateTime::Fields f = t.fields();
        return f.year == today.year && f.month == today.month && f.day == today.day;
    };
    // The events are those of the site's date: computed again when the date changes, and on the
    // adaptive interval of those still to come (or passed within the hour), one of which may be
    // the first of two sets in the day. An event that does not happen that day stays absent.
    if (_sun.lastRefresh && onToday(*_sun.lastRefresh)) {
        QList<std::optional<DateTime>> pending;
        // The difference is negative for a coming event, so those pass as well. A set at 18:30
        // still counts at 19:00 but is dropped from 19:30 on, and no longer influences the refresh
        // interval.
        for (const std::optional<DateTime>& event : {_sun.riseTime, _sun.setTime, _sun.transitTime})
            if (event && now - *event < std::chrono::hours(1)) pending.append(event);
        if (!RiseSet::shouldRefreshRiseSet(pending, _sun.lastRefresh, false, now)) return;
    }
    // Stamped before the search, so a day without events, or a result equal to the stored one,
    // still counts as refreshed.
    _sun.lastRefresh = now;

    // Whatever of the Sun's events happens on the site's date: far from Greenwich some of them fall
    // on the UT day before or after, and in polar day or night the Sun transits without rising or
    // setting. Where it sets just after midnight and again before the next, the day has two sets:
    // the coming one is shown, or the later once both have passed.
    const EphemerisSky& sky = *_context.sky;
    const double latitude = _context.latitude, longitude = _context.longitude;
    const double jd = R::calculateJulianDate(SiteClock::toUtc(now));
    std::optional<DateTime> transit, rise, set;
    // The site's day can begin or end almost a full day from now, so a window of one day each way
    // would barely cover it; the extra quarter day leaves room for a day lengthened by a clock
    // change. Events outside the date are dropped below.
    for (const RiseSet::Event& event : RiseSet::sunEventsBetween(sky, jd - 1.25, jd + 1.25, latitude, longitude)) {
        // Rounded to whole seconds, since 86400 make a day. Searches differing by a tiny fraction
        // then mostly give equal times, which the comparison with the stored events relies on.
        const DateTime at = SiteClock::toLocal(instantOfJulianDate(std::round(event.jd * 86400.0) / 86400.0, true));
        if (!onToday(at)) continue;
        std::optional<DateTime>& slot = event.type == RiseSet::EventType::rise  ? rise
                                        : event.type == RiseSet::EventType::set ? set
                                                                                : transit;
        // Relies on events coming in time order. With sets at 00:05 and 23:58, at noon the first
        // is already past and gives way to the second; at 00:02 it is still ahead and stays.
        if (!slot || *slot < now) slot = at;
    }
    if (!_context.mounted) return;
    // Two absent events compare equal, so an unchanged polar day also ends here, without computing
    // places or publishing.
    if (rise == _sun.riseTime && set == _sun.setTime && transit == _sun.transitTime) return;

    struct EventPlace {
        std::optional<double> az, ra, dec;
    };
    // Uses the sidereal time of the event itself, not the page's present one. An absent event
    // yields absent places, which clears those of an earlier day.
    const auto placeAt = [&](const std::optional<DateTime>& event) {
        if (!event) return EventPlace{};
        const DateTime utc = SiteClock::toUtc(*event);
        const SunPosition sun = sky.sun(R::calculateJulianDate(utc));
        const Horizontal at = R::calculateSunAltAz(sun.raHours, sun.decDeg, ephemerisLstOf(utc, longitude), latitude);
        return EventPlace{reduceDegrees(at.azDeg), sun.raHours, sun.decDeg};
    };
    const EventPlace atRise = placeAt(rise), atSet = placeAt(set);
    _context.setState([&] {
        _sun.riseTime = rise;
        _sun.transitTime = transit;
        _sun.setTime = set;
        _sun.riseAz = atRise.az;
        _sun.riseRA = atRise.ra;
        _sun.riseDec = atRise.dec;
        _sun.setAz = atSet.az;
        _sun.setRA = atSet.ra;
        _sun.setDec = atSet.dec;
    });
    _context.publish();
}

void EphemerisScreenSunMoon::calculateFutureMoonRiseSet() {
    if (!_moon.ra || !_moon.dec || !_context.isInitialized) return;
    const DateTime now = _context.referenceNow();
    // A missing rise or set is passed on as a forced refresh, unlike the Sun's, whose absence can
    // be the day's true answer.
    const bool forced = !_moon.riseTime || !_moon.setTime;
    if (!RiseSet::shouldRefreshRiseSet({_moon.riseTime, _moon.setTime, _moon.transitTime}, _moon.lastRefresh, forced,
                                       now))
        return;
    _moon.lastRefresh = now;
    // Outside a simulation this update calls back into this method. It fills altitude and azimuth
    // first, so the nested call does not descend again.
    if (!_moon.az || !_moon.alt) updateMoonPosition();

    // Each event is found with the topocentric Moon at its own instant, from a day before now to the
    // set that follows the next rise.
    const EphemerisSky& sky = *_context.sky;
    const double latitude = _context.latitude, longitude = _context.longitude;
    const double jd = R::calculateJulianDate(SiteClock::toUtc(now));
    QList<RiseSet::EventRecord> records;
    for (const RiseSet::Event& event :
         RiseSet::moonEventsBetween(sky, jd - 1.0, jd + 2.5, latitude, longitude, _context.elevation / 1000.0))
        records.append(
            {event.type, SiteClock::toLocal(instantOfJulianDate(std::round(event.jd * 86400.0) / 86400.0, true))});
    const RiseSet::Sequence next = RiseSet::nextSequence(records, now);
    if (!_context.mounted) return;

    const auto placeAt = [&](const DateTime& event, std::optional<double>& az, std::optional<double>& eventRa,
                             std::optional<double>& eventDec) {
        const DateTime utc = SiteClock::toUtc(event);
        const MoonPosition moon = sky.geocentricMoon(R::calculateJulianDate(utc));
        az = R::calculateSunAltAz(moon.raHours, moon.decDeg, ephemerisLstOf(utc, longitude), latitude).azDeg;
        eventRa = moon.raHours;
        eventDec = moon.decDeg;
    };
    if (next.rise) placeAt(*next.rise, _moon.riseAz, _moon.riseRA, _moon.riseDec);
    if (next.set) placeAt(*next.set, _moon.setAz, _moon.setRA, _moon.setDec);
    _context.setState([&] {
        _moon.riseTime = next.rise;
        _moon.transitTime = next.transit;
        _moon.setTime = next.set;
    });
    _context.publish();
    // Comes after the new times are stored, because the alarms are set from the stored rise and
    // set, either of which may be absent.
    _updateAlarms();
}

void EphemerisScreenSunMoon::_updateAlarms() {
    if (!_context.mounted) return;
    MoonAlarm::updateAlarms(_moon.riseTime, _moon.setTime);
}

// ---- Steps of the other parts ----

void EphemerisScreenSunMoon::adoptPlaces(const SunPosition& sun, const MoonPosition& moon) {
    _sun.ra = sun.raHours;
    _sun.dec = sun.decDeg;
    _sun.semiDiameter = sun.semiDiameterDeg;
    _sun.lambda = sun.lambdaDeg;
    _moon.ra = moon.raHours;
    _moon.dec = moon.decDeg;
    _moon.distanceKm = moon.distanceKm;
    _moon.semiDiameter = moon.semiDiameterDeg;
    _moon.lambda = moon.lambdaDeg;
    const Horizontal sunHorizontal = R::calculateSunAltAz(sun.raHours, sun.decDeg, _context.lst, _context.latitude);
    _sun.alt = sunHorizontal.altDeg;
    _sun.az = sunHorizontal.azDeg;
    const Horizontal moonHorizontal = R::calculateSunAltAz(moon.raHours, moon.decDeg, _context.lst, _context.latitude);
    _moon.alt = moonHorizontal.altDeg;
    _moon.az = moonHorizontal.azDeg;
}

void EphemerisScreenSunMoon::applyHourAnglesFromLst() {
    // Sidereal time minus right ascension can cross midnight: 1 h minus 23 h is -22 h, which wraps
    // to 2 h.
    if (_sun.ra) _sun.ha = R::wrapHours(_context.lst - *_sun.ra);
    if (_moon.ra) _moon.ha = R::wrapHours(_context.lst - *_moon.ra);
}

void EphemerisScreenSunMoon::refreshHorizontalFromLst() {
    if (_sun.ra && _sun.dec) {
        const Horizontal h = R::calculateSunAltAz(*_sun.ra, *_sun.dec, _context.lst, _context.latitude);
        _sun.alt = h.altDeg;
        _sun.az = h.azDeg;
    }
    if (_moon.ra && _moon.dec) {
        const Horizontal h = R::calculateSunAltAz(*_moon.ra, *_moon.dec, _context.lst, _context.latitude);
        _moon.alt = h.altDeg;
        _moon.az = h.azDeg;
    }
}

// The event times stay on show until the next search replaces them.
void EphemerisScreenSunMoon::forgetRefreshStamps() {
    _sun.lastRefresh.reset();
    _moon.lastRefresh.reset();
}

void EphemerisScreenSunMoon::clearEvents() {
    clearRiseSet(_sun);
    clearRiseSet(_moon);
}

void EphemerisScreenSunMoon::alignCompanionDates(bool moonTracked, const DateTime& now) {
    const std::optional<DateTime>& ownRise = moonTracked ? _moon.riseTime : _sun.riseTime;
    const std::optional<DateTime>& ownSet = moonTracked ? _moon.setTime : _sun.setTime;
    const bool riseNearer = EphemerisEventGeometry::riseIsNearer(ownRise, ownSet, now);
    // Copied rather than referenced; when the nearer event is absent, the companion's times stay
    // untouched.
    const std::optional<DateTime> date = riseNearer ? ownRise : ownSet;
    if (!date) return;
    std::optional<DateTime>& companionRise = moonTracked ? _sun.riseTime : _moon.riseTime;
    std::optional<DateTime>& companionSet = moonTracked ? _sun.setTime : _moon.setTime;
    if (companionRise) companionRise = EphemerisEventGeometry::onDateOf(*companionRise, *date);
    if (companionSet) companionSet = EphemerisEventGeometry::onDateOf(*companionSet, *date);
}

void EphemerisScreenSunMoon::adoptSnapshot(const CelestialPositions& p) {
    // An absent time in the snapshot leaves the stored one standing, whereas the places are
    // overwritten unconditionally.
    const auto keepIfAbsent = [](std::optional<DateTime>& field, const std::optional<DateTime>& given) {
        if (given) field = given;
    };
    _sun.ra = p.sunRA;
    _sun.dec = p.sunDec;
    _sun.az = p.sunAz;
    _sun.alt = p.sunAlt;
    _sun.semiDiameter = p.sunSemiDiameter;
    _sun.riseAz = p.sunRiseAz;
    _sun.riseRA = p.sunRiseRA;
    _sun.riseDec = p.sunRiseDec;
    _sun.setAz = p.sunSetAz;
    _sun.setRA = p.sunSetRA;
    _sun.setDec = p.sunSetDec;
    keepIfAbsent(_sun.riseTime, p.sunRiseTime);
    keepIfAbsent(_sun.setTime, p.sunSetTime);
    keepIfAbsent(_sun.transitTime, p.sunTransitTime);

    _moon.ra = p.moonRA;
    _moon.dec = p.moonDec;
    _moon.az = p.moonAz;
    _moon.alt = p.moonAlt;
    _moon.phase = p.moonPhase;
    _moon.elongation = p.moonElongation;
    _moon.semiDiameter = p.moonSemiDiameter;
    _moon.riseAz = p.moonRiseAz;
    _moon.riseRA = p.moonRiseRA;
    _moon.riseDec = p.moonRiseDec;
    _moon.setAz = p.moonSetAz;
    _moon.setRA = p.moonSetRA;
    _moon.setDec = p.moonSetDec;
    // Despite its name this snapshot field carries the longitude difference as a number, and
    // fillSnapshot writes it the same way.
    _moon.sunMoonLongitudeDifference = p.moonWaxing;
    keepIfAbsent(_moon.riseTime, p.moonRiseTime);
    keepIfAbsent(_moon.setTime, p.moonSetTime);
    keepIfAbsent(_moon.transitTime, p.moonTransitTime);
    _moon.ageDays = p.moonAgeDays;
    _moon.ageHours = p.moonAgeHours;
    _moon.ageMinutes = p.moonAgeMinutes;
}

// Absent numbers become defaults, so a snapshot read back through adoptSnapshot holds them as
// present values. Event times are passed as optionals and can stay absent.
void EphemerisScreenSunMoon::fillSnapshot(CelestialPositions& p) const {
    p.sunRA = ephemerisOrZero(_sun.ra);
    p.sunDec = ephemerisOrZero(_sun.dec);
    p.sunAlt = ephemerisOrZero(_sun.alt);
    p.sunAz = ephemerisOrZero(_sun.az);
    // A fallback in degrees, about 16 arcminutes, so the disc does not get zero size before the
    // first update.
    p.sunSemiDiameter = _sun.semiDiameter.value_or(0.266);
    p.sunRiseTime = _sun.riseTime;
    p.sunTransitTime = _sun.transitTime;
    p.sunSetTime = _sun.setTime;
    p.sunRiseAz = ephemerisOrZero(_sun.riseAz);
    p.sunRiseRA = ephemerisOrZero(_sun.riseRA);
    p.sunRiseDec = ephemerisOrZero(_sun.riseDec);
    p.sunSetAz = ephemerisOrZero(_sun.setAz);
    p.sunSetRA = ephemerisOrZero(_sun.setRA);
    p.sunSetDec = ephemerisOrZero(_sun.setDec);

    p.moonRA = ephemerisOrZero(_moon.ra);
    p.moonDec = ephemerisOrZero(_moon.dec);
    p.moonAlt = ephemerisOrZero(_moon.alt);
    p.moonAz = ephemerisOrZero(_moon.az);
    p.moonSemiDiameter = _moon.semiDiameter.value_or(0.25);
    p.moonPhase = _moon.phase.value_or(0.5);
    p.moonElongation = ephemerisOrZero(_moon.elongation);
    p.moonWaxing = ephemerisOrZero(_moon.sunMoonLongitudeDifference);
    p.moonAgeDays = _moon.ageDays.value_or(0);
    p.moonAgeHours = _moon.ageHours.value_or(0);
    p.moonAgeMinutes = _moon.ageMinutes.value_or(0);
    p.moonRiseTime = _moon.riseTime;
    p.moonTransitTime = _moon.transitTime;
    p.moonSetTime = _moon.setTime;
    p.moonRiseAz = ephemerisOrZero(_moon.riseAz);
    p.moonRiseRA = ephemerisOrZero(_moon.riseRA);
    p.moonRiseDec = ephemerisOrZero(_moon.riseDec);
    p.moonSetAz = ephemerisOrZero(_moon.setAz);
    p.moonSetRA = ephemerisOrZero(_moon.setRA);
    p.moonSetDec = ephemerisOrZero(_moon.setDec);
}
