#include "planner/event_finder_math.h"

#include "astronomy/site_clock.h"
#include "planner/ephemeris_routines.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace {

constexpr double kEventFinderFirstNewMoonJd = 2451550.09766;
constexpr double kEventFinderSynodicMonth = 29.530588861;

double eventFinderSin(double degrees) {
    return std::sin(degrees * std::numbers::pi / 180.0);
}

// The Earth's heliocentric longitude minus the Moon's geocentric one, both apparent and of date,
// in [−180, 180]: 0 at full moon, ±180 at new moon, falling as the Moon moves on. The Earth comes
// from its full series: the Sun's short one is some 15″ off, half a minute of a syzygy.
double eventFinderEarthMinusMoon(const EventSearchSite& site, double jd) {
    const MoonPosition moon = site.sky->geocentricMoon(jd);
    return EphemerisRoutines::foldDegrees(EphemerisRoutines::earthLambdaOfDate(jd) - moon.lambdaDeg);
}

// 0 at the syzygy, falling through it.
double eventFinderSignedSyzygyOffset(const EventSearchSite& site, double jd, bool newMoon) {
    const double d = eventFinderEarthMinusMoon(site, jd);
    return newMoon ? EphemerisRoutines::foldDegrees(d + 180.0) : d;
}

} // namespace

double EventFinderMath::julianDateOf(const DateTime& siteLocal) {
    return EphemerisRoutines::calculateJulianDate(SiteClock::toUtc(siteLocal));
}

DateTime EventFinderMath::siteInstantOfJulianDate(double jd) {
    const auto ms = qint64(std::llround((jd - 2440587.5) * 86400000.0));
    return SiteClock::toLocal(DateTime::fromMillisecondsSinceEpoch(ms, true));
}

double EventFinderMath::meanSyzygyJd(double k) {
    const double T = k / 1236.85;
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
    const double jde = kEventFinderFirstNewMoonJd + kEventFinderSynodicMonth * k + 0.00015437 * T2 - 0.00000015 * T3 +
                       0.00000000073 * T4;
    const double M = 2.5534 + 29.1053567 * k - 0.0000014 * T2 - 0.00000011 * T3;
    const double Mp = 201.5643 + 385.81693528 * k + 0.0107582 * T2 + 0.00001238 * T3 - 0.000000058 * T4;
    const double F = 160.7108 + 390.67050284 * k - 0.0016118 * T2 - 0.00000227 * T3 + 0.000000011 * T4;
    return jde - 0.4072 * eventFinderSin(Mp) + 0.17241 * eventFinderSin(M) + 0.01608 * eventFinderSin(2 * Mp) +
           0.01039 * eventFinderSin(2 * F) + 0.00739 * eventFinderSin(Mp - M) - 0.00514 * eventFinderSin(Mp + M) +
           0.00208 * eventFinderSin(2 * M) - 0.00111 * eventFinderSin(Mp - 2 * F);
}

double EventFinderMath::lunationOf(double jd) {
    return std::floor((jd - kEventFinderFirstNewMoonJd) / kEventFinderSynodicMonth);
}

double EventFinderMath::syzygyResidual(const EventSearchSite& site, const DateTime& t, bool newMoon) {
    const double d = std::abs(eventFinderEarthMinusMoon(site, julianDateOf(t)));
    return newMoon ? 180.0 - d : d;
}

namespace {

// The syzygy by grids: 2 h apart over a day, 3 min apart over an hour, then Newton's steps on the
// signed offset; for a start Newton's steps from it alone do not bring to a syzygy.
DateTime eventFinderSyzygyByGrids(const EventSearchSite& site, const DateTime& t0, bool newMoon) {
    using M = EventFinderMath;
    using std::chrono::minutes;
    DateTime t = t0;
    double best = M::syzygyResidual(site, t, newMoon);
    const auto scan = [&](int half, minutes step) {
        const DateTime centre = t;
        for (int i = -half; i <= half; ++i) {
            if (i == 0) continue;
            const DateTime c = centre + i * step;
            const double r = M::syzygyResidual(site, c, newMoon);
            if (r < best) {
                t = c;
                best = r;
            }
        }
    };
    scan(6, minutes(120));
    scan(10, minutes(3));
    // A 3-minute grid leaves the syzygy up to 90 s off; the offset is smooth and falls at some
    // 12° a day, so a few Newton steps on it find the instant to well under a second.
    double jd = M::julianDateOf(t);
    constexpr double kSlopeStepDays = 300.0 / 86400.0;
    for (int i = 0; i < 4; ++i) {
        const double g = eventFinderSignedSyzygyOffset(site, jd, newMoon);
        const double slope = (eventFinderSignedSyzygyOffset(site, jd + kSlopeStepDays, newMoon) - g) / kSlopeStepDays;
        if (!(slope < 0)) break;
        const double step = std::clamp(-g / slope, -0.05, 0.05);
        jd += step;
        if (std::abs(step) < 0.2 / 86400.0) break;
    }
    const DateTime polished = M::siteInstantOfJulianDate(jd);
    return std::abs(std::chrono::duration_cast<minutes>(polished - t).count()) <= 3 ? polished : t;
}

// The elongation's mean rate, degrees a day: the Sun gains 0.9856° a day and the Moon 13.1764°.
constexpr double kEventFinderMeanElongationRate = 0.9856 - 13.1764;

} // namespace

DateTime EventFinderMath::refineSyzygy(const EventSearchSite& site, const DateTime& t0, bool newMoon) {
    // From the estimate, a first step along the mean rate and then secants through the last two
    // offsets: the estimate lies within half an hour, so three or four places of the Moon find
    // the instant to a fraction of a second. The Earth's series is read once for all of them.
    const double jd0 = julianDateOf(t0);
    const EphemerisRoutines::EarthLambdaNear earth(jd0);
    const auto offset = [&](double jd) {
        const double d = EphemerisRoutines::foldDegrees(earth(jd) - site.sky->geocentricMoon(jd).lambdaDeg);
        return newMoon ? EphemerisRoutines::foldDegrees(d + 180.0) : d;
    };
    constexpr double kLastStepDays = 0.2 / 86400.0;
    double jd = jd0, g = offset(jd), slope = kEventFinderMeanElongationRate;
    for (int i = 0; i < 8; ++i) {
        const double step = std::clamp(-g / slope, -0.5, 0.5);
        const double previousJd = jd, previousG = g;
        jd += step;
        if (std::abs(step) < kLastStepDays) {
            if (std::abs(jd - jd0) <= 1.0) return siteInstantOfJulianDate(jd);
            break;
        }
        g = offset(jd);
        slope = (g - previousG) / (jd - previousJd);
        if (!std::isfinite(g) || !(slope < 0)) break;
    }
    return eventFinderSyzygyByGrids(site, t0, newMoon);
}

DateTime EventFinderMath::syzygyOfLunation(const EventSearchSite& site, double k, bool newMoon) {
    return refineSyzygy(site, siteInstantOfJulianDate(meanSyzygyJd(newMoon ? k : k + 0.5)), newMoon);
}

double EventFinderMath::angularSeparationDeg(double ra1, double dec1, double ra2, double dec2) {
    constexpr double rad = std::numbers::pi / 180.0;
    const double c = std::sin(dec1 * rad) * std::sin(dec2 * rad) +
                     std::cos(dec1 * rad) * std::cos(dec2 * rad) * std::cos(15.0 * (ra1 - ra2) * rad);
    return std::acos(std::clamp(c, -1.0, 1.0)) / rad;
}
