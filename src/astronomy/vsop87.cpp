#include "astronomy/vsop87.h"

#include "astronomy/tables/earth_vsop87.h"
#include "astronomy/vsop87_segments.h"
#include "astronomy/vsop87_series_sum.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<std::uint64_t> vsop87ApparentPlaceCount{0};

void countVsop87ApparentPlace() {
    vsop87ApparentPlaceCount.fetch_add(1, std::memory_order_relaxed);
}

double powerOfT(std::size_t k, double t) {
    switch (k) {
    case 0:
        return 1.0;
    case 1:
        return t;
    case 2:
        return t * t;
    case 3:
        return t * t * t;
    default:
        return std::pow(t, static_cast<double>(k));
    }
}

// The heliocentric place at one date with its velocity, from which the light-time passes take
// the planet at dates a few microdays away: over 1e-4 day the first-order step is exact to
// 1e-15 AU, the rounding of the series sums, and saves a full evaluation per pass.
class RetardedPlanet {
public:
    explicit RetardedPlanet(const VSOP87SeriesTable& coefficients) : _coefficients(coefficients) {}

    // Good to about 1e-5 AU: enough for the first light time, which the passes then correct.
    Spherical roughlyAt(double jd) const {
        return sphericalFromRectangular(VSOP87::heliocentricRectangularLeading(_coefficients, jd));
    }

    Spherical at(double jd) {
        if (!_anchored || std::abs(jd - _anchorJd) > 1e-4) {
            const double t = millenniaSinceJ2000(jd);
            for (int i = 0; i < 3; ++i)
                _anchor[i] = VSOP87::_calculateTermsWithRate(_coefficients[i], t);
            _anchorJd = jd;
            _anchored = true;
        }
        const double dt = (jd - _anchorJd) / 365250.0;
        return sphericalFromRectangular({_anchor[0].value + _anchor[0].rate * dt,
                                         _anchor[1].value + _anchor[1].rate * dt,
                                         _anchor[2].value + _anchor[2].rate * dt});
    }

private:
    const VSOP87SeriesTable& _coefficients;
    bool _anchored = false;
    double _anchorJd = 0.0;
    VSOP87SeriesValue _anchor[3] = {};
};

// The Earth at the instant of observation serves every planet computed for that instant: the
// engine's tick asks for seven planets at one Julian date. One entry per thread (the last Julian
// date asked and the Earth's place then), so that workers computing in parallel neither share nor
// lock it; it lives as long as its thread and holds 32 bytes.
Spherical earthAt(double jd) {
    thread_local double lastJd = std::nan("");
    thread_local Spherical lastEarth;
    if (jd != lastJd) {
        lastEarth = sphericalFromRectangular(VSOP87::heliocentricRectangular(earthCoefficients(), jd));
        lastJd = jd;
    }
    return lastEarth;
}


// The segments' place (vsop87_segments.h). The first estimate does not count as a visit to the
// segment, so that a date seen once is read from the series and not fitted.
class SegmentedPlanet {
public:
    explicit SegmentedPlanet(const VSOP87SeriesTable& coefficients) : _coefficients(coefficients) {}
    Spherical roughlyAt(double jd) const {
        return sphericalFromRectangular(VSOP87::heliocentricRectangularEstimate(_coefficients, jd));
    }
    Spherical at(double jd) const {
        return sphericalFromRectangular(VSOP87::heliocentricRectangular(_coefficients, jd));
    }

private:
    const VSOP87SeriesTable& _coefficients;
};

// Light leaving the planet at jd − τ reaches the Earth where it stands at jd: only the planet is
// retarded. Taking the Earth at the retarded date as well would count the annual aberration
// twice, once here and once in the aberration step.
template <typename Planet>
VSOP87::ApparentPlace apparentPlace(Planet planet, const Spherical& earth, double jd) {
    using namespace VSOP87;
    Spherical geocentric = helioToGeo(planet.roughlyAt(jd), earth);
    double previousLightTime = 0.0;
    double date = jd;
    for (int pass = 0; pass < 5; ++pass) {
        const double lightTime = _calculateImprovedLightTime(geocentric.radiusAu, date);
        if (std::abs(lightTime - previousLightTime) < 0.000000001) break;
        date = jd - lightTime;
        geocentric = helioToGeo(planet.at(date), earth);
        const SolarPerturbation perturbation = _calculateSolarPerturbation(date);
        geocentric.longitudeDeg += perturbation.dlonDeg;
        geocentric.latitudeDeg += perturbation.dlatDeg;
        previousLightTime = lightTime;
    }

    // The apparent place belongs to the instant of observation.
    const Equatorial equatorial = precessEquatorialJ2000ToDate(eclipticToEquatorial(geocentric, jd), jd);
    const Correction aberration = _calculateAberration(equatorial, jd);
    const Correction nutation = _nutationEquatorialDeltas(equatorial, jd);
    const Correction deflection = deflectionFromEarth(equatorial, earth, jd);
    const double ra = equatorial.raHours + aberration.raHours + nutation.raHours + deflection.raHours;
    const double dec = equatorial.decDeg + aberration.decDeg + nutation.decDeg + deflection.decDeg;
    return {floorMod(ra, 24.0), dec, equatorial.distanceAu, geocentric.longitudeDeg, geocentric.latitudeDeg};
}

VSOP87::ApparentPlace withParallax(VSOP87::ApparentPlace position, double jd, double latitude, double longitude,
                                   double height) {
    // The Earth's zeros, and a degenerate table's place without a distance, get no parallax.
    if (!(position.distanceAu > 0)) return position;
    const Correction parallax = VSOP87::_calculateParallax({position.raHours, position.decDeg, position.distanceAu},
                                                           jd, latitude, longitude, height);
    position.raHours = floorMod(position.raHours + parallax.raHours, 24.0);
    position.decDeg += parallax.decDeg;
    return position;
}

} // namespace

namespace VSOP87 {

VSOP87SeriesValue _calculateTermsWithRate(const VSOP87Coordinate& series, double t) {
    double value = 0.0, rate = 0.0;
    for (std::size_t k = 0; k < series.size(); ++k) {
        const VSOP87SeriesValue sum = sumVSOP87SeriesWithRate(series[k], t);
        value += sum.value * powerOfT(k, t);
        rate += sum.rate * powerOfT(k, t);
        if (k > 0) rate += sum.value * static_cast<double>(k) * powerOfT(k - 1, t);
    }
    return {value, rate};
}

double _calculateTerms(const VSOP87Coordinate& series, double t) {
    double value = 0.0;
    for (std::size_t k = 0; k < series.size(); ++k)
        value += sumVSOP87Series(series[k], t) * powerOfT(k, t);
    return value;
}

Spherical calculateFromXYZ(const VSOP87SeriesTable& coefficients, double jd) {
    const double t = millenniaSinceJ2000(jd);
    return sphericalFromRectangular({_calculateTerms(coefficients[0], t), _calculateTerms(coefficients[1], t),
                                     _calculateTerms(coefficients[2], t)});
}

Spherical helioToGeo(const Spherical& planet, const Spherical& earth) {
    const double l = planet.longitudeDeg * kDegreesToRadians;
    const double b = planet.latitudeDeg * kDegreesToRadians;
    const double r = planet.radiusAu;
    const double l0 = earth.longitudeDeg * kDegreesToRadians;
    const double b0 = earth.latitudeDeg * kDegreesToRadians;
    const double r0 = earth.radiusAu;
    return sphericalFromRectangular({r * std::cos(b) * std::cos(l) - r0 * std::cos(b0) * std::cos(l0),
                                     r * std::cos(b) * std::sin(l) - r0 * std::cos(b0) * std::sin(l0),
                                     r * std::sin(b) - r0 * std::sin(b0)});
}

double _calculateImprovedLightTime(double distance, double jd) {
    return distance / 173.144632674 * 1.0000000049005 * (1.0 + 0.000099 * std::cos(0.0172 * (jd - kJ2000)));
}

SolarPerturbation _calculateSolarPerturbation(double jd) {
    const double T = centuriesSinceJ2000(jd);
    const double m = (357.52911 + 35999.05029 * T - 0.0001537 * T * T) * kDegreesToRadians;
    const double l0 = (280.46646 + 36000.76983 * T + 0.0003032 * T * T) * kDegreesToRadians;
    const double dlon =
        (0.0554 * std::sin(m) + 0.0102 * std::sin(2 * m) + 0.0033 * std::sin(3 * m) + 0.0014 * std::sin(l0)) / 3600.0;
    const double dlat = (0.0046 * std::sin(m) + 0.0025 * std::sin(2 * m)) / 3600.0;
    return {dlon, dlat};
}

Correction _calculateRelativisticDeflection(const Equatorial& position, double jd) {
    return deflectionFromEarth(position, calculateFromXYZ(earthCoefficients(), jd), jd);
}

std::uint64_t apparentPlaceEvaluations() {
    return vsop87ApparentPlaceCount.load(std::memory_order_relaxed);
}

ApparentPlace calculatePositionGeocentric(const VSOP87SeriesTable& coefficients, double jd) {
    countVsop87ApparentPlace();
    if (&coefficients == &earthCoefficients()) return {};
    return apparentPlace(SegmentedPlanet(coefficients), earthAt(jd), jd);
}

ApparentPlace calculatePositionGeocentricFromSeries(const VSOP87SeriesTable& coefficients, double jd) {
    countVsop87ApparentPlace();
    if (&coefficients == &earthCoefficients()) return {};
    return apparentPlace(RetardedPlanet(coefficients), calculateFromXYZ(earthCoefficients(), jd), jd);
}

ApparentPlace calculatePosition(const VSOP87SeriesTable& coefficients, double jd, double latitude, double longitude,
                                double height) {
    return withParallax(calculatePositionGeocentric(coefficients, jd), jd, latitude, longitude, height);
}

ApparentPlace calculatePositionFromSeries(const VSOP87SeriesTable& coefficients, double jd, double latitude,
                                          double longitude, double height) {
    return withParallax(calculatePositionGeocentricFromSeries(coefficients, jd), jd, latitude, longitude, height);
}

} // namespace VSOP87
