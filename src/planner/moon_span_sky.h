#pragma once

#include "astronomy/chebyshev.h"
#include "planner/ephemeris_sky.h"

// The core's sky for many answers within one short span: the Moon's geocentric place is fitted
// once at a few Chebyshev nodes of the span and each answer within it reads the fit, seen from its
// site as the series' place is; an answer outside the span is the series'. The Sun is the core's.
// A search that samples the Moon a hundred times around one instant (an eclipse's window) pays for
// a dozen series evaluations instead.
class MoonSpanSky final : public EphemerisSky {
public:
    // The longest span fitted; a longer one is answered by the series throughout.
    static constexpr double kLongestSpanDays = 4.0;

    MoonSpanSky(double jdBegin, double jdEnd);

    SunPosition sun(double jd) const override;
    MoonPosition moon(double jd, const std::optional<TopocentricSite>& site) const override;

    // Whether answers at jd read the fit.
    bool covers(double jd) const;

private:
    static constexpr std::size_t kMostNodes = 32;
    double _middle = 0.0;
    double _halfSpan = 0.0;
    int _nodes = 0; // 0: nothing fitted
    // x, y and z of the apparent equatorial place in kilometres; the ecliptic longitude (unwrapped
    // across the span), latitude and the nutation in obliquity in degrees.
    Chebyshev::Coefficients<kMostNodes> _place{};
    Chebyshev::Coefficients<kMostNodes> _ecliptic{};
};
