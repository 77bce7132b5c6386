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
    return _services.sky->moon(jd, _latitude, _longitude, _elevation / 1000.0);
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
    if (!_isEventSimulation) _calculateFutureSunRiseSet(p.raHours, p.decDeg);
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

void EphemerisScreenState::_calculateFutureSunRiseSet(double ra, double dec) {
    if (!_isInitialized) return;
    const DateTime now = _referenceNow();
    const bool forced = !_sun.riseTime || !_sun.setTime || !_sun.transitTime;
    if (!RiseSet::shouldRefreshRiseSet({_sun.riseTime, _sun.setTime, _sun.transitTime}, _sun.lastRefresh, forced, now))
        return;
    _sun.lastRefresh = now;

    const EphemerisSky& sky = *_services.sky;
    const double jd = R::calculateJulianDate(SiteClock::toUtc(now));
    const double lst = R::localSiderealTime(jd, _longitude);
    const SunPosition geocentric = sky.sun(jd);
    const Horizontal h = R::calculateSunAltAz(geocentric.raHours, geocentric.decDeg, lst, _latitude);
    const double altitudeOffset = ephemerisOrZero(_sun.alt) - h.altDeg;
    const double azimuthOffset = R::foldDegrees(ephemerisOrZero(_sun.az) - h.azDeg);

    // The events of the site's date D: far from Greenwich some of them fall on the UT day before
    // or after, so the three UT days around D are computed and the events dated D kept.
    const DateTime::Fields today = now.fields();
    std::optional<DateTime> transit, rise, set;
    RiseSet::SunEstimates estimates;
    for (int shift : {-1, 0, 1}) {
        const DateTime day = DateTime::utc(today.year, today.month, today.day + shift);
        RiseSet::SunEstimates dayEstimates;
        const RiseSet::DayHours hours = RiseSet::calculateSunRiseSetTimes(sky, day, ra, dec, _latitude, _longitude,
                                                                          altitudeOffset, azimuthOffset, &dayEstimates);
        if (shift == 0) estimates = dayEstimates;
        const auto keepIfToday = [&](std::optional<DateTime>& kept, double hour) {
            if (kept || !std::isfinite(hour)) return;
            const DateTime event = RiseSet::createDateTime(day, hour);
            const DateTime::Fields f = event.fields();
            if (f.year == today.year && f.month == today.month && f.day == today.day) kept = event;
        };
        keepIfToday(transit, hours.transit);
        keepIfToday(rise, hours.rise);
        keepIfToday(set, hours.set);
    }
    _sun.riseAz = estimates.riseAz;
    _sun.setAz = estimates.setAz;
    _sun.riseRA = estimates.riseRA;
    _sun.setRA = estimates.setRA;
    _sun.riseDec = estimates.riseDec;
    _sun.setDec = estimates.setDec;
    if (!transit || !rise || !set || !_mounted) return;
    if (rise == _sun.riseTime && set == _sun.setTime && transit == _sun.transitTime) return;

    const auto placeAt = [&](const DateTime& event, std::optional<double>& az, std::optional<double>& eventRa,
                             std::optional<double>& eventDec) {
        const DateTime utc = SiteClock::toUtc(event);
        const SunPosition sun = sky.sun(R::calculateJulianDate(utc));
        const Horizontal at = R::calculateSunAltAz(sun.raHours, sun.decDeg, ephemerisLstOf(utc, _longitude), _latitude);
        az = reduceDegrees(at.azDeg + azimuthOffset);
        eventRa = sun.raHours;
        eventDec = sun.decDeg;
    };
    placeAt(*rise, _sun.riseAz, _sun.riseRA, _sun.riseDec);
    placeAt(*set, _sun.setAz, _sun.setRA, _sun.setDec);
    _setState([&] {
        _sun.riseTime = rise;
        _sun.transitTime = transit;
        _sun.setTime = set;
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
    for (const RiseSet::MoonEvent& event :
         RiseSet::moonEventsBetween(sky, jd - 1.0, jd + 2.5, _latitude, _longitude, _elevation / 1000.0))
        records.append(
            {event.type, SiteClock::toLocal(instantOfJulianDate(std::round(event.jd * 86400.0) / 86400.0, true))});
    const RiseSet::Sequence next = RiseSet::nextSequence(records, now);
    if (!_mounted) return;

    const auto placeAt = [&](const DateTime& event, std::optional<double>& az, std::optional<double>& eventRa,
                             std::optional<double>& eventDec) {
        const DateTime utc = SiteClock::toUtc(event);
        const MoonPosition moon = sky.moon(R::calculateJulianDate(utc), 0, 0, 0);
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
