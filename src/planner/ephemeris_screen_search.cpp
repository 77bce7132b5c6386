// The engine's reaction to simulation requests in the published snapshot: the event finder's
// start, the simulated clock's start at its result and the way back to the device clock.
#include "planner/ephemeris_screen_state.h"

#include "astronomy/site_clock.h"
#include "planner/conjunction_search.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_routines.h"

#include <exception>

namespace {

bool searchIsConjunction(SearchMode mode) {
    return mode == SearchMode::moonConjunction || mode == SearchMode::planetConjunction;
}

} // namespace

// Compares the published snapshot with the page in a fixed order: simulation on or off, tracked
// object, search mode, simulated time. A change of flag, mode or time ends the pass, so the later
// checks do not run on state that was just reset.
void EphemerisScreenState::_handleSimulationUpdate() {
    if (!_context.mounted || !_inputs.isEngine) return;
    const CelestialPositionsPtr current = _soundPublishedSnapshot();
    if (!current) return;
    const CelestialPositions& s = *current;

    if (s.isEventSimulation != _context.isEventSimulation) {
        _context.setState([&] {
            _context.isEventSimulation = s.isEventSimulation;
            _context.searchMode = s.searchMode;
            _events.supersede();
            _resetSimulationValues();
            if (!_context.isEventSimulation) _context.trackedObject = s.trackedObject;
        });
        // The flag was set above, so updateFromCamera() finds no difference in it and does not
        // call back into this handler. It comes before the search so that the search starts with
        // the requested target.
        if (_context.isEventSimulation) {
            updateFromCamera(s);
            _events.run();
        } else {
            _restartAllCalculation();
            if (_context.trackedObject == TrackedObject::home) _hourAngles.ensureSnapshot(true);
        }
        return;
    }
    if (!_context.isEventSimulation) return;

    if (s.trackedObject != _context.trackedObject) updateFromCamera(s);
    if (s.searchMode != _context.searchMode) {
        _context.setState([&] {
            _context.searchMode = s.searchMode;
            _events.supersede();
            _resetSimulationValues();
        });
        _events.run();
        return;
    }
    // The isUtc flag is compared too, so a time that differs only in that flag is still adopted.
    // The forgotten stamps make the rise and set due again for the new instant.
    if (s.eventSimulationTime &&
        (!_context.eventSimulationTime || *s.eventSimulationTime != *_context.eventSimulationTime ||
         s.eventSimulationTime->isUtc() != _context.eventSimulationTime->isUtc())) {
        _context.setState([&] {
            _context.eventSimulationTime = s.eventSimulationTime;
            _sunMoon.forgetRefreshStamps();
            _planets.forgetRiseSetStamps();
        });
        return;
    }
    if (!s.isEventSimulationResult && !_context.eventSimulationTime) _events.run();
}

// Sets the page to the search's instant. The clock and the sidereal time come first because the
// places, the rise and set and the paths are then computed from the context.
void EphemerisScreenState::_computeSimulationEventGeometryOnce() {
    if (!_context.eventSimulationTime || !_context.mounted) return;
    _context.setState([this] {
        _context.currentTime = SiteClock::toUtc(*_context.eventSimulationTime);
        _context.isInitialized = true;
        _context.lst = EphemerisRoutines::localSiderealTime(
            EphemerisRoutines::calculateJulianDate(_context.currentTime), _context.longitude);
    });
    _sunMoon.updatePositions();
    if (searchIsConjunction(_context.searchMode)) _refreshPlanetsAtCurrentTime();
    // The stamps are dropped so that the two calculations below are due even when the last refresh
    // was recent; each is skipped while its body has no right ascension or declination.
    _sunMoon.forgetRefreshStamps();
    if (_sunMoon.sun().ra && _sunMoon.sun().dec) _sunMoon.calculateFutureSunRiseSet();
    if (_sunMoon.moon().ra && _sunMoon.moon().dec) _sunMoon.calculateFutureMoonRiseSet();
    _paths.forget();
    _calculateCelestialPaths();
}

void EphemerisScreenState::_refreshPlanetsAtCurrentTime() {
    if (!_context.mounted) return;
    // The search's own places stand for the all-body snapshot.
    _context.homeSnapshotReady = true;
    _planets.adoptSearchPlacesNow();
}

// Brings the engine back to the device clock. The reset precedes the calculations so that they do
// not meet stamps, paths or results left from simulated time, and the closing publish follows
// them.
void EphemerisScreenState::_restartAllCalculation() {
    if (!_context.mounted || !_inputs.isEngine) return;
    _context.setState([this] {
        _context.currentTime = DateTime::nowUtc();
        _resetSimulationValues();
        _context.lst = EphemerisRoutines::localSiderealTime(
            EphemerisRoutines::calculateJulianDate(_context.currentTime), _context.longitude);
    });
    _sunMoon.updatePositions();
    _calculateCelestialPaths();
    updatePlanetaryPositions();
    _eventPositions.companionPositions();
    _eventPositions.elongationEventPositions();
    _updateWidget();
    startLstTimer();
}

void EphemerisScreenState::_resetSimulationValues() {
    _context.eventSimulationTime.reset();
    _events.clearResults();
    // The Sun's and the Moon's places stay as last published until they are computed again: a
    // snapshot of a running search must not show both at right ascension 0, declination 0.
    _sunMoon.clearEvents();
    _paths.forget();
    EphemerisScreenEventPositions::clearSharedCaches();
    _eventPositions.forget();
    _planets.forgetLastUpdate();
    _fixedObjects.forgetRefreshStamps();
    _planets.forgetRiseSetStamps();
    // tick() reads this flag to choose between asking for the all-body snapshot and applying hour
    // angles to the places already held.
    _context.homeSnapshotReady = false;
}
