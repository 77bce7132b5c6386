#include "astronomy/vsop87_corrections.h"

#include "astronomy/tables/meeus_tables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kObliquityJ2000 = 0.4090928042223289;
constexpr double kAberrationArcsec = 20.49552;
// 2GM/(c²·1 AU): the deflection of light grazing the Sun's direction seen from 1 AU, in radians
// (0.00407″).
constexpr double kDeflectionRadians = 1.974e-8;
constexpr double kDeflectionCutOff = 0.08726646259971647;

} // namespace

namespace VSOP87 {

Equatorial eclipticToEquatorial(const Spherical& position, double) {
    const double lambda = position.longitudeDeg * kDegreesToRadians;
    const double beta = position.latitudeDeg * kDegreesToRadians;
    const double sinDec =
        std::sin(beta) * std::cos(kObliquityJ2000) + std::cos(beta) * std::sin(kObliquityJ2000) * std::sin(lambda);
    const double dec = std::asin(clampUnit(sinDec));
    double ra = std::atan2(std::cos(beta) * std::sin(lambda) * std::cos(kObliquityJ2000) -
                               std::sin(beta) * std::sin(kObliquityJ2000),
                           std::cos(beta) * std::cos(lambda));
    if (ra < 0) ra += 2 * std::numbers::pi;
    return {ra * kRadiansToDegrees / 15.0, dec * kRadiansToDegrees, position.radiusAu};
}

Equatorial precessEquatorialJ2000ToDate(const Equatorial& position, double jd) {
    const RaDec ofDate = raDecOfUnitVector(precessFromJ2000(unitVector(position.raDec()), precessionAnglesP03(jd)));
    return {ofDate.raHours, ofDate.decDeg, position.distanceAu};
}

Correction _calculateAberration(const Equatorial& position, double jd) {
    const double ra = position.raHours * 15.0 * kDegreesToRadians;
    const double dec = position.decDeg * kDegreesToRadians;
    const double T = centuriesSinceJ2000(jd);
    const double l0 = 280.46646 + 36000.76983 * T + 0.0003032 * T * T;
    const double m = (357.52911 + 35999.05029 * T - 0.0001537 * T * T) * kDegreesToRadians;
    const double c = (1.914602 - 0.004817 * T - 0.000014 * T * T) * std::sin(m) +
                     (0.019993 - 0.000101 * T) * std::sin(2 * m) + 0.000289 * std::sin(3 * m);
    const double sun = (l0 + c) * kDegreesToRadians;
    const double eps = meanObliquityDeg(T) * kDegreesToRadians;
    const double dRa = -kAberrationArcsec *
                       (std::cos(ra) * std::cos(sun) * std::cos(eps) + std::sin(ra) * std::sin(sun)) / std::cos(dec);
    const double dDec = -kAberrationArcsec * (std::cos(sun) * std::cos(eps) *
                                                  (std::tan(eps) * std::cos(dec) - std::sin(ra) * std::sin(dec)) +
                                              std::cos(ra) * std::sin(dec) * std::sin(sun));
    return {dRa / 3600.0 / 15.0, dDec / 3600.0};
}

Nutation calculateNutation(double jd) {
    // Every planet of one instant asks for the same date: the last answer is kept, one per thread
    // so that workers neither share nor lock it.
    thread_local double lastJd = std::nan("");
    thread_local Nutation lastNutation;
    if (jd == lastJd) return lastNutation;
    const double T = centuriesSinceJ2000(jd);
    const double T2 = T * T, T3 = T2 * T;
    const double d = (297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868.0) * kDegreesToRadians;
    const double m = (357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 24490000.0) * kDegreesToRadians;
    const double mPrime = (134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699.0) * kDegreesToRadians;
    const double f = (93.2720993 + 483202.0175273 * T - 0.0034029 * T2 - T3 / 3526000.0) * kDegreesToRadians;
    const double omega = (125.04452 - 1934.136261 * T + 0.0020708 * T2 + T3 / 450000.0) * kDegreesToRadians;
    // Every argument is a sum of small multiples (at most 3) of the five angles: its cosine and
    // sine come from the multiples' by the addition theorem, 15 library calls instead of 63.
    constexpr int kMostNutationMultiple = 3;
    struct NutationTurn {
        double cos, sin;
    };
    std::array<std::array<NutationTurn, 2 * kMostNutationMultiple + 1>, 5> turns;
    const double angles[5] = {d, m, mPrime, f, omega};
    for (int a = 0; a < 5; ++a) {
        turns[a][kMostNutationMultiple] = {1.0, 0.0};
        for (int k = 1; k <= kMostNutationMultiple; ++k) {
            const double c = std::cos(k * angles[a]), sn = std::sin(k * angles[a]);
            turns[a][kMostNutationMultiple + k] = {c, sn};
            turns[a][kMostNutationMultiple - k] = {c, -sn};
        }
    }
    double dpsi = 0.0, deps = 0.0;
    for (const NutationTerm& term : kNutationTerms) {
        const int multiples[5] = {term.d, term.m, term.mPrime, term.f, term.omega};
        NutationTurn sum{1.0, 0.0};
        for (int a = 0; a < 5; ++a) {
            if (multiples[a] == 0) continue;
            const NutationTurn& t = turns[a][kMostNutationMultiple + multiples[a]];
            sum = {sum.cos * t.cos - sum.sin * t.sin, sum.sin * t.cos + sum.cos * t.sin};
        }
        dpsi += (term.psiSin + term.psiSinT * T) * sum.sin;
        deps += (term.epsCos + term.epsCosT * T) * sum.cos;
    }
    lastNutation = {dpsi * 0.0001 / 3600.0, deps * 0.0001 / 3600.0};
    lastJd = jd;
    return lastNutation;
}

Correction _nutationEquatorialDeltas(const Equatorial& position, double jd) {
    const double ra = position.raHours * 15.0 * kDegreesToRadians;
    const double dec = position.decDeg * kDegreesToRadians;
    const Nutation nutation = calculateNutation(jd);
    const double eps = (meanObliquityDeg(centuriesSinceJ2000(jd)) + nutation.depsDeg) * kDegreesToRadians;
    double dRa = 0.0;
    if (std::abs(std::cos(dec)) > 0.000000000001) {
        dRa = (std::cos(eps) + std::sin(eps) * std::sin(ra) * std::tan(dec)) * nutation.dpsiDeg -
              std::cos(ra) * std::tan(dec) * nutation.depsDeg;
    }
    const double dDec = std::sin(eps) * std::cos(ra) * nutation.dpsiDeg + std::sin(ra) * nutation.depsDeg;
    return {dRa / 15.0, dDec};
}

Correction deflectionFromEarth(const Equatorial& position, const Spherical& earth, double jd) {
    const double ra = position.raHours * 15.0 * kDegreesToRadians;
    const double dec = position.decDeg * kDegreesToRadians;
    // The Sun's geocentric direction in the frame of the position: opposite the Earth's
    // heliocentric one, turned to the equator of date like the position itself.
    double sunLongitude = earth.longitudeDeg + 180.0;
    if (sunLongitude >= 360.0) sunLongitude -= 360.0;
    const Equatorial sun =
        precessEquatorialJ2000ToDate(eclipticToEquatorial({sunLongitude, -earth.latitudeDeg, 1.0}, jd), jd);
    const auto [sx, sy, sz] = unitVector(sun.raDec());
    const double cosTheta = clampUnit(std::sin(dec) * sz + std::cos(dec) * (std::cos(ra) * sx + std::sin(ra) * sy));
    const double theta = std::acos(cosTheta);
    if (theta < kDeflectionCutOff) return {};

    // The body moves away from the Sun along the great circle through both, by
    // k = 1.974e-8 rad · cot(θ/2); the shift is that arc projected on the α and δ axes.
    const double k = kDeflectionRadians / std::tan(theta / 2.0);
    const double sinTheta = std::sqrt(1.0 - cosTheta * cosTheta);
    const double sunAlongRa = -std::sin(ra) * sx + std::cos(ra) * sy;
    const double sunAlongDec =
        -std::sin(dec) * std::cos(ra) * sx - std::sin(dec) * std::sin(ra) * sy + std::cos(dec) * sz;
    const double dRa = -k * sunAlongRa / (sinTheta * std::cos(dec));
    const double dDec = -k * sunAlongDec / sinTheta;
    return {dRa * kRadiansToDegrees / 15.0, dDec * kRadiansToDegrees};
}

Correction _calculateParallax(const Equatorial& position, double jd, double latitude, double longitude, double height) {
    const double ra = position.raHours * 15.0;
    const double dec = position.decDeg * kDegreesToRadians;
    const double distance = position.distanceAu > 0 ? position.distanceAu : 1.0;
    const double parallax = std::asin(0.0000426349651 / distance);
    const double phi = latitude * kDegreesToRadians;
    const double phiPrime = phi - 0.0033580134808370897 * std::sin(2 * phi);
    const double rho = 0.99833 + 0.00167 * std::cos(2 * phi) + height / 6378140.0;
    const double hourAngle = (localMeanSiderealDegrees(jd, longitude) - ra) * kDegreesToRadians;
    const double dRa = -parallax * rho * std::cos(phiPrime) * std::sin(hourAngle) / std::cos(dec);
    const double dDec = -parallax * rho *
                        (std::sin(phiPrime) * std::cos(dec) - std::cos(phiPrime) * std::sin(dec) * std::cos(hourAngle));
    return {dRa * kRadiansToDegrees / 15.0, dDec * kRadiansToDegrees};
}

} // namespace VSOP87
