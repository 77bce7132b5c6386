#pragma once

#include "planner/ephemeris_screen_context.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class EventSearchStepper;

// What the event finder asks of the page once a search has its instant.
class EphemerisEventFinderPage {
public:
    // Everything on the page computed for the simulated clock's start.
    virtual void computeAtEventInstant() = 0;
    // The engine's one-second tick, (re)started.
    virtual void startClock() = 0;

protected:
    ~EphemerisEventFinderPage() = default;
};

// The engine's event finder: one search at a time of the context's search mode from the present
// instant on the site clock, and the found eclipse or conjunction. The lunar-phase searches finish at
// once; the eclipse and conjunction searches run in slices, one per event-loop turn on zero-delay
// timers of the process clock. A found instant starts the simulated clock; a search that finds
// nothing starts it at the present instant and leaves the results absent.
class EphemerisScreenEvents : public QObject {
public:
    EphemerisScreenEvents(EphemerisScreenContext& context, EphemerisEventFinderPage& page);
    ~EphemerisScreenEvents() override;

    bool isFindingEvent() const { return _isFindingEvent; }
    // Site-local instants of the found eclipse.
    std::optional<DateTime> eclipseFirstContact() const { return _eclipseFirstContact; }
    std::optional<DateTime> eclipsePeak() const { return _eclipsePeak; }
    std::optional<DateTime> eclipseLastContact() const { return _eclipseLastContact; }
    // The found conjunction: the planet (or the first of a pair), the second of a pair, the
    // closest approach (site-local) and the separation then (degrees).
    std::optional<TrackedObject> conjunctionBody() const { return _conjunctionBody; }
    std::optional<TrackedObject> conjunctionSecondBody() const { return _conjunctionSecondBody; }
    std::optional<DateTime> conjunctionTime() const { return _conjunctionTime; }
    std::optional<double> conjunctionSeparation() const { return _conjunctionSeparation; }
    std::optional<QString> conjunctionLabel() const;
    // Slices run by the current or last sliced search.
    int slices() const { return _slices; }

    // Starts the search of the request in force, unless one runs or the clock is already set.
    void run();
    // A start, a stop or a mode change: a sliced search of the request before gives up at its next
    // slice and drops its result.
    void supersede() { ++_generation; }
    void clearResults();

private:
    void _step(quint64 generation);
    void _finishSlicedSearch();
    void _applyResult(quint64 generation, const DateTime& result);
    void _drop();

    EphemerisScreenContext& _context;
    EphemerisEventFinderPage& _page;
    bool _isFindingEvent = false;
    std::optional<DateTime> _eclipseFirstContact, _eclipsePeak, _eclipseLastContact;
    std::optional<DateTime> _conjunctionTime;
    std::optional<double> _conjunctionSeparation;
    std::optional<TrackedObject> _conjunctionBody, _conjunctionSecondBody;
    quint64 _generation = 0;
    std::unique_ptr<EventSearchStepper> _search;
    int _slices = 0;
};
