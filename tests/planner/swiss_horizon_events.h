#pragma once

// Rises, sets and upper transits from the Swiss Ephemeris's places, by the planner's conventions:
// the apparent geocentric Sun's centre at -0.833°, a planet's topocentric centre at -0.5667°, the
// topocentric Moon's upper limb at -0.5667° (its semi-diameter from 1737.4 km at the topocentric
// distance), each altitude geometric (unrefracted) with the apparent sidereal time; transits where
// the hour angle of that same place passes 0. And the check of a list of events against them.

#include "astronomy/horizon_events.h"
#include "planner/swiss_ephemeris.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace SwissEphemeris {

struct Event {
    HorizonEventType type = HorizonEventType::rise;
    double jd = 0.0;
    double slopeDegPerHour = 0.0; // of the height above the event altitude; 0 for a transit
};

inline const char* eventName(HorizonEventType type) {
    return type == HorizonEventType::rise ? "rise" : type == HorizonEventType::set ? "set" : "transit";
}

struct HorizonPlace {
    double height = 0.0;    // degrees above the event altitude
    double hourAngle = 0.0; // degrees, (-180, 180]
};

inline HorizonPlace horizonPlace(TrackedObject body, double jd, double latitude, double longitude) {
    const bool topocentric = body != TrackedObject::sun;
    const Place p = place(body, jd, true, topocentric);
    double eventAltitude = -0.5667;
    if (body == TrackedObject::sun) eventAltitude = -0.833;
    if (body == TrackedObject::moon)
        eventAltitude -= std::asin(1737.4 / (p.distanceAu * 149597870.7)) * 180 / std::numbers::pi;
    const double hourAngle = std::remainder(swe_sidtime(jd) * 15 + longitude - p.first, 360.0);
    return {altitude(jd, longitude, latitude, p) - eventAltitude, hourAngle};
}

// Sampled every 30 minutes; each sign change bisected to 0.2 s, each extremum near the event
// altitude found by ternary search (where a brief rise and set hide between samples), and each
// transit bisected on the hour angle.
inline QList<Event> horizonEvents(TrackedObject body, double jdFrom, double jdTo, double latitude, double longitude) {
    setTopocentricSite(longitude, latitude, 0);
    const auto height = [&](double jd) { return horizonPlace(body, jd, latitude, longitude).height; };
    const auto hourAngle = [&](double jd) { return horizonPlace(body, jd, latitude, longitude).hourAngle; };
    QList<Event> events;
    const auto keep = [&](HorizonEventType type, double jd, double slope) {
        if (jd >= jdFrom && jd < jdTo) events.append({type, jd, slope});
    };
    const auto bisect = [](const std::function<double(double)>& f, double lo, double hi) {
        const bool loPositive = f(lo) >= 0;
        while (hi - lo > 0.2 / 86400) {
            const double mid = (lo + hi) / 2;
            ((f(mid) >= 0) == loPositive ? lo : hi) = mid;
        }
        return (lo + hi) / 2;
    };
    const auto cross = [&](double lo, double hi) {
        const bool loUp = height(lo) >= 0;
        const double jd = bisect(height, lo, hi), h = 30.0 / 86400;
        keep(loUp ? HorizonEventType::set : HorizonEventType::rise, jd,
             (height(jd + h) - height(jd - h)) / (2 * h) / 24);
    };
    constexpr double step = 0.5 / 24;
    QList<double> at, heights, hourAngles;
    for (double jd = jdFrom - step; jd <= jdTo + step; jd += step) {
        const HorizonPlace p = horizonPlace(body, jd, latitude, longitude);
        at << jd;
        heights << p.height;
        hourAngles << p.hourAngle;
    }
    for (qsizetype i = 0; i + 1 < at.size(); ++i) {
        if ((heights[i] >= 0) != (heights[i + 1] >= 0)) cross(at[i], at[i + 1]);
        if (hourAngles[i] < 0 && hourAngles[i + 1] >= 0 && hourAngles[i + 1] - hourAngles[i] < 90)
            keep(HorizonEventType::transit, bisect(hourAngle, at[i], at[i + 1]), 0.0);
    }
    for (qsizetype i = 1; i + 1 < at.size(); ++i) {
        const bool up = heights[i] >= 0;
        const bool peak = heights[i] >= heights[i - 1] && heights[i] >= heights[i + 1];
        const bool trough = heights[i] <= heights[i - 1] && heights[i] <= heights[i + 1];
        if ((heights[i - 1] >= 0) != up || (heights[i + 1] >= 0) != up || !(up ? trough : peak) ||
            std::abs(heights[i]) > 1.0)
            continue;
        double lo = at[i - 1], hi = at[i + 1];
        while (hi - lo > 1.0 / 86400) {
            const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
            const bool keepRight = (height(a) < height(b)) == peak;
            (keepRight ? lo : hi) = keepRight ? a : b;
        }
        const double extremum = (lo + hi) / 2;
        if ((height(extremum) >= 0) == up) continue;
        cross(at[i - 1], extremum);
        cross(extremum, at[i + 1]);
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.jd < b.jd; });
    return events;
}

// How a list of events compares with the reference: every reference event must have one of its
// kind within the tolerance, and every event must answer one. An altitude error of minuteDeg
// takes longer than the tolerance where the height barely moves, so the tolerance grows there; an
// event whose height moves by less than grazingDegPerHour (a Sun or Moon that dips below or
// peeks above the horizon for minutes) may fall either way, and so may the events within an hour
// of it and those within a minute of the span's ends.
struct EventCheck {
    double toleranceSeconds = 10;
    double minuteDeg = 0.002;
    double grazingDegPerHour = 0.05;
    double spanFrom = -INFINITY, spanTo = INFINITY;
};

struct EventComparison {
    int matched = 0;
    int grazing = 0; // reference events passed over as grazing
    double worstSeconds = 0.0;
};

template <typename Actual>
EventComparison checkEvents(const QList<Event>& expected, const QList<Actual>& actual, const EventCheck& check) {
    EventComparison result;
    const auto grazing = [&](const Event& row) {
        return row.type != HorizonEventType::transit && std::abs(row.slopeDegPerHour) < check.grazingDegPerHour;
    };
    const auto nearEnd = [&](double jd) {
        return jd - check.spanFrom < 60.0 / 86400 || check.spanTo - jd < 60.0 / 86400;
    };
    const auto nearGrazing = [&](double jd) {
        return std::any_of(expected.cbegin(), expected.cend(),
                           [&](const Event& row) { return grazing(row) && std::abs(row.jd - jd) < 1.0 / 24; });
    };
    QList<bool> matched(actual.size(), false);
    for (const Event& row : expected) {
        double tolerance = check.toleranceSeconds;
        if (row.type != HorizonEventType::transit && row.slopeDegPerHour != 0)
            tolerance = std::max(tolerance, check.minuteDeg / std::abs(row.slopeDegPerHour) * 3600);
        qsizetype best = -1;
        for (qsizetype i = 0; i < actual.size(); ++i) {
            if (actual[i].type != row.type) continue;
            if (best < 0 || std::abs(actual[i].jd - row.jd) < std::abs(actual[best].jd - row.jd)) best = i;
        }
        const double error = best < 0 ? INFINITY : (actual[best].jd - row.jd) * 86400;
        if (std::abs(error) <= tolerance) {
            matched[best] = true;
            ++result.matched;
            if (!grazing(row)) result.worstSeconds = std::max(result.worstSeconds, std::abs(error));
        } else if (grazing(row)) {
            ++result.grazing;
        } else if (!nearGrazing(row.jd) && !nearEnd(row.jd)) {
            ADD_FAILURE() << eventName(row.type) << " at JD " << QString::number(row.jd, 'f', 6).toStdString()
                          << (best < 0 ? " missing" : " off by ") << (best < 0 ? 0.0 : error) << " s";
        }
    }
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (!matched[i] && !nearGrazing(actual[i].jd) && !nearEnd(actual[i].jd))
            ADD_FAILURE() << "invented " << eventName(actual[i].type) << " at JD "
                          << QString::number(actual[i].jd, 'f', 6).toStdString();
    }
    return result;
}

} // namespace SwissEphemeris
