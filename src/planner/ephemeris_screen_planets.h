#pragma once

#include "astronomy/coordinates.h"
#include "models/celestial_positions.h"
#include "planner/ephemeris_screen_context.h"

#include <QMap>

#include <optional>

// The seven planets of the ephemeris page: their places now, their hour angles, and their next rise,
// transit and set with the places at the rise and the set.
class EphemerisScreenPlanets {
public:
    struct EventState {
        std::optional<DateTime> riseTime, transitTime, setTime, refreshedAt;
        std::optional<double> riseAz, setAz, riseRA, setRA, riseDec, setDec;
    };
    // Every planet's place at one instant, with its hour angle in [−12, 12] at the page's sidereal time.
    struct Places {
        PlanetValues ra, dec, az, alt, semiDiameter;
        QMap<TrackedObject, double> hourAngles;
    };

    explicit EphemerisScreenPlanets(EphemerisScreenContext& context) : _context(context) {}

    const PlanetValues& ra() const { return _ra; }
    const PlanetValues& dec() const { return _dec; }
    const PlanetValues& az() const { return _az; }
    const PlanetValues& alt() const { return _alt; }
    const std::optional<PlanetValues>& semiDiameter() const { return _semiDiameter; }
    // Hours: [0, 24) for the tracked planet, [−12, 12] for the others.
    std::optional<double> hourAngle(TrackedObject planet) const;
    EventState events(TrackedObject planet) const;
    std::optional<DateTime> lastUpdate() const { return _lastUpdate; }

    // The seven planets' places; without onlyPlanet all of them, at most once per 15 minutes while
    // no planet is tracked. The Earth and every other non-planet are ignored as onlyPlanet.
    void update(std::optional<TrackedObject> onlyPlanet = std::nullopt);
    // The planet's rise, transit and set, when the refresh policy says they are due.
    void refreshRiseSet(TrackedObject planet, const DateTime& reference);

    Places placesAt(double jd) const;
    // Takes an all-body snapshot's places; the throttle counts from now.
    void adoptPlaces(Places places);
    // The cheap places of a conjunction search's instant, keeping those it cannot give.
    void adoptSearchPlacesNow();
    // Hour angles, [−12, 12], and horizontal places from the equatorial ones at the page's sidereal
    // time, but for skip.
    void applyHourAnglesFromLst(std::optional<TrackedObject> skip);
    void refreshHorizontalFromLst(std::optional<TrackedObject> skip);
    // The rise and set, and the throttled update, are due again.
    void forgetRiseSetStamps() { _riseSetRefreshedAt.clear(); }
    void forgetLastUpdate() { _lastUpdate.reset(); }

    void adoptSnapshot(const CelestialPositions& p);
    void fillSnapshot(CelestialPositions& p) const;

private:
    struct Place {
        double ra = 0.0, dec = 0.0, distance = 0.0, lambda = 0.0, beta = 0.0;
    };
    struct Maps {
        PlanetValues ra, dec, az, alt, semiDiameter;
    };
    struct EventPlace {
        double ra = 0.0, dec = 0.0, az = 0.0, alt = 0.0;
    };
    struct EventPositions {
        std::optional<EventPlace> rise, transit, set;
    };
    std::optional<Place> _placeOf(TrackedObject planet, double jd) const;
    Horizontal _horizontalOf(double ra, double dec, double jd) const;
    void _computeAndStorePlanet(TrackedObject planet, Maps& maps, double jd);
    void _preservePreviousValues(TrackedObject planet, Maps& maps) const;
    void _updateSingle(TrackedObject planet, double jd);
    void _assignHourAngle(TrackedObject planet, std::optional<double> hours);
    EventPositions _calculateEventPositions(TrackedObject planet);

    EphemerisScreenContext& _context;
    PlanetValues _ra, _dec, _az, _alt;
    std::optional<PlanetValues> _semiDiameter;
    QMap<TrackedObject, double> _hourAngles;
    QMap<TrackedObject, std::optional<DateTime>> _riseTime, _transitTime, _setTime, _riseSetRefreshedAt;
    PlanetValues _riseAz, _setAz, _riseRA, _setRA, _riseDec, _setDec;
    std::optional<DateTime> _lastUpdate;
};
