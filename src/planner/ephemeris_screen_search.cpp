// The event finder of the engine: its reaction to simulation requests in the published snapshot,
// one search at a time, the simulated clock's start and the way back to the device clock.
#include "planner/ephemeris_screen_state.h"

#include "astronomy/site_clock.h"
#include "planner/conjunction_search.h"
#include "planner/eclipse_search.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_routines.h"
#include "planner/lunar_phase_search.h"
#include "platform/debug_log.h"
#include "platform/timer.h"

#include <exception>

namespace {

bool searchIsConjunction(SearchMode mode) {
    return mode == SearchMode::moonConjunction || mode == SearchMode::planetConjunction;
}

void logEventSearchFailure(const QString& message, const char* where) {
    addDebugMessage(QStringLiteral("Event finder: ") + message);
    addDebugMessage(QStringLiteral("Stack trace: ") + QString::fromLatin1(where));
}

} // namespace

void EphemerisScreenState::_handleSimulationUpdate() {
    if (!_context.mounted || !_inputs.isEngine) return;
    const CelestialPositionsPtr current = _soundPublishedSnapshot();
    if (!current) return;
    const CelestialPositions& s = *current;

    if (s.isEventSimulation != _context.isEventSimulation) {
        _context.setState([&] {
            _context.isEventSimulation = s.isEventSimulation;
            _context.searchMode = s.searchMode;
            ++_searchGeneration;
            _resetSimulationValues();
            if (!_context.isEventSimulation) _context.trackedObject = s.trackedObject;
        });
        if (_context.isEventSimulation) {
            updateFromCamera(s);
            _runEventFinder();
        } else {
            _restartAllCalculation();
            if (_context.trackedObject == TrackedObject::home) _ensureHomeSolarSystemSnapshot(true);
        }
        return;
    }
    if (!_context.isEventSimulation) return;

    if (s.trackedObject != _context.trackedObject) updateFromCamera(s);
    if (s.searchMode != _context.searchMode) {
        _context.setState([&] {
            _context.searchMode = s.searchMode;
            ++_searchGeneration;
            _resetSimulationValues();
        });
        _runEventFinder();
        return;
    }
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
    if (!s.isEventSimulationResult && !_context.eventSimulationTime) _runEventFinder();
}

void EphemerisScreenState::_runEventFinder() {
    // Every request clears the simulated time first: one that is set already belongs to a search of
    // this request that ran while the request was still being adopted (a publication re-entered).
    if (!_context.mounted || !_context.isEventSimulation || _isFindingEvent || _context.eventSimulationTime) return;
    if (_context.searchMode == SearchMode::none) return;
    _isFindingEvent = true;
    const quint64 generation = _searchGeneration;
    const DateTime start = SiteClock::now();
    const EventSearchSite site{_context.sky, _context.latitude, _context.longitude, _context.elevation};

    try {
        switch (_context.searchMode) {
        case SearchMode::closestElongation:
            return _applyEventSearchResult(generation, LunarPhaseSearch::findNextCLosestElongation(site, start));
        case SearchMode::beforeSunset:
            return _applyEventSearchResult(generation, LunarPhaseSearch::findNextNewMoonBeforeSunset(site, start));
        case SearchMode::afterSunrise:
            return _applyEventSearchResult(generation, LunarPhaseSearch::findNextNewMoonAfterSunrise(site, start));
        case SearchMode::fullMoonRise:
            return _applyEventSearchResult(generation, LunarPhaseSearch::findNextFullMoonRise(site, start));
        case SearchMode::fullMoonSet:
            return _applyEventSearchResult(generation, LunarPhaseSearch::findNextFullMoonSet(site, start));
        case SearchMode::lunarEclipse:
        case SearchMode::solarEclipse:
            _eventSearch = std::make_unique<EclipseSearch>(site,
                                                           _context.searchMode == SearchMode::solarEclipse
                                                               ? EclipseSearch::Kind::solar
                                                               : EclipseSearch::Kind::lunar,
                                                           start);
            break;
        case SearchMode::moonConjunction:
        case SearchMode::planetConjunction:
            _eventSearch = std::make_unique<ConjunctionSearch>(site,
                                                               _context.searchMode == SearchMode::moonConjunction
                                                                   ? ConjunctionSearch::Kind::moonPlanet
                                                                   : ConjunctionSearch::Kind::planetPlanet,
                                                               start);
            break;
        case SearchMode::none:
            break;
        }
    } catch (const std::exception& error) {
        logEventSearchFailure(QString::fromUtf8(error.what()), "EphemerisScreenState::_runEventFinder");
        _isFindingEvent = false;
        return;
    }
    _eventSearchSlices = 0;
    _stepEventSearch(generation);
}

void EphemerisScreenState::_stepEventSearch(quint64 generation) {
    if (!_eventSearch) {
        _isFindingEvent = false;
        return;
    }
    if (!_context.mounted || !_context.isEventSimulation) return _dropEventSearch();
    if (generation != _searchGeneration) {
        // A restart or a mode change while this one ran: the request in force gets its search now.
        _dropEventSearch();
        if (_context.isEventSimulation && !_context.eventSimulationTime) _runEventFinder();
        return;
    }
    bool done = false;
    try {
        done = _eventSearch->step();
        _eventSearchSlices = _eventSearch->slices();
    } catch (const std::exception& error) {
        logEventSearchFailure(QString::fromUtf8(error.what()), "EphemerisScreenState::_stepEventSearch");
        return _dropEventSearch();
    }
    if (!done) {
        Timer::singleShot(0, this, [this, generation] { _stepEventSearch(generation); });
        return;
    }
    _finishSlicedSearch();
    const DateTime result = _eventSearch->result();
    _eventSearch.reset();
    _applyEventSearchResult(generation, result);
}

void EphemerisScreenState::_finishSlicedSearch() {
    if (const auto* eclipse = dynamic_cast<const EclipseSearch*>(_eventSearch.get())) {
        if (const std::optional<EclipseSearch::Contacts>& c = eclipse->contacts()) {
            _context.setState([&] {
                _eclipseFirstContact = c->firstContact;
                _eclipsePeak = c->peak;
                _eclipseLastContact = c->lastContact;
            });
        } else {
            addDebugMessage(
                QStringLiteral("Event finder: no eclipse within %1 lunations").arg(EclipseSearch::kLunations));
        }
        return;
    }
    const auto* conjunction = dynamic_cast<const ConjunctionSearch*>(_eventSearch.get());
    if (!conjunction) return;
    const std::optional<ConjunctionSearch::Conjunction>& c = conjunction->conjunction();
    if (!c)
        addDebugMessage(QStringLiteral("Event finder: no conjunction within %1 days").arg(conjunction->totalDays()));
    _context.setState([&] {
        _conjunctionBody = c ? std::optional(c->body) : std::nullopt;
        _conjunctionSecondBody = c ? c->secondBody : std::nullopt;
        _conjunctionTime = c ? std::optional(c->time) : std::nullopt;
        _conjunctionSeparation = c ? std::optional(c->separation) : std::nullopt;
        // The charts follow the first planet of a pair.
        if (c && c->secondBody) {
            _context.trackedObject = c->body;
            _homeSnapshotReady = false;
        }
    });
}

void EphemerisScreenState::_dropEventSearch() {
    _eventSearch.reset();
    _isFindingEvent = false;
}

void EphemerisScreenState::_applyEventSearchResult(quint64 generation, const DateTime& result) {
    if (!_context.mounted || !_context.isEventSimulation || generation != _searchGeneration) {
        _isFindingEvent = false;
        return;
    }
    _context.setState([&] { _context.eventSimulationTime = result; });
    try {
        _computeSimulationEventGeometryOnce();
    } catch (const std::exception& error) {
        logEventSearchFailure(QString::fromUtf8(error.what()),
                              "EphemerisScreenState::_computeSimulationEventGeometryOnce");
    }
    _updateWidget();
    startLstTimer();
    _isFindingEvent = false;
}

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
    _sunMoon.forgetRefreshStamps();
    if (_sunMoon.sun().ra && _sunMoon.sun().dec) _sunMoon.calculateFutureSunRiseSet();
    if (_sunMoon.moon().ra && _sunMoon.moon().dec) _sunMoon.calculateFutureMoonRiseSet();
    _paths.forget();
    _calculateCelestialPaths();
}

void EphemerisScreenState::_refreshPlanetsAtCurrentTime() {
    if (!_context.mounted) return;
    // The search's own places stand for the all-body snapshot.
    _homeSnapshotReady = true;
    _planets.adoptSearchPlacesNow();
}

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
    calculateCompanionPositionsAtEvent();
    calculatePositionsAtElongationEvent();
    _updateWidget();
    startLstTimer();
}

void EphemerisScreenState::_resetSimulationValues() {
    _context.eventSimulationTime.reset();
    _eclipseFirstContact.reset();
    _eclipsePeak.reset();
    _eclipseLastContact.reset();
    _conjunctionBody.reset();
    _conjunctionSecondBody.reset();
    _conjunctionTime.reset();
    _conjunctionSeparation.reset();
    // The Sun's and the Moon's places stay as last published until they are computed again: a
    // snapshot of a running search must not show both at right ascension 0, declination 0.
    _sunMoon.clearEvents();
    _paths.forget();
    clearSharedEventPositionCaches();
    _elongationEventComputedAt.reset();
    _elongationEventPositions.reset();
    _hasElongationEventPositions = false;
    _planets.forgetLastUpdate();
    _dso.refreshedAt.reset();
    _star.refreshedAt.reset();
    _planets.forgetRiseSetStamps();
    _homeSnapshotReady = false;
}

std::optional<QString> EphemerisScreenState::_conjunctionLabelText() const {
    return EphemerisPlanets::conjunctionLabel(_conjunctionBody, _conjunctionSecondBody);
}
