/*
 * Builds one table row for each of fifteen consecutive site days, starting with the day of the
 * given instant. For each day it looks for the sunset on up to three UT dates and keeps the one
 * whose local date matches. That instant, or local noon when no sunset is found, then fixes the
 * Julian date from which the row's Sun and Moon columns are computed. Calculation runs in UT
 * throughout; SiteClock is used to choose the day and to show the time.
 */
#include "planner/sunset_moon_phase_table.h"

#include "astronomy/ephemeris_calculator.h"
#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "planner/ephemeris_routines.h"
#include "platform/formats.h"

#include <array>
#include <chrono>
#include <cmath>
#include <optional>

namespace {

constexpr int kRows = 15;

struct Day {
    int year, month, day;
    bool operator==(const Day&) const = default;
};

Day dayOf(const DateTime& value) {
    const DateTime::Fields f = value.fields();
    return {f.year, f.month, f.day};
}

// The sunset of one UT date, cut to the minute, or none when the Sun does not set that day.
std::optional<DateTime> sunsetOnUtcDate(SunsetTableKind kind, const Day& date, const DateTime::Fields& clock,
                                        double latitude, double longitude) {
    const DateTime midnight = DateTime::utc(date.year, date.month, date.day);
    // The seed decides only where the Sun is taken to stand; the resulting hours are counted from
    // midnight for both kinds.
    const DateTime seed =
        kind == SunsetTableKind::calendar
            ? midnight
            : DateTime::utc(date.year, date.month, date.day, clock.hour, clock.minute, clock.second, clock.millisecond);
    const SunPosition sun = EphemerisCalculator::calculateSunPosition(EphemerisCalculator::calculateJulianDate(seed));
    const double h =
        EphemerisCalculator::_calculateSunRiseSetTimes(midnight, sun.raHours, sun.decDeg, latitude, longitude).set;
    // A non-finite hour means no sunset and must be caught here, before the casts to integers
    // below.
    if (!std::isfinite(h)) return std::nullopt;
    // Both parts are rounded down, never to the nearest minute: 18.76 h gives 18 hours and
    // floor(45.6) = 45 minutes, so 18:45. Flooring also holds below zero: -0.5 h gives -1 hour and
    // 30 minutes, which is 23:30 of the day before.
    const double hours = std::floor(h);
    const double minutes = std::floor(60.0 * (h - hours));
    return midnight + std::chrono::hours(qint64(hours)) + std::chrono::minutes(qint64(minutes));
}

// The sunset of the evening listed under the local day: far from Greenwich it lies on the UT date
// before or after, so the neighbours are tried after the day itself.
std::optional<DateTime> sunsetOfLocalDay(SunsetTableKind kind, const Day& day, const DateTime::Fields& clock,
                                         double latitude, double longitude) {
    // Starting from noon, steps of 24 hours land on the neighbouring UT dates, across month and
    // year ends too.
    const DateTime noon = DateTime::utc(day.year, day.month, day.day, 12);
    std::optional<DateTime> onSameUtcDate;
    for (const int shift : {0, -1, 1}) {
        const Day utcDate = dayOf(noon + std::chrono::hours(24 * shift));
        const std::optional<DateTime> sunset = sunsetOnUtcDate(kind, utcDate, clock, latitude, longitude);
        if (!sunset) continue;
        // At eight hours behind UT, a sunset at 01:30 UT on 4 March reads 17:30 on 3 March, so the
        // row for 3 March finds it at shift 1.
        if (dayOf(SiteClock::toLocal(*sunset)) == day) return sunset;
        if (shift == 0) onSameUtcDate = sunset;
    }
    // Reached when no candidate falls on the local day: the sunset of the same-numbered UT date
    // stands in, even though its local date differs. It is empty if that date had none.
    return onSameUtcDate;
}

double alt(double ra, double dec, double lst, double latitude) {
    return EphemerisCalculator::calculateAltAz(ra, dec, lst, latitude).altDeg;
}

} // namespace

QString sunsetTableDateText(int day, int month) {
    static const std::array<const char*, 12> names{"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};
    // Months outside 1 to 12 are clamped to keep the index inside the array: 0 reads as January,
    // 13 as December.
    return QStringLiteral("%1 %2").arg(day).arg(QLatin1String(names[std::size_t(std::clamp(month, 1, 12) - 1)]));
}

QList<SunsetRow> sunsetMoonPhaseRows(SunsetTableKind kind, const DateTime& now, double latitude, double longitude) {
    const DateTime::Fields clock = SiteClock::toLocal(now).fields();
    QList<SunsetRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        // The day number may run past the month's end, so the date is read back from the
        // constructed value: 28 January plus 5 is passed as day 33 and relies on DateTime::local
        // carrying it to 2 February. Noon keeps clear of clock changes around midnight.
        const Day day = dayOf(DateTime::local(clock.year, clock.month, clock.day + i, 12));
        SunsetRow row;
        row.id = i + 1;
        row.date = sunsetTableDateText(day.day, day.month);
        row.description = QStringLiteral("Moon phase data for ") + row.date;

        const std::optional<DateTime> sunset = sunsetOfLocalDay(kind, day, clock, latitude, longitude);
        row.hasSunset = sunset.has_value();
        row.instant = sunset ? *sunset : SiteClock::toUtc(DateTime::local(day.year, day.month, day.day, 12));
        if (sunset) {
            const DateTime local = SiteClock::toLocal(*sunset);
            row.sunsetTime = zeroPadded(local.hour(), 2) + QLatin1Char(':') + zeroPadded(local.minute(), 2);
        } else {
            row.sunsetTime = QStringLiteral("--:--");
        }

        // Everything below uses this one Julian date, so the angles, altitudes and phase of a row
        // belong to the same instant.
        const double jd = EphemerisCalculator::calculateJulianDate(row.instant.toUtc());
        const double lst = EphemerisCalculator::calculateLST(jd, longitude);
        const SunPosition sun = EphemerisCalculator::calculateSunPosition(jd);
        const MoonPosition moon = EphemerisCalculator::calculateMoonPosition(jd);
        row.sunHA = lst - sun.raHours;
        row.moonHA = lst - moon.raHours;
        row.sunAlt = alt(sun.raHours, sun.decDeg, lst, latitude);
        row.moonAlt = alt(moon.raHours, moon.decDeg, lst, latitude);
        row.moonPhase = EphemerisCalculator::calculateMoonPhase(jd).phase;
        // The Sun's "lambda" is the Earth's heliocentric longitude of J2000, the Moon's of date: one
        // frame first, as the engine's phase does; the difference is positive while the Moon waxes.
        const double sunLambda = EphemerisRoutines::earthLambdaOfDate(jd);
        row.isWaxing = EphemerisRoutines::moonPhaseFromLongitudes(sunLambda, moon.lambdaDeg).sunMoonLongitudeDifference > 0;
        rows << row;
    }
    return rows;
}
