#pragma once

#include "astronomy/coordinates.h"
#include "planner/ephemeris_screen_context.h"

#include <optional>

class EphemerisScreenSunMoon;

// Where the Sun and the Moon stand at each other's rise or set, and at the least elongation near
// now, for the rise/set charts and the geocentric view.
class EphemerisScreenEventPositions {
public:
    EphemerisScreenEventPositions(EphemerisScreenContext& context, EphemerisScreenSunMoon& sunMoon)
        : _context(context), _sunMoon(sunMoon) {}

    // The tracked body (Sun or Moon) at its companion's rise or set, whichever of the tracked
    // body's own events is nearer; shared by every page for 6 s of engine time.
    struct CompanionPositions {
        double moonAzAtEvent = 0.0, moonAltAtEvent = 0.0, sunAzAtEvent = 0.0, sunAltAtEvent = 0.0;
        double moonRAAtEvent = 0.0, moonDecAtEvent = 0.0, sunRAAtEvent = 0.0, sunDecAtEvent = 0.0;
        double moonElongationAtEvent = 0.0; // degrees on the sky
        double illuminationAtEvent = 0.0;   // illuminated fraction
        bool operator==(const CompanionPositions&) const = default;
    };
    std::optional<CompanionPositions> companionPositions();
    // The least Sun-Moon elongation in longitude within 12 h of now, kept for an hour of engine time.
    struct ElongationEventPositions {
        double lstAtEvent = 0.0;
        double moonHAAtEvent = 0.0, sunHAAtEvent = 0.0; // [−12, 12]
        double elongationEvent = 0.0;                   // degrees in longitude, 0 at new moon
        DateTime elongationEventTime;                   // site-local
        bool operator==(const ElongationEventPositions&) const = default;
    };
    std::optional<ElongationEventPositions> elongationEventPositions();
    // The instant of least elongation within 12 h of a site-local time, on the same clock.
    std::optional<DateTime> findClosestElongationEvent(const DateTime& time) const;
    // The process-wide companion and per-hour elongation caches start empty (the event
    // simulation's reset, and tests).
    static void clearSharedCaches();
    // The elongation result is due again.
    void forget();

private:
    std::optional<Horizontal> _positionAt(TrackedObject body, const DateTime& utcInstant);

    EphemerisScreenContext& _context;
    EphemerisScreenSunMoon& _sunMoon;
    std::optional<ElongationEventPositions> _elongation;
    bool _hasElongation = false;
    std::optional<DateTime> _elongationComputedAt;
};
