/*
 * Gives sidereal time, altitude and azimuth, and the Sun's rise, set and transit as hours of the
 * day. The Sun's events take two passes: its place at the given instant yields a first estimate of
 * each time, then its place at each estimate yields the final hour. Both passes count from 0h UT
 * of the date, and an event that does not happen is returned as NaN.
 */
#include "astronomy/ephemeris_calculator.h"

#include "astronomy/angle_reduction.h"

#include <algorithm>
#include <cmath>

namespace {

SunEvents notANumberEvents() {
    const double nan = std::nan("");
    return {nan, nan, nan};
}

// The transit as a fraction of a sidereal day after 0h UT, in [0, 1).
double transitFraction(double ra, double longitude, double jd0) {
    // Right ascension 6 h is 90°; at a local sidereal angle of 100° the difference of −10° wraps
    // to 350°, a fraction of 0.972.
    return reduceDegrees(15.0 * ra - localMeanSiderealDegrees(jd0, longitude)) / 360.0;
}

} // namespace

double EphemerisCalculator::calculateJulianDate(const DateTime& instant) {
    return julianDateCountingMilliseconds(instant.fields());
}

double EphemerisCalculator::calculateGMST(double jd) {
    return greenwichMeanSiderealDegrees(jd);
}

double EphemerisCalculator::calculateLST(double jd, double longitude) {
    return localMeanSiderealDegrees(jd, longitude) / 15.0;
}

Horizontal EphemerisCalculator::calculateAltAz(double ra, double dec, double lst, double latitude) {
    // The hour angle may lie outside one turn, since the transform uses only its sine and cosine.
    return horizontalByArcCosine(15.0 * lst - 15.0 * ra, dec, latitude);
}

double EphemerisCalculator::_constrain(double degrees) {
    return reduceDegrees(degrees);
}

double EphemerisCalculator::_calculateDeltaT(const DateTime& date) {
    return deltaTSeconds(date.fields());
}

DateTime EphemerisCalculator::localDateTimeOf(double jd) {
    return instantOfJulianDate(jd, false);
}

double EphemerisCalculator::_calculateTransitHourWithPosition(double ra, double longitude, double jd0) {
    return reduceHours(transitFraction(ra, longitude, jd0) * kSiderealDay * 24.0);
}

double EphemerisCalculator::_calculateRiseSetHourWithPosition(bool rising, double ra, double dec, double latitude,
                                                              double longitude, double h0, double jd0) {
    const double cosH =
        hourAngleCosineAtAltitude(h0 * kDegreesToRadians, dec * kDegreesToRadians, latitude * kDegreesToRadians);
    // Beyond ±1 the object stays above or below h0 all day, so there is no hour to give.
    if (cosH < -1.0 || cosH > 1.0) return std::nan("");
    const double h = std::acos(cosH) * kRadiansToDegrees / 360.0;
    const double m0 = transitFraction(ra, longitude, jd0);
    const double m = rising ? m0 - h : m0 + h;
    // The fraction can leave the day: 0.10 − 0.25 = −0.15 wraps to 0.85. Only the hour is kept,
    // not which day it fell on.
    return reduceHours(floorMod(m, 1.0) * kSiderealDay * 24.0);
}

SunEvents EphemerisCalculator::calculateSunRiseSet(double jd, double latitude, double longitude) {
    const SunPosition sun = calculateSunPosition(jd);
    return _calculateSunRiseSetTimes(localDateTimeOf(jd), sun.raHours, sun.decDeg, latitude, longitude);
}

SunEvents EphemerisCalculator::_calculateSunRiseSetTimes(const DateTime& date, double ra, double dec, double latitude,
                                                         double longitude) {
    constexpr double h0 = -0.833;
    // The literal is h0 in radians, −0.833 × π / 180; change both together, or the two passes will
    // use different altitudes.
    const double cosH0 =
        hourAngleCosineAtAltitude(-0.014538592669112765, dec * kDegreesToRadians, latitude * kDegreesToRadians);
    // NaN needs its own test because it fails both range comparisons.
    if (std::isnan(cosH0) || cosH0 < -1.0 || cosH0 > 1.0) return notANumberEvents();
    const double h0Degrees = std::acos(cosH0) * kRadiansToDegrees;
    const DateTime::Fields f = date.fields();
    const double jd0 = calculateJulianDate(DateTime::utc(f.year, f.month, f.day));
    if (std::isnan(calculateGMST(jd0))) return notANumberEvents();

    const double m0 = transitFraction(ra, longitude, jd0);
    const double m1 = floorMod(m0 - h0Degrees / 360.0, 1.0);
    const double m2 = floorMod(m0 + h0Degrees / 360.0, 1.0);
    const auto hours = [](double m) { return reduceHours(m * kSiderealDay * 24.0); };
    // The Sun moves about 1° a day along the ecliptic, so each event takes its place at its own
    // estimated time instead of sharing the one at the given instant.
    const SunPosition atRise = calculateSunPosition(jd0 + hours(m1) / 24.0);
    const SunPosition atSet = calculateSunPosition(jd0 + hours(m2) / 24.0);
    const SunPosition atTransit = calculateSunPosition(jd0 + hours(m0) / 24.0);
    return {_calculateRiseSetHourWithPosition(true, atRise.raHours, atRise.decDeg, latitude, longitude, h0, jd0),
            _calculateRiseSetHourWithPosition(false, atSet.raHours, atSet.decDeg, latitude, longitude, h0, jd0),
            _calculateTransitHourWithPosition(atTransit.raHours, longitude, jd0)};
}
