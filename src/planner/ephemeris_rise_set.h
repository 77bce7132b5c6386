#pragma once

#include "platform/date_time.h"
#include "planner/ephemeris_sky.h"

#include <QList>

#include <chrono>
#include <optional>

// One day's rise, transit and set of the Sun and the Moon by one correction of a first estimate,
// the Moon's next rise-transit-set sequence, and the adaptive policy that decides when events are
// computed again. Event hours are hours of UT after 0h UT of a date's year, month and day, [0, 24),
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
    // The geocentric Moon at −0.583°; the offsets act only through the time shift.
    static DayHours calculateMoonRiseSetTimes(const EphemerisSky& sky, const DateTime& date, double ra, double dec,
                                              double latitude, double longitude, double altitudeOffset = 0,
                                              double azimuthOffset = 0);

    // The UTC instant of an event hour on the date's UTC fields (hours outside [0, 24) move the
    // day), to the nearest second, on the site's clock.
    static DateTime createDateTime(const DateTime& date, double hour);

    enum class EventType { rise, transit, set };
    struct EventRecord {
        EventType type = EventType::rise;
        DateTime time;
    };
    static std::optional<DateTime> findNextEventOfType(const QList<EventRecord>& records, EventType type);
    static std::optional<DateTime> findNextEventAfterTime(const QList<EventRecord>& records, EventType type,
                                                          const DateTime& after);

    struct Sequence {
        DateTime rise, transit, set;
    };
    // The next rise-transit-set from records sorted by time, after the type of the last event
    // before now; none when incomplete or when a rise-transit or transit-set gap is not 4 to 14
    // whole hours.
    static std::optional<Sequence> nextSequence(const QList<EventRecord>& sortedRecords, const DateTime& now);

    static std::chrono::seconds adaptiveRiseSetInterval(const DateTime& now,
                                                        const QList<std::optional<DateTime>>& events);
    static bool shouldRefreshRiseSet(const QList<std::optional<DateTime>>& events,
                                     const std::optional<DateTime>& lastRefresh, bool forced, const DateTime& now);
};
