#include "astronomy/vsop87.h"

#include "astronomy/tables/earth_vsop87.h"
#include "astronomy/vsop87_series_sum.h"
#include "platform/debug_log.h"

#include <QStringList>
#include <array>
#include <cmath>
#include <optional>

namespace {

AstroMap zeroSpherical() {
    return {{AstroKey::L, 0.0}, {AstroKey::B, 0.0}, {AstroKey::R, 0.0}};
}

AstroMap zeroApparent() {
    return {{AstroKey::ra, 0.0}, {AstroKey::dec, 0.0}, {AstroKey::distance, 0.0}, {AstroKey::lambda, 0.0}, {AstroKey::beta, 0.0}};
}

// Spherical coordinates of a rectangular vector, longitude in [0, 360).
AstroMap sphericalFromRectangular(double x, double y, double z) {
    double longitude = std::atan2(y, x) * kRadiansToDegrees;
    if (longitude < 0) longitude += 360.0;
    const double r = std::sqrt(x * x + y * y + z * z);
    return {{AstroKey::L, longitude}, {AstroKey::B, std::asin(z / r) * kRadiansToDegrees}, {AstroKey::R, r}};
}

} // namespace

namespace {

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

} // namespace

double VSOP87::_calculateTerms(const VSOP87Coordinate& series, double t) {
    double value = 0.0;
    for (std::size_t k = 0; k < series.size(); ++k)
        value += sumVSOP87Series(series[k], t) * powerOfT(k, t);
    return value;
}

namespace {

// A coordinate and its rate in AU per Julian millennium.
VSOP87SeriesValue coordinateWithRate(const VSOP87Coordinate& series, double t) {
    double value = 0.0, rate = 0.0;
    for (std::size_t k = 0; k < series.size(); ++k) {
        const VSOP87SeriesValue sum = sumVSOP87SeriesWithRate(series[k], t);
        value += sum.value * powerOfT(k, t);
        rate += sum.rate * powerOfT(k, t);
        if (k > 0) rate += sum.value * static_cast<double>(k) * powerOfT(k - 1, t);
    }
    return {value, rate};
}

// The table's three coordinates, or nothing (logged) when one is missing.
std::optional<std::array<const VSOP87Coordinate*, 3>> xyzOf(const VSOP87SeriesTable& coefficients) {
    const auto x = coefficients.constFind(QStringLiteral("X"));
    const auto y = coefficients.constFind(QStringLiteral("Y"));
    const auto z = coefficients.constFind(QStringLiteral("Z"));
    if (x == coefficients.constEnd() || y == coefficients.constEnd() || z == coefficients.constEnd()) {
        addDebugMessage(QStringLiteral("Missing XYZ coefficients. Available keys: ") +
                        QStringList(coefficients.keys()).join(QStringLiteral(", ")));
        addDebugMessage(QStringLiteral("Error in calculateFromXYZ: Missing XYZ coefficients"));
        return std::nullopt;
    }
    return std::array{&x.value(), &y.value(), &z.value()};
}

} // namespace

AstroMap VSOP87::calculateFromXYZ(const VSOP87SeriesTable& coefficients, double jd) {
    const auto xyz = xyzOf(coefficients);
    if (!xyz) return zeroSpherical();
    const double t = (jd - kJ2000) / 365250.0;
    return sphericalFromRectangular(_calculateTerms(*(*xyz)[0], t), _calculateTerms(*(*xyz)[1], t),
                                    _calculateTerms(*(*xyz)[2], t));
}

namespace {

// The heliocentric place at one date with its velocity, from which the light-time passes take
// the planet at dates a few microdays away: over 1e-4 day the first-order step is exact to
// 1e-15 AU, the rounding of the series sums, and saves a full evaluation per pass.
class RetardedPlanet {
public:
    explicit RetardedPlanet(const VSOP87SeriesTable& coefficients) : _xyz(xyzOf(coefficients)) {}

    // Good to about 1e-5 AU: enough for the first light time, which the passes then correct.
    AstroMap roughlyAt(double jd) const {
        if (!_xyz) return zeroSpherical();
        const double t = (jd - kJ2000) / 365250.0;
        double xyz[3];
        for (int i = 0; i < 3; ++i) {
            xyz[i] = 0.0;
            const VSOP87Coordinate& series = *(*_xyz)[i];
            for (std::size_t k = 0; k < series.size(); ++k)
                xyz[i] += sumVSOP87SeriesLeading(series[k], t) * powerOfT(k, t);
        }
        return sphericalFromRectangular(xyz[0], xyz[1], xyz[2]);
    }

    AstroMap at(double jd) {
        if (!_xyz) return zeroSpherical();
        if (!_anchored || std::abs(jd - _anchorJd) > 1e-4) {
            const double t = (jd - kJ2000) / 365250.0;
            for (int i = 0; i < 3; ++i)
                _anchor[i] = coordinateWithRate(*(*_xyz)[i], t);
            _anchorJd = jd;
            _anchored = true;
        }
        const double dt = (jd - _anchorJd) / 365250.0;
        return sphericalFromRectangular(_anchor[0].value + _anchor[0].rate * dt,
                                        _anchor[1].value + _anchor[1].rate * dt,
                                        _anchor[2].value + _anchor[2].rate * dt);
    }

private:
    std::optional<std::array<const VSOP87Coordinate*, 3>> _xyz;
    bool _anchored = false;
    double _anchorJd = 0.0;
    VSOP87SeriesValue _anchor[3] = {};
};

// The Earth at the instant of observation serves every planet computed for that instant.
AstroMap earthAt(double jd) {
    thread_local double lastJd = std::nan("");
    thread_local AstroMap lastEarth;
    if (jd != lastJd) {
        lastEarth = VSOP87::calculateFromXYZ(earthCoefficients(), jd);
        lastJd = jd;
    }
    return lastEarth;
}

} // namespace

AstroMap VSOP87::helioToGeo(const AstroMap& planet, const AstroMap& earth) {
    try {
        const double l = requiredValue(planet, AstroKey::L) * kDegreesToRadians;
        const double b = requiredValue(planet, AstroKey::B) * kDegreesToRadians;
        const double r = requiredValue(planet, AstroKey::R);
        const double l0 = requiredValue(earth, AstroKey::L) * kDegreesToRadians;
        const double b0 = requiredValue(earth, AstroKey::B) * kDegreesToRadians;
        const double r0 = requiredValue(earth, AstroKey::R);
        const double x = r * std::cos(b) * std::cos(l) - r0 * std::cos(b0) * std::cos(l0);
        const double y = r * std::cos(b) * std::sin(l) - r0 * std::cos(b0) * std::sin(l0);
        const double z = r * std::sin(b) - r0 * std::sin(b0);
        return sphericalFromRectangular(x, y, z);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in helioToGeo: ") + QString::fromUtf8(error.what()));
        return zeroSpherical();
    }
}

double VSOP87::_calculateImprovedLightTime(double distance, double jd) {
    return distance / 173.144632674 * 1.0000000049005 * (1.0 + 0.000099 * std::cos(0.0172 * (jd - kJ2000)));
}

AstroMap VSOP87::_calculateSolarPerturbation(double jd) {
    const double T = (jd - kJ2000) / 36525.0;
    const double m = (357.52911 + 35999.05029 * T - 0.0001537 * T * T) * kDegreesToRadians;
    const double l0 = (280.46646 + 36000.76983 * T + 0.0003032 * T * T) * kDegreesToRadians;
    const double dlon =
        (0.0554 * std::sin(m) + 0.0102 * std::sin(2 * m) + 0.0033 * std::sin(3 * m) + 0.0014 * std::sin(l0)) / 3600.0;
    const double dlat = (0.0046 * std::sin(m) + 0.0025 * std::sin(2 * m)) / 3600.0;
    return {{QStringLiteral("dlon"), dlon}, {QStringLiteral("dlat"), dlat}};
}

AstroMap VSOP87::calculatePositionGeocentric(const VSOP87SeriesTable& coefficients, double jd) {
    if (&coefficients == &earthCoefficients()) return zeroApparent();
    try {
        // Light leaving the planet at jd − τ reaches the Earth where it stands at jd: only the
        // planet is retarded. Taking the Earth at the retarded date as well would count the
        // annual aberration twice, once here and once in the aberration step.
        const AstroMap earth = earthAt(jd);
        RetardedPlanet planet(coefficients);
        AstroMap geocentric = helioToGeo(planet.roughlyAt(jd), earth);
        double distance = requiredValue(geocentric, AstroKey::R);
        double previousLightTime = 0.0;
        double date = jd;
        for (int pass = 0; pass < 5; ++pass) {
            const double lightTime = _calculateImprovedLightTime(distance, date);
            if (std::abs(lightTime - previousLightTime) < 0.000000001) break;
            date = jd - lightTime;
            geocentric = helioToGeo(planet.at(date), earth);
            const AstroMap perturbation = _calculateSolarPerturbation(date);
            geocentric[AstroKey::L] = requiredValue(geocentric, AstroKey::L) + requiredValue(perturbation, QStringLiteral("dlon"));
            geocentric[AstroKey::B] = requiredValue(geocentric, AstroKey::B) + requiredValue(perturbation, QStringLiteral("dlat"));
            previousLightTime = lightTime;
            distance = requiredValue(geocentric, AstroKey::R);
        }

        // The apparent place belongs to the instant of observation.
        AstroMap equatorial = precessEquatorialJ2000ToDate(eclipticToEquatorial(geocentric, jd), jd);
        const AstroMap aberration = _calculateAberration(equatorial, jd);
        const AstroMap nutation = _nutationEquatorialDeltas(equatorial, jd);
        const AstroMap deflection = deflectionFromEarth(equatorial, earth, jd);
        const double ra = requiredValue(equatorial, AstroKey::ra) + valueOrZero(aberration, AstroKey::ra) + valueOrZero(nutation, AstroKey::ra) +
                          valueOrZero(deflection, AstroKey::ra);
        const double dec = requiredValue(equatorial, AstroKey::dec) + valueOrZero(aberration, AstroKey::dec) +
                           valueOrZero(nutation, AstroKey::dec) + valueOrZero(deflection, AstroKey::dec);
        return {{AstroKey::ra, floorMod(ra, 24.0)},
                {AstroKey::dec, dec},
                {AstroKey::distance, requiredValue(equatorial, AstroKey::distance)},
                {AstroKey::lambda, requiredValue(geocentric, AstroKey::L)},
                {AstroKey::beta, requiredValue(geocentric, AstroKey::B)}};
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in calculatePositionGeocentric: ") + QString::fromUtf8(error.what()));
        return zeroApparent();
    }
}

AstroMap VSOP87::calculatePosition(const VSOP87SeriesTable& coefficients, double jd, double latitude, double longitude,
                                   double height) {
    AstroMap position = calculatePositionGeocentric(coefficients, jd);
    if (&coefficients == &earthCoefficients()) return position;
    try {
        // A failed geocentric step has no distance to take a parallax from.
        if (!(requiredValue(position, AstroKey::distance) > 0)) return position;
        const AstroMap parallax = _calculateParallax(position, jd, latitude, longitude, height);
        position[AstroKey::ra] = floorMod(requiredValue(position, AstroKey::ra) + valueOrZero(parallax, AstroKey::ra), 24.0);
        position[AstroKey::dec] = requiredValue(position, AstroKey::dec) + valueOrZero(parallax, AstroKey::dec);
        return position;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in calculatePosition: ") + QString::fromUtf8(error.what()));
        return {{AstroKey::ra, 0.0}, {AstroKey::dec, 0.0}, {AstroKey::distance, 0.0}};
    }
}
