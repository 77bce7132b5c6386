#include "astronomy/rise_set_dso.h"

#include "astronomy/site_clock.h"
#include "platform/debug_log.h"

#include <cmath>
#include <stdexcept>

namespace {

constexpr double kStandardAltitudeRadians = -0.009890780871051864; // −0.5667°
constexpr double kSiderealDay = 0.9972695663;

double siderealAngle(double jd) {
    const double T = (jd - kJ2000) / 36525.0;
    return floorMod(280.46061837 + 360.98564736629 * (jd - kJ2000) + 0.000387933 * T * T - T * T * T / 38710000.0,
                    360.0);
}

double intoUnitInterval(double m) {
    while (m < 0)
        m += 1.0;
    while (m > 1)
        m -= 1.0;
    return m;
}

// A rise or set that falls outside the day comes back by one sidereal day, when the point stands
// at the same hour angle again; a whole solar day put it 3.9 minutes off.
double intoDay(double m) {
    while (m < 0)
        m += kSiderealDay;
    while (m > 1)
        m -= kSiderealDay;
    return m;
}

} // namespace

double RiseSetDSO::_dateToJulianDate(const DateTime& dateTime) {
    const DateTime::Fields f = dateTime.fields();
    int y = f.year;
    int m = f.month;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    const double a = std::floor(y / 100.0);
    const double b = 2 - a + std::floor(a / 4.0);
    return std::floor(365.25 * (y + 4716)) + std::floor(30.6001 * (m + 1)) + f.day + b - 1524.5 + f.hour / 24.0 +
           f.minute / 1440.0 + f.second / 86400.0;
}

std::optional<DateTime> RiseSetDSO::_julianDateToDateTime(std::optional<double> julianDay) {
    if (!julianDay) return std::nullopt;
    const double jd = *julianDay;
    if (!std::isfinite(jd)) throw std::invalid_argument("Julian day is not a number");
    const double z = std::floor(jd + 0.5);
    const double f = jd + 0.5 - z;
    double a = z;
    if (z >= 2299161) {
        const double alpha = std::floor((z - 1867216.25) / 36524.25);
        a = z + 1 + alpha - std::floor(alpha / 4);
    }
    const double b = a + 1524;
    const double g = std::floor((b - 122.1) / 365.25);
    const double k = std::floor(365.25 * g);
    const double e = std::floor((b - k) / 30.6001);
    const double dayWithFraction = b - k - std::floor(30.6001 * e) + f;
    const double month = e <= 13 ? e - 1 : e - 13;
    const double year = month > 2 ? g - 4716 : g - 4715;

    const double day = std::floor(dayWithFraction);
    const double hours = (dayWithFraction - day) * 24;
    const double hour = std::floor(hours);
    const double minutes = (hours - hour) * 60;
    const double minute = std::floor(minutes);
    const double second = std::floor((minutes - minute) * 60);
    // Date-time values span about ±273,000 years around 1970.
    if (std::abs(year - 1970) > 270000) {
        addDebugMessage(QStringLiteral("Error converting Julian Date to DateTime: year %1 out of range").arg(year));
        return std::nullopt;
    }
    return SiteClock::toLocal(DateTime::utc(int(year), int(month), int(day), int(hour), int(minute), int(second)));
}

RiseSetDays RiseSetDSO::_calculateEvents(double ra, double dec, double latitude, double longitude, double julianDay) {
    const double phi = latitude * kDegreesToRadians;
    const double delta = dec * kDegreesToRadians;
    const double cosH0 =
        (std::sin(kStandardAltitudeRadians) - std::sin(phi) * std::sin(delta)) / (std::cos(phi) * std::cos(delta));
    if (cosH0 < -1) return {std::nullopt, _calculateTransitTime(ra, longitude, julianDay), std::nullopt};
    if (cosH0 > 1) return {};
    const double h0 = std::acos(cosH0) * kRadiansToDegrees;
    const double j0 = std::floor(julianDay) + 0.5;
    const double theta0 = siderealAngle(j0);
    const double m0 = intoUnitInterval((15 * ra - floorMod(theta0 + longitude, 360.0)) / 360.0) * kSiderealDay;
    const double d = h0 / 360.0 * kSiderealDay;
    return {j0 + intoDay(m0 - d), j0 + m0, j0 + intoDay(m0 + d)};
}

std::optional<double> RiseSetDSO::_calculateTransitTime(double ra, double longitude, double julianDay) {
    const double m = intoUnitInterval((15 * ra - longitude - siderealAngle(julianDay)) / 360.0);
    return julianDay + m;
}

RiseSetDays RiseSetDSO::_nextEventsAfter(RiseSetDays events, double julianDay) {
    for (std::optional<double>* event : {&events.rise, &events.set, &events.transit}) {
        if (!*event) continue;
        for (int pushes = 0; **event < julianDay && pushes < 4; ++pushes)
            **event += kSiderealDay;
    }
    return events;
}

AstroMap RiseSetDSO::_calculateHorizontalCoordinates(double ra, double dec, double latitude, double longitude,
                                                     double julianDay) {
    const double local = floorMod(siderealAngle(julianDay) + longitude, 360.0);
    double h = local - 15 * ra;
    if (h < 0) h += 360;
    if (h >= 360) h -= 360;
    const double hr = h * kDegreesToRadians, phi = latitude * kDegreesToRadians, delta = dec * kDegreesToRadians;
    const double alt = std::asin(std::sin(delta) * std::sin(phi) + std::cos(delta) * std::cos(phi) * std::cos(hr));
    double az = std::atan2(-std::sin(hr) * std::cos(delta) / std::cos(alt),
                           (std::sin(delta) - std::sin(phi) * std::sin(alt)) / (std::cos(phi) * std::cos(alt))) *
                kRadiansToDegrees;
    if (az < 0) az += 360;
    return {{QStringLiteral("alt"), alt * kRadiansToDegrees}, {QStringLiteral("az"), az}};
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
                .value(QStringLiteral("az"));
        };
        if (result.rise) result.riseAz = azimuthAt(*result.rise);
        if (result.set) result.setAz = azimuthAt(*result.set);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error calculating DSO events: ") + QString::fromUtf8(error.what()));
    }
    return result;
}
