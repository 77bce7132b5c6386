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
    if (!_context.mounted || _inputs.isEngine) return;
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
    if (!_context.mounted) return;
    const bool pathsNeeded = _inputs.displayMode == EphemerisDisplayMode::altAzAndRiseSet || !_showGeocentric;
    const FixedObjectState dsoBefore = _dso;
    const FixedObjectState starBefore = _star;
    _context.setState([&] {
        _context.lst = p.currentLst;
        _hasTicked = true;
        _context.longitude = p.currentLongitude;
        _context.latitude = p.currentLatitude;
        _context.elevation = p.currentElevation;
        _context.currentTime = p.currentTime;
        _context.trackedObject = p.trackedObject;
        if (_context.trackedObject != TrackedObject::home) _clearHomeMessierPreview();

        _sunMoon.adoptSnapshot(p);

        _planets.adoptSnapshot(p);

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
        if (p.dsoRA) _dso.ha = R::wrapHours(_context.lst - *p.dsoRA);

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
        if (p.starRA) _star.ha = R::wrapHours(_context.lst - *p.starRA);

        const auto isNewObject = [](const FixedObjectState& before, const FixedObjectState& now) {
            return now.name != before.name || now.ra != before.ra || now.dec != before.dec;
        };
        if (_context.trackedObject == TrackedObject::dso && isNewObject(dsoBefore, _dso) && !p.dsoRiseTime)
            _dso.refreshedAt.reset();
        if (_context.trackedObject == TrackedObject::star && isNewObject(starBefore, _star) && !p.starRiseTime)
            _star.refreshedAt.reset();

        _serverTracked = {p.serverTrackedObjectName, p.serverTrackedObjectRA, p.serverTrackedObjectDec,
                          p.serverTrackedObjectAlt,  p.serverTrackedObjectAz, p.serverTrackedObjectIsTracking};
        _context.isEventSimulation = p.isEventSimulation;
        _context.eventSimulationTime = p.eventSimulationTime;
        _context.searchMode = p.searchMode;
        _applyHomeGeocentricHourAngles();
    });

    if (pathsNeeded) _calculateCelestialPaths();
    _sunMoon.calculateFutureSunRiseSet();
    _sunMoon.calculateFutureMoonRiseSet();
    if (_context.trackedObject == TrackedObject::dso) _updateDSOData();
    if (_context.trackedObject == TrackedObject::star) _updateStarData();
    if (EphemerisPlanets::isPlanet(_context.trackedObject))
        _planets.refreshRiseSet(_context.trackedObject, _context.referenceNow());
}
