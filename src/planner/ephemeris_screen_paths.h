#pragma once

#include "planner/ephemeris_screen_context.h"

#include <QList>

#include <optional>

class EphemerisScreenSunMoon;

// The Sun's and the Moon's tracks near now for the rise/set close-up charts, shifted so that the
// sample at the engine instant falls on the displayed disc.
class EphemerisScreenPaths {
public:
    // One kind filled at a time.
    struct CelestialPaths {
        QList<double> sunAzimuths, sunAltitudes, moonAzimuths, moonAltitudes; // degrees, azimuths unwrapped
        QList<double> sunRA, sunDec, moonRA, moonDec;                         // hours [0, 24), degrees
    };

    EphemerisScreenPaths(EphemerisScreenContext& context, EphemerisScreenSunMoon& sunMoon)
        : _context(context), _sunMoon(sunMoon) {}

    const CelestialPaths& paths() const { return _paths; }
    // The horizontal or the equatorial tracks, built again after an hour, when the engine instant
    // has moved, or when the other kind was shown.
    void update(bool equatorial);
    // The next update builds them again.
    void forget();

private:
    void _buildHorizontal(double jd, double lst);
    void _buildEquatorial(double jd);

    EphemerisScreenContext& _context;
    EphemerisScreenSunMoon& _sunMoon;
    CelestialPaths _paths;
    std::optional<DateTime> _horizontalBuiltAt, _equatorialBuiltAt;
    std::optional<DateTime> _engineInstant;
};
