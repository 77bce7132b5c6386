// The Moon's place from the 60 + 60 periodic terms of ELP-2000/82 as Meeus tabulates them,
// evaluated in dynamical time, corrected for light time and nutation, optionally topocentric.

#include "astronomy/angle_multiples.h"
#include "astronomy/angle_reduction.h"
#include "astronomy/ephemeris_calculator.h"
#include "astronomy/tables/meeus_tables.h"

#include <cmath>
#include <cstdlib>

namespace {

double sind(double degrees) {
    return std::sin(degrees * kDegreesToRadians);
}
double cosd(double degrees) {
    return std::cos(degrees * kDegreesToRadians);
}

double eccentricityFactor(int m, double E) {
    const int magnitude = std::abs(m);
    return magnitude == 1 ? E : magnitude == 2 ? E * E : 1.0;
}

} // namespace

MoonGeocentricApparent EphemerisCalculator::_calculateMoonGeocentricApparent(double jde) {
    const double T = centuriesSinceJ2000(jde);
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
    const double LPrime =
        _constrain(218.3164477 + 481267.88123421 * T - 0.0015786 * T2 + T3 / 538841.0 - T4 / 65194000.0);
    const double D = _constrain(297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868.0 - T4 / 113065000.0);
    const double M = _constrain(357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 24490000.0);
    const double MPrime =
        _constrain(134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699.0 - T4 / 14712000.0);
    const double F = _constrain(93.272095 + 483202.0175233 * T - 0.0036539 * T2 - T3 / 3526000.0 + T4 / 863310000.0);
    const double A1 = _constrain(119.75 + 131.849 * T);
    const double A2 = _constrain(53.09 + 479264.29 * T);
    const double A3 = _constrain(313.45 + 481266.484 * T);
    const double E = 1 - 0.002516 * T - 0.0000074 * T2;

    // Every argument of the two tables is a sum of small multiples (at most 4) of D, M, M' and F:
    // 16 library calls for the four angles instead of 240 for the rows.
    const AngleMultiples<4, 4> arguments(
        {D * kDegreesToRadians, M * kDegreesToRadians, MPrime * kDegreesToRadians, F * kDegreesToRadians});
    double sumL = 0.0, sumR = 0.0, sumB = 0.0;
    for (const MoonLongitudeDistanceTerm& term : kMoonLongitudeDistanceTerms) {
        const auto turn = arguments.of({term.d, term.m, term.mPrime, term.f});
        const double factor = eccentricityFactor(term.m, E);
        sumL += term.sigmaL * factor * turn.sin;
        sumR += term.sigmaR * factor * turn.cos;
    }
    for (const MoonLatitudeTerm& term : kMoonLatitudeTerms)
        sumB += term.sigmaB * eccentricityFactor(term.m, E) * arguments.of({term.d, term.m, term.mPrime, term.f}).sin;
    sumL += 3958 * sind(A1) + 1962 * sind(LPrime - F) + 318 * sind(A2);
    sumB += -2235 * sind(LPrime) + 382 * sind(A3) + 175 * sind(A1 - F) + 175 * sind(A1 + F) +
            127 * sind(LPrime - MPrime) - 115 * sind(LPrime + MPrime);

    const double lambda = LPrime + sumL / 1000000.0;
    const double beta = sumB / 1000000.0;
    const double distance = 385000.56 + sumR / 1000.0;

    const double omega = 125.04452 - 1934.136261 * T + 0.0020708 * T2 + T3 / 450000.0;
    const double L = 280.4665 + 36000.7698 * T + 0.0003 * T2;
    const double dPsi = -17.1996 * sind(omega) - 1.3187 * sind(2 * L) - 0.2274 * sind(2 * LPrime) +
                        0.2062 * sind(2 * omega) - 0.1589 * sind(M) + 0.0675 * sind(MPrime) +
                        0.0173 * sind(3 * MPrime) - 0.014 * sind(3 * L) + 0.011 * sind(D) - 0.0051 * sind(M + MPrime) -
                        0.0052 * sind(L - MPrime) - 0.0033 * sind(L + MPrime);
    const double dEps = 9.2025 * cosd(omega) + 0.57 * cosd(2 * L) + 0.1 * cosd(2 * LPrime) - 0.09 * cosd(2 * omega);
    const double eps = (meanObliquityRoundedDeg(T) + dEps / 3600.0) * kDegreesToRadians;

    const double lambdaApparent = (lambda + dPsi / 3600.0) * kDegreesToRadians;
    const double b = beta * kDegreesToRadians;
    const double x = distance * std::cos(b) * std::cos(lambdaApparent);
    const double y = distance * (std::cos(eps) * std::cos(b) * std::sin(lambdaApparent) - std::sin(eps) * std::sin(b));
    const double z = distance * (std::sin(eps) * std::cos(b) * std::sin(lambdaApparent) + std::cos(eps) * std::sin(b));
    return {
        std::atan2(y, x), std::atan2(z, std::sqrt(x * x + y * y)), distance, dEps / 3600.0, _constrain(lambda), beta};
}

MoonPosition EphemerisCalculator::calculateMoonPosition(double jd) {
    return _computeMoonPosition(jd, 0, 0, 0);
}

MoonPosition EphemerisCalculator::_computeMoonPosition(double jd, double latitude, double longitude, double heightKm) {
    // ΔT is TT − UT: it follows the UT date, whatever the device's zone (which would also cost a
    // zone lookup per call).
    const double jde = jd + _calculateDeltaT(instantOfJulianDate(jd, true)) / 86400.0;
    const MoonGeocentricApparent first = _calculateMoonGeocentricApparent(jde);
    if (!(first.distanceKm > 0)) return {};
    // The series give the Moon where it is seen at the dynamical time of the first pass; one
    // light time back. No annual aberration follows: the series already place the Moon as seen
    // from the Earth's centre, and the Moon moves with the Earth.
    const MoonGeocentricApparent moon = _calculateMoonGeocentricApparent(jde - first.distanceKm / 25902068371.2);
    double alpha = moon.raRad;
    double delta = moon.decRad;
    const double distance = moon.distanceKm;

    if (latitude != 0 || longitude != 0 || heightKm != 0) {
        const double phi = latitude * kDegreesToRadians;
        const double n = 6378.137 / std::sqrt(1 - 0.0066943799901413165 * std::sin(phi) * std::sin(phi));
        const double theta = localMeanSiderealDegrees(jd, longitude) * kDegreesToRadians;
        const double rho = (n + heightKm) * std::cos(phi);
        const double x = distance * std::cos(delta) * std::cos(alpha) - rho * std::cos(theta);
        const double y = distance * std::cos(delta) * std::sin(alpha) - rho * std::sin(theta);
        const double z = distance * std::sin(delta) - (0.9933056200098587 * n + heightKm) * std::sin(phi);
        alpha = std::atan2(y, x);
        delta = std::atan2(z, std::sqrt(x * x + y * y));
    }
    return {reduceHours(alpha * kRadiansToDegrees / 15.0), delta * kRadiansToDegrees, distance,
            std::asin(1737.1 / distance) * kRadiansToDegrees, moon.eclipticLonDeg,       moon.eclipticLatDeg};
}

MoonPhase EphemerisCalculator::calculateMoonPhase(double jd) {
    const SunPosition sun = calculateSunPosition(jd);
    const MoonPosition moon = calculateMoonPosition(jd);
    const double sunDec = sun.decDeg * kDegreesToRadians;
    const double moonDec = moon.decDeg * kDegreesToRadians;
    const double dRa = (sun.raHours - moon.raHours) * std::numbers::pi / 12.0;
    const double elongation =
        std::acos(std::sin(sunDec) * std::sin(moonDec) + std::cos(sunDec) * std::cos(moonDec) * std::cos(dRa));
    return {(1 + std::cos(std::numbers::pi - elongation)) / 2, elongation * kRadiansToDegrees};
}
