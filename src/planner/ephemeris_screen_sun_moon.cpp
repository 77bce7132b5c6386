// The Sun and the Moon of the ephemeris page: their places now, the Moon's phase and age, and their
// next rise, transit and set.
#include "planner/ephemeris_screen_state.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/rise_set_dso.h"
#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "models/mount_notifiers.h"
#include "planner/ephemeris_input_check.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_routines.h"
#include "planner/ephemeris_screen_values.h"
#include "platform/debug_log.h"
#include "platform/incoming_number.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace {

using R = EphemerisRoutines;
using RiseSet = EphemerisRiseSet;

} // namespace

// ---- Sun and Moon now ----

double EphemerisScreenState::_julianDateNow() const {
    return R::calculateJulianDate(_currentTime.toUtc());
}

MoonPosition EphemerisScreenState::_computeMoonPosition(double jd) const {
    return _services.sky->moon(jd, TopocentricSite{_latitude, _longitude, _elevation / 1000.0});
}

void EphemerisScreenState::_updateSunPosition() {
    const SunPosition p = _services.sky->sun(_julianDateNow());
    if (!_mounted) return;
    _setState([&] {
        _sun.ra = p.raHours;
        _sun.dec = p.decDeg;
        _sun.semiDiameter = p.semiDiameterDeg;
        _sun.lambda = p.lambdaDeg;
    });
    _convertSunRADecToAltAz(p.raHours, p.decDeg, _lst);
    if (!_isEventSimulation) _calculateFutureSunRiseSet();
}

void EphemerisScreenState::_updateMoonPosition() {
    const MoonPosition p = _computeMoonPosition(_julianDateNow());
    if (!_mounted) return;
    _setState([&] {
        _moon.ra = p.raHours;
        _moon.dec = p.decDeg;
        _moon.distanceKm = p.distanceKm;
        _moon.semiDiameter = p.semiDiameterDeg;
        _moon.lambda = p.lambdaDeg;
    });
    _updateMoonAge();
    _updateMoonPhaseAndElongation();
    _convertMoonRADecToAltAz(p.raHours, p.decDeg, _lst);
    if (!_isEventSimulation) _calculateFutureMoonRiseSet();
}

void EphemerisScreenState::_convertSunRADecToAltAz(double ra, double dec, double lst) {
    const Horizontal h = R::calculateSunAltAz(ra, dec, lst, _latitude);
    if (!_mounted) return;
    _setState([&] {
        _sun.alt = h.altDeg;
        _sun.az = h.azDeg;
    });
    _calculateDifferences();
    _updateHourAnglesFromAltAz();
}

void EphemerisScreenState::_convertMoonRADecToAltAz(double ra, double dec, double lst) {
    const Horizontal h = R::calculateSunAltAz(ra, dec, lst, _latitude);
    if (!_mounted) return;
    _setState([&] {
        _moon.alt = h.altDeg;
        _moon.az = h.azDeg;
    });
    _calculateDifferences();
    _updateHourAnglesFromAltAz();
}

void EphemerisScreenState::_calculateDifferences() {
    if (!_sun.alt || !_moon.alt || !_sun.az || !_moon.az) return;
    _altDifference = *_moon.alt - *_sun.alt;
    _azDifference = reduceSignedDegreesClosed(*_moon.az - *_sun.az);
}

void EphemerisScreenState::_updateHourAnglesFromAltAz() {
    if (!_moon.alt || !_moon.az || !_sun.alt || !_sun.az || !_mounted) return;
    _setState([this] {
        _moon.ha = R::calculateHourAngleFromAltAz(*_moon.alt, *_moon.az, _latitude);
        _sun.ha = R::calculateHourAngleFromAltAz(*_sun.alt, *_sun.az, _latitude);
    });
}

void EphemerisScreenState::_updateMoonPhaseAndElongation() {
    if (!_moon.lambda || !_sun.lambda || !_mounted) return;
    // The Sun's lambda is of the J2000 equinox and the Moon's of date: one frame before subtracting.
    const R::MoonPhaseState phase = R::moonPhaseFromLongitudes(R::earthLambdaOfDate(_julianDateNow()), *_moon.lambda);
    _setState([&] {
        _moon.sunMoonLongitudeDifference = phase.sunMoonLongitudeDifference;
        _moon.phase = phase.phase;
        _moon.elongation = phase.elongation;
    });
}

void EphemerisScreenState::_updateMoonAge() {
    if (!_moon.lambda || !_sun.lambda || !_mounted) return;
    const R::MoonAge age = R::moonAge(_julianDateNow());
    _setState([&] {
        _moon.ageDays = age.days;
        _moon.ageHours = age.hours;
        _moon.ageMinutes = age.minutes;
    });
}

// ---- Rise, transit and set ----

DateTime EphemerisScreenState::_referenceNow() const {
    if (_isEventSimulation && _eventSimulationTime) return SiteClock::toLocal(*_eventSimulationTime);
    return SiteClock::now();
}

void EphemerisScreenState::_calculateFutureSunRiseSet() {
    if (!_isInitialized) return;
    const DateTime now = _referenceNow();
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
        for (const std::optional<DateTime>& event : {_sun.riseTime, _sun.setTime, _sun.transitTime})
            if (event && now - *event < std::chrono::hours(1)) pending.append(event);
        if (!RiseSet::shouldRefreshRiseSet(pending, _sun.lastRefresh, false, now)) return;
    }
    _sun.lastRefresh = now;

    // Whatever of the Sun's events happens on the site's date: far from Greenwich some of them fall
    // on the UT day before or after, and in polar day or night the Sun transits without rising or
    // setting. Where it sets just after midnight and again before the next, the day has two sets:
    // the coming one is shown, or the later once both have passed.
    const EphemerisSky& sky = *_services.sky;
    const double jd = R::calculateJulianDate(SiteClock::toUtc(now));
    std::optional<DateTime> transit, rise, set;
    for (const RiseSet::Event& event : RiseSet::sunEventsBetween(sky, jd - 1.25, jd + 1.25, _latitude, _longitude)) {
        const DateTime at = SiteClock::toLocal(instantOfJulianDate(std::round(event.jd * 86400.0) / 86400.0, true));
        if (!onToday(at)) continue;
        std::optional<DateTime>& slot = event.type == RiseSet::EventType::rise  ? rise
                                        : event.type == RiseSet::EventType::set ? set
                                                                                : transit;
        if (!slot || *slot < now) slot = at;
    }
    if (!_mounted) return;
    if (rise == _sun.riseTime && set == _sun.setTime && transit == _sun.transitTime) return;

    struct EventPlace {
        std::optional<double> az, ra, dec;
    };
    const auto placeAt = [&](const std::optional<DateTime>& event) {
        if (!event) return EventPlace{};
        const DateTime utc = SiteClock::toUtc(*event);
        const SunPosition sun = sky.sun(R::calculateJulianDate(utc));
        const Horizontal at = R::calculateSunAltAz(sun.raHours, sun.decDeg, ephemerisLstOf(utc, _longitude), _latitude);
        return EventPlace{reduceDegrees(at.azDeg), sun.raHours, sun.decDeg};
    };
    const EventPlace atRise = placeAt(rise), atSet = placeAt(set);
    _setState([&] {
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
    _updateWidget();
}

void EphemerisScreenState::_calculateFutureMoonRiseSet() {
    if (!_moon.ra || !_moon.dec || !_isInitialized) return;
    const DateTime now = _referenceNow();
    const bool forced = !_moon.riseTime || !_moon.setTime;
    if (!RiseSet::shouldRefreshRiseSet({_moon.riseTime, _moon.setTime, _moon.transitTime}, _moon.lastRefresh, forced,
                                       now))
        return;
    _moon.lastRefresh = now;
    if (!_moon.az || !_moon.alt) _updateMoonPosition();

    // Each event is found with the topocentric Moon at its own instant, from a day before now to the
    // set that follows the next rise.
    const EphemerisSky& sky = *_services.sky;
    const double jd = R::calculateJulianDate(SiteClock::toUtc(now));
    QList<RiseSet::EventRecord> records;
    for (const RiseSet::Event& event :
         RiseSet::moonEventsBetween(sky, jd - 1.0, jd + 2.5, _latitude, _longitude, _elevation / 1000.0))
        records.append(
            {event.type, SiteClock::toLocal(instantOfJulianDate(std::round(event.jd * 86400.0) / 86400.0, true))});
    const RiseSet::Sequence next = RiseSet::nextSequence(records, now);
    if (!_mounted) return;

    const auto placeAt = [&](const DateTime& event, std::optional<double>& az, std::optional<double>& eventRa,
                             std::optional<double>& eventDec) {
        const DateTime utc = SiteClock::toUtc(event);
        const MoonPosition moon = sky.geocentricMoon(R::calculateJulianDate(utc));
        az = R::calculateSunAltAz(moon.raHours, moon.decDeg, ephemerisLstOf(utc, _longitude), _latitude).azDeg;
        eventRa = moon.raHours;
        eventDec = moon.decDeg;
    };
    if (next.rise) placeAt(*next.rise, _moon.riseAz, _moon.riseRA, _moon.riseDec);
    if (next.set) placeAt(*next.set, _moon.setAz, _moon.setRA, _moon.setDec);
    _setState([&] {
        _moon.riseTime = next.rise;
        _moon.transitTime = next.transit;
        _moon.setTime = next.set;
    });
    _updateWidget();
    _updateAlarms();
}
