#include "astronomy/rise_set_planetary.h"

#include "astronomy/vsop87.h"
#include "platform/debug_log.h"

#include <QList>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

enum class EventKind { rise, set, transit };

struct Candidate {
    EventKind kind;
    DateTime time;
};

// The first candidate of a kind after position `from` in `later`; its index, or −1.
qsizetype findKind(const QList<Candidate>& later, qsizetype from, EventKind kind) {
    for (qsizetype i = from; i < later.size(); ++i) {
        if (later[i].kind == kind) return i;
    }
    return -1;
}

} // namespace

RiseSetDays RiseSetPlanetary::_calculatePlanetEventsForJD(const VSOP87SeriesTable& coefficients, double latitude,
                                                          double longitude, double height, double julianDay) {
    // The position routine applies the light time itself: the place at an instant is the one to
    // take for that instant.
    const VSOP87::ApparentPlace place = VSOP87::calculatePosition(coefficients, julianDay, latitude, longitude, height);
    RiseSetDays events = RiseSetDSO::_calculateEvents(place.raHours, place.decDeg, latitude, longitude, julianDay);
    for (std::optional<double> RiseSetDays::*event : {&RiseSetDays::rise, &RiseSetDays::transit, &RiseSetDays::set})
        events.*event = refinedEvent(coefficients, event, events.*event, latitude, longitude, height, julianDay);
    return events;
}

std::optional<double> RiseSetPlanetary::refinedEvent(const VSOP87SeriesTable& coefficients,
                                                     std::optional<double> RiseSetDays::*event,
                                                     std::optional<double> estimate, double latitude, double longitude,
                                                     double height, double julianDay) {
    // A planet moves by up to a degree a day: the place of one instant serves an event hours away
    // badly (minutes early for a planet moving east). Each pass takes the place at the estimate
    // and computes the event of the same day again with it, until it moves by less than a second.
    constexpr double kSecond = 1.0 / 86400.0;
    constexpr int kMaxPasses = 8;
    for (int pass = 0; estimate && pass < kMaxPasses; ++pass) {
        const VSOP87::ApparentPlace place =
            VSOP87::calculatePosition(coefficients, *estimate, latitude, longitude, height);
        const std::optional<double> next =
            RiseSetDSO::_calculateEvents(place.raHours, place.decDeg, latitude, longitude, julianDay).*event;
        // At the place of the estimate the planet no longer reaches the horizon (or leaves it).
        if (!next) return std::nullopt;
        // The same event, not its recurrence a sidereal day away at the other end of the day.
        const double change = std::remainder(*next - *estimate, kSiderealDay);
        *estimate += change;
        if (std::abs(change) < kSecond) break;
    }
    return estimate;
}

PlanetEvents RiseSetPlanetary::calculatePlanetEvents(const VSOP87SeriesTable& coefficients, const DateTime& when,
                                                     double latitude, double longitude, double height) {
    try {
        const DateTime::Fields f = when.fields();
        const DateTime day1 = DateTime::local(f.year, f.month, f.day);
        QList<Candidate> candidates;
        for (const DateTime& day : {day1 - std::chrono::hours(24), day1, day1 + std::chrono::hours(24)}) {
            const RiseSetDays events = _calculatePlanetEventsForJD(coefficients, latitude, longitude, height,
                                                                   RiseSetDSO::_dateToJulianDate(day.toUtc()));
            for (const auto& [kind, jd] : {std::pair{EventKind::rise, events.rise},
                                           {EventKind::set, events.set},
                                           {EventKind::transit, events.transit}}) {
                if (const std::optional<DateTime> time = RiseSetDSO::_julianDateToDateTime(jd))
                    candidates.append({kind, *time});
            }
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.time < b.time; });

        std::optional<EventKind> previous;
        QList<Candidate> later;
        for (const Candidate& candidate : candidates) {
            if (candidate.time < when) previous = candidate.kind;
            if (candidate.time > when) later.append(candidate);
        }

        // The chain starts where the planet stands: down (or unknown) → rise; up before
        // culmination → transit; past it → set.
        EventKind order[3] = {EventKind::rise, EventKind::transit, EventKind::set};
        if (previous == EventKind::rise) {
            order[0] = EventKind::transit, order[1] = EventKind::set, order[2] = EventKind::rise;
        } else if (previous == EventKind::transit) {
            order[0] = EventKind::set, order[1] = EventKind::rise, order[2] = EventKind::transit;
        }
        PlanetEvents result;
        qsizetype from = 0;
        for (EventKind kind : order) {
            const qsizetype found = findKind(later, from, kind);
            if (found < 0) break;
            std::optional<DateTime>& slot = kind == EventKind::rise  ? result.rise
                                            : kind == EventKind::set ? result.set
                                                                     : result.transit;
            slot = later[found].time;
            from = found + 1;
        }

        // A planet far north stays up for 16 h and more: only a chain whose rise and set lie a
        // day or more apart is inconsistent.
        if (result.rise && result.set) {
            const auto hours = std::chrono::duration_cast<std::chrono::hours>(*result.set - *result.rise).count();
            if (std::abs(hours) >= 24) return {};
        }
        return result;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error calculating planet events: ") + QString::fromUtf8(error.what()));
        return {};
    }
}
