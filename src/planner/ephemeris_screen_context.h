#pragma once

#include "astronomy/site_clock.h"
#include "models/search_mode.h"
#include "models/tracked_object.h"
#include "planner/ephemeris_routines.h"
#include "planner/ephemeris_sky.h"
#include "platform/date_time.h"

#include <optional>

// Where a part of the ephemeris page reports: a rebuild request, and the engine's publication of
// its snapshot.
class EphemerisScreenOutlet {
public:
    virtual void pageChanged() = 0;
    virtual void publishSnapshot() = 0;

protected:
    ~EphemerisScreenOutlet() = default;
};

// What every part of the ephemeris page reads: the sky, the site, the page's clock, what it follows
// and whether the clock is a simulation's. The page writes them; a part writes only what its own
// steps move (the event finder's result starts the simulated clock there).
struct EphemerisScreenContext {
    const EphemerisSky* sky = nullptr;
    EphemerisScreenOutlet* outlet = nullptr;
    bool mounted = false;
    bool isInitialized = false;

    TrackedObject trackedObject = TrackedObject::home;
    DateTime currentTime;
    double lst = 0.0;
    double longitude = 0.0; // degrees east
    double latitude = 0.0;
    double elevation = 0.0; // metres

    // The all-body snapshot is of the present object and site; the hour angles follow the clock from it.
    bool homeSnapshotReady = false;

    bool isEventSimulation = false;
    SearchMode searchMode = SearchMode::none;
    std::optional<DateTime> eventSimulationTime; // site-local

    double julianDateNow() const { return EphemerisRoutines::calculateJulianDate(currentTime.toUtc()); }
    // The site-local instant the rise and set are found from: the simulated one during a simulation.
    DateTime referenceNow() const {
        if (isEventSimulation && eventSimulationTime) return SiteClock::toLocal(*eventSimulationTime);
        return SiteClock::now();
    }
    // Runs the change and requests one rebuild, when mounted.
    template <typename Change> void setState(Change&& change) {
        change();
        if (mounted) outlet->pageChanged();
    }
    void publish() { outlet->publishSnapshot(); }
};
