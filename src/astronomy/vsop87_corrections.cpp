// The apparent-place steps of VSOP87: the rotation to the equator, precession, aberration,
// nutation, light deflection and diurnal parallax.

#include "astronomy/tables/earth_vsop87.h"
#include "astronomy/tables/meeus_tables.h"
#include "astronomy/vsop87.h"
#include "platform/debug_log.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kObliquityJ2000 = 0.4090928042223289;
constexpr double kAberrationArcsec = 20.49552;
// 2GM/(c²·1 AU): the deflection of light grazing the Sun's direction seen from 1 AU, in radians
// (0.00407″).
constexpr double kDeflectionRadians = 1.974e-8;
constexpr double kDeflectionCutOff = 0.08726646259971647;

double centuries(double jd) {
    return (jd - kJ2000) / 36525.0;
}

// IAU 1980 mean obliquity of date, degrees.
double meanObliquity(double T) {
    return 23.43929111111111 - (46.815 * T + 0.00059 * T * T - 0.001813 * T * T * T) / 3600.0;
}

double clampUnit(double x) {
    return std::clamp(x, -1.0, 1.0);
}

AstroMap zeroCorrection() {
    return {{AstroKey::ra, 0.0}, {AstroKey::dec, 0.0}};
}

} // namespace

AstroMap VSOP87::eclipticToEquatorial(const AstroMap& position, double) {
    const double lambda = requiredValue(position, AstroKey::L) * kDegreesToRadians;
    const double beta = requiredValue(position, AstroKey::B) * kDegreesToRadians;
    const double r = requiredValue(position, AstroKey::R);
    const double sinDec =
        std::sin(beta) * std::cos(kObliquityJ2000) + std::cos(beta) * std::sin(kObliquityJ2000) * std::sin(lambda);
    const double dec = std::asin(clampUnit(sinDec));
    double ra = std::atan2(std::cos(beta) * std::sin(lambda) * std::cos(kObliquityJ2000) -
                               std::sin(beta) * std::sin(kObliquityJ2000),
                           std::cos(beta) * std::cos(lambda));
    if (ra < 0) ra += 2 * std::numbers::pi;
    return {{AstroKey::ra, ra * kRadiansToDegrees / 15.0}, {AstroKey::dec, dec * kRadiansToDegrees}, {AstroKey::distance, r}};
}

AstroMap VSOP87::precessEquatorialJ2000ToDate(const AstroMap& position, double jd) {
    const double ra = requiredValue(position, AstroKey::ra) * 15.0 * kDegreesToRadians;
    const double dec = requiredValue(position, AstroKey::dec) * kDegreesToRadians;
    const double T = centuries(jd);
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T, T5 = T4 * T;
    const double arcsec = kDegreesToRadians / 3600.0;
    const double zeta =
        (2.650545 + 2306.083227 * T + 0.29885 * T2 + 0.017998 * T3 + 0.000028 * T4 + 0.0000022 * T5) * arcsec;
    const double z =
        (-2.650545 + 2306.077181 * T + 1.092621 * T2 + 0.018215 * T3 - 0.000028 * T4 - 0.0000022 * T5) * arcsec;
    const double theta = (2004.191903 * T - 0.429493 * T2 - 0.041802 * T3 - 0.000064 * T4 - 0.0000017 * T5) * arcsec;

    const double x = std::cos(dec) * std::cos(ra), y = std::cos(dec) * std::sin(ra), w = std::sin(dec);
    const double cZeta = std::cos(zeta), sZeta = std::sin(zeta), cZ = std::cos(z), sZ = std::sin(z);
    const double cTheta = std::cos(theta), sTheta = std::sin(theta);
    const double x2 =
        (cZeta * cTheta * cZ - sZeta * sZ) * x + (-sZeta * cTheta * cZ - cZeta * sZ) * y - sTheta * cZ * w;
    const double y2 =
        (cZeta * cTheta * sZ + sZeta * cZ) * x + (-sZeta * cTheta * sZ + cZeta * cZ) * y - sTheta * sZ * w;
    const double w2 = cZeta * sTheta * x - sZeta * sTheta * y + cTheta * w;

    double ra2 = std::atan2(y2, x2);
    if (ra2 < 0) ra2 += 2 * std::numbers::pi;
    return {{AstroKey::ra, ra2 * kRadiansToDegrees / 15.0},
            {AstroKey::dec, std::asin(clampUnit(w2)) * kRadiansToDegrees},
            {AstroKey::distance, valueOrZero(position, AstroKey::distance)}};
}

AstroMap VSOP87::_calculateAberration(const AstroMap& position, double jd) {
    const double ra = requiredValue(position, AstroKey::ra) * 15.0 * kDegreesToRadians;
    const double dec = requiredValue(position, AstroKey::dec) * kDegreesToRadians;
    const double T = centuries(jd);
    const double l0 = 280.46646 + 36000.76983 * T + 0.0003032 * T * T;
    const double m = (357.52911 + 35999.05029 * T - 0.0001537 * T * T) * kDegreesToRadians;
    const double c = (1.914602 - 0.004817 * T - 0.000014 * T * T) * std::sin(m) +
                     (0.019993 - 0.000101 * T) * std::sin(2 * m) + 0.000289 * std::sin(3 * m);
    const double sun = (l0 + c) * kDegreesToRadians;
    const double eps = meanObliquity(T) * kDegreesToRadians;
    const double dRa = -kAberrationArcsec *
                       (std::cos(ra) * std::cos(sun) * std::cos(eps) + std::sin(ra) * std::sin(sun)) / std::cos(dec);
    const double dDec = -kAberrationArcsec * (std::cos(sun) * std::cos(eps) *
                                                  (std::tan(eps) * std::cos(dec) - std::sin(ra) * std::sin(dec)) +
                                              std::cos(ra) * std::sin(dec) * std::sin(sun));
    return {{AstroKey::ra, dRa / 3600.0 / 15.0}, {AstroKey::dec, dDec / 3600.0}};
}

AstroMap VSOP87::calculateNutation(double jd) {
    const double T = centuries(jd);
    const double T2 = T * T, T3 = T2 * T;
    const double d = (297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868.0) * kDegreesToRadians;
    const double m = (357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 24490000.0) * kDegreesToRadians;
    const double mPrime = (134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699.0) * kDegreesToRadians;
    const double f = (93.2720993 + 483202.0175273 * T - 0.0034029 * T2 - T3 / 3526000.0) * kDegreesToRadians;
    const double omega = (125.04452 - 1934.136261 * T + 0.0020708 * T2 + T3 / 450000.0) * kDegreesToRadians;
    double dpsi = 0.0, deps = 0.0;
    for (const NutationTerm& term : kNutationTerms) {
        const double argument = term.d * d + term.m * m + term.mPrime * mPrime + term.f * f + term.omega * omega;
        dpsi += (term.psiSin + term.psiSinT * T) * std::sin(argument);
        deps += (term.epsCos + term.epsCosT * T) * std::cos(argument);
    }
    return {{QStringLiteral("dpsi"), dpsi * 0.0001 / 3600.0}, {QStringLiteral("deps"), deps * 0.0001 / 3600.0}};
}

AstroMap VSOP87::_nutationEquatorialDeltas(const AstroMap& position, double jd) {
    const double ra = requiredValue(position, AstroKey::ra) * 15.0 * kDegreesToRadians;
    const double dec = requiredValue(position, AstroKey::dec) * kDegreesToRadians;
    const AstroMap nutation = calculateNutation(jd);
    const double dpsi = valueOrZero(nutation, QStringLiteral("dpsi"));
    const double deps = valueOrZero(nutation, QStringLiteral("deps"));
    const double eps = (meanObliquity(centuries(jd)) + deps) * kDegreesToRadians;
    double dRa = 0.0;
    if (std::abs(std::cos(dec)) > 0.000000000001) {
        dRa =
            (std::cos(eps) + std::sin(eps) * std::sin(ra) * std::tan(dec)) * dpsi - std::cos(ra) * std::tan(dec) * deps;
    }
    const double dDec = std::sin(eps) * std::cos(ra) * dpsi + std::sin(ra) * deps;
    return {{AstroKey::ra, dRa / 15.0}, {AstroKey::dec, dDec}};
}

AstroMap VSOP87::_calculateRelativisticDeflection(const AstroMap& position, double jd) {
    return deflectionFromEarth(position, calculateFromXYZ(earthCoefficients(), jd), jd);
}

AstroMap VSOP87::deflectionFromEarth(const AstroMap& position, const AstroMap& earth, double jd) {
    try {
        const double ra = requiredValue(position, AstroKey::ra) * 15.0 * kDegreesToRadians;
        const double dec = requiredValue(position, AstroKey::dec) * kDegreesToRadians;
        // The Sun's geocentric direction in the frame of the position: opposite the Earth's
        // heliocentric one, turned to the equator of date like the position itself.
        double sunLongitude = requiredValue(earth, AstroKey::L) + 180.0;
        if (sunLongitude >= 360.0) sunLongitude -= 360.0;
        const AstroMap sunEcliptic{{AstroKey::L, sunLongitude}, {AstroKey::B, -requiredValue(earth, AstroKey::B)}, {AstroKey::R, 1.0}};
        const AstroMap sun = precessEquatorialJ2000ToDate(eclipticToEquatorial(sunEcliptic, jd), jd);
        const double sunRa = requiredValue(sun, AstroKey::ra) * 15.0 * kDegreesToRadians;
        const double sunDec = requiredValue(sun, AstroKey::dec) * kDegreesToRadians;

        const double sx = std::cos(sunDec) * std::cos(sunRa), sy = std::cos(sunDec) * std::sin(sunRa);
        const double sz = std::sin(sunDec);
        const double cosTheta = clampUnit(std::sin(dec) * sz + std::cos(dec) * (std::cos(ra) * sx + std::sin(ra) * sy));
        const double theta = std::acos(cosTheta);
        if (theta < kDeflectionCutOff) return zeroCorrection();

        // The body moves away from the Sun along the great circle through both, by
        // k = 1.974e-8 rad · cot(θ/2); the shift is that arc projected on the α and δ axes.
        const double k = kDeflectionRadians / std::tan(theta / 2.0);
        const double sinTheta = std::sqrt(1.0 - cosTheta * cosTheta);
        const double sunAlongRa = -std::sin(ra) * sx + std::cos(ra) * sy;
        const double sunAlongDec =
            -std::sin(dec) * std::cos(ra) * sx - std::sin(dec) * std::sin(ra) * sy + std::cos(dec) * sz;
        const double dRa = -k * sunAlongRa / (sinTheta * std::cos(dec));
        const double dDec = -k * sunAlongDec / sinTheta;
        return {{AstroKey::ra, dRa * kRadiansToDegrees / 15.0}, {AstroKey::dec, dDec * kRadiansToDegrees}};
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in _calculateRelativisticDeflection: ") +
                        QString::fromUtf8(error.what()));
        return zeroCorrection();
    }
}

AstroMap VSOP87::_calculateParallax(const AstroMap& position, double jd, double latitude, double longitude,
                                    double height) {
    try {
        const double ra = requiredValue(position, AstroKey::ra) * 15.0;
        const double dec = requiredValue(position, AstroKey::dec) * kDegreesToRadians;
        const double T = centuries(jd);
        const double sidereal = floorMod(280.46061837 + 360.98564736629 * (jd - kJ2000) + 0.000387933 * T * T -
                                             T * T * T / 38710000.0 + longitude,
                                         360.0);
        const double distance = position.contains(AstroKey::distance) ? position.value(AstroKey::distance) : 1.0;
        const double parallax = std::asin(0.0000426349651 / distance);
        const double phi = latitude * kDegreesToRadians;
        const double phiPrime = phi - 0.0033580134808370897 * std::sin(2 * phi);
        const double rho = 0.99833 + 0.00167 * std::cos(2 * phi) + height / 6378140.0;
        const double hourAngle = (sidereal - ra) * kDegreesToRadians;
        const double dRa = -parallax * rho * std::cos(phiPrime) * std::sin(hourAngle) / std::cos(dec);
        const double dDec =
            -parallax * rho *
            (std::sin(phiPrime) * std::cos(dec) - std::cos(phiPrime) * std::sin(dec) * std::cos(hourAngle));
        return {{AstroKey::ra, dRa * kRadiansToDegrees / 15.0}, {AstroKey::dec, dDec * kRadiansToDegrees}};
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in _calculateParallax: ") + QString::fromUtf8(error.what()));
        return zeroCorrection();
    }
}
