// The Moon's place from the 60 + 60 periodic terms of ELP-2000/82 as Meeus tabulates them,
// evaluated in dynamical time, corrected for light time and nutation, optionally topocentric.

#include "astronomy/angle_multiples.h"
#include "astronomy/angle_reduction.h"
#include "astronomy/ephemeris_calculator.h"
#include "astronomy/place_path.h"
#include "astronomy/tables/meeus_tables.h"

#include <cmath>
#include <cstdlib>

namespace {

KORVO_PLACE_PATH double sind(double degrees) {
    return std::sin(degrees * kDegreesToRadians);
}

// E^|m| for the multiples of M a row takes (at most 2), looked up rather than branched on.
struct EccentricityFactors {
    explicit EccentricityFactors(double E) : powers{1.0, E, E * E} {}
    double of(int m) const { return powers[std::abs(m)]; }
    double powers[3];
};

// The series' fundamental arguments at a date, degrees, and the eccentricity factor.
struct MoonFundamentals {
    double T, T2, T3, T4;
    double LPrime, D, M, MPrime, F, E;
};

KORVO_PLACE_PATH MoonFundamentals moonFundamentalsOf(double jde) {
    MoonFundamentals f;
    f.T = centuriesSinceJ2000(jde);
    const double T = f.T;
    f.T2 = T * T;
    f.T3 = f.T2 * T;
    f.T4 = f.T3 * T;
    const double T2 = f.T2, T3 = f.T3, T4 = f.T4;
    f.LPrime = EphemerisCalculator::_constrain(218.3164477 + 481267.88123421 * T - 0.0015786 * T2 + T3 / 538841.0 -
                                               T4 / 65194000.0);
    f.D = EphemerisCalculator::_constrain(297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868.0 -
                                          T4 / 113065000.0);
    f.M = EphemerisCalculator::_constrain(357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 24490000.0);
    f.MPrime = EphemerisCalculator::_constrain(134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699.0 -
                                               T4 / 14712000.0);
    f.F = EphemerisCalculator::_constrain(93.272095 + 483202.0175233 * T - 0.0036539 * T2 - T3 / 3526000.0 +
                                          T4 / 863310000.0);
    f.E = 1 - 0.002516 * T - 0.0000074 * T2;
    return f;
}

// Every argument of the two tables is a sum of small multiples (at most 4) of D, M, M' and F:
// 4 library calls for the four angles instead of 240 for the rows.
using MoonArgumentMultiples = AngleMultiples<4, 4>;

KORVO_PLACE_PATH MoonArgumentMultiples moonArgumentMultiplesOf(const MoonFundamentals& f) {
    return MoonArgumentMultiples(
        {f.D * kDegreesToRadians, f.M * kDegreesToRadians, f.MPrime * kDegreesToRadians, f.F * kDegreesToRadians});
}

KORVO_PLACE_PATH double moonDistanceKmOf(double sumR) {
    return 385000.56 + sumR / 1000.0;
}

// The distance alone, for the light time: the distance series without the longitude, the
// latitude and the nutation, summed as the full place sums it.
KORVO_PLACE_PATH double moonDistanceKmAt(double jde) {
    const MoonFundamentals f = moonFundamentalsOf(jde);
    const MoonArgumentMultiples arguments = moonArgumentMultiplesOf(f);
    const EccentricityFactors factors(f.E);
    double sumR = 0.0;
    for (const MoonLongitudeDistanceTerm& term : kMoonLongitudeDistanceTerms)
        sumR += term.sigmaR * factors.of(term.m) * arguments.of({term.d, term.m, term.mPrime, term.f}).cos;
    return moonDistanceKmOf(sumR);
}

} // namespace

KORVO_PLACE_PATH MoonGeocentricApparent EphemerisCalculator::_calculateMoonGeocentricApparent(double jde) {
    const MoonFundamentals fundamentals = moonFundamentalsOf(jde);
    const double T = fundamentals.T, T2 = fundamentals.T2, T3 = fundamentals.T3;
    const double LPrime = fundamentals.LPrime, E = fundamentals.E;
    const double A1 = _constrain(119.75 + 131.849 * T);
    const double A2 = _constrain(53.09 + 479264.29 * T);
    const double A3 = _constrain(313.45 + 481266.484 * T);

    const MoonArgumentMultiples arguments = moonArgumentMultiplesOf(fundamentals);
    const EccentricityFactors factors(E);
    double sumL = 0.0, sumR = 0.0, sumB = 0.0;
    for (const MoonLongitudeDistanceTerm& term : kMoonLongitudeDistanceTerms) {
        const auto turn = arguments.of({term.d, term.m, term.mPrime, term.f});
        const double factor = factors.of(term.m);
        sumL += term.sigmaL * factor * turn.sin;
        sumR += term.sigmaR * factor * turn.cos;
    }
    for (const MoonLatitudeTerm& term : kMoonLatitudeTerms)
        sumB += term.sigmaB * factors.of(term.m) * arguments.of({term.d, term.m, term.mPrime, term.f}).sin;
    // The further terms and the nutation take their arguments from the turns of a few angles too.
    const AngleTurn lPrime = AngleTurn::of(LPrime * kDegreesToRadians);
    const AngleTurn a1 = AngleTurn::of(A1 * kDegreesToRadians);
    const AngleTurn d = arguments.of({1, 0, 0, 0}), m = arguments.of({0, 1, 0, 0});
    const AngleTurn mPrime = arguments.of({0, 0, 1, 0}), f = arguments.of({0, 0, 0, 1});
    sumL += 3958 * a1.sin + 1962 * (lPrime - f).sin + 318 * sind(A2);
    sumB += -2235 * lPrime.sin + 382 * sind(A3) + 175 * (a1 - f).sin + 175 * (a1 + f).sin +
            127 * (lPrime - mPrime).sin - 115 * (lPrime + mPrime).sin;

    const double lambda = LPrime + sumL / 1000000.0;
    const double beta = sumB / 1000000.0;
    const double distance = moonDistanceKmOf(sumR);

    const AngleTurn omega =
        AngleTurn::of((125.04452 - 1934.136261 * T + 0.0020708 * T2 + T3 / 450000.0) * kDegreesToRadians);
    const AngleTurn l = AngleTurn::of((280.4665 + 36000.7698 * T + 0.0003 * T2) * kDegreesToRadians);
    const AngleTurn twoL = l.twice(), twoLPrime = lPrime.twice(), twoOmega = omega.twice();
    const double dPsi = -17.1996 * omega.sin - 1.3187 * twoL.sin - 0.2274 * twoLPrime.sin + 0.2062 * twoOmega.sin -
                        0.1589 * m.sin + 0.0675 * mPrime.sin + 0.0173 * arguments.of({0, 0, 3, 0}).sin -
                        0.014 * (twoL + l).sin + 0.011 * d.sin - 0.0051 * (m + mPrime).sin - 0.0052 * (l - mPrime).sin -
                        0.0033 * (l + mPrime).sin;
    const double dEps = 9.2025 * omega.cos + 0.57 * twoL.cos + 0.1 * twoLPrime.cos - 0.09 * twoOmega.cos;
    const double eps = (meanObliquityRoundedDeg(T) + dEps / 3600.0) * kDegreesToRadians;

    const double lambdaApparent = (lambda + dPsi / 3600.0) * kDegreesToRadians;
    const double b = beta * kDegreesToRadians;
    const double x = distance * std::cos(b) * std::cos(lambdaApparent);
    const double y = distance * (std::cos(eps) * std::cos(b) * std::sin(lambdaApparent) - std::sin(eps) * std::sin(b));
    const double z = distance * (std::sin(eps) * std::cos(b) * std::sin(lambdaApparent) + std::cos(eps) * std::sin(b));
    return {
        std::atan2(y, x), std::atan2(z, std::sqrt(x * x + y * y)), distance, dEps / 3600.0, _constrain(lambda), beta};
}

KORVO_PLACE_PATH MoonPosition EphemerisCalculator::calculateMoonPosition(double jd) {
    return moonPositionSeenFrom(jd, std::nullopt);
}

KORVO_PLACE_PATH std::optional<MoonGeocentricApparent> EphemerisCalculator::_moonGeocentricAt(double jd) {
    // ΔT is TT − UT: it follows the UT date, whatever the device's zone (which would also cost a
    // zone lookup per call).
    const double jde = jd + _calculateDeltaT(instantOfJulianDate(jd, true)) / 86400.0;
    const double firstDistanceKm = moonDistanceKmAt(jde);
    if (!(firstDistanceKm > 0)) return std::nullopt;
    // The series give the Moon where it is seen at the dynamical time of the first pass; one
    // light time back. No annual aberration follows: the series already place the Moon as seen
    // from the Earth's centre, and the Moon moves with the Earth.
    return _calculateMoonGeocentricApparent(jde - firstDistanceKm / 25902068371.2);
}

KORVO_PLACE_PATH MoonPosition EphemerisCalculator::_computeMoonPosition(double jd, double latitude, double longitude,
                                                                        double heightKm) {
    return moonPositionSeenFrom(jd, TopocentricSite{latitude, longitude, heightKm});
}

KORVO_PLACE_PATH MoonPosition EphemerisCalculator::moonPositionSeenFrom(double jd,
                                                                        const std::optional<TopocentricSite>& site) {
    const std::optional<MoonGeocentricApparent> moon = _moonGeocentricAt(jd);
    return moon ? _moonSeenFrom(*moon, jd, site) : MoonPosition{};
}

KORVO_PLACE_PATH MoonPosition EphemerisCalculator::_moonSeenFrom(const MoonGeocentricApparent& moon, double jd,
                                                                 const std::optional<TopocentricSite>& site) {
    double alpha = moon.raRad;
    double delta = moon.decRad;
    const double distance = moon.distanceKm;

    if (site) {
        const double latitude = site->latitude, longitude = site->longitude, heightKm = site->heightKm;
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
    return {reduceHours(alpha * kRadiansToDegrees / 15.0),    delta * kRadiansToDegrees, distance,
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
