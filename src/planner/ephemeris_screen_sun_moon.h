#pragma once

#include "models/celestial_positions.h"
#include "planner/ephemeris_screen_context.h"

#include <optional>

// The Sun and the Moon of the ephemeris page: their places now, the Moon's phase and age, and their
// next rise, transit and set with the places at those events.
class EphemerisScreenSunMoon {
public:
    struct SunState {
        std::optional<double> ra, dec, lambda, semiDiameter, alt, az, ha;
        std::optional<DateTime> riseTime, transitTime, setTime, lastRefresh;
        std::optional<double> riseAz, setAz, riseRA, setRA, riseDec, setDec;
    };
    struct MoonState {
        std::optional<double> ra, dec, distanceKm, semiDiameter, lambda, alt, az, ha;
        std::optional<double> phase, elongation, sunMoonLongitudeDifference;
        std::optional<qint64> ageDays, ageHours, ageMinutes;
        std::optional<DateTime> riseTime, transitTime, setTime, lastRefresh;
        std::optional<double> riseAz, setAz, riseRA, setRA, riseDec, setDec;
    };

    explicit EphemerisScreenSunMoon(EphemerisScreenContext& context);

    const SunState& sun() const { return _sun; }
    const MoonState& moon() const { return _moon; }
    std::optional<double> altDifference() const { return _altDifference; }
    std::optional<double> azDifference() const { return _azDifference; }

    // The places now; outside a simulation their events follow on the refresh policy.
    void updateSunPosition();
    void updateMoonPosition();
    void updatePositions() {
        updateSunPosition();
        updateMoonPosition();
    }
    // The next rise, transit and set, when the refresh policy says they are due.
    void calculateFutureSunRiseSet();
    void calculateFutureMoonRiseSet();
    // The topocentric Moon for the page's site.
    MoonPosition topocentricMoon(double jd) const;
    void refreshMoonAgeAndPhase();

    // The all-body snapshot's places, the horizontal ones at the page's sidereal time.
    void adoptPlaces(const SunPosition& sun, const MoonPosition& moon);
    // Hour angles, [−12, 12], and horizontal places from the equatorial ones at the page's sidereal time.
    void applyHourAnglesFromLst();
    void refreshHorizontalFromLst();
    // The events are due again at the next refresh.
    void forgetRefreshStamps();
    // The events and their places are forgotten; the places now stay.
    void clearEvents();
    // Near new moon the companion's rise and set are moved onto the date of the tracked body's
    // nearer own event.
    void alignCompanionDates(bool moonTracked, const DateTime& now);

    void adoptSnapshot(const CelestialPositions& p);
    void fillSnapshot(CelestialPositions& p) const;

private:
    void _convertSunRADecToAltAz(double ra, double dec, double lst);
    void _convertMoonRADecToAltAz(double ra, double dec, double lst);
    void _calculateDifferences();
    void _updateHourAnglesFromAltAz();
    void _updateMoonPhaseAndElongation();
    void _updateMoonAge();
    // Hands the stored rise and set to the moon alarm.
    void _updateAlarms();

    EphemerisScreenContext& _context;
    SunState _sun;
    MoonState _moon;
    std::optional<double> _altDifference;
    std::optional<double> _azDifference;
};
