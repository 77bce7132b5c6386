#pragma once

#include "astronomy/horizon_events.h"
#include "planner/ephemeris_sky.h"
#include "platform/date_time.h"

#include <QList>

#include <chrono>
#include <optional>

// The Sun's and the Moon's rises, transits and sets found each at its own instant, one UT day's
// hours of the Moon, the next rise-transit-set sequence, and the adaptive policy that decides when
// events are computed again. Event hours are hours of UT after 0h UT of a date's year, month and
// day, [0, 24), not-a-number for an event that does not happen.
class EphemerisRiseSet {
public:
    struct DayHours {
        double transit = 0.0;
        double rise = 0.0;
        double set = 0.0;
    };
    // The Moon's events on the UT day of the date's fields, from moonEventsBetween: the first rise,
    // upper transit and set of that day, not-a-number where the day has none.
    static DayHours calculateMoonRiseSetTimes(const EphemerisSky& sky, const DateTime& date, double latitude,
                                              double longitude, double heightKm = 0);

    using EventType = HorizonEventType;
    using Event = HorizonEvent;
    // Every rise and set of the Moon's upper limb at the standard altitude (refraction −0.5667°),
    // and every upper transit, in [jdStart, jdEnd), oldest first, with the topocentric Moon at the
    // event's own instant; a Moon that only skims above the horizon for a few minutes rises and
    // sets, and a span without a rise or a set has none.
    static QList<Event> moonEventsBetween(const EphemerisSky& sky, double jdStart, double jdEnd, double latitude,
                                          double longitude, double heightKm = 0);
    // The same for the apparent Sun's centre at −0.833°, the Sun taken at each event's instant.
    static QList<Event> sunEventsBetween(const EphemerisSky& sky, double jdStart, double jdEnd, double latitude,
                                         double longitude);

    struct EventRecord {
        EventType type = EventType::rise;
        DateTime time;
    };
    // Each event absent where the records have none: a Moon that stays down or stays up.
    struct Sequence {
        std::optional<DateTime> rise, transit, set;
    };
    // The next rise-transit-set from records sorted by time, by where the body stands at now
    // (HorizonEvents::nextChain); an event that is missing leaves its place empty.
    static Sequence nextSequence(const QList<EventRecord>& sortedRecords, const DateTime& now);

    static std::chrono::seconds adaptiveRiseSetInterval(const DateTime& now,
                                                        const QList<std::optional<DateTime>>& events);
    static bool shouldRefreshRiseSet(const QList<std::optional<DateTime>>& events,
                                     const std::optional<DateTime>& lastRefresh, bool forced, const DateTime& now);
};
