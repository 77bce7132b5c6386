// The ephemeris page as a display instance: the published positions it takes over from the engine
// page, checked before they are adopted.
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

} // namespace

// ---- Display instances ----

void EphemerisScreenState::_handleDisplayPositionsUpdate() {
    if (!_mounted || _inputs.isEngine) return;
    if (const CelestialPositionsPtr snapshot = _soundPublishedSnapshot()) _applyDisplayPositions(*snapshot);
}

CelestialPositionsPtr EphemerisScreenState::_soundPublishedSnapshot() const {
    const CelestialPositionsPtr current = _services.positions->value();
    if (!current) return nullptr;
    // Every listener of one publication asks: the snapshot is checked, and a refusal logged, once.
    if (current != _checkedSnapshot) {
        _checkedSnapshot = current;
        _checkedSnapshotSound = EphemerisInputCheck::isSoundSnapshot(*current, QStringLiteral("Ephemeris snapshot"));
    }
    return _checkedSnapshotSound ? current : nullptr;
}

void EphemerisScreenState::_applyDisplayPositions(const CelestialPositions& p) {
    if (!_mounted) return;
    const bool pathsNeeded = _inputs.displayMode == EphemerisDisplayMode::altAzAndRiseSet || !_showGeocentric;
    const FixedObjectState dsoBefore = _dso;
    const FixedObjectState starBefore = _star;
    const auto keepIfAbsent = [](std::optional<DateTime>& field, const std::optional<DateTime>& given) {
        if (given) field = given;
    };
    _setState([&] {
        _lst = p.currentLst;
        _hasTicked = true;
        _longitude = p.currentLongitude;
        _latitude = p.currentLatitude;
        _elevation = p.currentElevation;
        _currentTime = p.currentTime;
        _trackedObject = p.trackedObject;
        if (_trackedObject != TrackedObject::home) _clearHomeMessierPreview();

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
        _moon.sunMoonLongitudeDifference = p.moonWaxing;
        keepIfAbsent(_moon.riseTime, p.moonRiseTime);
        keepIfAbsent(_moon.setTime, p.moonSetTime);
        keepIfAbsent(_moon.transitTime, p.moonTransitTime);
        _moon.ageDays = p.moonAgeDays;
        _moon.ageHours = p.moonAgeHours;
        _moon.ageMinutes = p.moonAgeMinutes;

        _planetaryRA = p.planetaryRA;
        _planetaryDec = p.planetaryDec;
        _planetaryAz = p.planetaryAz;
        _planetaryAlt = p.planetaryAlt;
        if (p.planetarySemiDiameter) _planetarySemiDiameter = p.planetarySemiDiameter;

        // A display shows hour angles of fixed objects in [−12, 12] until their own refresh.
        _dso.name = p.dsoName;
        _dso.ra = p.dsoRA;
        _dso.dec = p.dsoDec;
        _dso.az = p.dsoAz;
        _dso.alt = p.dsoAlt;
        _dso.type = p.dsoType;
        _dso.size = p.dsoSize;
        _dso.riseTime = p.dsoRiseTime;
        _dso.setTime = p.dsoSetTime;
        _dso.transitTime = p.dsoTransitTime;
        _dso.riseAz = p.dsoRiseAz;
        _dso.setAz = p.dsoSetAz;
        if (p.dsoRA) _dso.ha = R::wrapHours(_lst - *p.dsoRA);

        _star.name = p.starName;
        _star.ra = p.starRA;
        _star.dec = p.starDec;
        _star.az = p.starAz;
        _star.alt = p.starAlt;
        _star.distance = p.starDistance;
        _star.riseTime = p.starRiseTime;
        _star.setTime = p.starSetTime;
        _star.transitTime = p.starTransitTime;
        _star.riseAz = p.starRiseAz;
        _star.setAz = p.starSetAz;
        if (p.starRA) _star.ha = R::wrapHours(_lst - *p.starRA);

        const auto isNewObject = [](const FixedObjectState& before, const FixedObjectState& now) {
            return now.name != before.name || now.ra != before.ra || now.dec != before.dec;
        };
        if (_trackedObject == TrackedObject::dso && isNewObject(dsoBefore, _dso) && !p.dsoRiseTime)
            _dso.refreshedAt.reset();
        if (_trackedObject == TrackedObject::star && isNewObject(starBefore, _star) && !p.starRiseTime)
            _star.refreshedAt.reset();

        _serverTracked = {p.serverTrackedObjectName, p.serverTrackedObjectRA, p.serverTrackedObjectDec,
                          p.serverTrackedObjectAlt,  p.serverTrackedObjectAz, p.serverTrackedObjectIsTracking};
        _isEventSimulation = p.isEventSimulation;
        _eventSimulationTime = p.eventSimulationTime;
        _searchMode = p.searchMode;
        _applyHomeGeocentricHourAngles();
    });

    if (pathsNeeded) _calculateCelestialPaths();
    _calculateFutureSunRiseSet();
    _calculateFutureMoonRiseSet();
    if (_trackedObject == TrackedObject::dso) _updateDSOData();
    if (_trackedObject == TrackedObject::star) _updateStarData();
    if (EphemerisPlanets::isPlanet(_trackedObject)) _refreshPlanetRiseSet(_trackedObject, _referenceNow());
}
