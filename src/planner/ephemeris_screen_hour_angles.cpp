/*
 * Takes one snapshot of the Sun, the Moon and the planets at a single Julian date, then keeps
 * their hour angles and horizontal places in step with the context's sidereal time.
 * ensureSnapshot() gathers the places first, adopts them in one state change, and afterwards
 * refreshes Moon phase and events and publishes. Between snapshots applyAll() and
 * applyAllButTracked() rework only what depends on sidereal time.
 */
#include "planner/ephemeris_screen_hour_angles.h"

#include "planner/ephemeris_screen_planets.h"
#include "planner/ephemeris_screen_sun_moon.h"
#include "platform/debug_log.h"

#include <exception>

void EphemerisScreenHourAngles::ensureSnapshot(bool force) {
    if (!_context.mounted || (_context.homeSnapshotReady && !force)) return;
    try {
        _takeSnapshot();
    } catch (const std::exception& error) {
        // The failure ends in the log, so callers of ensureSnapshot() carry on with the state they
        // had.
        addDebugMessage(QStringLiteral("Home solar system snapshot failed: ") + QString::fromUtf8(error.what()));
        addDebugMessage(QStringLiteral("Stack trace: EphemerisScreenHourAngles::ensureSnapshot"));
    }
}

void EphemerisScreenHourAngles::_takeSnapshot() {
    const double jd = _context.julianDateNow();
    const SunPosition sun = _context.sky->sun(jd);
    const MoonPosition moon = _sunMoon.topocentricMoon(jd);
    EphemerisScreenPlanets::Places planets = _planets.placesAt(jd);
    if (!_context.mounted) return;
    _context.setState([&] {
        _sunMoon.adoptPlaces(sun, moon);
        _planets.adoptPlaces(std::move(planets));
        // Has to follow both adoptPlaces() calls, because it works from the right ascensions they
        // store.
        applyAll();
        // Set last, so a throw in the steps before it leaves the flag unchanged.
        _context.homeSnapshotReady = true;
    });
    _sunMoon.refreshMoonAgeAndPhase();
    // During an event simulation the future rise and set times are not searched for.
    if (!_context.isEventSimulation) {
        if (_sunMoon.sun().ra && _sunMoon.sun().dec) _sunMoon.calculateFutureSunRiseSet();
        if (_sunMoon.moon().ra && _sunMoon.moon().dec) _sunMoon.calculateFutureMoonRiseSet();
    }
    _context.publish();
}

void EphemerisScreenHourAngles::applyAll() {
    _sunMoon.applyHourAnglesFromLst();
    _planets.applyHourAnglesFromLst(std::nullopt);
    _refreshHorizontal(std::nullopt);
}

void EphemerisScreenHourAngles::applyAllButTracked() {
    // The Sun and the Moon are skipped as a pair: tracking either one leaves out both.
    const bool sunOrMoon =
        _context.trackedObject == TrackedObject::sun || _context.trackedObject == TrackedObject::moon;
    if (!sunOrMoon) _sunMoon.applyHourAnglesFromLst();
    _planets.applyHourAnglesFromLst(_context.trackedObject);
    _refreshHorizontal(_context.trackedObject);
}

void EphemerisScreenHourAngles::_refreshHorizontal(std::optional<TrackedObject> skip) {
    const bool skipSunAndMoon = skip == TrackedObject::sun || skip == TrackedObject::moon;
    if (!skipSunAndMoon) _sunMoon.refreshHorizontalFromLst();
    _planets.refreshHorizontalFromLst(skip);
}
