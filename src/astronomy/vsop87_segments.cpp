#include "astronomy/vsop87_segments.h"

#include "astronomy/chebyshev.h"
#include "astronomy/place_path.h"
#include "astronomy/tables/earth_vsop87.h"
#include "astronomy/tables/jupiter_vsop87.h"
#include "astronomy/tables/mars_vsop87.h"
#include "astronomy/tables/mercury_vsop87.h"
#include "astronomy/tables/neptune_vsop87.h"
#include "astronomy/tables/saturn_vsop87.h"
#include "astronomy/tables/uranus_vsop87.h"
#include "astronomy/tables/venus_vsop87.h"
#include "astronomy/time_scales.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_chebyshev.h"
#include "astronomy/vsop87_grouped_series.h"
#include "astronomy/vsop87_series_sum.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <optional>
#include <unordered_map>

namespace {

constexpr int kMaxNodes = 16;
// Dates the segments cover, days from J2000.0 either way; the series themselves lose their
// accuracy long before.
constexpr double kCoveredDays = 20000 * 365.25;
// Segments kept per body and thread: 256 of Mercury's 8 days cover five and a half years, and
// all eight bodies full hold under 1 MB.
constexpr std::size_t kSegmentsPerBody = 256;

// How a body is cut: the segment's length in days and its number of nodes (the degree plus one),
// chosen so that the fit stays within the series' own rounding (about 1e-11 AU: the arguments
// C·t reach 1e4 rad) everywhere from 1900 to 2100; more nodes bring nothing. The Earth's series
// carries the Moon's monthly pull, Mercury its 88-day orbit.
struct Layout {
    const VSOP87SeriesTable* table;
    double days;
    int nodes;
};

KORVO_PLACE_PATH const std::array<Layout, 8>& layouts() {
    static const std::array<Layout, 8> kLayouts = {{
        {&mercuryCoefficients(), 8, 14},
        {&venusCoefficients(), 16, 14},
        {&earthCoefficients(), 8, 14},
        {&marsCoefficients(), 16, 14},
        {&jupiterCoefficients(), 32, 16},
        {&saturnCoefficients(), 32, 16},
        {&uranusCoefficients(), 32, 16},
        {&neptuneCoefficients(), 32, 16},
    }};
    return kLayouts;
}

// A first estimate keeps the terms that reach 1e-5 AU within two centuries of J2000.0, 1,200 of
// the 39,000: there the rest sum to under 1e-3 AU in each coordinate, a light time off by under
// 1e-5 day, which the light-time passes then correct from the velocity of the retarded date.
// Farther off the powers of t grow, and the estimate is the full sum.
constexpr double kEstimateAmplitude = 1e-5;
constexpr double kEstimateReach = 0.2;

enum class GroupedTerms { all, estimate };

// Each body's series regrouped by frequency, built the first time it is read and shared by every
// thread: a place at a date no segment holds yet costs the grouped sum, a fraction of the
// term-by-term one.
const VSOP87GroupedSeries& groupedSeries(std::size_t body, GroupedTerms terms) {
    static std::array<std::once_flag, 16> built;
    static std::array<std::optional<VSOP87GroupedSeries>, 16> series;
    const std::size_t slot = body * 2 + (terms == GroupedTerms::estimate ? 1 : 0);
    std::call_once(built[slot], [&] {
        if (terms == GroupedTerms::estimate)
            series[slot].emplace(*layouts()[body].table, kEstimateAmplitude, kEstimateReach);
        else
            series[slot].emplace(*layouts()[body].table);
    });
    return *series[slot];
}

// The terms the calling thread has summed in full: a place read from a series, a segment fitted.
thread_local std::uint64_t threadSeriesTerms = 0;

std::size_t tableTermCount(const VSOP87SeriesTable& table) {
    std::size_t terms = 0;
    for (const VSOP87Coordinate& coordinate : table)
        for (const VSOP87Series& series : coordinate)
            terms += series.size();
    return terms;
}

std::size_t bodyTermCount(std::size_t body) {
    static const std::array<std::size_t, 8> kTerms = [] {
        std::array<std::size_t, 8> terms{};
        for (std::size_t i = 0; i < terms.size(); ++i)
            terms[i] = tableTermCount(*layouts()[i].table);
        return terms;
    }();
    return kTerms[body];
}

// The Chebyshev coefficients of x, y and z over one segment.
struct Segment {
    double middle = 0.0;
    double halfSpan = 0.0;
    int nodes = 0;
    Chebyshev::Coefficients<kMaxNodes> coefficients{};
};

// The fit through the full series at the Chebyshev nodes: one series evaluation per node.
Segment fitSegmentAtNodes(const Layout& layout, std::int64_t index) {
    Segment segment;
    segment.nodes = layout.nodes;
    segment.halfSpan = layout.days / 2;
    segment.middle = kJ2000 + (static_cast<double>(index) + 0.5) * layout.days;
    const int n = layout.nodes;
    std::array<Rectangular, kMaxNodes> values;
    for (int j = 0; j < n; ++j)
        values[j] = VSOP87::heliocentricRectangularFromSeries(
            *layout.table, segment.middle + segment.halfSpan * Chebyshev::node(j, n));
    Chebyshev::fitAtNodes(std::span<const Rectangular>(values.data(), std::size_t(n)), n, segment.coefficients);
    return segment;
}

// Powers of x the expansion about a segment's middle keeps: a term's C·h reaches 7 rad over the
// longest segments, and its powers fall below the tolerance by the 32nd.
constexpr int kSegmentTaylorCoefficients = 40;
// A term's powers stop below this, so that the thousands of terms' tails stay under 1e-11 AU.
constexpr double kSegmentTaylorTolerance = 1e-15;
// A Chebyshev coefficient below this is dropped from the end of a fitted segment.
constexpr double kSegmentNegligible = 1e-14;
// The most the coefficients past a segment's last may sum to (they reach 6e-13 AU over the
// 32-day segments): under the series' own rounding and far under what the segments are held to.
constexpr double kSegmentMostDropped = 5e-12;

// x^n in Chebyshev polynomials, row n: x^(n+1) = x·x^n with x·T_m = (T_(m+1) + T_(m−1)) / 2 and
// x·T_0 = T_1. Every entry is positive, so the change of basis loses nothing to cancellation.
using SegmentPowerTable = std::array<std::array<double, kSegmentTaylorCoefficients>, kSegmentTaylorCoefficients>;
const SegmentPowerTable& powersInChebyshev() {
    static const SegmentPowerTable kPowers = [] {
        SegmentPowerTable powers{};
        powers[0][0] = 1.0;
        for (int n = 0; n + 1 < kSegmentTaylorCoefficients; ++n) {
            for (int m = 0; m <= n; ++m) {
                const double c = powers[n][m];
                if (m == 0) {
                    powers[n + 1][1] += c;
                } else {
                    powers[n + 1][m + 1] += c / 2;
                    powers[n + 1][m - 1] += c / 2;
                }
            }
        }
        return powers;
    }();
    return kPowers;
}

// The fit from one argument reduction per term: each term's Taylor expansion about the
// segment's middle, times the powers of t its series carries, turned into Chebyshev polynomials.
// Nothing when a term would need more powers, or the fit more coefficients, than a segment holds.
std::optional<Segment> fitSegmentFromExpansion(const Layout& layout, std::int64_t index) {
    Segment segment;
    segment.halfSpan = layout.days / 2;
    segment.middle = kJ2000 + (static_cast<double>(index) + 0.5) * layout.days;
    const double tMiddle = millenniaSinceJ2000(segment.middle);
    const double h = segment.halfSpan / 365250.0;
    const double reach = std::abs(tMiddle) + h;
    const SegmentPowerTable& powers = powersInChebyshev();
    int nodes = 1;
    for (int i = 0; i < 3; ++i) {
        const VSOP87Coordinate& coordinate = (*layout.table)[i];
        std::array<double, kSegmentTaylorCoefficients> inX{};
        // (tMiddle + h·x)^k, grown one factor per series.
        std::array<double, kSegmentTaylorCoefficients> powerOfT{};
        powerOfT[0] = 1.0;
        for (std::size_t k = 0; k < coordinate.size(); ++k) {
            if (k > 0) {
                for (std::size_t j = std::min<std::size_t>(k, kSegmentTaylorCoefficients - 1); j > 0; --j)
                    powerOfT[j] = powerOfT[j] * tMiddle + powerOfT[j - 1] * h;
                powerOfT[0] *= tMiddle;
            }
            std::array<double, kSegmentTaylorCoefficients> taylor{};
            const double tolerance = kSegmentTaylorTolerance / std::pow(reach, static_cast<double>(k));
            if (!addVSOP87SeriesTaylor(coordinate[k], tMiddle, h, tolerance, taylor)) return std::nullopt;
            for (std::size_t j = 0; j <= k && j < kSegmentTaylorCoefficients; ++j) {
                for (std::size_t n = 0; n + j < kSegmentTaylorCoefficients; ++n)
                    inX[n + j] += taylor[n] * powerOfT[j];
            }
        }
        std::array<double, kSegmentTaylorCoefficients> chebyshev{};
        for (int n = 0; n < kSegmentTaylorCoefficients; ++n) {
            for (int m = 0; m <= n; ++m)
                chebyshev[m] += inX[n] * powers[n][m];
        }
        double dropped = 0.0;
        for (int m = kMaxNodes; m < kSegmentTaylorCoefficients; ++m)
            dropped += std::abs(chebyshev[m]);
        if (dropped > kSegmentMostDropped) return std::nullopt;
        for (int m = 0; m < kMaxNodes; ++m) {
            segment.coefficients[i][m] = chebyshev[m];
            if (std::abs(chebyshev[m]) >= kSegmentNegligible) nodes = std::max(nodes, m + 1);
        }
    }
    segment.nodes = nodes;
    return segment;
}

Segment fitSegment(const Layout& layout, std::int64_t index) {
    if (std::optional<Segment> expanded = fitSegmentFromExpansion(layout, index)) return *expanded;
    return fitSegmentAtNodes(layout, index);
}

Rectangular evaluate(const Segment& segment, double jd) {
    return Chebyshev::sum(segment.coefficients, segment.nodes, (jd - segment.middle) / segment.halfSpan);
}

// Over 1e-4 day the first-order step from a place and its velocity is good to 1e-11 AU, well
// inside what the segments are held to.
constexpr double kSegmentAnchorReachDays = 1e-4;

// A place and its velocity from the full series: how a segment not yet fitted is read.
struct SeriesAnchor {
    std::int64_t index = 0;
    double jd = 0.0;
    std::array<VSOP87SeriesValue, 3> coordinates{};

    Rectangular at(double date) const {
        const double dt = (date - jd) / 365250.0;
        return {coordinates[0].value + coordinates[0].rate * dt, coordinates[1].value + coordinates[1].rate * dt,
                coordinates[2].value + coordinates[2].rate * dt};
    }
};

// One body's segments on one thread, with the last one used at hand: the light-time passes and
// a search's next instant nearly always fall in it. A segment is fitted only once a second
// instant falls in it: the first is answered from the series (with the velocity that serves the
// light-time passes near it), so that a date visited once, as a jump or a search stepping past
// whole segments does, costs no more than the series.
class BodySegments {
public:
    Rectangular at(std::size_t body, std::int64_t index, double jd) {
        const Layout& layout = layouts()[body];
        if (const Segment* fitted = find(index)) return evaluate(*fitted, jd);
        if (_anchor && _anchor->index == index) {
            if (std::abs(jd - _anchor->jd) <= kSegmentAnchorReachDays) return _anchor->at(jd);
            _anchor.reset();
            threadSeriesTerms += bodyTermCount(body);
            return evaluate(fit(layout, index), jd);
        }
        SeriesAnchor anchor;
        anchor.index = index;
        anchor.jd = jd;
        const VSOP87GroupedSeries& series = groupedSeries(body, GroupedTerms::all);
        threadSeriesTerms += series.termCount();
        anchor.coordinates = series.withRates(millenniaSinceJ2000(jd));
        _anchor = anchor;
        return {anchor.coordinates[0].value, anchor.coordinates[1].value, anchor.coordinates[2].value};
    }

    const Segment* find(std::int64_t index) {
        if (_last && index == _lastIndex) return _last;
        auto found = _segments.find(index);
        if (found == _segments.end()) return nullptr;
        _last = &found->second;
        _lastIndex = index;
        return _last;
    }

    // The segments with their keys, the map's links and its bucket array.
    std::size_t bytes() const {
        return _segments.size() * (sizeof(Segment) + sizeof(std::int64_t) + 2 * sizeof(void*)) +
               _segments.bucket_count() * sizeof(void*);
    }

private:
    const Segment& fit(const Layout& layout, std::int64_t index) {
        if (_segments.size() >= kSegmentsPerBody) {
            _segments.clear();
            _last = nullptr;
        }
        auto found = _segments.emplace(index, fitSegment(layout, index)).first;
        _last = &found->second;
        _lastIndex = index;
        return *_last;
    }

    std::unordered_map<std::int64_t, Segment> _segments;
    const Segment* _last = nullptr;
    std::int64_t _lastIndex = 0;
    std::optional<SeriesAnchor> _anchor;
};

std::array<BodySegments, 8>& threadSegments() {
    thread_local std::array<BodySegments, 8> segments;
    return segments;
}

} // namespace

namespace VSOP87 {

Rectangular heliocentricRectangularFromSeries(const VSOP87SeriesTable& coefficients, double jd) {
    threadSeriesTerms += tableTermCount(coefficients);
    const double t = millenniaSinceJ2000(jd);
    return {_calculateTerms(coefficients[0], t), _calculateTerms(coefficients[1], t),
            _calculateTerms(coefficients[2], t)};
}

namespace {

// The body whose fitted table and segments read this table; none for any other table.
KORVO_PLACE_PATH std::optional<std::size_t> knownBody(const VSOP87SeriesTable& coefficients) {
    const std::array<Layout, 8>& known = layouts();
    for (std::size_t body = 0; body < known.size(); ++body)
        if (known[body].table == &coefficients) return body;
    return std::nullopt;
}

// The segment a date falls in, if the segments cover it.
KORVO_PLACE_PATH std::optional<std::int64_t> segmentIndex(std::size_t body, double jd) {
    const double days = jd - kJ2000;
    if (!(std::abs(days) < kCoveredDays)) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(days / layouts()[body].days));
}

} // namespace

KORVO_PLACE_PATH Rectangular heliocentricRectangular(const VSOP87SeriesTable& coefficients, double jd) {
    if (const std::optional<std::size_t> body = knownBody(coefficients)) {
        if (const std::optional<Rectangular> fitted = VSOP87Chebyshev::place(*body, jd)) return *fitted;
        if (const std::optional<std::int64_t> index = segmentIndex(*body, jd))
            return threadSegments()[*body].at(*body, *index, jd);
    }
    return heliocentricRectangularFromSeries(coefficients, jd);
}

Rectangular heliocentricRectangularLeading(const VSOP87SeriesTable& coefficients, double jd) {
    const double t = millenniaSinceJ2000(jd);
    Rectangular xyz{};
    for (int i = 0; i < 3; ++i) {
        const VSOP87Coordinate& series = coefficients[i];
        double power = 1.0;
        for (std::size_t k = 0; k < series.size(); ++k, power *= t)
            xyz[i] += sumVSOP87SeriesLeading(series[k], t) * power;
    }
    return xyz;
}

KORVO_PLACE_PATH Rectangular heliocentricRectangularEstimate(const VSOP87SeriesTable& coefficients, double jd) {
    const std::optional<std::size_t> body = knownBody(coefficients);
    if (!body) return heliocentricRectangularLeading(coefficients, jd);
    if (const std::optional<Rectangular> fitted = VSOP87Chebyshev::place(*body, jd)) return *fitted;
    if (const std::optional<std::int64_t> index = segmentIndex(*body, jd)) {
        if (const Segment* fitted = threadSegments()[*body].find(*index)) return evaluate(*fitted, jd);
        const double t = millenniaSinceJ2000(jd);
        const GroupedTerms terms = std::abs(t) <= kEstimateReach ? GroupedTerms::estimate : GroupedTerms::all;
        const VSOP87GroupedSeries& series = groupedSeries(*body, terms);
        threadSeriesTerms += series.termCount();
        return series.at(t);
    }
    return heliocentricRectangularLeading(coefficients, jd);
}

RectangularWithRate heliocentricRectangularWithRate(const VSOP87SeriesTable& coefficients, double jd) {
    const std::optional<std::size_t> body = knownBody(coefficients);
    if (body) {
        if (const std::optional<VSOP87Chebyshev::PlaceWithRate> fitted = VSOP87Chebyshev::placeWithRate(*body, jd))
            return {fitted->place, fitted->ratePerDay};
    }
    if (body && segmentIndex(*body, jd)) {
        const VSOP87GroupedSeries& series = groupedSeries(*body, GroupedTerms::all);
        threadSeriesTerms += series.termCount();
        const std::array<VSOP87SeriesValue, 3> xyz = series.withRates(millenniaSinceJ2000(jd));
        // The series' rates are per millennium.
        return {{xyz[0].value, xyz[1].value, xyz[2].value},
                {xyz[0].rate / 365250.0, xyz[1].rate / 365250.0, xyz[2].rate / 365250.0}};
    }
    constexpr double kHalfStepDays = 0.01;
    const Rectangular before = heliocentricRectangularFromSeries(coefficients, jd - kHalfStepDays);
    const Rectangular after = heliocentricRectangularFromSeries(coefficients, jd + kHalfStepDays);
    RectangularWithRate result{heliocentricRectangularFromSeries(coefficients, jd), {}};
    for (int i = 0; i < 3; ++i)
        result.ratePerDay[i] = (after[i] - before[i]) / (2 * kHalfStepDays);
    return result;
}

std::uint64_t seriesTermsSummed() {
    return threadSeriesTerms;
}

std::size_t segmentCacheBytes() {
    std::size_t bytes = 0;
    for (const BodySegments& body : threadSegments())
        bytes += body.bytes();
    return bytes;
}

} // namespace VSOP87
