// The ephemeris page as a display instance: the published positions it takes over from the engine
// page, checked before they are adopted.
#include "planner/ephemeris_screen_state.h"

#include "planner/ephemeris_input_check.h"
#include "planner/ephemeris_planets.h"

// Does nothing on an engine page or an unmounted one. A null or refused publication leaves the
// page as it was, still showing the last snapshot it adopted.
void EphemerisScreenState::_handleDisplayPositionsUpdate() {
    if (!_context.mounted || _inputs.isEngine) return;
    if (const CelestialPositionsPtr snapshot = _soundPublishedSnapshot()) _applyDisplayPositions(*snapshot);
}

CelestialPositionsPtr EphemerisScreenState::_soundPublishedSnapshot() const {
    const CelestialPositionsPtr current = _services.positions->value();
    if (!current) return nullptr;
    // Every listener of one publication asks: the snapshot is checked, and a refusal logged, once.
    if (current != _checkedSnapshot) {
        // Identity of the pointer, not content, decides whether a check is due, so a refused
        // snapshot stays refused until a different one is published.
        _checkedSnapshot = current;
        _checkedSnapshotSound = EphemerisInputCheck::isSoundSnapshot(*current, QStringLiteral("Ephemeris snapshot"));
    }
    return _checkedSnapshotSound ? current : nullptr;
}

// Works in two stages: the change copies the published state into the context and the parts, then
// the paths and the rise and set times are derived from what was copied.
void EphemerisScreenState::_applyDisplayPositions(const CelestialPositions& p) {
    if (!_context.mounted) return;
    const bool pathsNeeded = _inputs.displayMode == EphemerisDisplayMode::altAzAndRiseSet || !_showGeocentric;
    _context.setState([&] {
        _context.lst = p.currentLst;
        _hasTicked = true;
        _context.longitude = p.currentLongitude;
        _context.latitude = p.currentLatitude;
        _context.elevation = p.currentElevation;
        _context.currentTime = p.currentTime;
        _context.trackedObject = p.trackedObject;
        // Tests the object adopted just above, so the assignment has to come first.
        if (_context.trackedObject != TrackedObject::home) _clearHomeMessierPreview();

        _sunMoon.adoptSnapshot(p);
        _planets.adoptSnapshot(p);
        _fixedObjects.adoptSnapshot(p);
        _serverTracked = {p.serverTrackedObjectName, p.serverTrackedObjectRA, p.serverTrackedObjectDec,
                          p.serverTrackedObjectAlt,  p.serverTrackedObjectAz, p.serverTrackedObjectIsTracking};
        _context.isEventSimulation = p.isEventSimulation;
        _context.eventSimulationTime = p.eventSimulationTime;
        _context.searchMode = p.searchMode;
        // Runs last in the change, when the new sidereal time, site and bodies are in place.
        _hourAngles.applyAll();
    });

    if (pathsNeeded) _calculateCelestialPaths();
    _sunMoon.calculateFutureSunRiseSet();
    _sunMoon.calculateFutureMoonRiseSet();
    _fixedObjects.update();
    // referenceNow() gives the simulated instant only because both simulation fields were adopted
    // above.
    if (EphemerisPlanets::isPlanet(_context.trackedObject))
        _planets.refreshRiseSet(_context.trackedObject, _context.referenceNow());
}
