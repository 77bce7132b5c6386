// The ephemeris page's all-body snapshot and the hour angles and horizontal places that follow the
// clock, and the fixed objects' (the deep-sky object's and the star's) places.
#include "planner/ephemeris_screen_state.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/polar_align_math.h"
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

// ---- The all-body snapshot and the hour angles that follow the clock ----

void EphemerisScreenState::_ensureHomeSolarSystemSnapshot(bool force) {
    if (!_mounted || (_homeSnapshotReady && !force)) return;
    try {
        _takeHomeSolarSystemSnapshot();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Home solar system snapshot failed: ") + QString::fromUtf8(error.what()));
        addDebugMessage(QStringLiteral("Stack trace: EphemerisScreenState::_ensureHomeSolarSystemSnapshot"));
    }
}

void EphemerisScreenState::_takeHomeSolarSystemSnapshot() {
    const double jd = _julianDateNow();
    const SunPosition sun = _services.sky->sun(jd);
    const MoonPosition moon = _computeMoonPosition(jd);
    PlanetMaps planets;
    QMap<TrackedObject, double> hourAngles;
    for (TrackedObject planet : EphemerisPlanets::all) {
        const std::optional<PlanetPlace> place = _calculatePlanetPosition(planet, jd);
        if (!place) continue;
        const Horizontal h = _calculateHorizontalCoordinates(place->ra, place->dec, jd);
        planets.ra[planet] = place->ra;
        planets.dec[planet] = place->dec;
        planets.az[planet] = h.azDeg;
        planets.alt[planet] = h.altDeg;
        planets.semiDiameter[planet] = EphemerisPlanets::semiDiameter(planet, place->distance);
        hourAngles[planet] = R::wrapHours(_lst - place->ra);
    }
    if (!_mounted) return;
    _setState([&] {
        _sun.ra = sun.raHours;
        _sun.dec = sun.decDeg;
        _sun.semiDiameter = sun.semiDiameterDeg;
        _sun.lambda = sun.lambdaDeg;
        _moon.ra = moon.raHours;
        _moon.dec = moon.decDeg;
        _moon.distanceKm = moon.distanceKm;
        _moon.semiDiameter = moon.semiDiameterDeg;
        _moon.lambda = moon.lambdaDeg;
        const Horizontal sunHorizontal = R::calculateSunAltAz(sun.raHours, sun.decDeg, _lst, _latitude);
        _sun.alt = sunHorizontal.altDeg;
        _sun.az = sunHorizontal.azDeg;
        const Horizontal moonHorizontal = R::calculateSunAltAz(moon.raHours, moon.decDeg, _lst, _latitude);
        _moon.alt = moonHorizontal.altDeg;
        _moon.az = moonHorizontal.azDeg;
        if (!planets.ra.isEmpty()) {
            _planetaryRA = std::move(planets.ra);
            _planetaryDec = std::move(planets.dec);
            _planetaryAz = std::move(planets.az);
            _planetaryAlt = std::move(planets.alt);
            _planetarySemiDiameter = std::move(planets.semiDiameter);
        }
        _planetHourAngles = hourAngles;
        _applyHomeGeocentricHourAngles();
        _homeSnapshotReady = true;
        _lastPlanetaryUpdate = DateTime::now();
    });
    _updateMoonAge();
    _updateMoonPhaseAndElongation();
    if (!_isEventSimulation) {
        if (_sun.ra && _sun.dec) _calculateFutureSunRiseSet();
        if (_moon.ra && _moon.dec) _calculateFutureMoonRiseSet();
    }
    _updateWidget();
}

void EphemerisScreenState::_applyHomeGeocentricHourAngles() {
    if (_sun.ra) _sun.ha = R::wrapHours(_lst - *_sun.ra);
    if (_moon.ra) _moon.ha = R::wrapHours(_lst - *_moon.ra);
    for (TrackedObject planet : EphemerisPlanets::all)
        if (const std::optional<double> ra = _planetaryRA.value(planet))
            _planetHourAngles[planet] = R::wrapHours(_lst - *ra);
    _refreshHorizontalFromEquatorial(std::nullopt);
}

void EphemerisScreenState::_applyBackgroundHourAnglesSkippingTracked() {
    const bool sunOrMoon = _trackedObject == TrackedObject::sun || _trackedObject == TrackedObject::moon;
    if (!sunOrMoon) {
        if (_sun.ra) _sun.ha = R::wrapHours(_lst - *_sun.ra);
        if (_moon.ra) _moon.ha = R::wrapHours(_lst - *_moon.ra);
    }
    for (TrackedObject planet : EphemerisPlanets::all) {
        if (planet == _trackedObject) continue;
        if (const std::optional<double> ra = _planetaryRA.value(planet))
            _planetHourAngles[planet] = R::wrapHours(_lst - *ra);
    }
    _refreshHorizontalFromEquatorial(_trackedObject);
}

void EphemerisScreenState::_refreshHorizontalFromEquatorial(std::optional<TrackedObject> skip) {
    const bool skipSunAndMoon = skip == TrackedObject::sun || skip == TrackedObject::moon;
    if (!skipSunAndMoon) {
        if (_sun.ra && _sun.dec) {
            const Horizontal h = R::calculateSunAltAz(*_sun.ra, *_sun.dec, _lst, _latitude);
            _sun.alt = h.altDeg;
            _sun.az = h.azDeg;
        }
        if (_moon.ra && _moon.dec) {
            const Horizontal h = R::calculateSunAltAz(*_moon.ra, *_moon.dec, _lst, _latitude);
            _moon.alt = h.altDeg;
            _moon.az = h.azDeg;
        }
    }
    for (auto it = _planetaryRA.cbegin(); it != _planetaryRA.cend(); ++it) {
        if (it.key() == skip) continue;
        const std::optional<double> dec = _planetaryDec.value(it.key());
        if (!it.value() || !dec) continue;
        const Horizontal h = R::calculateSunAltAz(*it.value(), *dec, _lst, _latitude);
        _planetaryAlt[it.key()] = h.altDeg;
        _planetaryAz[it.key()] = h.azDeg;
    }
}

// ---- Fixed objects ----

void EphemerisScreenState::_updateDSOData() {
    if (_trackedObject == TrackedObject::dso) _updateFixedObject(_dso);
}

void EphemerisScreenState::_updateStarData() {
    if (_trackedObject == TrackedObject::star) _updateFixedObject(_star);
}

void EphemerisScreenState::_updateFixedObject(FixedObjectState& object) {
    // Without the site there is no horizon to rise over: the site's arrival computes it.
    if (!object.name || !object.ra || !object.dec || !_mounted || !_isInitialized) return;
    // The catalogue's place is of J2000.0; the sky the site sees is of date. The card goes on
    // showing the catalogue's right ascension and declination.
    const double jd = _julianDateNow();
    const RaDec ofDate = precessJ2000ToDate(*object.ra, *object.dec, jd);
    const Horizontal h = R::calculateHorizontalCoordinates(ofDate.raHours, ofDate.decDeg, jd, _latitude, _longitude);
    const DateTime reference = _referenceNow();
    const bool missing = !object.riseTime || !object.setTime || !object.transitTime;
    std::optional<DSOEvents> events;
    if (RiseSet::shouldRefreshRiseSet({object.riseTime, object.setTime, object.transitTime}, object.refreshedAt,
                                      missing, reference)) {
        events = RiseSetDSO::calculateDSOEvents(_currentTime, ofDate.raHours, ofDate.decDeg, _latitude, _longitude);
        object.refreshedAt = reference;
    }
    _setState([&] {
        object.alt = h.altDeg;
        object.az = h.azDeg;
        object.ha = reduceHours(_lst - ofDate.raHours);
        if (events) {
            object.riseTime = events->rise;
            object.setTime = events->set;
            object.transitTime = events->transit;
            object.riseAz = events->riseAz;
            object.setAz = events->setAz;
        }
    });
}
