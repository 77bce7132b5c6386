/*
 * Answers small questions of time and angle about rises, sets and the Moon's distance from the
 * Sun. The functions share no state and can be called in any order. Those that work on longitudes
 * take the Earth's heliocentric longitude as `sunLambda`, which lies opposite the Sun's geocentric
 * one.
 */
#include "planner/ephemeris_event_geometry.h"

#include "astronomy/coordinates.h"
#include "planner/ephemeris_routines.h"

#include <QDate>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Rounds towards minus infinity where plain division rounds towards zero, so instants before 1970
// round the same way as later ones: -1 by 1000 gives -1, not 0.
qint64 eventGeometryFloorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

} // namespace

bool EphemerisEventGeometry::riseIsNearer(const std::optional<DateTime>& rise, const std::optional<DateTime>& set,
                                          const DateTime& now) {
    if (!rise || !set) return false;
    const auto toRise = std::chrono::abs(*rise - now);
    const auto toSet = std::chrono::abs(*set - now);
    // Past and coming events count alike by their distance from now; a tie goes to the set.
    return toRise < toSet;
}

bool EphemerisEventGeometry::sameCalendarDate(const DateTime& a, const DateTime& b) {
    const DateTime::Fields fa = a.fields(), fb = b.fields();
    return fa.year == fb.year && fa.month == fb.month && fa.day == fb.day;
}

DateTime EphemerisEventGeometry::onDateOf(const DateTime& event, const DateTime& dateSource) {
    const DateTime::Fields from = event.fields(), to = dateSource.fields();
    const qint64 days = QDate(from.year, from.month, from.day).daysTo(QDate(to.year, to.month, to.day));
    const DateTime moved = event + std::chrono::hours(24 * days);
    const qint64 us = moved.microsecondsSinceEpoch();
    // Drops the fraction of a second, always backwards: -1 µs becomes -1,000,000 µs.
    return moved - std::chrono::microseconds(us - eventGeometryFloorDiv(us, 1'000'000) * 1'000'000);
}

double EphemerisEventGeometry::calculateElongation(double az1, double alt1, double az2, double alt2) {
    const double h1 = alt1 * kDegreesToRadians, h2 = alt2 * kDegreesToRadians;
    const double c =
        std::sin(h1) * std::sin(h2) + std::cos(h1) * std::cos(h2) * std::cos((az1 - az2) * kDegreesToRadians);
    // Rounding can push the cosine just past 1 for coinciding directions, and acos would then give
    // not-a-number.
    return std::acos(std::clamp(c, -1.0, 1.0)) * kRadiansToDegrees;
}

double EphemerisEventGeometry::elongationInLongitude(double sunLambda, double moonLongitude) {
    // Equal longitudes mean opposition, hence 180 minus the fold: 100 and 100 give 180, 100 and
    // 280 give 0.
    return 180.0 - std::abs(EphemerisRoutines::foldDegrees(sunLambda - moonLongitude));
}

// Positive while the Moon is ahead of the Sun in longitude: 290 - 100 - 180 = 10.
double EphemerisEventGeometry::signedMoonMinusSun(double sunLambda, double moonLongitude) {
    // The Sun's geocentric longitude is the Earth's heliocentric one plus 180°.
    return EphemerisRoutines::foldDegrees(moonLongitude - sunLambda - 180.0);
}

std::optional<DateTime> EphemerisEventGeometry::leastElongationTime(const QList<ElongationSample>& samples,
                                                                    const DateTime& clock) {
    double best = std::numeric_limits<double>::infinity();
    QList<DateTime> kept;
    for (const ElongationSample& sample : samples) {
        // A sample within 0.1° joins the kept ones without moving `best`: after 5.00, both 4.95
        // and 5.08 are kept, while 4.85 discards them and starts anew. A sample that is
        // not-a-number fails both tests and is skipped.
        if (std::abs(sample.elongation - best) <= 0.1) {
            kept.append(sample.time);
        } else if (sample.elongation < best) {
            kept = {sample.time};
            best = sample.elongation;
        }
    }
    if (kept.isEmpty()) return std::nullopt;
    qint64 sum = 0;
    for (const DateTime& t : kept)
        sum += eventGeometryFloorDiv(t.microsecondsSinceEpoch(), 1000);
    const qint64 meanMs = sum / kept.size();
    // The clock's own instant cancels out, leaving the mean of the kept times.
    return clock + (std::chrono::milliseconds(meanMs) - std::chrono::microseconds(clock.microsecondsSinceEpoch()));
}
