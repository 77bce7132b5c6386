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
    if (!_context.mounted || (_context.homeSnapshotReady && !force)) return;
    try {
        _takeHomeSolarSystemSnapshot();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Home solar system snapshot failed: ") + QString::fromUtf8(error.what()));
        addDebugMessage(QStringLiteral("Stack trace: EphemerisScreenState::_ensureHomeSolarSystemSnapshot"));
    }
}

void EphemerisScreenState::_takeHomeSolarSystemSnapshot() {
    const double jd = _context.julianDateNow();
    const SunPosition sun = _context.sky->sun(jd);
    const MoonPosition moon = _sunMoon.topocentricMoon(jd);
    EphemerisScreenPlanets::Places planets = _planets.placesAt(jd);
    if (!_context.mounted) return;
    _context.setState([&] {
        _sunMoon.adoptPlaces(sun, moon);
        _planets.adoptPlaces(std::move(planets));
        _applyHomeGeocentricHourAngles();
        _context.homeSnapshotReady = true;
    });
    _sunMoon.refreshMoonAgeAndPhase();
    if (!_context.isEventSimulation) {
        if (_sunMoon.sun().ra && _sunMoon.sun().dec) _sunMoon.calculateFutureSunRiseSet();
        if (_sunMoon.moon().ra && _sunMoon.moon().dec) _sunMoon.calculateFutureMoonRiseSet();
    }
    _updateWidget();
}

void EphemerisScreenState::_applyHomeGeocentricHourAngles() {
    _sunMoon.applyHourAnglesFromLst();
    _planets.applyHourAnglesFromLst(std::nullopt);
    _refreshHorizontalFromEquatorial(std::nullopt);
}

void EphemerisScreenState::_applyBackgroundHourAnglesSkippingTracked() {
    const bool sunOrMoon =
        _context.trackedObject == TrackedObject::sun || _context.trackedObject == TrackedObject::moon;
    if (!sunOrMoon) _sunMoon.applyHourAnglesFromLst();
    _planets.applyHourAnglesFromLst(_context.trackedObject);
    _refreshHorizontalFromEquatorial(_context.trackedObject);
}

void EphemerisScreenState::_refreshHorizontalFromEquatorial(std::optional<TrackedObject> skip) {
    const bool skipSunAndMoon = skip == TrackedObject::sun || skip == TrackedObject::moon;
    if (!skipSunAndMoon) _sunMoon.refreshHorizontalFromLst();
    _planets.refreshHorizontalFromLst(skip);
}
