/*
 * Turns instants into sidereal time, horizontal places and Sun-Moon longitudes. For a place on the
 * sky, a Julian date of UT becomes local sidereal time, then an hour angle, then altitude and
 * azimuth. For the phase, the date goes to dynamical time, the Earth's series gives a J2000
 * longitude, and sunLambdaOfDate brings it to the frame of the Moon's longitude before
 * moonPhaseFromLongitudes takes the difference. EarthLambdaNear is a shortcut through the same
 * steps, fixed at construction.
 */
#include "planner/ephemeris_routines.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/tables/earth_vsop87.h"
#include "astronomy/time_scales.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_segments.h"

#include <cmath>

double EphemerisRoutines::calculateJulianDate(const DateTime& dateTime) {
    return julianDateJoiningCalendars(dateTime.fields());
}

double EphemerisRoutines::calculateGST(double jd) {
    return greenwichSiderealFromRotationHours(jd);
}

double EphemerisRoutines::localSiderealTime(double jd, double longitude) {
    return reduceHours(calculateGST(jd) + longitude / 15.0);
}

double EphemerisRoutines::refractionDeg(double altitude) {
    // Written as a negation so that a not-a-number altitude also ends here.
    if (!(altitude > -2)) return 0.0;
    const double t = std::tan((90.0 - altitude) * kDegreesToRadians);
    if (std::abs(t) < 1e-9) return 0.0;
    // At 45° t is 1, which gives 1 / (60 × 2.354), about 0.0071°.
    return t / (60.0 * (t + 7.31 / (t + 4.4)));
}

Horizontal EphemerisRoutines::calculateSunAltAz(double ra, double dec, double lst, double latitude) {
    const double hourAngle = reduceDegrees(reduceHours(lst) * 15.0 - ra * 15.0);
    const double h = altitudeDeg(hourAngle, dec, latitude);
    const double az = azimuthFromSouthDeg(hourAngle, dec, latitude);
    return {std::round((h + refractionDeg(h)) * 100.0) / 100.0, az};
}

Horizontal EphemerisRoutines::calculateHorizontalCoordinates(double ra, double dec, double jd, double latitude,
                                                             double longitude) {
    const double hourAngle = reduceHours(localSiderealTime(jd, longitude) - ra);
    Horizontal horizontal = horizontalByArcTangent(hourAngle * 15.0, dec, latitude);
    if (std::isnan(horizontal.azDeg)) horizontal.azDeg = 0.0;
    return horizontal;
}

double EphemerisRoutines::calculateHourAngleFromAltAz(double altitude, double azimuth, double latitude) {
    return wrapHours(hourAngleOfHorizontalDeg({altitude, azimuth}, latitude) / 15.0);
}

double EphemerisRoutines::wrapHours(double x) {
    return reduceSignedHoursClosed(x);
}

double EphemerisRoutines::foldDegrees(double x) {
    return reduceSignedDegreesClosed(x);
}

double EphemerisRoutines::sunLambdaOfDate(double sunLambdaJ2000, double jd, double distanceAu) {
    // Aberration: the Sun is seen where it stood 8 min before, 20.4898″ / R behind its geometric
    // place; without it new and full moon come some 40 s late.
    const double aberration = 20.4898 / 3600.0 / (distanceAu > 0 ? distanceAu : 1.0);
    // Reduced last, since precession can carry the sum past a full turn: 359.9° plus 0.335° less
    // 0.0057° gives 0.2293°.
    return reduceDegrees(sunLambdaJ2000 + precessionInLongitudeDeg(jd) - aberration);
}

double EphemerisRoutines::dynamicalJulianDate(double jd) {
    // A ΔT of 69 s adds about 0.0008 day.
    return jd + deltaTSeconds(instantOfJulianDate(jd, true).fields()) / 86400.0;
}

namespace {

constexpr double kEarthLambdaNearReachDays = 0.1;
// The Gaussian gravitational constant squared, AU³ a day²: the Sun's pull on the Earth.
constexpr double kSunPull = 0.01720209895 * 0.01720209895;

} // namespace

double EphemerisRoutines::earthLambdaOfDate(double jd) {
    // Converted once, here: a caller that passed dynamical time would have ΔT added twice.
    const double jde = dynamicalJulianDate(jd);
    // The fitted segments read the full series at a few dozen multiply-adds, so every step of a
    // search can afford it.
    const Spherical earth = sphericalFromRectangular(VSOP87::heliocentricRectangular(earthCoefficients(), jde));
    return sunLambdaOfDate(earth.longitudeDeg, jde, earth.radiusAu);
}

EphemerisRoutines::EarthLambdaNear::EarthLambdaNear(double jd) : _jde(dynamicalJulianDate(jd)) {
    const VSOP87::RectangularWithRate earth = VSOP87::heliocentricRectangularWithRate(earthCoefficients(), _jde);
    const double r =
        std::sqrt(earth.place[0] * earth.place[0] + earth.place[1] * earth.place[1] + earth.place[2] * earth.place[2]);
    for (int i = 0; i < 3; ++i) {
        _place[i] = earth.place[i];
        _rate[i] = earth.ratePerDay[i];
        // Sun's pull over distance squared, directed from the Earth to the Sun. At 0.1 day it
        // shifts the place by about 1.5e-6 AU, far above the error allowed for this shortcut.
        _acceleration[i] = r > 0 ? -kSunPull * earth.place[i] / (r * r * r) : 0.0;
    }
}

double EphemerisRoutines::EarthLambdaNear::operator()(double jd) const {
    const double jde = dynamicalJulianDate(jd);
    const double days = jde - _jde;
    if (!(std::abs(days) <= kEarthLambdaNearReachDays)) return earthLambdaOfDate(jd);
    Rectangular place;
    for (int i = 0; i < 3; ++i)
        place[i] = _place[i] + _rate[i] * days + _acceleration[i] * days * days / 2;
    const Spherical earth = sphericalFromRectangular(place);
    // Precession and aberration are taken at the step's own date, not at the stored one, as
    // earthLambdaOfDate does.
    return sunLambdaOfDate(earth.longitudeDeg, jde, earth.radiusAu);
}

EphemerisRoutines::MoonPhaseState EphemerisRoutines::moonPhaseFromLongitudes(double sunLambda, double moonLambda) {
    // sunLambda is the Earth's longitude seen from the Sun, half a turn from the Sun's as seen
    // from the Earth. At new moon the difference is therefore 180, which gives phase 0 and
    // elongation 0; at first quarter it is 90, giving 0.5 and 90; at full moon 0, giving 1 and
    // 180.
    const double d = foldDegrees(sunLambda - moonLambda);
    const double magnitude = std::abs(d);
    return {d, (1 + std::cos(magnitude * kDegreesToRadians)) / 2, 180.0 - magnitude};
}

EphemerisRoutines::MoonAge EphemerisRoutines::moonAge(double jd) {
    constexpr double kSynodicMonth = 29.530588861;
    constexpr double kFirstNewMoon = 2451550.09766;
    // Whole mean months since the base new moon, negative before it.
    const double k = std::floor((jd - kFirstNewMoon) / kSynodicMonth);
    const double T = k / 1236.85;
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
    const double M = (2.5534 + 29.1053567 * k - 0.0000014 * T2 - 0.00000011 * T3) * kDegreesToRadians;
    const double Mp =
        (201.5643 + 385.81693528 * k + 0.0107582 * T2 + 0.00001238 * T3 - 0.000000058 * T4) * kDegreesToRadians;
    const double F =
        (160.7108 + 390.67050284 * k - 0.0016118 * T2 - 0.00000227 * T3 + 0.000000011 * T4) * kDegreesToRadians;
    const double newMoon = kFirstNewMoon + kSynodicMonth * k + 0.00015437 * T2 - 0.00000015 * T3 +
                           0.00000000073 * T4 - 0.4072 * std::sin(Mp) + 0.17241 * std::sin(M) +
                           0.01608 * std::sin(2 * Mp) + 0.01039 * std::sin(2 * F) + 0.00739 * std::sin(Mp - M) -
                           0.00514 * std::sin(Mp + M) + 0.00208 * std::sin(2 * M) - 0.00111 * std::sin(Mp - 2 * F);
    // The true new moon of k may fall after jd; the age then counts from the one before.
    const double age = floorMod(jd - newMoon, kSynodicMonth);
    const double days = std::floor(age);
    const double hoursFraction = (age - days) * 24.0;
    const double hours = std::floor(hoursFraction);
    // Each unit is cut off, not rounded: an age of 10.52 days gives 10 days, 12 hours and 28
    // minutes.
    return {qint64(days), qint64(hours), qint64(std::floor((hoursFraction - hours) * 60.0))};
}

Horizontal EphemerisRoutines::adjustSunCoordinates(int index, double azimuth, double altitude,
                                                   std::optional<Horizontal> lastStored) {
    // The result holds altitude first, the reverse of the parameter order.
    if (index == 0 || !lastStored) return {altitude, azimuth};
    const double a0 = lastStored->azDeg;
    // After a stored 359°, 1° becomes 361°; after a stored 1°, 359° becomes −1°.
    if (std::abs(azimuth - a0) > 180) azimuth = azimuth > a0 ? azimuth - 360 : azimuth + 360;
    const double h0 = lastStored->altDeg;
    // A stored 80° followed by −20° gives 20°; an ordinary crossing of the horizon, 0.5° to −0.3°,
    // is left alone.
    if (((h0 > 0 && altitude < 0) || (h0 < 0 && altitude > 0)) && std::abs(h0 - altitude) > 90) altitude = -altitude;
    return {altitude, azimuth};
}
