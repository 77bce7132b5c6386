// The planets of the ephemeris page: the all-planets and single-planet updates, their rise and set
// with the places at those events, and the names the snapshot carries.
#include "planner/ephemeris_screen_state.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/rise_set_planetary.h"
#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "astronomy/vsop87.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_routines.h"
#include "platform/debug_log.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

constexpr auto kPlanetsThrottle = std::chrono::seconds(900);

// The log's second line: where the failure happened, as far as the page knows it.
void logPlanetFailure(const QString& message, const char* where) {
    addDebugMessage(message);
    addDebugMessage(QStringLiteral("Stack trace: ") + QString::fromLatin1(where));
}

QString planetErrorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Hour angle of a tracked body, [0, 24).
double planetTrackedHourAngle(double lst, double ra) {
    return reduceHours(lst - ra);
}

} // namespace

std::optional<double> EphemerisScreenState::planetHourAngle(TrackedObject planet) const {
    const auto it = _planetHourAngles.constFind(planet);
    if (it == _planetHourAngles.cend()) return std::nullopt;
    return it.value();
}

EphemerisScreenState::PlanetEventState EphemerisScreenState::planetEvents(TrackedObject planet) const {
    PlanetEventState state;
    state.riseTime = _planetaryRiseTime.value(planet);
    state.transitTime = _planetaryTransitTime.value(planet);
    state.setTime = _planetarySetTime.value(planet);
    state.refreshedAt = _planetaryRiseSetRefreshedAt.value(planet);
    state.riseAz = _planetaryRiseAz.value(planet);
    state.setAz = _planetarySetAz.value(planet);
    state.riseRA = _planetaryRiseRA.value(planet);
    state.setRA = _planetarySetRA.value(planet);
    state.riseDec = _planetaryRiseDec.value(planet);
    state.setDec = _planetarySetDec.value(planet);
    return state;
}

std::optional<EphemerisScreenState::PlanetPlace> EphemerisScreenState::_calculatePlanetPosition(TrackedObject planet,
                                                                                                double jd) const {
    const QString object = EphemerisPlanets::logName(planet);
    const QList<VSOP87CoefficientMap::Entry>& entries = _context.sky->planetTables().entries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [planet](const VSOP87CoefficientMap::Entry& e) { return e.first == planet; });
    if (entry == entries.end()) {
        addDebugMessage(QStringLiteral("No VSOP87 coefficients found for ") + object);
        return std::nullopt;
    }
    if (!entry->second) {
        addDebugMessage(QStringLiteral("Null coefficients for ") + object);
        return std::nullopt;
    }
    try {
        const VSOP87SeriesTable& table = *entry->second;
        QStringList available;
        const char* names[] = {"X", "Y", "Z"};
        for (std::size_t i = 0; i < table.size(); ++i)
            if (!table[i].empty()) available.append(QString::fromLatin1(names[i]));
        if (available.size() < 3) {
            addDebugMessage(QStringLiteral("Missing XYZ coefficients for ") + object);
            addDebugMessage(QStringLiteral("Available keys: ") + available.join(QStringLiteral(", ")));
            return std::nullopt;
        }
        const VSOP87::ApparentPlace place =
            VSOP87::calculatePosition(table, jd, _context.latitude, _context.longitude, _context.elevation);
        // A place that is not a number is no place: it must not reach a map, a label or a painter.
        if (!std::isfinite(place.raHours) || !std::isfinite(place.decDeg)) return std::nullopt;
        return PlanetPlace{place.raHours, place.decDeg, place.distanceAu, place.lambdaDeg, place.betaDeg};
    } catch (const std::exception& error) {
        logPlanetFailure(QStringLiteral("Error calculating position for ") + object + QStringLiteral(": ") +
                             planetErrorText(error),
                         "EphemerisScreenState::_calculatePlanetPosition");
        return std::nullopt;
    }
}

Horizontal EphemerisScreenState::_calculateHorizontalCoordinates(double ra, double dec, double jd) const {
    return EphemerisRoutines::calculateHorizontalCoordinates(ra, dec, jd, _context.latitude, _context.longitude);
}

void EphemerisScreenState::_assignPlanetHourAngle(TrackedObject planet, std::optional<double> hours) {
    if (!EphemerisPlanets::isPlanet(planet)) return;
    if (hours)
        _planetHourAngles[planet] = *hours;
    else
        _planetHourAngles.remove(planet);
}

void EphemerisScreenState::updatePlanetaryPositions(std::optional<TrackedObject> onlyPlanet) {
    if (!_context.mounted) return;
    if (onlyPlanet) {
        // The Earth has no place of its own in the sky: it is never stored as a planet.
        if (EphemerisPlanets::isPlanet(*onlyPlanet)) _updateSinglePlanetPosition(*onlyPlanet, _context.julianDateNow());
        return;
    }
    const DateTime now = DateTime::now();
    if (!EphemerisPlanets::isPlanet(_context.trackedObject)) {
        if (_lastPlanetaryUpdate && now - *_lastPlanetaryUpdate < kPlanetsThrottle && !_planetaryRA.isEmpty()) return;
        _lastPlanetaryUpdate = now;
    }
    const double jd = _context.julianDateNow();
    PlanetMaps maps;
    for (TrackedObject planet : EphemerisPlanets::all) {
        try {
            _computeAndStorePlanet(planet, maps, jd);
        } catch (const std::exception& error) {
            _preservePreviousValues(planet, maps);
            logPlanetFailure(QStringLiteral("Error calculating position for ") + EphemerisPlanets::logName(planet) +
                                 QStringLiteral(": ") + planetErrorText(error),
                             "EphemerisScreenState::_computeAndStorePlanet");
        }
    }
    if (maps.ra.isEmpty() || !_context.mounted) return;
    _context.setState([&] {
        _planetaryRA = std::move(maps.ra);
        _planetaryDec = std::move(maps.dec);
        _planetaryAz = std::move(maps.az);
        _planetaryAlt = std::move(maps.alt);
        _planetarySemiDiameter = std::move(maps.semiDiameter);
    });
}

void EphemerisScreenState::_preservePreviousValues(TrackedObject planet, PlanetMaps& maps) const {
    if (!_planetaryRA.contains(planet)) return;
    maps.ra[planet] = _planetaryRA.value(planet);
    maps.dec[planet] = _planetaryDec.value(planet);
    maps.az[planet] = _planetaryAz.value(planet);
    maps.alt[planet] = _planetaryAlt.value(planet);
    maps.semiDiameter[planet] = _planetarySemiDiameter ? _planetarySemiDiameter->value(planet) : std::nullopt;
}

void EphemerisScreenState::_computeAndStorePlanet(TrackedObject planet, PlanetMaps& maps, double jd) {
    const std::optional<PlanetPlace> place = _calculatePlanetPosition(planet, jd);
    if (!place) {
        _preservePreviousValues(planet, maps);
        addDebugMessage(QStringLiteral("Warning: Invalid planet position data for ") +
                        EphemerisPlanets::logName(planet));
        return;
    }
    const Horizontal horizontal = _calculateHorizontalCoordinates(place->ra, place->dec, jd);
    if (!std::isfinite(horizontal.altDeg) || !std::isfinite(horizontal.azDeg)) {
        _preservePreviousValues(planet, maps);
        addDebugMessage(QStringLiteral("Warning: Invalid horizontal coordinates for ") +
                        EphemerisPlanets::logName(planet));
        return;
    }
    maps.ra[planet] = place->ra;
    maps.dec[planet] = place->dec;
    maps.az[planet] = horizontal.azDeg;
    maps.alt[planet] = horizontal.altDeg;
    _assignPlanetHourAngle(planet, planetTrackedHourAngle(_context.lst, place->ra));
    maps.semiDiameter[planet] = EphemerisPlanets::semiDiameter(planet, place->distance);
    _refreshPlanetRiseSet(planet, _context.referenceNow());
}

void EphemerisScreenState::_updateSinglePlanetPosition(TrackedObject planet, double jd) {
    try {
        const std::optional<PlanetPlace> place = _calculatePlanetPosition(planet, jd);
        if (!place) return;
        const Horizontal horizontal = _calculateHorizontalCoordinates(place->ra, place->dec, jd);
        if (!std::isfinite(horizontal.altDeg) || !std::isfinite(horizontal.azDeg) || !_context.mounted) return;
        _context.setState([&] {
            _planetaryRA[planet] = place->ra;
            _planetaryDec[planet] = place->dec;
            _planetaryAz[planet] = horizontal.azDeg;
            _planetaryAlt[planet] = horizontal.altDeg;
            if (!_planetarySemiDiameter) _planetarySemiDiameter.emplace();
            (*_planetarySemiDiameter)[planet] = EphemerisPlanets::semiDiameter(planet, place->distance);
            _assignPlanetHourAngle(planet, planetTrackedHourAngle(_context.lst, place->ra));
        });
        _refreshPlanetRiseSet(planet, _context.referenceNow());
    } catch (const std::exception& error) {
        logPlanetFailure(QStringLiteral("Error calculating position for ") + EphemerisPlanets::logName(planet) +
                             QStringLiteral(": ") + planetErrorText(error),
                         "EphemerisScreenState::_updateSinglePlanetPosition");
    }
}

void EphemerisScreenState::_refreshPlanetRiseSet(TrackedObject planet, const DateTime& reference) {
    if (!_context.isInitialized) return;
    const std::optional<DateTime> rise = _planetaryRiseTime.value(planet);
    const std::optional<DateTime> set = _planetarySetTime.value(planet);
    if (!EphemerisRiseSet::shouldRefreshRiseSet({rise, set}, _planetaryRiseSetRefreshedAt.value(planet), !rise || !set,
                                                reference))
        return;
    _calculatePlanetEventPositions(planet);
    _planetaryRiseSetRefreshedAt[planet] = reference;
}

EphemerisScreenState::PlanetEventPositions EphemerisScreenState::_calculatePlanetEventPositions(TrackedObject planet) {
    const VSOP87SeriesTable* table = _context.sky->planetTables().value(planet);
    if (!table) {
        addDebugMessage(QStringLiteral("No VSOP87 coefficients found for ") + EphemerisPlanets::logName(planet));
        return {};
    }
    const PlanetEvents events = RiseSetPlanetary::calculatePlanetEvents(*table, _context.currentTime, _context.latitude,
                                                                        _context.longitude, _context.elevation);
    PlanetEventPositions result;
    const auto placeAt = [&](const std::optional<DateTime>& time, std::optional<EventPlace>& slot) {
        if (!time) return;
        const double jd = EphemerisRoutines::calculateJulianDate(SiteClock::toUtc(*time));
        const VSOP87::ApparentPlace place =
            VSOP87::calculatePosition(*table, jd, _context.latitude, _context.longitude, _context.elevation);
        if (!std::isfinite(place.raHours) || !std::isfinite(place.decDeg)) return;
        const Horizontal h = _calculateHorizontalCoordinates(place.raHours, place.decDeg, jd);
        slot = EventPlace{place.raHours, place.decDeg, std::isfinite(h.azDeg) ? h.azDeg : 0.0,
                          std::isfinite(h.altDeg) ? h.altDeg : 0.0};
    };
    placeAt(events.rise, result.rise);
    placeAt(events.transit, result.transit);
    placeAt(events.set, result.set);
    if (!_context.mounted) return result;
    // What the planet does next, as found: one that does not set (or does not rise) has a transit
    // alone, and the rise and set of a day it still had are not kept.
    _context.setState([&] {
        _planetaryRiseTime[planet] = result.rise ? events.rise : std::nullopt;
        _planetaryTransitTime[planet] = result.transit ? events.transit : std::nullopt;
        _planetarySetTime[planet] = result.set ? events.set : std::nullopt;
        const auto part = [](const std::optional<EventPlace>& place, double EventPlace::*value) {
            return place ? std::optional<double>(*place.*value) : std::nullopt;
        };
        _planetaryRiseAz[planet] = part(result.rise, &EventPlace::az);
        _planetaryRiseRA[planet] = part(result.rise, &EventPlace::ra);
        _planetaryRiseDec[planet] = part(result.rise, &EventPlace::dec);
        _planetarySetAz[planet] = part(result.set, &EventPlace::az);
        _planetarySetRA[planet] = part(result.set, &EventPlace::ra);
        _planetarySetDec[planet] = part(result.set, &EventPlace::dec);
    });
    return result;
}

std::optional<QString> EphemerisScreenState::_conjunctionLabelText() const {
    return EphemerisPlanets::conjunctionLabel(_conjunctionBody, _conjunctionSecondBody);
}
