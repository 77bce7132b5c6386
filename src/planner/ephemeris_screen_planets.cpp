/*
 * Computes the planets' equatorial and horizontal places from VSOP87 tables and keeps them in maps
 * keyed by planet, along with hour angles, semi-diameters and rise, transit and set data. update()
 * refreshes either one planet in place or all of them through temporary maps that replace the
 * members in one step; each success leads on to refreshRiseSet(), which searches for events when
 * the policy says so. placesAt() and adoptPlaces() split the same work into computing and storing
 * for the all-body snapshot. The methods ending in FromLst reuse stored places and follow only the
 * turning of the sky.
 */
#include "planner/ephemeris_screen_planets.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/rise_set_planetary.h"
#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "astronomy/vsop87.h"
#include "planner/conjunction_search.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_rise_set.h"
#include "planner/ephemeris_routines.h"
#include "platform/debug_log.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

// Applies only while something other than a planet is tracked.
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
    // A sidereal time of 1 h and a right ascension of 23 h give −22 h, returned as 2 h. The
    // snapshot and sidereal-time paths use wrapHours() instead, so the stored range depends on
    // which path wrote last.
    return reduceHours(lst - ra);
}

} // namespace

std::optional<double> EphemerisScreenPlanets::hourAngle(TrackedObject planet) const {
    // Looks the entry up instead of using a default value, because 0 is a real hour angle: the
    // body is on the meridian.
    const auto it = _hourAngles.constFind(planet);
    if (it == _hourAngles.cend()) return std::nullopt;
    return it.value();
}

// Assembled from separate maps; a planet without an entry yields empty fields, not an error.
EphemerisScreenPlanets::EventState EphemerisScreenPlanets::events(TrackedObject planet) const {
    EventState state;
    state.riseTime = _riseTime.value(planet);
    state.transitTime = _transitTime.value(planet);
    state.setTime = _setTime.value(planet);
    state.refreshedAt = _riseSetRefreshedAt.value(planet);
    state.riseAz = _riseAz.value(planet);
    state.setAz = _setAz.value(planet);
    state.riseRA = _riseRA.value(planet);
    state.setRA = _setRA.value(planet);
    state.riseDec = _riseDec.value(planet);
    state.setDec = _setDec.value(planet);
    return state;
}

// Gives a complete, finite place or nothing. Standard exceptions are caught and logged here, so
// callers need only test the result.
std::optional<EphemerisScreenPlanets::Place> EphemerisScreenPlanets::_placeOf(TrackedObject planet, double jd) const {
    const QString object = EphemerisPlanets::logName(planet);
    const QList<VSOP87CoefficientMap::Entry>& entries = _context.sky->planetTables().entries();
    // Searches the entries directly so that a planet without an entry and one with a null table
    // get different log messages.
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
        // Indexed in step with the table, so the labels must keep the order of its series and
        // cover each of them.
        const char* names[] = {"X", "Y", "Z"};
        for (std::size_t i = 0; i < table.size(); ++i)
            if (!table[i].empty()) available.append(QString::fromLatin1(names[i]));
        // All three axes are required; the log names those that do have terms.
        if (available.size() < 3) {
            addDebugMessage(QStringLiteral("Missing XYZ coefficients for ") + object);
            addDebugMessage(QStringLiteral("Available keys: ") + available.join(QStringLiteral(", ")));
            return std::nullopt;
        }
        const VSOP87::ApparentPlace place =
            VSOP87::calculatePosition(table, jd, _context.latitude, _context.longitude, _context.elevation);
        // A place that is not a number is no place: it must not reach a map, a label or a painter.
        if (!std::isfinite(place.raHours) || !std::isfinite(place.decDeg)) return std::nullopt;
        return Place{place.raHours, place.decDeg, place.distanceAu, place.lambdaDeg, place.betaDeg};
    } catch (const std::exception& error) {
        logPlanetFailure(QStringLiteral("Error calculating position for ") + object + QStringLiteral(": ") +
                             planetErrorText(error),
                         "EphemerisScreenPlanets::_placeOf");
        return std::nullopt;
    }
}

// Works from the Julian date, whereas refreshHorizontalFromLst() takes the context's sidereal time
// directly.
Horizontal EphemerisScreenPlanets::_horizontalOf(double ra, double dec, double jd) const {
    return EphemerisRoutines::calculateHorizontalCoordinates(ra, dec, jd, _context.latitude, _context.longitude);
}

void EphemerisScreenPlanets::_assignHourAngle(TrackedObject planet, std::optional<double> hours) {
    // Keeps anything that is not a planet out of the map. An empty value removes the entry, so
    // hourAngle() then returns nothing.
    if (!EphemerisPlanets::isPlanet(planet)) return;
    if (hours)
        _hourAngles[planet] = *hours;
    else
        _hourAngles.remove(planet);
}

void EphemerisScreenPlanets::update(std::optional<TrackedObject> onlyPlanet) {
    if (!_context.mounted) return;
    // A request for one planet skips the throttle and does not touch its stamp.
    if (onlyPlanet) {
        // The Earth has no place of its own in the sky: it is never stored as a planet.
        if (EphemerisPlanets::isPlanet(*onlyPlanet)) _updateSingle(*onlyPlanet, _context.julianDateNow());
        return;
    }
    const DateTime now = DateTime::now();
    // A tracked planet makes each call recompute the whole set. Otherwise 15 minutes must have
    // passed, unless no place is stored yet.
    if (!EphemerisPlanets::isPlanet(_context.trackedObject)) {
        if (_lastUpdate && now - *_lastUpdate < kPlanetsThrottle && !_ra.isEmpty()) return;
        _lastUpdate = now;
    }
    const double jd = _context.julianDateNow();
    // New values are collected apart from the members, so the previous ones remain available for
    // planets that fail.
    Maps maps;
    for (TrackedObject planet : EphemerisPlanets::all) {
        try {
            _computeAndStorePlanet(planet, maps, jd);
        } catch (const std::exception& error) {
            // One planet's failure does not stop the loop; its earlier place is carried over.
            _preservePreviousValues(planet, maps);
            logPlanetFailure(QStringLiteral("Error calculating position for ") + EphemerisPlanets::logName(planet) +
                                 QStringLiteral(": ") + planetErrorText(error),
                             "EphemerisScreenPlanets::_computeAndStorePlanet");
        }
    }
    // Empty when no planet was computed and none had an earlier place to carry over; the members
    // are then left alone.
    if (maps.ra.isEmpty() || !_context.mounted) return;
    // The maps are replaced whole, so a planet missing from the new ones would vanish. That is why
    // failures copy their old values first.
    _context.setState([&] {
        _ra = std::move(maps.ra);
        _dec = std::move(maps.dec);
        _az = std::move(maps.az);
        _alt = std::move(maps.alt);
        _semiDiameter = std::move(maps.semiDiameter);
    });
}

void EphemerisScreenPlanets::_preservePreviousValues(TrackedObject planet, Maps& maps) const {
    // Without an earlier place the planet stays absent, not stored as an empty or zero entry.
    if (!_ra.contains(planet)) return;
    maps.ra[planet] = _ra.value(planet);
    maps.dec[planet] = _dec.value(planet);
    maps.az[planet] = _az.value(planet);
    maps.alt[planet] = _alt.value(planet);
    // The semi-diameter map is itself optional and may not exist yet even when places do.
    maps.semiDiameter[planet] = _semiDiameter ? _semiDiameter->value(planet) : std::nullopt;
}

// Writes place and size into the temporary maps, but hour angle and events straight into the
// members. A planet that fails either check keeps its earlier values.
void EphemerisScreenPlanets::_computeAndStorePlanet(TrackedObject planet, Maps& maps, double jd) {
    const std::optional<Place> place = _placeOf(planet, jd);
    if (!place) {
        _preservePreviousValues(planet, maps);
        addDebugMessage(QStringLiteral("Warning: Invalid planet position data for ") +
                        EphemerisPlanets::logName(planet));
        return;
    }
    const Horizontal horizontal = _horizontalOf(place->ra, place->dec, jd);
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
    // Not part of the temporary maps, so a planet that returned early above keeps its old hour
    // angle.
    _assignHourAngle(planet, planetTrackedHourAngle(_context.lst, place->ra));
    maps.semiDiameter[planet] = EphemerisPlanets::semiDiameter(planet, place->distance);
    // Comes last; if it throws, update() catches it and puts any earlier place back into the maps.
    refreshRiseSet(planet, _context.referenceNow());
}

// Changes only this planet's entries, so on failure the old values simply remain and nothing has
// to be copied over.
void EphemerisScreenPlanets::_updateSingle(TrackedObject planet, double jd) {
    try {
        const std::optional<Place> place = _placeOf(planet, jd);
        if (!place) return;
        const Horizontal horizontal = _horizontalOf(place->ra, place->dec, jd);
        if (!std::isfinite(horizontal.altDeg) || !std::isfinite(horizontal.azDeg) || !_context.mounted) return;
        _context.setState([&] {
            _ra[planet] = place->ra;
            _dec[planet] = place->dec;
            _az[planet] = horizontal.azDeg;
            _alt[planet] = horizontal.altDeg;
            // The map is created on first use, since the next statement dereferences it.
            if (!_semiDiameter) _semiDiameter.emplace();
            (*_semiDiameter)[planet] = EphemerisPlanets::semiDiameter(planet, place->distance);
            _assignHourAngle(planet, planetTrackedHourAngle(_context.lst, place->ra));
        });
        // Runs after the state change, so a failing event search does not undo the new place.
        refreshRiseSet(planet, _context.referenceNow());
    } catch (const std::exception& error) {
        logPlanetFailure(QStringLiteral("Error calculating position for ") + EphemerisPlanets::logName(planet) +
                             QStringLiteral(": ") + planetErrorText(error),
                         "EphemerisScreenPlanets::_updateSingle");
    }
}

// Rise and set alone decide whether events are missing; an absent transit does not trigger a
// search.
void EphemerisScreenPlanets::refreshRiseSet(TrackedObject planet, const DateTime& reference) {
    if (!_context.isInitialized) return;
    const std::optional<DateTime> rise = _riseTime.value(planet);
    const std::optional<DateTime> set = _setTime.value(planet);
    if (!EphemerisRiseSet::shouldRefreshRiseSet({rise, set}, _riseSetRefreshedAt.value(planet), !rise || !set,
                                                reference))
        return;
    _calculateEventPositions(planet);
    // Written even when the search found no rise or set, so the policy can take this attempt into
    // account. An exception skips it and leaves the earlier stamp.
    _riseSetRefreshedAt[planet] = reference;
}

// Searches from the context's current time, works out the planet's place at each event found,
// stores the outcome and also returns it. Without a table it returns empty positions and leaves
// the stored events alone.
EphemerisScreenPlanets::EventPositions EphemerisScreenPlanets::_calculateEventPositions(TrackedObject planet) {
    const VSOP87SeriesTable* table = _context.sky->planetTables().value(planet);
    if (!table) {
        addDebugMessage(QStringLiteral("No VSOP87 coefficients found for ") + EphemerisPlanets::logName(planet));
        return {};
    }
    const PlanetEvents events = RiseSetPlanetary::calculatePlanetEvents(*table, _context.currentTime, _context.latitude,
                                                                        _context.longitude, _context.elevation);
    EventPositions result;
    // Fills a slot only if the event exists and its equatorial place is finite. An empty slot
    // later discards the event time as well, so no stored time lacks a place.
    const auto placeAt = [&](const std::optional<DateTime>& time, std::optional<EventPlace>& slot) {
        if (!time) return;
        // Event times are on the site's clock and must become UTC before they give a Julian date.
        const double jd = EphemerisRoutines::calculateJulianDate(SiteClock::toUtc(*time));
        const VSOP87::ApparentPlace place =
            VSOP87::calculatePosition(*table, jd, _context.latitude, _context.longitude, _context.elevation);
        if (!std::isfinite(place.raHours) || !std::isfinite(place.decDeg)) return;
        const Horizontal h = _horizontalOf(place.raHours, place.decDeg, jd);
        // The horizontal values are treated more leniently than the equatorial ones: a non-finite
        // azimuth or altitude becomes 0 and the event is kept.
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
        _riseTime[planet] = result.rise ? events.rise : std::nullopt;
        _transitTime[planet] = result.transit ? events.transit : std::nullopt;
        _setTime[planet] = result.set ? events.set : std::nullopt;
        // Picks one coordinate through a member pointer, or nothing if the event has no place.
        // Altitudes and the transit's place are not stored; they exist only in the returned
        // result.
        const auto part = [](const std::optional<EventPlace>& place, double EventPlace::*value) {
            return place ? std::optional<double>(*place.*value) : std::nullopt;
        };
        _riseAz[planet] = part(result.rise, &EventPlace::az);
        _riseRA[planet] = part(result.rise, &EventPlace::ra);
        _riseDec[planet] = part(result.rise, &EventPlace::dec);
        _setAz[planet] = part(result.set, &EventPlace::az);
        _setRA[planet] = part(result.set, &EventPlace::ra);
        _setDec[planet] = part(result.set, &EventPlace::dec);
    });
    return result;
}

// ---- Steps of the other parts ----

EphemerisScreenPlanets::Places EphemerisScreenPlanets::placesAt(double jd) const {
    // Changes no member, so the caller can compute first and store everything together through
    // adoptPlaces().
    Places places;
    for (TrackedObject planet : EphemerisPlanets::all) {
        const std::optional<Place> place = _placeOf(planet, jd);
        // A skipped planet has no entry in any of the maps, and loses its stored place if
        // adoptPlaces() then replaces them.
        if (!place) continue;
        const Horizontal h = _horizontalOf(place->ra, place->dec, jd);
        places.ra[planet] = place->ra;
        places.dec[planet] = place->dec;
        places.az[planet] = h.azDeg;
        places.alt[planet] = h.altDeg;
        places.semiDiameter[planet] = EphemerisPlanets::semiDiameter(planet, place->distance);
        // Signed hour angle: a sidereal time of 20 h and a right ascension of 5 h give 15 h,
        // wrapped to −9 h.
        places.hourAngles[planet] = EphemerisRoutines::wrapHours(_context.lst - place->ra);
    }
    return places;
}

void EphemerisScreenPlanets::adoptPlaces(Places places) {
    // A result without any planet leaves the stored places untouched. The hour angles are replaced
    // either way; applyHourAnglesFromLst() can rebuild them from the right ascensions that remain.
    if (!places.ra.isEmpty()) {
        _ra = std::move(places.ra);
        _dec = std::move(places.dec);
        _az = std::move(places.az);
        _alt = std::move(places.alt);
        _semiDiameter = std::move(places.semiDiameter);
    }
    _hourAngles = std::move(places.hourAngles);
    // Counts as a full update, so the throttle in update() starts again from here.
    _lastUpdate = DateTime::now();
}

void EphemerisScreenPlanets::adoptSearchPlacesNow() {
    const double jd = EphemerisRoutines::calculateJulianDate(_context.currentTime);
    const EventSearchSite site{_context.sky, _context.latitude, _context.longitude, _context.elevation};
    // Starts from copies of the current maps, so a planet the search cannot place keeps its old
    // values. Hour angles, semi-diameters and events are not touched.
    PlanetValues ra = _ra, dec = _dec, az = _az, alt = _alt;
    for (TrackedObject planet : EphemerisPlanets::all) {
        const std::optional<ConjunctionSearch::Place> p = ConjunctionSearch::cheapPlanetEquatorial(site, planet, jd);
        if (!p) continue;
        const Horizontal h = _horizontalOf(p->ra, p->dec, jd);
        ra[planet] = p->ra;
        dec[planet] = p->dec;
        az[planet] = h.azDeg;
        alt[planet] = h.altDeg;
    }
    _context.setState([&] {
        _ra = std::move(ra);
        _dec = std::move(dec);
        _az = std::move(az);
        _alt = std::move(alt);
    });
}

void EphemerisScreenPlanets::applyHourAnglesFromLst(std::optional<TrackedObject> skip) {
    for (TrackedObject planet : EphemerisPlanets::all) {
        // An empty skip equals no planet, so all of them are processed.
        if (planet == skip) continue;
        // A planet without a stored right ascension keeps whatever hour angle it had.
        if (const std::optional<double> ra = _ra.value(planet))
            _hourAngles[planet] = EphemerisRoutines::wrapHours(_context.lst - *ra);
    }
}

void EphemerisScreenPlanets::refreshHorizontalFromLst(std::optional<TrackedObject> skip) {
    // Only the altitude and azimuth maps are written inside the loop; changing _ra here could
    // invalidate the iterator.
    for (auto it = _ra.cbegin(); it != _ra.cend(); ++it) {
        if (it.key() == skip) continue;
        const std::optional<double> dec = _dec.value(it.key());
        if (!it.value() || !dec) continue;
        // Right ascension and declination stay as last computed; only the sidereal time is new,
        // which avoids evaluating the VSOP87 series again.
        const Horizontal h = EphemerisRoutines::calculateSunAltAz(*it.value(), *dec, _context.lst, _context.latitude);
        _alt[it.key()] = h.altDeg;
        _az[it.key()] = h.azDeg;
    }
}

// Takes the four place maps as they come, even empty. Hour angles, events and the throttle stamp
// stay.
void EphemerisScreenPlanets::adoptSnapshot(const CelestialPositions& p) {
    _ra = p.planetaryRA;
    _dec = p.planetaryDec;
    _az = p.planetaryAz;
    _alt = p.planetaryAlt;
    // A snapshot without semi-diameters does not erase the known ones.
    if (p.planetarySemiDiameter) _semiDiameter = p.planetarySemiDiameter;
}

// Writes only the four place maps; other planetary fields of the snapshot keep what they held.
void EphemerisScreenPlanets::fillSnapshot(CelestialPositions& p) const {
    p.planetaryRA = _ra;
    p.planetaryDec = _dec;
    p.planetaryAz = _az;
    p.planetaryAlt = _alt;
}
