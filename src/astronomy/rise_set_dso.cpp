#include "astronomy/rise_set_dso.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/site_clock.h"
#include "platform/debug_log.h"

#include <cmath>
#include <stdexcept>

namespace {

constexpr double kStandardAltitudeRadians = -0.009890780871051864; // −0.5667°

// A rise or set that falls outside the day comes back by whole sidereal days, when the point
// stands at the same hour angle again; a whole solar day put it 3.9 minutes off. Counted at once,
// not stepped, so no value keeps it turning.
double intoDay(double m) {
    if (m < 0) return m + std::ceil(-m / kSiderealDay) * kSiderealDay;
    if (m > 1) return m - std::ceil((m - 1) / kSiderealDay) * kSiderealDay;
    return m;
}

} // namespace

double RiseSetDSO::_dateToJulianDate(const DateTime& dateTime) {
    return julianDateToWholeSeconds(dateTime.fields());
}

std::optional<DateTime> RiseSetDSO::_julianDateToDateTime(std::optional<double> julianDay) {
    if (!julianDay) return std::nullopt;
    if (!std::isfinite(*julianDay)) throw std::invalid_argument("Julian day is not a number");
    const auto [year, month, day, hour, minute, second] = calendarOfJulianDate(*julianDay);
    // Date-time values span about ±273,000 years around 1970.
    if (std::abs(year - 1970) > 270000) {
        addDebugMessage(QStringLiteral("Error converting Julian Date to DateTime: year %1 out of range").arg(year));
        return std::nullopt;
    }
    return SiteClock::toLocal(DateTime::utc(int(year), int(month), int(day), int(hour), int(minute), int(second)));
}

RiseSetDays RiseSetDSO::_calculateEvents(double ra, double dec, double latitude, double longitude, double julianDay) {
    const double cosH0 =
        hourAngleCosineAtAltitude(kStandardAltitudeRadians, dec * kDegreesToRadians, latitude * kDegreesToRadians);
    if (cosH0 < -1) return {std::nullopt, _calculateTransitTime(ra, longitude, julianDay), std::nullopt};
    if (cosH0 > 1) return {};
    const double h0 = std::acos(cosH0) * kRadiansToDegrees;
    const double j0 = std::floor(julianDay) + 0.5;
    const double m0 = reduceDegrees(15 * ra - localMeanSiderealDegrees(j0, longitude)) / 360.0 * kSiderealDay;
    const double d = h0 / 360.0 * kSiderealDay;
    return {j0 + intoDay(m0 - d), j0 + m0, j0 + intoDay(m0 + d)};
}

std::optional<double> RiseSetDSO::_calculateTransitTime(double ra, double longitude, double julianDay) {
    // The hour angle still to turn, as a fraction of a turn: the Earth makes one in a sidereal day.
    const double m = reduceDegrees(15 * ra - longitude - greenwichMeanSiderealDegrees(julianDay)) / 360.0;
    return julianDay + m * kSiderealDay;
}

RiseSetDays RiseSetDSO::_nextEventsAfter(RiseSetDays events, double julianDay) {
    for (std::optional<double>* event : {&events.rise, &events.set, &events.transit}) {
        if (!*event) continue;
        // An event in the last minutes of the day (past one sidereal day from its start) recurs a
        // sidereal day earlier, in its first minutes: that one comes first when still ahead.
        if (**event - kSiderealDay >= julianDay) **event -= kSiderealDay;
        for (int pushes = 0; **event < julianDay && pushes < 4; ++pushes)
            **event += kSiderealDay;
    }
    return events;
}

Horizontal RiseSetDSO::_calculateHorizontalCoordinates(double ra, double dec, double latitude, double longitude,
                                                       double julianDay) {
    const double h = reduceDegrees(localMeanSiderealDegrees(julianDay, longitude) - 15 * ra);
    return horizontalByArcTangent(h, dec, latitude);
}

DSOEvents RiseSetDSO::calculateDSOEvents(const DateTime& date, double ra, double dec, double latitude,
                                         double longitude) {
    DSOEvents result;
    try {
        const double jd = _dateToJulianDate(SiteClock::toUtc(date));
        // The events of the UT day holding the instant, moved on past it. Starting from the day
        // after 0h UT, as the day of an afternoon instant would be, skipped the set (or rise)
        // between the instant and midnight UT, which the GoTo check of when a target sets needs.
        const double dayStart = std::floor(jd - 0.5) + 0.5;
        const RiseSetDays events = _nextEventsAfter(_calculateEvents(ra, dec, latitude, longitude, dayStart), jd);
        result.rise = _julianDateToDateTime(events.rise);
        result.set = _julianDateToDateTime(events.set);
        result.transit = _julianDateToDateTime(events.transit);
        const auto azimuthAt = [&](const DateTime& when) {
            return _calculateHorizontalCoordinates(ra, dec, latitude, longitude,
                                                   _dateToJulianDate(SiteClock::toUtc(when)))
                .azDeg;
        };
        if (result.rise) result.riseAz = azimuthAt(*result.rise);
        if (result.set) result.setAz = azimuthAt(*result.set);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error calculating DSO events: ") + QString::fromUtf8(error.what()));
    }
    return result;
}
