// The event finder of the engine: one search at a time, its slices and its result.
#include "planner/ephemeris_screen_events.h"

#include "planner/conjunction_search.h"
#include "planner/eclipse_search.h"
#include "planner/ephemeris_planets.h"
#include "planner/event_search_stepper.h"
#include "planner/lunar_phase_search.h"
#include "platform/debug_log.h"
#include "platform/timer.h"

#include <exception>

namespace {

void logEventFinderFailure(const QString& message, const char* where) {
    addDebugMessage(QStringLiteral("Event finder: ") + message);
    addDebugMessage(QStringLiteral("Stack trace: ") + QString::fromLatin1(where));
}

} // namespace

EphemerisScreenEvents::EphemerisScreenEvents(EphemerisScreenContext& context, EphemerisEventFinderPage& page)
    : _context(context), _page(page) {}

// Defined here because the header only forward-declares EventSearchStepper, and destroying the
// unique_ptr needs the complete type.
EphemerisScreenEvents::~EphemerisScreenEvents() = default;

std::optional<QString> EphemerisScreenEvents::conjunctionLabel() const {
    return EphemerisPlanets::conjunctionLabel(_conjunctionBody, _conjunctionSecondBody);
}

// Leaves a running search and the simulated time alone, and requests no rebuild.
void EphemerisScreenEvents::clearResults() {
    _eclipseFirstContact.reset();
    _eclipsePeak.reset();
    _eclipseLastContact.reset();
    _conjunctionBody.reset();
    _conjunctionSecondBody.reset();
    _conjunctionTime.reset();
    _conjunctionSeparation.reset();
}

// A lunar-phase search completes inside this call and goes straight to _applyResult(). An eclipse
// or conjunction search is stored in _search and driven by _step(), whose first slice also runs
// before this call returns.
void EphemerisScreenEvents::run() {
    // Every request clears the simulated time first: one that is set already belongs to a search of
    // this request that ran while the request was still being adopted (a publication re-entered).
    if (!_context.mounted || !_context.isEventSimulation || _isFindingEvent || _context.eventSimulationTime) return;
    if (_context.searchMode == SearchMode::none) return;
    // Stays set across all slices, so further calls return early until _applyResult() or _drop()
    // clears it.
    _isFindingEvent = true;
    // Remembered so that a supersede() during the search can be noticed: the counter then no
    // longer equals this value.
    const quint64 generation = _generation;
    // Taken from the site clock and not from the page's current time, which may differ from it.
    const DateTime start = SiteClock::now();
    const EventSearchSite site{_context.sky, _context.latitude, _context.longitude, _context.elevation};

    try {
        switch (_context.searchMode) {
        case SearchMode::closestElongation:
            return _applyResult(generation, LunarPhaseSearch::findNextCLosestElongation(site, start));
        case SearchMode::beforeSunset:
            return _applyResult(generation, LunarPhaseSearch::findNextNewMoonBeforeSunset(site, start));
        case SearchMode::afterSunrise:
            return _applyResult(generation, LunarPhaseSearch::findNextNewMoonAfterSunrise(site, start));
        case SearchMode::fullMoonRise:
            return _applyResult(generation, LunarPhaseSearch::findNextFullMoonRise(site, start));
        case SearchMode::fullMoonSet:
            return _applyResult(generation, LunarPhaseSearch::findNextFullMoonSet(site, start));
        case SearchMode::lunarEclipse:
        case SearchMode::solarEclipse:
            _search = std::make_unique<EclipseSearch>(site,
                                                      _context.searchMode == SearchMode::solarEclipse
                                                          ? EclipseSearch::Kind::solar
                                                          : EclipseSearch::Kind::lunar,
                                                      start);
            break;
        case SearchMode::moonConjunction:
        case SearchMode::planetConjunction:
            _search = std::make_unique<ConjunctionSearch>(site,
                                                          _context.searchMode == SearchMode::moonConjunction
                                                              ? ConjunctionSearch::Kind::moonPlanet
                                                              : ConjunctionSearch::Kind::planetPlanet,
                                                          start);
            break;
        case SearchMode::none:
            break;
        }
    } catch (const std::exception& error) {
        logEventFinderFailure(QString::fromUtf8(error.what()), "EphemerisScreenEvents::run");
        _isFindingEvent = false;
        return;
    }
    _slices = 0;
    _step(generation);
}

// Runs one slice, then either queues the next or delivers the result. The conditions are checked
// again each time because the page may have changed between slices.
void EphemerisScreenEvents::_step(quint64 generation) {
    // The flag has to be cleared here too, or run() would refuse later requests.
    if (!_search) {
        _isFindingEvent = false;
        return;
    }
    // Tested before the generation, so a page that was unmounted or left the simulation starts no
    // new search.
    if (!_context.mounted || !_context.isEventSimulation) return _drop();
    if (generation != _generation) {
        // A restart or a mode change while this one ran: the request in force gets its search now.
        _drop();
        // Possible only after _drop(), since run() returns at once while the finding flag is set.
        // The new search starts from the present instant under the current generation.
        if (_context.isEventSimulation && !_context.eventSimulationTime) run();
        return;
    }
    bool done = false;
    try {
        done = _search->step();
        _slices = _search->slices();
    } catch (const std::exception& error) {
        logEventFinderFailure(QString::fromUtf8(error.what()), "EphemerisScreenEvents::_step");
        return _drop();
    }
    if (!done) {
        // The zero delay lets the event loop handle other work between slices. The timer passes on
        // the generation the search started with, not the current one, which is how a later
        // supersede() is detected.
        Timer::singleShot(0, this, [this, generation] { _step(generation); });
        return;
    }
    // Has to come before the reset, because it reads the eclipse or conjunction details from the
    // search object.
    _finishSlicedSearch();
    const DateTime result = _search->result();
    _search.reset();
    _applyResult(generation, result);
}

void EphemerisScreenEvents::_finishSlicedSearch() {
    if (const auto* eclipse = dynamic_cast<const EclipseSearch*>(_search.get())) {
        // An eclipse search without contacts leaves the three fields as they are, whereas a
        // conjunction search below overwrites its four fields either way.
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
    const auto* conjunction = dynamic_cast<const ConjunctionSearch*>(_search.get());
    if (!conjunction) return;
    const std::optional<ConjunctionSearch::Conjunction>& c = conjunction->conjunction();
    if (!c)
        addDebugMessage(QStringLiteral("Event finder: no conjunction within %1 days").arg(conjunction->totalDays()));
    _context.setState([&] {
        _conjunctionBody = c ? std::optional(c->body) : std::nullopt;
        // Already optional in the found conjunction, so it is passed on unwrapped; it is empty
        // when there is no second planet.
        _conjunctionSecondBody = c ? c->secondBody : std::nullopt;
        _conjunctionTime = c ? std::optional(c->time) : std::nullopt;
        _conjunctionSeparation = c ? std::optional(c->separation) : std::nullopt;
        // The charts follow the first planet of a pair.
        if (c && c->secondBody) {
            // The home snapshot belongs to the object followed before, so it is marked not ready
            // along with the switch. A conjunction without a second planet leaves the tracked
            // object unchanged.
            _context.trackedObject = c->body;
            _context.homeSnapshotReady = false;
        }
    });
}

// Clears the search and the flag together, so that run() can start again. Results found earlier
// are kept.
void EphemerisScreenEvents::_drop() {
    _search.reset();
    _isFindingEvent = false;
}

// Common end of both kinds of search. A result whose request was superseded, or whose page has
// left the simulation, is discarded and only the flag is cleared.
void EphemerisScreenEvents::_applyResult(quint64 generation, const DateTime& result) {
    if (!_context.mounted || !_context.isEventSimulation || generation != _generation) {
        _isFindingEvent = false;
        return;
    }
    // Set before the computation, since referenceNow() returns the simulated instant only when
    // this field has a value.
    _context.setState([&] { _context.eventSimulationTime = result; });
    try {
        _page.computeAtEventInstant();
    } catch (const std::exception& error) {
        logEventFinderFailure(QString::fromUtf8(error.what()), "EphemerisScreenState::computeAtEventInstant");
    }
    // Published after the computation so that the snapshot can carry the positions at the event.
    // An exception caught above does not prevent the publication or the clock start.
    _context.publish();
    _page.startClock();
    // Cleared last: a publication that re-enters run() still finds the search marked as running.
    _isFindingEvent = false;
}
