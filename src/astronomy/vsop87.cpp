#include "astronomy/vsop87.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/place_path.h"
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
    Rectangular roughlyAt(double jd) const { return VSOP87::heliocentricRectangularLeading(_coefficients, jd); }

    Rectangular at(double jd) {
        if (!_anchored || std::abs(jd - _anchorJd) > 1e-4) {
            const double t = millenniaSinceJ2000(jd);
            for (int i = 0; i < 3; ++i)
                _anchor[i] = VSOP87::_calculateTermsWithRate(_coefficients[i], t);
            _anchorJd = jd;
            _anchored = true;
        }
        const double dt = (jd - _anchorJd) / 365250.0;
        return {_anchor[0].value + _anchor[0].rate * dt, _anchor[1].value + _anchor[1].rate * dt,
                _anchor[2].value + _anchor[2].rate * dt};
    }

private:
    const VSOP87SeriesTable& _coefficients;
    bool _anchored = false;
    double _anchorJd = 0.0;
    VSOP87SeriesValue _anchor[3] = {};
};

// The segments' place (vsop87_segments.h). The first estimate does not count as a visit to the
// segment, so that a date seen once is read from the series and not fitted.
class SegmentedPlanet {
public:
    explicit SegmentedPlanet(const VSOP87SeriesTable& coefficients) : _coefficients(coefficients) {}
    Rectangular roughlyAt(double jd) const { return VSOP87::heliocentricRectangularEstimate(_coefficients, jd); }
    Rectangular at(double jd) const { return VSOP87::heliocentricRectangular(_coefficients, jd); }

private:
    const VSOP87SeriesTable& _coefficients;
};

// What every planet observed at one instant shares: the Earth's heliocentric place there, the
// precession to the equator of date, the Sun's direction of date and the aberration and nutation
// terms of the date. The engine's tick asks for seven planets at one Julian date, so the last
// instant is kept, one per thread and per source of the Earth's place, so that workers computing
// in parallel neither share nor lock it.
struct ObservationInstant {
    double jd = std::nan("");
    Rectangular earth{};
    RotationMatrix precession{};
    Rectangular sun{};
    VSOP87::AberrationTerms aberration{};
    VSOP87::NutationTerms nutation{};
};

enum class EarthSource { segments, series };

KORVO_PLACE_PATH const ObservationInstant& observationInstant(double jd, EarthSource source) {
    thread_local ObservationInstant fromSegments;
    thread_local ObservationInstant fromSeries;
    ObservationInstant& instant = source == EarthSource::segments ? fromSegments : fromSeries;
    if (instant.jd == jd) return instant;
    instant.earth = source == EarthSource::segments
                        ? VSOP87::heliocentricRectangular(earthCoefficients(), jd)
                        : VSOP87::heliocentricRectangularFromSeries(earthCoefficients(), jd);
    instant.precession = precessionMatrixFromJ2000(precessionAnglesP03(jd));
    instant.sun = VSOP87::sunDirectionOfDate(instant.earth, instant.precession);
    instant.aberration = VSOP87::aberrationTermsOf(jd);
    instant.nutation = VSOP87::nutationTermsOf(jd);
    instant.jd = jd;
    return instant;
}

Rectangular planetMinusEarth(const Rectangular& a, const Rectangular& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double geocentricDistance(const Rectangular& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Light leaving the planet at jd − τ reaches the Earth where it stands at jd: only the planet is
// retarded. Taking the Earth at the retarded date as well would count the annual aberration
// twice, once here and once in the aberration step. The passes need only the distance: the
// place is turned to angles, and given the solar perturbation of its date, once they end.
template <typename Planet>
KORVO_PLACE_PATH VSOP87::ApparentPlace apparentPlace(Planet planet, const ObservationInstant& instant, double jd) {
    using namespace VSOP87;
    Rectangular geocentric = planetMinusEarth(planet.roughlyAt(jd), instant.earth);
    double distance = geocentricDistance(geocentric);
    double previousLightTime = 0.0;
    double date = jd;
    bool retarded = false;
    for (int pass = 0; pass < 5; ++pass) {
        const double lightTime = _calculateImprovedLightTime(distance, date);
        if (std::abs(lightTime - previousLightTime) < 0.000000001) break;
        date = jd - lightTime;
        geocentric = planetMinusEarth(planet.at(date), instant.earth);
        distance = geocentricDistance(geocentric);
        retarded = true;
        previousLightTime = lightTime;
    }
    Spherical ecliptic = sphericalFromRectangular(geocentric);
    if (retarded) {
        const SolarPerturbation perturbation = _calculateSolarPerturbation(date);
        ecliptic.longitudeDeg += perturbation.dlonDeg;
        ecliptic.latitudeDeg += perturbation.dlatDeg;
    }

    // The apparent place belongs to the instant of observation.
    Rectangular direction = rectangularFromSpherical({ecliptic.longitudeDeg, ecliptic.latitudeDeg, 1.0});
    direction = rotated(instant.precession, eclipticToEquatorialRectangular(direction));
    const RaDec ofDate = raDecOfUnitVector(direction);
    const DirectionTerms terms = directionTermsOf(direction);
    const Correction aberration = aberrationOf(terms, instant.aberration);
    const Correction nutation = nutationOf(terms, instant.nutation);
    const Correction deflection = deflectionOf(terms, direction, instant.sun);
    const double ra = ofDate.raHours + aberration.raHours + nutation.raHours + deflection.raHours;
    const double dec = ofDate.decDeg + aberration.decDeg + nutation.decDeg + deflection.decDeg;
    return {reduceHours(ra), dec, ecliptic.radiusAu, ecliptic.longitudeDeg, ecliptic.latitudeDeg};
}

KORVO_PLACE_PATH VSOP87::ApparentPlace withParallax(VSOP87::ApparentPlace position, double jd, double latitude,
                                                    double longitude, double height) {
    // The Earth's zeros, and a degenerate table's place without a distance, get no parallax.
    if (!(position.distanceAu > 0)) return position;
    const Correction parallax = VSOP87::_calculateParallax({position.raHours, position.decDeg, position.distanceAu},
                                                           jd, latitude, longitude, height);
    position.raHours = reduceHours(position.raHours + parallax.raHours);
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
    const Rectangular p = rectangularFromSpherical(planet);
    const Rectangular e = rectangularFromSpherical(earth);
    return sphericalFromRectangular({p[0] - e[0], p[1] - e[1], p[2] - e[2]});
}

KORVO_PLACE_PATH double _calculateImprovedLightTime(double distance, double jd) {
    return distance / 173.144632674 * 1.0000000049005 * (1.0 + 0.000099 * std::cos(0.0172 * (jd - kJ2000)));
}

KORVO_PLACE_PATH SolarPerturbation _calculateSolarPerturbation(double jd) {
    const double T = centuriesSinceJ2000(jd);
    const double m = (357.52911 + 35999.05029 * T - 0.0001537 * T * T) * kDegreesToRadians;
    const double l0 = (280.46646 + 36000.76983 * T + 0.0003032 * T * T) * kDegreesToRadians;
    const double sinM = std::sin(m), cosM = std::cos(m);
    const double sin2M = 2 * sinM * cosM;
    const double sin3M = sinM * (3 - 4 * sinM * sinM);
    const double dlon = (0.0554 * sinM + 0.0102 * sin2M + 0.0033 * sin3M + 0.0014 * std::sin(l0)) / 3600.0;
    const double dlat = (0.0046 * sinM + 0.0025 * sin2M) / 3600.0;
    return {dlon, dlat};
}

Correction _calculateRelativisticDeflection(const Equatorial& position, double jd) {
    return deflectionFromEarth(position, calculateFromXYZ(earthCoefficients(), jd), jd);
}

std::uint64_t apparentPlaceEvaluations() {
    return vsop87ApparentPlaceCount.load(std::memory_order_relaxed);
}

KORVO_PLACE_PATH ApparentPlace calculatePositionGeocentric(const VSOP87SeriesTable& coefficients, double jd) {
    countVsop87ApparentPlace();
    if (&coefficients == &earthCoefficients()) return {};
    return apparentPlace(SegmentedPlanet(coefficients), observationInstant(jd, EarthSource::segments), jd);
}

ApparentPlace calculatePositionGeocentricFromSeries(const VSOP87SeriesTable& coefficients, double jd) {
    countVsop87ApparentPlace();
    if (&coefficients == &earthCoefficients()) return {};
    return apparentPlace(RetardedPlanet(coefficients), observationInstant(jd, EarthSource::series), jd);
}

KORVO_PLACE_PATH ApparentPlace calculatePosition(const VSOP87SeriesTable& coefficients, double jd, double latitude,
                                                 double longitude, double height) {
    return withParallax(calculatePositionGeocentric(coefficients, jd), jd, latitude, longitude, height);
}

ApparentPlace calculatePositionFromSeries(const VSOP87SeriesTable& coefficients, double jd, double latitude,
                                          double longitude, double height) {
    return withParallax(calculatePositionGeocentricFromSeries(coefficients, jd), jd, latitude, longitude, height);
}

} // namespace VSOP87
