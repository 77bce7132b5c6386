#pragma once

#include "planner/ephemeris_screen_context.h"

#include <optional>

class EphemerisScreenPlanets;
class EphemerisScreenSunMoon;

// The ephemeris page's all-body snapshot (the Sun, the Moon and every planet at one instant) and
// the hour angles and horizontal places that follow the clock from it. Whether the snapshot is
// current is the context's homeSnapshotReady.
class EphemerisScreenHourAngles {
public:
    EphemerisScreenHourAngles(EphemerisScreenContext& context, EphemerisScreenSunMoon& sunMoon,
                              EphemerisScreenPlanets& planets)
        : _context(context), _sunMoon(sunMoon), _planets(planets) {}

    // Takes the snapshot unless it is current, or anyway when forced.
    void ensureSnapshot(bool force);
    // Every body's hour angle and horizontal place at the page's sidereal time.
    void applyAll();
    // The same for every body but the tracked one, which has its own refresh.
    void applyAllButTracked();

private:
    void _takeSnapshot();
    void _refreshHorizontal(std::optional<TrackedObject> skip);

    EphemerisScreenContext& _context;
    EphemerisScreenSunMoon& _sunMoon;
    EphemerisScreenPlanets& _planets;
};
