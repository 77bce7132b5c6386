#include "astronomy/horizon_events.h"

#include "astronomy/angle_reduction.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The body is sampled this far apart: its height and hour angle between two samples are found by
// interpolation and refined from there. Over a day the sine of the altitude swings by
// cos φ cos δ about its mean, so where a body can skim the horizon (cos φ cos δ at most ½, as its
// lowest or highest point lies near it) its height departs from the chord between two samples
// by up to 2.2°: an extremum whose samples come within 3° of the event altitude is looked at
// closely, and a body that skims the horizon for minutes rises and sets between two samples.
constexpr double kHorizonStepDays = 3.0 / 24.0;
constexpr double kHorizonSkimMarginDeg = 3.0;
// An extremum is placed to this: the height there is then within 1e-4° of the extremum's.
constexpr double kHorizonExtremumDays = 10.0 / 86400.0;
// A crossing is found to this.
constexpr double kHorizonCrossingDays = 0.05 / 86400.0;
constexpr double kHorizonSecond = 1.0 / 86400.0;
constexpr int kHorizonTransitPasses = 12;

// The instant in [lo, hi] at which f passes zero, f(lo) and f(hi) of opposite signs: Brent's
// method, inverse quadratic interpolation kept within the bracket by bisection, so a few places
// of the body find it.
template <typename F> double horizonCrossingBetween(const F& f, double lo, double hi, double fLo, double fHi) {
    double a = lo, b = hi, fa = fLo, fb = fHi;
    double c = a, fc = fa, d = b - a, e = d;
    for (int i = 0; i < 100; ++i) {
        if ((fb > 0) == (fc > 0)) {
            c = a, fc = fa;
            d = e = b - a;
        }
        if (std::abs(fc) < std::abs(fb)) {
            a = b, b = c, c = a;
            fa = fb, fb = fc, fc = fa;
        }
        const double tolerance = kHorizonCrossingDays / 2;
        const double middle = (c - b) / 2;
        if (std::abs(middle) <= tolerance || fb == 0) return b;
        if (std::abs(e) >= tolerance && std::abs(fa) > std::abs(fb)) {
            double p, q;
            const double sba = fb / fa;
            if (a == c) {
                p = 2 * middle * sba;
                q = 1 - sba;
            } else {
                const double qa = fa / fc, rb = fb / fc;
                p = sba * (2 * middle * qa * (qa - rb) - (b - a) * (rb - 1));
                q = (qa - 1) * (rb - 1) * (sba - 1);
            }
            if (p > 0)
                q = -q;
            else
                p = -p;
            if (2 * p < std::min(3 * middle * q - std::abs(tolerance * q), std::abs(e * q))) {
                e = d;
                d = p / q;
            } else {
                d = middle;
                e = d;
            }
        } else {
            d = middle;
            e = d;
        }
        a = b, fa = fb;
        b += std::abs(d) > tolerance ? d : (middle > 0 ? tolerance : -tolerance);
        fb = f(b);
    }
    return b;
}

// The instant of f's extremum in [lo, hi] (its greatest value when highest, else its least), by
// golden sections.
template <typename F> double horizonExtremumBetween(const F& f, double lo, double hi, bool highest) {
    constexpr double kInverseGolden = 0.6180339887498949;
    const auto g = [&](double jd) { return highest ? -f(jd) : f(jd); };
    double c = hi - (hi - lo) * kInverseGolden, d = lo + (hi - lo) * kInverseGolden;
    double gc = g(c), gd = g(d);
    while (hi - lo > kHorizonExtremumDays) {
        if (gc < gd) {
            hi = d, d = c, gd = gc;
            c = hi - (hi - lo) * kInverseGolden;
            gc = g(c);
        } else {
            lo = c, c = d, gc = gd;
            d = lo + (hi - lo) * kInverseGolden;
            gd = g(d);
        }
    }
    return (lo + hi) / 2;
}

// The upper transit nearest to the instant, the body's place taken at each estimate in turn until
// the estimate moves by less than a second.
bool horizonRefinedTransit(const HorizonEvents::Sampler& sampleAt, double& jd, double hourAngleDegPerDay) {
    for (int pass = 0; pass < kHorizonTransitPasses; ++pass) {
        const double hourAngle = sampleAt(jd).hourAngleDeg;
        if (!std::isfinite(hourAngle)) return false;
        const double change = reduceSignedDegrees(-hourAngle) / hourAngleDegPerDay;
        jd += change;
        if (std::abs(change) < kHorizonSecond) return true;
    }
    return false;
}

} // namespace

namespace HorizonEvents {

QList<HorizonEvent> between(const Sampler& sampleAt, double jdStart, double jdEnd, double hourAngleDegPerDay) {
    QList<HorizonEvent> events;
    if (!(jdEnd > jdStart) || !std::isfinite(jdStart) || !std::isfinite(jdEnd) || !(hourAngleDegPerDay > 0))
        return events;
    const auto keep = [&](HorizonEventType type, double jd) {
        if (jd >= jdStart && jd < jdEnd) events.append({type, jd});
    };

    // The body every few hours, one sample beyond each end, so that an extremum at an end has
    // neighbours on both sides.
    const auto f = [&](double jd) { return sampleAt(jd).height; };
    const int intervals = int(std::ceil((jdEnd - jdStart) / kHorizonStepDays)) + 2;
    QList<double> at, height, hourAngle;
    for (int i = 0; i <= intervals; ++i) {
        at << jdStart + (i - 1) * kHorizonStepDays;
        const HorizonSample sample = sampleAt(at.last());
        height << sample.height;
        hourAngle << sample.hourAngleDeg;
        if (!std::isfinite(height.last()) || !std::isfinite(hourAngle.last())) return {};
    }
    // Rises and sets: every sign change of the height within the span, and every pair of them
    // hidden between samples around an extremum that comes near the event altitude.
    const auto crossing = [&](double lo, double hi, double loHeight, double hiHeight) {
        if (hi < jdStart || lo >= jdEnd) return;
        keep(loHeight >= 0 ? HorizonEventType::set : HorizonEventType::rise,
             horizonCrossingBetween(f, lo, hi, loHeight, hiHeight));
    };
    for (int i = 0; i < intervals; ++i) {
        if ((height[i] >= 0) != (height[i + 1] >= 0)) crossing(at[i], at[i + 1], height[i], height[i + 1]);
    }
    for (int i = 1; i < intervals; ++i) {
        const bool up = height[i] >= 0;
        if ((height[i - 1] >= 0) != up || (height[i + 1] >= 0) != up) continue;
        // A highest sample still below (or a lowest still above) and near the event altitude.
        const bool peak = height[i] >= height[i - 1] && height[i] >= height[i + 1];
        const bool trough = height[i] <= height[i - 1] && height[i] <= height[i + 1];
        if (!(up ? trough : peak) || std::abs(height[i]) > kHorizonSkimMarginDeg) continue;
        if (at[i + 1] < jdStart || at[i - 1] >= jdEnd) continue;
        const double extremum = horizonExtremumBetween(f, at[i - 1], at[i + 1], peak);
        const double atExtremum = f(extremum);
        if ((atExtremum >= 0) == up) continue;
        crossing(at[i - 1], extremum, height[i - 1], atExtremum);
        crossing(extremum, at[i + 1], atExtremum, height[i + 1]);
    }

    // Upper transits: the hour angle grows through 0 between two samples (and not through the
    // turn at 180°); the instant in proportion is refined from there.
    for (int i = 0; i < intervals; ++i) {
        if (!(hourAngle[i] < 0 && hourAngle[i + 1] >= 0)) continue;
        double jd = at[i] + (at[i + 1] - at[i]) * -hourAngle[i] / (hourAngle[i + 1] - hourAngle[i]);
        if (horizonRefinedTransit(sampleAt, jd, hourAngleDegPerDay)) keep(HorizonEventType::transit, jd);
    }
    std::sort(events.begin(), events.end(), [](const HorizonEvent& a, const HorizonEvent& b) { return a.jd < b.jd; });
    return events;
}

Chain nextChain(const QList<HorizonEventType>& types, const std::function<int(qsizetype)>& sideOfNow) {
    using Type = HorizonEventType;
    const auto isHorizon = [&](qsizetype i) { return types[i] != Type::transit; };
    // The first event of a type after position `from` (exclusive) that lies at or after now.
    const auto firstAfter = [&](Type type, qsizetype from) {
        for (qsizetype i = from + 1; i < types.size(); ++i)
            if (types[i] == type && sideOfNow(i) >= 0) return i;
        return qsizetype(-1);
    };
    std::optional<bool> up;
    for (qsizetype i = 0; i < types.size(); ++i)
        if (isHorizon(i) && sideOfNow(i) < 0) up = types[i] == Type::rise;
    if (!up) {
        for (qsizetype i = 0; i < types.size() && !up; ++i)
            if (isHorizon(i) && sideOfNow(i) >= 0) up = types[i] == Type::set;
    }
    Chain chain;
    if (up.value_or(false)) {
        chain.set = firstAfter(Type::set, -1);
        if (chain.set >= 0) chain.rise = firstAfter(Type::rise, chain.set);
        const qsizetype transit = firstAfter(Type::transit, -1);
        if (chain.set < 0 || (transit >= 0 && transit < chain.set))
            chain.transit = transit;
        else
            chain.transit = firstAfter(Type::transit, chain.rise >= 0 ? chain.rise : chain.set);
    } else {
        chain.rise = firstAfter(Type::rise, -1);
        if (chain.rise >= 0) chain.set = firstAfter(Type::set, chain.rise);
        chain.transit = firstAfter(Type::transit, chain.rise);
    }
    return chain;
}

} // namespace HorizonEvents
