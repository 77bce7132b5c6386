#include "planner/moon_span_sky.h"

#include "astronomy/angle_reduction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace {

// Nodes for each half day of the span: the Moon's place over half a day is a smooth arc (its
// shortest periodic terms take days), which a dozen nodes fit far below a thousandth of an
// arcsecond.
constexpr int kMoonSpanNodesPerHalfDay = 12;

} // namespace

MoonSpanSky::MoonSpanSky(double jdBegin, double jdEnd) {
    const double span = jdEnd - jdBegin;
    if (!(span > 0) || !(span <= kLongestSpanDays) || !std::isfinite(jdBegin)) return;
    const int nodes = std::min(int(kMostNodes), kMoonSpanNodesPerHalfDay * int(std::ceil(span / 0.5)));
    const double middle = (jdBegin + jdEnd) / 2, halfSpan = span / 2;
    std::array<Rectangular, kMostNodes> place{}, ecliptic{};
    double lastLongitude = 0.0;
    for (int j = 0; j < nodes; ++j) {
        const std::optional<MoonGeocentricApparent> moon =
            EphemerisCalculator::_moonGeocentricAt(middle + halfSpan * Chebyshev::node(j, nodes));
        if (!moon || !std::isfinite(moon->distanceKm)) return;
        const double d = moon->distanceKm;
        place[std::size_t(j)] = {d * std::cos(moon->decRad) * std::cos(moon->raRad),
                                 d * std::cos(moon->decRad) * std::sin(moon->raRad), d * std::sin(moon->decRad)};
        // The longitude runs on through 360° across the span so the fit sees no jump.
        double longitude = moon->eclipticLonDeg;
        if (j > 0) longitude += 360.0 * std::round((lastLongitude - longitude) / 360.0);
        lastLongitude = longitude;
        ecliptic[std::size_t(j)] = {longitude, moon->eclipticLatDeg, moon->depsDeg};
    }
    const std::span<const Rectangular> placeValues(place.data(), std::size_t(nodes));
    const std::span<const Rectangular> eclipticValues(ecliptic.data(), std::size_t(nodes));
    Chebyshev::fitAtNodes(placeValues, nodes, _place);
    Chebyshev::fitAtNodes(eclipticValues, nodes, _ecliptic);
    _middle = middle;
    _halfSpan = halfSpan;
    _nodes = nodes;
}

bool MoonSpanSky::covers(double jd) const {
    // The ends themselves, whatever the rounding of the middle and the half span (the fit holds a
    // tenth of a second past them).
    return _nodes > 0 && std::abs(jd - _middle) <= _halfSpan + 1e-6;
}

SunPosition MoonSpanSky::sun(double jd) const {
    return EphemerisCalculator::calculateSunPosition(jd);
}

MoonPosition MoonSpanSky::moon(double jd, const std::optional<TopocentricSite>& site) const {
    if (!covers(jd)) return EphemerisCalculator::moonPositionSeenFrom(jd, site);
    const double x = (jd - _middle) / _halfSpan;
    const Rectangular r = Chebyshev::sum(_place, _nodes, x);
    const Rectangular e = Chebyshev::sum(_ecliptic, _nodes, x);
    MoonGeocentricApparent moon;
    moon.raRad = std::atan2(r[1], r[0]);
    moon.decRad = std::atan2(r[2], std::hypot(r[0], r[1]));
    moon.distanceKm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    moon.eclipticLonDeg = reduceDegrees(e[0]);
    moon.eclipticLatDeg = e[1];
    moon.depsDeg = e[2];
    return EphemerisCalculator::_moonSeenFrom(moon, jd, site);
}
