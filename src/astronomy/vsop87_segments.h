#pragma once

#include "astronomy/coordinates.h"
#include "astronomy/vsop87_series_table.h"

#include <cstddef>
#include <cstdint>

// The planets' heliocentric places from Chebyshev segments fitted to their series, as precomputed
// ephemerides hold them: a position is a few dozen multiply-adds instead of thousands of terms.
// Each segment spans a fixed number of days per body. The first instant that falls in a segment
// is read from the full series, regrouped by frequency (vsop87_grouped_series.h); the second fits
// it, from each term's expansion about the segment's middle (one argument reduction per term,
// where a fit through the Chebyshev nodes takes one full series per node). A segment agrees with
// the series to below 1e-10 AU (the series itself is good to about 1e-8 AU), so the series stays
// the source of truth and the segments only a faster way to read it.
//
// Segments are kept per thread, so that workers computing in parallel neither share nor lock
// them, in a bounded cache per body: a body that fills its share starts again empty.
namespace VSOP87 {

// Heliocentric x, y, z (AU, ecliptic and equinox of J2000.0) at a Julian date. The eight
// process-wide tables (vsop87_coefficients.h) are read from the segments; any other table, and a
// date the segments do not cover (more than 20,000 years from J2000.0, or not a number), is
// summed in full.
Rectangular heliocentricRectangular(const VSOP87SeriesTable& coefficients, double jd);
// A first estimate good to 1e-3 AU, for a first light time: the fitted segment where there is
// one, else the series' leading terms (within two centuries of J2000.0; farther off, where the
// powers of t grow, the full series); it neither fits a segment nor counts as a visit to one.
Rectangular heliocentricRectangularEstimate(const VSOP87SeriesTable& coefficients, double jd);
// The series' leading terms (1e-7 AU and over) alone.
Rectangular heliocentricRectangularLeading(const VSOP87SeriesTable& coefficients, double jd);
// The same from the full series, always.
Rectangular heliocentricRectangularFromSeries(const VSOP87SeriesTable& coefficients, double jd);
// The place and its velocity (AU a day) from one read of the full series, as a segment is read
// before it is fitted: for a search whose few steps all stay close to one instant, which would
// otherwise fit a segment for them.
struct RectangularWithRate {
    Rectangular place;
    Rectangular ratePerDay;
};
RectangularWithRate heliocentricRectangularWithRate(const VSOP87SeriesTable& coefficients, double jd);

// The series terms the calling thread has summed in full so far, reading places from a series and
// fitting segments: the costly part of a planet's place, and so the measure by which long
// searches cut themselves into slices.
std::uint64_t seriesTermsSummed();

// The bytes of segments the calling thread holds.
std::size_t segmentCacheBytes();

} // namespace VSOP87
