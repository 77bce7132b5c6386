#pragma once

#include <array>

#include "astronomy/coordinates.h"
#include "platform/date_time.h"
#include "planner/ephemeris_sky.h"

#include <optional>

// The ephemeris page's own time and position routines, used by every part of the engine for any
// body and instant. Right ascensions and hour angles in hours, other angles in degrees, Julian
// dates of universal time. Nothing here keeps state, logs or throws.
class EphemerisRoutines {
public:
    // The Julian date of the value's calendar fields as they stand (callers pass UTC values);
    // Julian calendar before 1582 October 15.
    static double calculateJulianDate(const DateTime& dateTime);
    // Greenwich sidereal time in hours, [0, 24).
    static double calculateGST(double jd);
    // The local sidereal time of an instant for a longitude east, [0, 24).
    static double localSiderealTime(double jd, double longitude);

    // Altitude with the page's small refraction term, rounded to 0.01°, and azimuth from north
    // through east in [0, 360); a number for every finite input, the zenith and the poles included.
    static Horizontal calculateSunAltAz(double ra, double dec, double lst, double latitude);
    // The page's refraction term for an unrefracted altitude: at most 1/60°, none below −2°.
    static double refractionDeg(double altitude);
    // Geometric altitude and azimuth (no refraction, no rounding) at a Julian date, with the
    // sidereal time of that date; the azimuth is 0 where the transform has none (zenith, poles).
    static Horizontal calculateHorizontalCoordinates(double ra, double dec, double jd, double latitude,
                                                     double longitude);
    // In [−12, 12].
    static double calculateHourAngleFromAltAz(double altitude, double azimuth, double latitude);

    // x folded into [−12, 12] (12 and −12 stay) and into [−180, 180].
    static double wrapHours(double x);
    static double foldDegrees(double x);

    // The Sun's "lambda" of the astronomy core (the Earth's heliocentric longitude of the J2000
    // equinox) carried to the equinox of date, the frame of the Moon's longitude, with the Sun's
    // aberration at its distance (AU), as the Moon's longitude carries its light time, in [0, 360).
    // Differences of the two are meaningful only in one frame.
    static double sunLambdaOfDate(double sunLambdaJ2000, double jd, double distanceAu = 1.0);
    // The same from the Earth's full VSOP87 series at the instant (jd of UT, read at its dynamical
    // time): the short series of the Sun's place is some 15″ off, half a minute of a new or full moon.
    static double earthLambdaOfDate(double jd);
    // The Julian date of dynamical time (TT) of a Julian date of UT: the planetary series run on it.
    static double dynamicalJulianDate(double jd);
    // earthLambdaOfDate for a search whose steps stay within hours of one instant: the Earth's full
    // series is read there once, with its velocity, and carried to each step with the Sun's pull.
    // Within 0.1 day the terms left out (the Moon's monthly pull above all) move the Earth by
    // under 2e-8 AU, 0.004″; farther off each step reads the series as earthLambdaOfDate does.
    class EarthLambdaNear {
    public:
        explicit EarthLambdaNear(double jd);
        double operator()(double jd) const;

    private:
        double _jde = 0.0;
        std::array<double, 3> _place{}, _rate{}, _acceleration{};
    };

    struct MoonPhaseState {
        // Sun minus Moon longitude in [−180, 180]: positive while the Moon waxes.
        double sunMoonLongitudeDifference = 0.0;
        double phase = 0.0;      // illuminated fraction
        double elongation = 0.0; // 0 at new moon, 180 at full moon
    };
    // From the Sun's lambda and the Moon's longitude, both of the equinox of date.
    static MoonPhaseState moonPhaseFromLongitudes(double sunLambda, double moonLambda);

    struct MoonAge {
        qint64 days = 0;
        qint64 hours = 0;
        qint64 minutes = 0;
    };
    // Since the last new moon of a truncated new-moon series.
    static MoonAge moonAge(double jd);

    // The next point of the Sun's horizontal path kept continuous with the last stored one: an
    // azimuth that jumps over north is carried past 360 or below 0, and an altitude that flips sign
    // by more than 90° is mirrored. Index 0, or no stored point, keeps the point.
    static Horizontal adjustSunCoordinates(int index, double azimuth, double altitude,
                                           std::optional<Horizontal> lastStored);
};
