#pragma once

#include "platform/date_time.h"
#include "planner/ephemeris_sky.h"

#include <QList>

#include <chrono>
#include <optional>

// One day's rise, transit and set of the Sun by one correction of a first estimate, the Moon's
// events found each at its own instant and its next rise-transit-set sequence, and the adaptive
// policy that decides when events are computed again. Event hours are hours of UT after 0h UT of a date's year, month and day, [0, 24),
// not-a-number for an event that does not happen.
class EphemerisRiseSet {
public:
    struct DayHours {
        double transit = 0.0;
        double rise = 0.0;
        double set = 0.0;
    };
    // The Sun at the first estimates of its rise and set: azimuth (with the azimuth offset) and place.
    struct SunEstimates {
        double riseAz = 0.0, setAz = 0.0;
        double riseRA = 0.0, setRA = 0.0;
        double riseDec = 0.0, setDec = 0.0;
    };

    // The rise or set hour of a place; altitudeOffset moves it by 4 minutes a degree (later rise,
    // earlier set for a body standing below its geocentric place) unless both offsets are 0.
    static double calculateRiseSetHourWithPosition(bool isRise, double ra, double dec, double latitude, double longitude,
                                                   double h0, double jd0, double altitudeOffset = 0,
                                                   double azimuthOffset = 0);
    // The Sun on the UT day of the date's fields, its event altitude −0.833° plus the altitude
    // offset; estimates, when given, receives the Sun at the first estimates.
    static DayHours calculateSunRiseSetTimes(const EphemerisSky& sky, const DateTime& date, double ra, double dec,
                                             double latitude, double longitude, double altitudeOffset = 0,
                                             double azimuthOffset = 0, SunEstimates* estimates = nullptr);
    // The Moon's events on the UT day of the date's fields, from moonEventsBetween: the first rise,
    // upper transit and set of that day, not-a-number where the day has none.
    static DayHours calculateMoonRiseSetTimes(const EphemerisSky& sky, const DateTime& date, double latitude,
                                              double longitude, double heightKm = 0);

    enum class EventType { rise, transit, set };
    struct MoonEvent {
        EventType type = EventType::rise;
        double jd = 0.0; // of UT
    };
    // Every rise and set of the Moon's upper limb at the standard altitude (refraction −0.5667°),
    // and every upper transit, in [jdStart, jdEnd), oldest first, each to a second with the
    // topocentric Moon at the event's own instant. The Moon is sampled every three hours; rises
    // and sets are where the limb's altitude passes the event altitude, found from the samples
    // around them by interpolation, and looked at closely near each extremum, so a Moon that only
    // skims above the horizon for a few minutes rises and sets; a span without a rise or a set
    // has none. Transits are where the hour angle passes 0, found in proportion between samples.
    static QList<MoonEvent> moonEventsBetween(const EphemerisSky& sky, double jdStart, double jdEnd, double latitude,
                                              double longitude, double heightKm = 0);

    // The UTC instant of an event hour on the date's UTC fields (hours outside [0, 24) move the
    // day), to the nearest second, on the site's clock. An hour that is not finite, or more than
    // a few thousand days off, gives the date itself.
    static DateTime createDateTime(const DateTime& date, double hour);

    struct EventRecord {
        EventType type = EventType::rise;
        DateTime time;
    };
    static std::optional<DateTime> findNextEventOfType(const QList<EventRecord>& records, EventType type);
    static std::optional<DateTime> findNextEventAfterTime(const QList<EventRecord>& records, EventType type,
                                                          const DateTime& after);

    // Each event absent where the records have none: a Moon that stays down or stays up.
    struct Sequence {
        std::optional<DateTime> rise, transit, set;
    };
    // The next rise-transit-set from records sorted by time, after the type of the last event
    // before now. An event that is missing leaves its place empty, and the chain goes on from the
    // event before it.
    static Sequence nextSequence(const QList<EventRecord>& sortedRecords, const DateTime& now);

    static std::chrono::seconds adaptiveRiseSetInterval(const DateTime& now,
                                                        const QList<std::optional<DateTime>>& events);
    static bool shouldRefreshRiseSet(const QList<std::optional<DateTime>>& events,
                                     const std::optional<DateTime>& lastRefresh, bool forced, const DateTime& now);
};
