#include "planner/ephemeris_rise_set.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "planner/ephemeris_routines.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSunEventAltitude = -0.833;
constexpr double kRiseSetLongestDayShift = 3650;

double notANumber() {
    return std::nan("");
}

EphemerisRiseSet::DayHours notANumberHours() {
    return {notANumber(), notANumber(), notANumber()};
}

// 0h UT of the date's year, month and day.
double julianDateOfDay(const DateTime& date) {
    const DateTime::Fields f = date.fields();
    return EphemerisRoutines::calculateJulianDate(DateTime::utc(f.year, f.month, f.day));
}

bool reachesAltitude(double h0, double dec, double latitude) {
    const double c = hourAngleCosineAtAltitude(h0 * kDegreesToRadians, dec * kDegreesToRadians,
                                               latitude * kDegreesToRadians);
    return c >= -1.0 && c <= 1.0;
}

// The first estimates of transit, rise and set from one place, and the Julian date of 0h UT.
struct Estimates {
    double jd0 = 0.0;
    double transit = 0.0, rise = 0.0, set = 0.0;
};
std::optional<Estimates> firstEstimates(const DateTime& date, double ra, double dec, double latitude,
                                        double longitude, double h0) {
    if (!reachesAltitude(h0, dec, latitude)) return std::nullopt;
    const double jd0 = julianDateOfDay(date);
    if (std::isnan(greenwichMeanSiderealDegrees(jd0))) return std::nullopt;
    return Estimates{jd0, EphemerisCalculator::_calculateTransitHourWithPosition(ra, longitude, jd0),
                     EphemerisCalculator::_calculateRiseSetHourWithPosition(true, ra, dec, latitude, longitude, h0, jd0),
                     EphemerisCalculator::_calculateRiseSetHourWithPosition(false, ra, dec, latitude, longitude, h0,
                                                                            jd0)};
}

} // namespace

double EphemerisRiseSet::calculateRiseSetHourWithPosition(bool isRise, double ra, double dec, double latitude,
                                                          double longitude, double h0, double jd0,
                                                          double altitudeOffset, double azimuthOffset) {
    const double t =
        EphemerisCalculator::_calculateRiseSetHourWithPosition(isRise, ra, dec, latitude, longitude, h0, jd0);
    if (std::isnan(t) || (altitudeOffset == 0 && azimuthOffset == 0)) return t;
    const double shift = altitudeOffset * 4.0 / 60.0;
    return reduceHours(isRise ? t - shift : t + shift);
}

EphemerisRiseSet::DayHours EphemerisRiseSet::calculateSunRiseSetTimes(const EphemerisSky& sky, const DateTime& date,
                                                                      double ra, double dec, double latitude,
                                                                      double longitude, double altitudeOffset,
                                                                      double azimuthOffset, SunEstimates* estimates) {
    const double h0 = kSunEventAltitude + altitudeOffset;
    const std::optional<Estimates> first = firstEstimates(date, ra, dec, latitude, longitude, h0);
    if (!first) return notANumberHours();
    const double jd0 = first->jd0;
    const SunPosition atRise = sky.sun(jd0 + first->rise / 24.0);
    const SunPosition atSet = sky.sun(jd0 + first->set / 24.0);
    const SunPosition atTransit = sky.sun(jd0 + first->transit / 24.0);
    if (estimates) {
        const auto azimuthAt = [&](const SunPosition& sun, double hour) {
            const double lst = EphemerisRoutines::localSiderealTime(jd0 + hour / 24.0, longitude);
            return reduceDegrees(EphemerisRoutines::calculateSunAltAz(sun.raHours, sun.decDeg, lst, latitude).azDeg +
                                azimuthOffset);
        };
        *estimates = {azimuthAt(atRise, first->rise),
                      azimuthAt(atSet, first->set),
                      reduceHours(atRise.raHours),
                      reduceHours(atSet.raHours),
                      atRise.decDeg,
                      atSet.decDeg};
    }
    return {EphemerisCalculator::_calculateTransitHourWithPosition(atTransit.raHours, longitude, jd0),
            calculateRiseSetHourWithPosition(true, atRise.raHours, atRise.decDeg, latitude, longitude, h0, jd0,
                                             altitudeOffset, azimuthOffset),
            calculateRiseSetHourWithPosition(false, atSet.raHours, atSet.decDeg, latitude, longitude, h0, jd0,
                                             altitudeOffset, azimuthOffset)};
}

namespace {

// Refraction at the horizon; the Moon's semi-diameter comes on top, so that the upper limb is
// what rises and sets.
constexpr double kMoonLimbRefraction = -0.5667;
// The Moon's hour angle grows by about this much a day: the Earth turns 360.986° a sidereal day
// and the Moon moves some 13° east meanwhile.
constexpr double kMoonHourAngleDegreesPerDay = 347.8;
constexpr double kMoonEventSecond = 1.0 / 86400.0;
constexpr int kMoonEventPasses = 12;
// The Moon is sampled this far apart: its altitude and hour angle between two samples are found by
// interpolation and refined from there. A Moon can only skim the horizon where the latitude is
// over 61°, where the altitude swings by at most 30° about its mean; there the curve departs
// from its samples by up to 2.2° between two of them, so an extremum whose samples come within 3°
// of the event altitude is looked at closely: a Moon that skims the horizon for minutes rises and
// sets between two samples.
constexpr double kMoonAltitudeStepDays = 3.0 / 24.0;
constexpr double kMoonSkimMarginDeg = 3.0;
// An extremum is placed to this: the altitude there is then within 1e-4° of the extremum's.
constexpr double kMoonExtremumDays = 10.0 / 86400.0;
// A crossing is found to this (the old bisections to a second ended within half a second).
constexpr double kMoonCrossingDays = 0.05 / 86400.0;

// The upper transit nearest to the instant, the topocentric Moon taken at each estimate in turn
// until the estimate moves by less than a second.
std::optional<double> refinedMoonTransit(const EphemerisSky& sky, double jd, double latitude, double longitude,
                                         double heightKm) {
    for (int pass = 0; pass < kMoonEventPasses; ++pass) {
        const MoonPosition moon = sky.moon(jd, latitude, longitude, heightKm);
        const double hourAngle =
            reduceSignedDegrees((EphemerisRoutines::localSiderealTime(jd, longitude) - moon.raHours) * 15.0);
        if (!std::isfinite(hourAngle)) return std::nullopt;
        const double change = reduceSignedDegrees(-hourAngle) / kMoonHourAngleDegreesPerDay;
        jd += change;
        if (std::abs(change) < kMoonEventSecond) return jd;
    }
    return std::nullopt;
}

// The limb's height above its event altitude and the hour angle in (−180°, 180°] at an instant.
struct MoonSample {
    double height = 0.0;
    double hourAngle = 0.0;
};
MoonSample moonSampleAt(const EphemerisSky& sky, double jd, double latitude, double longitude, double heightKm) {
    const MoonPosition moon = sky.moon(jd, latitude, longitude, heightKm);
    const double hourAngle = (EphemerisRoutines::localSiderealTime(jd, longitude) - moon.raHours) * 15.0;
    return {altitudeDeg(hourAngle, moon.decDeg, latitude) - (kMoonLimbRefraction - moon.semiDiameterDeg),
            reduceSignedDegrees(hourAngle)};
}

// The topocentric upper limb's geometric altitude above the event altitude, degrees: positive
// while the Moon is up.
double moonLimbAboveEventAltitude(const EphemerisSky& sky, double jd, double latitude, double longitude,
                                  double heightKm) {
    return moonSampleAt(sky, jd, latitude, longitude, heightKm).height;
}

// The instant in [lo, hi] at which f passes zero, f(lo) and f(hi) of opposite signs: Brent's
// method, inverse quadratic interpolation kept within the bracket by bisection, so a few places
// of the Moon find it.
template <typename F> double moonCrossingBetween(const F& f, double lo, double hi, double fLo, double fHi) {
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
        const double tolerance = kMoonCrossingDays / 2;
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
template <typename F> double moonExtremumBetween(const F& f, double lo, double hi, bool highest) {
    constexpr double kInverseGolden = 0.6180339887498949;
    const auto g = [&](double jd) { return highest ? -f(jd) : f(jd); };
    double c = hi - (hi - lo) * kInverseGolden, d = lo + (hi - lo) * kInverseGolden;
    double gc = g(c), gd = g(d);
    while (hi - lo > kMoonExtremumDays) {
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

} // namespace

QList<EphemerisRiseSet::MoonEvent> EphemerisRiseSet::moonEventsBetween(const EphemerisSky& sky, double jdStart,
                                                                       double jdEnd, double latitude, double longitude,
                                                                       double heightKm) {
    QList<MoonEvent> events;
    if (!(jdEnd > jdStart) || !std::isfinite(jdStart) || !std::isfinite(jdEnd) || !std::isfinite(latitude) ||
        !std::isfinite(longitude) || std::abs(latitude) > 90.0)
        return events;
    const auto keep = [&](EventType type, double jd) {
        if (jd >= jdStart && jd < jdEnd) events.append({type, jd});
    };

    // The Moon every few hours, one sample beyond each end, so that an extremum at an end has
    // neighbours on both sides.
    const auto f = [&](double jd) { return moonLimbAboveEventAltitude(sky, jd, latitude, longitude, heightKm); };
    const int intervals = int(std::ceil((jdEnd - jdStart) / kMoonAltitudeStepDays)) + 2;
    QList<double> at, height, hourAngle;
    for (int i = 0; i <= intervals; ++i) {
        at << jdStart + (i - 1) * kMoonAltitudeStepDays;
        const MoonSample sample = moonSampleAt(sky, at.last(), latitude, longitude, heightKm);
        height << sample.height;
        hourAngle << sample.hourAngle;
        if (!std::isfinite(height.last()) || !std::isfinite(hourAngle.last())) return {};
    }
    // Rises and sets: every sign change of the limb's height above its event altitude within the
    // span, and every pair of them hidden between samples around an extremum that comes near it.
    const auto crossing = [&](double lo, double hi, double loHeight, double hiHeight) {
        if (hi < jdStart || lo >= jdEnd) return;
        keep(loHeight >= 0 ? EventType::set : EventType::rise, moonCrossingBetween(f, lo, hi, loHeight, hiHeight));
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
        if (!(up ? trough : peak) || std::abs(height[i]) > kMoonSkimMarginDeg) continue;
        if (at[i + 1] < jdStart || at[i - 1] >= jdEnd) continue;
        const double extremum = moonExtremumBetween(f, at[i - 1], at[i + 1], peak);
        const double atExtremum = f(extremum);
        if ((atExtremum >= 0) == up) continue;
        crossing(at[i - 1], extremum, height[i - 1], atExtremum);
        crossing(extremum, at[i + 1], atExtremum, height[i + 1]);
    }

    // Upper transits: the hour angle grows through 0 between two samples (and not through the
    // turn at 180°); the instant in proportion is refined from there.
    for (int i = 0; i < intervals; ++i) {
        if (!(hourAngle[i] < 0 && hourAngle[i + 1] >= 0)) continue;
        const double seed = at[i] + (at[i + 1] - at[i]) * -hourAngle[i] / (hourAngle[i + 1] - hourAngle[i]);
        if (const std::optional<double> jd = refinedMoonTransit(sky, seed, latitude, longitude, heightKm))
            keep(EventType::transit, *jd);
    }
    std::sort(events.begin(), events.end(), [](const MoonEvent& a, const MoonEvent& b) { return a.jd < b.jd; });
    return events;
}

EphemerisRiseSet::DayHours EphemerisRiseSet::calculateMoonRiseSetTimes(const EphemerisSky& sky, const DateTime& date,
                                                                       double latitude, double longitude,
                                                                       double heightKm) {
    const double jd0 = julianDateOfDay(date);
    DayHours hours = notANumberHours();
    const QList<MoonEvent> events = moonEventsBetween(sky, jd0, jd0 + 1.0, latitude, longitude, heightKm);
    for (const MoonEvent& event : events) {
        double& slot = event.type == EventType::rise ? hours.rise
                       : event.type == EventType::set ? hours.set
                                                      : hours.transit;
        if (std::isnan(slot)) slot = (event.jd - jd0) * 24.0;
    }
    return hours;
}

DateTime EphemerisRiseSet::createDateTime(const DateTime& date, double hour) {
    const double days = std::floor(hour / 24.0);
    // Event hours lie within a day or two of the date; anything else is no hour at all.
    if (!(std::abs(days) <= kRiseSetLongestDayShift)) return SiteClock::toLocal(date);
    const int dayShift = int(days);
    hour = reduceHours(hour);
    const double wholeHour = std::floor(hour);
    const double minutes = std::floor((hour - wholeHour) * 60.0);
    const double seconds = std::round(((hour - wholeHour) * 60.0 - minutes) * 60.0);
    const DateTime::Fields f = date.fields();
    // Field constructors carry a second of 60 into the next minute.
    return SiteClock::toLocal(
        DateTime::utc(f.year, f.month, f.day + dayShift, int(wholeHour), int(minutes), int(seconds)));
}

std::optional<DateTime> EphemerisRiseSet::findNextEventOfType(const QList<EventRecord>& records, EventType type) {
    for (const EventRecord& record : records)
        if (record.type == type) return record.time;
    return std::nullopt;
}

std::optional<DateTime> EphemerisRiseSet::findNextEventAfterTime(const QList<EventRecord>& records, EventType type,
                                                                 const DateTime& after) {
    for (const EventRecord& record : records)
        if (record.type == type && record.time > after) return record.time;
    return std::nullopt;
}

EphemerisRiseSet::Sequence EphemerisRiseSet::nextSequence(const QList<EventRecord>& sortedRecords,
                                                           const DateTime& now) {
    std::optional<EventType> lastType;
    QList<EventRecord> future;
    for (const EventRecord& record : sortedRecords) {
        if (record.time < now) lastType = record.type;
        else if (record.time > now) future.append(record);
    }
    // The chain of three from where the Moon stands; a missing event leaves its place empty and the
    // next one is sought after the last event found.
    EventType order[3] = {EventType::rise, EventType::transit, EventType::set};
    if (lastType == EventType::rise) {
        order[0] = EventType::transit, order[1] = EventType::set, order[2] = EventType::rise;
    } else if (lastType == EventType::transit) {
        order[0] = EventType::set, order[1] = EventType::rise, order[2] = EventType::transit;
    }
    Sequence sequence;
    std::optional<DateTime> after;
    for (EventType type : order) {
        const std::optional<DateTime> found =
            after ? findNextEventAfterTime(future, type, *after) : findNextEventOfType(future, type);
        std::optional<DateTime>& slot = type == EventType::rise  ? sequence.rise
                                        : type == EventType::set ? sequence.set
                                                                 : sequence.transit;
        slot = found;
        if (found) after = found;
    }
    return sequence;
}

std::chrono::seconds EphemerisRiseSet::adaptiveRiseSetInterval(const DateTime& now,
                                                               const QList<std::optional<DateTime>>& events) {
    using std::chrono::seconds;
    const DateTime::Duration zero{0};
    std::optional<DateTime::Duration> nearest;
    for (const std::optional<DateTime>& event : events) {
        if (!event) continue;
        const DateTime::Duration d = *event - now;
        if (d < zero && -d > seconds(300)) continue;
        const DateTime::Duration distance = d < zero ? -d : d;
        if (!nearest || distance < *nearest) nearest = distance;
    }
    if (!nearest) return seconds(900);
    if (*nearest <= seconds(1800)) return seconds(45);
    if (*nearest <= seconds(7200)) return seconds(300);
    return seconds(1200);
}

bool EphemerisRiseSet::shouldRefreshRiseSet(const QList<std::optional<DateTime>>& events,
                                            const std::optional<DateTime>& lastRefresh, bool forced,
                                            const DateTime& now) {
    if (forced || !lastRefresh) return true;
    for (const std::optional<DateTime>& event : events)
        if (event && now - *event >= std::chrono::hours(1)) return true;
    return now - *lastRefresh >= adaptiveRiseSetInterval(now, events);
}
