#include "astronomy/vsop87_segments.h"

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

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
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

const std::array<Layout, 8>& layouts() {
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

// The Chebyshev coefficients of x, y and z over one segment.
struct Segment {
    double middle = 0.0;
    double halfSpan = 0.0;
    int nodes = 0;
    std::array<std::array<double, kMaxNodes>, 3> coefficients{};
};

Segment fitSegment(const Layout& layout, std::int64_t index) {
    Segment segment;
    segment.nodes = layout.nodes;
    segment.halfSpan = layout.days / 2;
    segment.middle = kJ2000 + (static_cast<double>(index) + 0.5) * layout.days;
    const int n = layout.nodes;
    std::array<Rectangular, kMaxNodes> values;
    for (int j = 0; j < n; ++j) {
        const double x = std::cos(std::numbers::pi * (j + 0.5) / n);
        values[j] = VSOP87::heliocentricRectangularFromSeries(*layout.table, segment.middle + segment.halfSpan * x);
    }
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < 3; ++i) {
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += values[j][i] * std::cos(std::numbers::pi * k * (j + 0.5) / n);
            segment.coefficients[i][k] = sum * (k == 0 ? 1.0 : 2.0) / n;
        }
    }
    return segment;
}

// Clenshaw's recurrence for the three coordinates at once.
Rectangular evaluate(const Segment& segment, double jd) {
    const double x = (jd - segment.middle) / segment.halfSpan;
    const double twoX = 2 * x;
    Rectangular b1{}, b2{};
    for (int k = segment.nodes - 1; k >= 1; --k) {
        for (int i = 0; i < 3; ++i) {
            const double b0 = twoX * b1[i] - b2[i] + segment.coefficients[i][k];
            b2[i] = b1[i];
            b1[i] = b0;
        }
    }
    Rectangular result;
    for (int i = 0; i < 3; ++i)
        result[i] = x * b1[i] - b2[i] + segment.coefficients[i][0];
    return result;
}

// One body's segments on one thread, with the last one used at hand: the light-time passes and
// a search's next instant nearly always fall in it.
class BodySegments {
public:
    const Segment& at(const Layout& layout, std::int64_t index) {
        if (_last && index == _lastIndex) return *_last;
        auto found = _segments.find(index);
        if (found == _segments.end()) {
            if (_segments.size() >= kSegmentsPerBody) _segments.clear();
            found = _segments.emplace(index, fitSegment(layout, index)).first;
        }
        _last = &found->second;
        _lastIndex = index;
        return *_last;
    }

    // The segments with their keys, the map's links and its bucket array.
    std::size_t bytes() const {
        return _segments.size() * (sizeof(Segment) + sizeof(std::int64_t) + 2 * sizeof(void*)) +
               _segments.bucket_count() * sizeof(void*);
    }

private:
    std::unordered_map<std::int64_t, Segment> _segments;
    const Segment* _last = nullptr;
    std::int64_t _lastIndex = 0;
};

std::array<BodySegments, 8>& threadSegments() {
    thread_local std::array<BodySegments, 8> segments;
    return segments;
}

} // namespace

namespace VSOP87 {

Rectangular heliocentricRectangularFromSeries(const VSOP87SeriesTable& coefficients, double jd) {
    const double t = millenniaSinceJ2000(jd);
    return {_calculateTerms(coefficients[0], t), _calculateTerms(coefficients[1], t),
            _calculateTerms(coefficients[2], t)};
}

Rectangular heliocentricRectangular(const VSOP87SeriesTable& coefficients, double jd) {
    const std::array<Layout, 8>& known = layouts();
    for (std::size_t body = 0; body < known.size(); ++body) {
        if (known[body].table != &coefficients) continue;
        const double days = jd - kJ2000;
        if (!(std::abs(days) < kCoveredDays)) break;
        const auto index = static_cast<std::int64_t>(std::floor(days / known[body].days));
        return evaluate(threadSegments()[body].at(known[body], index), jd);
    }
    return heliocentricRectangularFromSeries(coefficients, jd);
}

std::size_t segmentCacheBytes() {
    std::size_t bytes = 0;
    for (const BodySegments& body : threadSegments())
        bytes += body.bytes();
    return bytes;
}

} // namespace VSOP87
