#pragma once

#include "platform/date_time.h"

#include <QList>

#include <optional>

// The building blocks of the Sun-Moon event geometry of the ephemeris page: which of a body's events
// is nearer, moving an event onto another date, the separation on the sky, the elongation in
// longitude and the instant of least elongation among samples. Angles in degrees. Pure.
class EphemerisEventGeometry {
public:
    // Both events present and the rise strictly nearer to now; a tie counts as the set.
    static bool riseIsNearer(const std::optional<DateTime>& rise, const std::optional<DateTime>& set,
                             const DateTime& now);
    // Both read on their own clocks.
    static bool sameCalendarDate(const DateTime& a, const DateTime& b);
    // The event moved by whole days onto the calendar date of dateSource, keeping its clock time
    // and its reading; sub-second parts are dropped.
    static DateTime onDateOf(const DateTime& event, const DateTime& dateSource);
    // The angle between two places given by azimuth and altitude, [0, 180]; the cosine is clamped,
    // so two equal places give 0 rather than not-a-number.
    static double calculateElongation(double az1, double alt1, double az2, double alt2);
    // From the Earth's heliocentric longitude and the Moon's geocentric longitude, both of date:
    // 0 at new moon, 180 at full moon.
    static double elongationInLongitude(double sunLambda, double moonLongitude);
    // The Moon's longitude minus the Sun's, [−180, 180]: it crosses 0 upwards at new moon.
    static double signedMoonMinusSun(double sunLambda, double moonLongitude);

    struct ElongationSample {
        DateTime time;
        double elongation = 0.0;
    };
    // The samples within 0.1° of the running least value, averaged in milliseconds since the
    // epoch and read on the clock of `clock`; none without samples.
    static std::optional<DateTime> leastElongationTime(const QList<ElongationSample>& samples, const DateTime& clock);
};
