// The Moon fitted over a short span against the series it is fitted to, and the eclipse searches
// that read it against the same searches on the series alone.
#include "astronomy/angle_reduction.h"
#include "astronomy/ephemeris_calculator.h"
#include "planner/eclipse_search.h"
#include "planner/moon_span_sky.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

using M = EventFinderMath;

// The core's Sun and Moon with no fitted span: every answer from the series.
class SeriesOnlySky final : public EphemerisSky {
public:
    SunPosition sun(double jd) const override { return EphemerisCalculator::calculateSunPosition(jd); }
    MoonPosition moon(double jd, const std::optional<TopocentricSite>& site) const override {
        return EphemerisCalculator::moonPositionSeenFrom(jd, site);
    }
};

// Signed difference a - b the short way round the 24 h circle, in arcseconds. For 0.001 h and
// 23.999 h, fmod gives -23.998, adding 24 gives 0.002 h, and that is 108 arcseconds.
double arcsecondsBetweenHours(double a, double b) {
    double d = std::fmod(a - b, 24.0);
    if (d > 12) d -= 24;
    if (d < -12) d += 24;
    return d * 15 * 3600;
}

// The same for degrees: 0.5° against 359.5° gives -359, folded to 1°, so 3600 arcseconds.
double arcsecondsBetweenDegrees(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d * 3600;
}

struct Site {
    double latitude, longitude, heightKm;
};

// The first instant after `from`, to half a day, at which the Moon's longitude passes 0°.
double moonLongitudeWrapAfter(double from) {
    double last = EphemerisCalculator::calculateMoonPosition(from).lambdaDeg;
    for (double jd = from + 0.5;; jd += 0.5) {
        const double now = EphemerisCalculator::calculateMoonPosition(jd).lambdaDeg;
        // The Moon gains only some 6° to 8° of longitude in half a day, so a smaller value than
        // the last means it passed 0°. The middle of the step is returned, at most a quarter of a
        // day from the crossing, so a span of half a day either side of it contains the wrap.
        if (now < last) return jd - 0.25;
        last = now;
    }
}

// The series take ΔT once per date, so they step by up to a thousandth of an arcsecond from one
// date to the next where ΔT changed fastest (1900); the fit runs smoothly through the steps.
TEST(MoonSpanSky, AnswersWithinItsSpanAsTheSeriesDoWithinTwoThousandthsOfAnArcsecond) {
    const double wrap = moonLongitudeWrapAfter(2460310.5);
    struct Span {
        const char* what;
        double begin, end;
    };
    // The last span is exactly as long as allowed, so it also checks that the limit itself is
    // accepted.
    const Span spans[] = {{"an eclipse's window, 1900", 2415080.2, 2415080.55},
                          {"an eclipse's window, 2024-04-08", 2460408.6, 2460408.95},
                          {"a day across 0° of longitude", wrap - 0.5, wrap + 0.5},
                          {"the longest span, 2099", 2488060.0, 2488060.0 + MoonSpanSky::kLongestSpanDays}};
    // The empty site asks for the geocentric Moon; the others add parallax from both hemispheres
    // and from heights up to 1.2 km.
    const std::optional<TopocentricSite> sites[] = {
        std::nullopt, TopocentricSite{0, 0, 0}, TopocentricSite{78.22, 15.65, 0.4}, TopocentricSite{-18.1, 178.4, 0.0},
        TopocentricSite{-42.88, 147.33, 1.2}};
    for (const Span& span : spans) {
        SCOPED_TRACE(span.what);
        const MoonSpanSky fitted(span.begin, span.end);
        double worstAngle = 0, worstKm = 0;
        for (int i = 0; i <= 200; ++i) {
            // The 201 samples include both ends of the span, which must therefore count as
            // covered.
            const double jd = span.begin + (span.end - span.begin) * i / 200.0;
            ASSERT_TRUE(fitted.covers(jd));
            for (const std::optional<TopocentricSite>& site : sites) {
                const MoonPosition series = EphemerisCalculator::moonPositionSeenFrom(jd, site);
                const MoonPosition read = fitted.moon(jd, site);
                // A difference in right ascension covers less sky away from the equator: at
                // declination 28°, 2 arcseconds of it are about 1.77 on the sky. Scaling by the
                // cosine lets it share one tolerance with the other angles.
                const double cosDec = std::cos(series.decDeg * kDegreesToRadians);
                for (const double angle :
                     {arcsecondsBetweenHours(read.raHours, series.raHours) * cosDec,
                      (read.decDeg - series.decDeg) * 3600, arcsecondsBetweenDegrees(read.lambdaDeg, series.lambdaDeg),
                      (read.betaDeg - series.betaDeg) * 3600, (read.semiDiameterDeg - series.semiDiameterDeg) * 3600})
                    worstAngle = std::max(worstAngle, std::abs(angle));
                worstKm = std::max(worstKm, std::abs(read.distanceKm - series.distanceKm));
                // In the span across 0° a smooth fit has to run past the wrap, so the answer must
                // be folded back into the circle.
                EXPECT_GE(read.lambdaDeg, 0);
                EXPECT_LT(read.lambdaDeg, 360);
            }
        }
        EXPECT_LT(worstAngle, 2e-3) << "arcseconds";
        EXPECT_LT(worstKm, 1e-3);
    }
}

TEST(MoonSpanSky, OutsideItsSpanOrOverTooLongASpanTheAnswerIsTheSeries) {
    const MoonSpanSky fitted(2460408.6, 2460408.95);
    // One day over the limit here, and the ends swapped below: neither sky covers even a date
    // between its two ends.
    const MoonSpanSky tooLong(2460400.0, 2460400.0 + MoonSpanSky::kLongestSpanDays + 1);
    const MoonSpanSky backwards(2460408.95, 2460408.6);
    EXPECT_FALSE(tooLong.covers(2460402.0));
    EXPECT_FALSE(backwards.covers(2460408.8));
    // The first date lies 0.1 day before the span and the second 0.05 day after it.
    for (const double jd : {2460408.5, 2460409.0, 2460410.0}) {
        EXPECT_FALSE(fitted.covers(jd));
        // Exact equality, not a tolerance: outside the span the answer has to be the series' own.
        EXPECT_EQ(fitted.moon(jd, TopocentricSite{50, 10, 0.2}),
                  EphemerisCalculator::_computeMoonPosition(jd, 50, 10, 0.2));
    }
    EXPECT_EQ(tooLong.geocentricMoon(2460402.0), EphemerisCalculator::calculateMoonPosition(2460402.0));
}

// The same eclipses, to the second, whether the window reads the fitted Moon or the series.
TEST(MoonSpanSky, EclipseSearchesFindTheContactsTheSeriesGive) {
    const CoreEphemerisSky core;
    const SeriesOnlySky series;
    const Site sites[] = {{50, 10, 0.2}, {69.65, 18.96, 0}, {-18.1, 178.4, 0}, {30.3, -97.7, 0.15}};
    int found = 0;
    for (const EclipseSearch::Kind kind : {EclipseSearch::Kind::solar, EclipseSearch::Kind::lunar}) {
        for (const Site& site : sites) {
            DateTime start = M::siteInstantOfJulianDate(2460310.5); // 2024
            for (int n = 0; n < 3; ++n) {
                // Both searches get the same site and start and differ only in the sky they read.
                // The site's height goes in as metres, so 0.2 km becomes 200.
                EclipseSearch fitted({&core, site.latitude, site.longitude, site.heightKm * 1000}, kind, start);
                EclipseSearch direct({&series, site.latitude, site.longitude, site.heightKm * 1000}, kind, start);
                // A search advances until step returns true; the cap keeps one that never finishes
                // from hanging the test.
                for (int i = 0; i < 10000 && !fitted.step(); ++i) {
                }
                for (int i = 0; i < 10000 && !direct.step(); ++i) {
                }
                // Either both searches found an eclipse or neither did; stopping here on a
                // mismatch keeps the lines below from reading absent contacts.
                ASSERT_EQ(bool(fitted.contacts()), bool(direct.contacts()));
                if (!direct.contacts()) break;
                ++found;
                const auto seconds = [](const DateTime& a, const DateTime& b) {
                    // The cast drops fractions of a second, so a limit of 1 admits differences
                    // just under 2 s.
                    return std::abs(std::chrono::duration_cast<std::chrono::seconds>(a - b).count());
                };
                EXPECT_LE(seconds(fitted.contacts()->firstContact, direct.contacts()->firstContact), 1);
                EXPECT_LE(seconds(fitted.contacts()->lastContact, direct.contacts()->lastContact), 1);
                EXPECT_LE(seconds(fitted.contacts()->peak, direct.contacts()->peak), 1);
                // Starting a day after the last contact keeps the same eclipse from being found
                // again. Taking it from the series search gives both searches one common start in
                // the next round.
                start = direct.contacts()->lastContact + std::chrono::hours(24);
            }
        }
    }
    // Two kinds, four sites and three rounds allow at most 24; the floor keeps the test from
    // passing when the searches find little or nothing to compare.
    EXPECT_GE(found, 12);
}

} // namespace
