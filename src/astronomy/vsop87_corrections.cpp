#include "astronomy/vsop87_corrections.h"

#include "astronomy/angle_multiples.h"
#include "astronomy/angle_reduction.h"
#include "astronomy/place_path.h"
#include "astronomy/tables/meeus_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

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
    const double ra = std::atan2(std::cos(beta) * std::sin(lambda) * std::cos(kObliquityJ2000) -
                                     std::sin(beta) * std::sin(kObliquityJ2000),
                                 std::cos(beta) * std::cos(lambda));
    return {reduceHours(ra * kRadiansToDegrees / 15.0), dec * kRadiansToDegrees, position.radiusAu};
}

Equatorial precessEquatorialJ2000ToDate(const Equatorial& position, double jd) {
    const RaDec ofDate = raDecOfUnitVector(precessFromJ2000(unitVector(position.raDec()), precessionAnglesP03(jd)));
    return {ofDate.raHours, ofDate.decDeg, position.distanceAu};
}

KORVO_PLACE_PATH AberrationTerms aberrationTermsOf(double jd) {
    const double T = centuriesSinceJ2000(jd);
    const double l0 = 280.46646 + 36000.76983 * T + 0.0003032 * T * T;
    const double m = (357.52911 + 35999.05029 * T - 0.0001537 * T * T) * kDegreesToRadians;
    const double sinM = std::sin(m), cosM = std::cos(m);
    const double sin2M = 2 * sinM * cosM;
    const double sin3M = sinM * (3 - 4 * sinM * sinM);
    const double c =
        (1.914602 - 0.004817 * T - 0.000014 * T * T) * sinM + (0.019993 - 0.000101 * T) * sin2M + 0.000289 * sin3M;
    const double sun = (l0 + c) * kDegreesToRadians;
    const double eps = meanObliquityDeg(T) * kDegreesToRadians;
    return {std::cos(sun), std::sin(sun), std::cos(eps), std::tan(eps)};
}

KORVO_PLACE_PATH Correction aberrationOf(const DirectionTerms& d, const AberrationTerms& t) {
    const double dRa = -kAberrationArcsec * (d.cosRa * t.cosSun * t.cosEps + d.sinRa * t.sinSun) / d.cosDec;
    const double dDec =
        -kAberrationArcsec * (t.cosSun * t.cosEps * (t.tanEps * d.cosDec - d.sinRa * d.sinDec) + d.cosRa * d.sinDec * t.sinSun);
    return {dRa / 3600.0 / 15.0, dDec / 3600.0};
}

Correction _calculateAberration(const Equatorial& position, double jd) {
    return aberrationOf(directionTermsOf(position), aberrationTermsOf(jd));
}

DirectionTerms directionTermsOf(const Equatorial& position) {
    const double ra = position.raHours * 15.0 * kDegreesToRadians;
    const double dec = position.decDeg * kDegreesToRadians;
    return {std::cos(ra), std::sin(ra), std::cos(dec), std::sin(dec)};
}

KORVO_PLACE_PATH DirectionTerms directionTermsOf(const Rectangular& unit) {
    const double cosDec = std::hypot(unit[0], unit[1]);
    if (!(cosDec > 0)) return {1.0, 0.0, 0.0, unit[2] < 0 ? -1.0 : 1.0};
    return {unit[0] / cosDec, unit[1] / cosDec, cosDec, unit[2]};
}

KORVO_PLACE_PATH Nutation calculateNutationFromSeries(double jd) {
    const double T = centuriesSinceJ2000(jd);
    const double T2 = T * T, T3 = T2 * T;
    const double d = (297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868.0) * kDegreesToRadians;
    const double m = (357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 24490000.0) * kDegreesToRadians;
    const double mPrime = (134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699.0) * kDegreesToRadians;
    const double f = (93.2720993 + 483202.0175273 * T - 0.0034029 * T2 - T3 / 3526000.0) * kDegreesToRadians;
    const double omega = (125.04452 - 1934.136261 * T + 0.0020708 * T2 + T3 / 450000.0) * kDegreesToRadians;
    // Every argument is a sum of small multiples (at most 3) of the five angles: 15 library calls
    // instead of 63.
    const AngleMultiples<5, 3> arguments({d, m, mPrime, f, omega});
    double dpsi = 0.0, deps = 0.0;
    for (const NutationTerm& term : kNutationTerms) {
        const auto sum = arguments.of({term.d, term.m, term.mPrime, term.f, term.omega});
        dpsi += (term.psiSin + term.psiSinT * T) * sum.sin;
        deps += (term.epsCos + term.epsCosT * T) * sum.cos;
    }
    return {dpsi * 0.0001 / 3600.0, deps * 0.0001 / 3600.0};
}

namespace {

// Nutation's fastest rows of any size turn in 13.7 days, so over a window of 1/64 day a quadratic
// through the window's start, middle and end stays within 1e-8″ of the series.
constexpr double kNutationWindowDays = 1.0 / 64.0;

// One thread's window: its first date is answered from the series, and only a second date in it
// fits the quadratic, so that dates met once (a search stepping by days) cost one series each.
struct NutationWindow {
    std::int64_t index = std::numeric_limits<std::int64_t>::min();
    bool fitted = false;
    std::array<Nutation, 3> nodes{};
};

KORVO_PLACE_PATH Nutation nutationInWindow(const NutationWindow& window, double x) {
    const double w0 = (2 * x - 1) * (x - 1), w1 = -4 * x * (x - 1), w2 = x * (2 * x - 1);
    const auto& n = window.nodes;
    return {w0 * n[0].dpsiDeg + w1 * n[1].dpsiDeg + w2 * n[2].dpsiDeg,
            w0 * n[0].depsDeg + w1 * n[1].depsDeg + w2 * n[2].depsDeg};
}

} // namespace

KORVO_PLACE_PATH Nutation calculateNutation(double jd) {
    // Every planet of one instant asks for the same date: the last answer is kept, one per thread
    // so that workers neither share nor lock it.
    thread_local double lastJd = std::nan("");
    thread_local Nutation lastNutation;
    thread_local NutationWindow window;
    if (jd == lastJd) return lastNutation;
    const double days = jd - kJ2000;
    // Beyond some 27,000 years either way (or not a date at all) the series answers alone.
    if (!(std::abs(days) < 1e7)) return calculateNutationFromSeries(jd);
    const auto index = static_cast<std::int64_t>(std::floor(days / kNutationWindowDays));
    const double start = kJ2000 + static_cast<double>(index) * kNutationWindowDays;
    if (window.index != index) {
        window.index = index;
        window.fitted = false;
        lastNutation = calculateNutationFromSeries(jd);
    } else {
        if (!window.fitted) {
            for (int i = 0; i < 3; ++i)
                window.nodes[i] = calculateNutationFromSeries(start + i * kNutationWindowDays / 2);
            window.fitted = true;
        }
        lastNutation = nutationInWindow(window, (jd - start) / kNutationWindowDays);
    }
    lastJd = jd;
    return lastNutation;
}

KORVO_PLACE_PATH NutationTerms nutationTermsOf(double jd) {
    const Nutation nutation = calculateNutation(jd);
    const double eps = (meanObliquityDeg(centuriesSinceJ2000(jd)) + nutation.depsDeg) * kDegreesToRadians;
    return {nutation, std::cos(eps), std::sin(eps)};
}

KORVO_PLACE_PATH Correction nutationOf(const DirectionTerms& d, const NutationTerms& t) {
    const Nutation& nutation = t.nutation;
    double dRa = 0.0;
    if (std::abs(d.cosDec) > 0.000000000001) {
        const double tanDec = d.sinDec / d.cosDec;
        dRa = (t.cosEps + t.sinEps * d.sinRa * tanDec) * nutation.dpsiDeg - d.cosRa * tanDec * nutation.depsDeg;
    }
    const double dDec = t.sinEps * d.cosRa * nutation.dpsiDeg + d.sinRa * nutation.depsDeg;
    return {dRa / 15.0, dDec};
}

Correction _nutationEquatorialDeltas(const Equatorial& position, double jd) {
    return nutationOf(directionTermsOf(position), nutationTermsOf(jd));
}

KORVO_PLACE_PATH Rectangular eclipticToEquatorialRectangular(const Rectangular& v) {
    static const double cosEps = std::cos(kObliquityJ2000), sinEps = std::sin(kObliquityJ2000);
    return {v[0], v[1] * cosEps - v[2] * sinEps, v[1] * sinEps + v[2] * cosEps};
}

KORVO_PLACE_PATH Rectangular sunDirectionOfDate(const Rectangular& earth, const RotationMatrix& precession) {
    const double r = std::sqrt(earth[0] * earth[0] + earth[1] * earth[1] + earth[2] * earth[2]);
    if (!(r > 0)) return {1.0, 0.0, 0.0};
    return rotated(precession, eclipticToEquatorialRectangular({-earth[0] / r, -earth[1] / r, -earth[2] / r}));
}

KORVO_PLACE_PATH Correction deflectionOf(const DirectionTerms& d, const Rectangular& unit, const Rectangular& sun) {
    const auto [sx, sy, sz] = sun;
    const double cosTheta = clampUnit(unit[0] * sx + unit[1] * sy + unit[2] * sz);
    const double theta = std::acos(cosTheta);
    if (theta < kDeflectionCutOff) return {};

    // The body moves away from the Sun along the great circle through both, by
    // k = 1.974e-8 rad · cot(θ/2); the shift is that arc projected on the α and δ axes.
    const double sinTheta = std::sqrt(1.0 - cosTheta * cosTheta);
    const double k = kDeflectionRadians * (1.0 + cosTheta) / sinTheta;
    const double sunAlongRa = -d.sinRa * sx + d.cosRa * sy;
    const double sunAlongDec = -d.sinDec * d.cosRa * sx - d.sinDec * d.sinRa * sy + d.cosDec * sz;
    const double dRa = -k * sunAlongRa / (sinTheta * d.cosDec);
    const double dDec = -k * sunAlongDec / sinTheta;
    return {dRa * kRadiansToDegrees / 15.0, dDec * kRadiansToDegrees};
}

Correction deflectionFromEarth(const Equatorial& position, const Spherical& earth, double jd) {
    // The Sun's geocentric direction in the frame of the position: opposite the Earth's
    // heliocentric one, turned to the equator of date like the position itself.
    const Rectangular earthRectangular = rectangularFromSpherical(earth);
    const Rectangular sun = sunDirectionOfDate(earthRectangular, precessionMatrixFromJ2000(precessionAnglesP03(jd)));
    return deflectionOf(directionTermsOf(position), unitVector(position.raDec()), sun);
}

KORVO_PLACE_PATH Correction _calculateParallax(const Equatorial& position, double jd, double latitude, double longitude,
                                               double height) {
    // The observer's geocentric terms: one site serves every body and instant, so the last is kept,
    // one per thread.
    struct ParallaxSite {
        double latitude = std::nan("");
        double height = std::nan("");
        double rhoCosPhi = 0.0;
        double rhoSinPhi = 0.0;
    };
    thread_local ParallaxSite site;
    if (site.latitude != latitude || site.height != height) {
        const double phi = latitude * kDegreesToRadians;
        const double phiPrime = phi - 0.0033580134808370897 * std::sin(2 * phi);
        const double rho = 0.99833 + 0.00167 * std::cos(2 * phi) + height / 6378140.0;
        site = {latitude, height, rho * std::cos(phiPrime), rho * std::sin(phiPrime)};
    }
    const double ra = position.raHours * 15.0;
    const double dec = position.decDeg * kDegreesToRadians;
    const double distance = position.distanceAu > 0 ? position.distanceAu : 1.0;
    const double parallax = std::asin(0.0000426349651 / distance);
    const double hourAngle = (localMeanSiderealDegrees(jd, longitude) - ra) * kDegreesToRadians;
    const double cosDec = std::cos(dec), sinDec = std::sin(dec);
    const double dRa = -parallax * site.rhoCosPhi * std::sin(hourAngle) / cosDec;
    const double dDec = -parallax * (site.rhoSinPhi * cosDec - site.rhoCosPhi * sinDec * std::cos(hourAngle));
    return {dRa * kRadiansToDegrees / 15.0, dDec * kRadiansToDegrees};
}

} // namespace VSOP87
