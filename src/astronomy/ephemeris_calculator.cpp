#include "astronomy/ephemeris_calculator.h"

#include "astronomy/tables/meeus_tables.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSiderealToSolar = 0.9972695663;

double sind(double degrees) {
    return std::sin(degrees * kDegreesToRadians);
}
double cosd(double degrees) {
    return std::cos(degrees * kDegreesToRadians);
}

AstroMap notANumberEvents() {
    const double nan = std::nan("");
    return {{QStringLiteral("rise"), nan}, {QStringLiteral("set"), nan}, {QStringLiteral("transit"), nan}};
}

// The transit as a fraction of a sidereal day after 0h UT, in [0, 1).
double transitFraction(double ra, double longitude, double jd0) {
    double m0 = 15.0 * ra - floorMod(EphemerisCalculator::calculateGMST(jd0) + longitude, 360.0);
    while (m0 > 180.0)
        m0 -= 360.0;
    while (m0 < -180.0)
        m0 += 360.0;
    m0 /= 360.0;
    if (m0 < 0) m0 += 1.0;
    return m0;
}

} // namespace

double EphemerisCalculator::calculateJulianDate(const DateTime& instant) {
    const DateTime::Fields f = instant.fields();
    int y = f.year;
    int m = f.month;
    const double d = f.day + f.hour / 24.0 + f.minute / 1440.0 + f.second / 86400.0 + f.millisecond / 86400000.0;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    const int a = y / 100;
    const int b = 2 - a + a / 4;
    return std::floor(365.25 * (y + 4716)) + std::floor(30.6001 * (m + 1)) + d + b - 1524.5;
}

double EphemerisCalculator::calculateGMST(double jd) {
    const double d = jd - kJ2000;
    const double T = d / 36525.0;
    return floorMod(280.46061837 + 360.98564736629 * d + 0.000387933 * T * T - T * T * T / 38710000.0, 360.0);
}

double EphemerisCalculator::calculateLST(double jd, double longitude) {
    double theta = calculateGMST(jd) + longitude;
    while (theta >= 360.0)
        theta -= 360.0;
    while (theta < 0.0)
        theta += 360.0;
    return theta / 15.0;
}

AstroMap EphemerisCalculator::calculateAltAz(double ra, double dec, double lst, double latitude) {
    const double h = (15.0 * lst - 15.0 * ra) * kDegreesToRadians;
    const double phi = latitude * kDegreesToRadians;
    const double delta = dec * kDegreesToRadians;
    const double alt = std::asin(std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(h));
    // Rounding pushes the argument just past ±1 on the meridian, and the denominator is 0 at the
    // zenith and the poles; clamped, the azimuth stays a number there.
    const double cosAz = (std::sin(delta) - std::sin(phi) * std::sin(alt)) / (std::cos(phi) * std::cos(alt));
    double az = std::acos(std::isnan(cosAz) ? 1.0 : std::clamp(cosAz, -1.0, 1.0));
    if (std::sin(h) > 0) az = 2 * std::numbers::pi - az;
    return {{QStringLiteral("alt"), alt * 57.29577951308232}, {QStringLiteral("az"), az * 57.29577951308232}};
}

double EphemerisCalculator::_constrain(double degrees) {
    return floorMod(degrees, 360.0);
}

double EphemerisCalculator::_calculateDeltaT(const DateTime& date) {
    const DateTime::Fields f = date.fields();
    const double y = f.year + (f.month - 1 + f.day / 31.0) / 12.0;
    if (y >= 2015) {
        const double t = y - 2015;
        return 67.62 + 0.3645 * t + 0.003975 * t * t;
    }
    if (y >= 2005) {
        const double t = y - 2000;
        return 64.7 + 0.3218 * t + 0.0055 * t * t;
    }
    if (y >= 1988) {
        const double t = y - 2000;
        return 63.86 + 0.3345 * t - 0.060374 * t * t + 0.0017275 * std::pow(t, 3) + 0.000651814 * std::pow(t, 4) +
               0.00002373599 * std::pow(t, 5);
    }
    if (y >= 1961) {
        const double t = y - 1950;
        return 31.06 + 0.799 * t + 0.00867 * t * t - 0.00017 * t * t * t;
    }
    if (y >= 1941) {
        const double t = y - 1950;
        return 29.11 + 0.768 * t - 0.00229 * t * t - 0.000114 * t * t * t;
    }
    return 70.0;
}

DateTime EphemerisCalculator::localDateTimeOf(double jd) {
    return DateTime::fromMillisecondsSinceEpoch(std::llround((jd - 2440587.5) * 86400000.0), false);
}

double EphemerisCalculator::_calculateTransitHourWithPosition(double ra, double longitude, double jd0) {
    return floorMod(transitFraction(ra, longitude, jd0) * kSiderealToSolar * 24.0, 24.0);
}

double EphemerisCalculator::_calculateRiseSetHourWithPosition(bool rising, double ra, double dec, double latitude,
                                                              double longitude, double h0, double jd0) {
    const double cosH = (sind(h0) - sind(latitude) * sind(dec)) / (cosd(latitude) * cosd(dec));
    if (cosH < -1.0 || cosH > 1.0) return std::nan("");
    const double h = std::acos(cosH) * kRadiansToDegrees / 360.0;
    const double m0 = transitFraction(ra, longitude, jd0);
    const double m = rising ? m0 - h : m0 + h;
    return floorMod(floorMod(m, 1.0) * kSiderealToSolar * 24.0, 24.0);
}

AstroMap EphemerisCalculator::calculateSunRiseSet(double jd, double latitude, double longitude) {
    const AstroMap sun = calculateSunPosition(jd);
    return _calculateSunRiseSetTimes(localDateTimeOf(jd), sun.value(QStringLiteral("ra")),
                                     sun.value(QStringLiteral("dec")), latitude, longitude);
}

AstroMap EphemerisCalculator::_calculateSunRiseSetTimes(const DateTime& date, double ra, double dec, double latitude,
                                                        double longitude) {
    constexpr double h0 = -0.833;
    const double cosH0 = (std::sin(-0.014538592669112765) - sind(latitude) * sind(dec)) / (cosd(latitude) * cosd(dec));
    if (std::isnan(cosH0) || cosH0 < -1.0 || cosH0 > 1.0) return notANumberEvents();
    const double h0Degrees = std::acos(cosH0) * kRadiansToDegrees;
    const DateTime::Fields f = date.fields();
    const double jd0 = calculateJulianDate(DateTime::utc(f.year, f.month, f.day));
    if (std::isnan(calculateGMST(jd0))) return notANumberEvents();

    const double m0 = transitFraction(ra, longitude, jd0);
    const double m1 = floorMod(m0 - h0Degrees / 360.0, 1.0);
    const double m2 = floorMod(m0 + h0Degrees / 360.0, 1.0);
    const auto hours = [](double m) { return floorMod(m * kSiderealToSolar * 24.0, 24.0); };
    const AstroMap atRise = calculateSunPosition(jd0 + hours(m1) / 24.0);
    const AstroMap atSet = calculateSunPosition(jd0 + hours(m2) / 24.0);
    const AstroMap atTransit = calculateSunPosition(jd0 + hours(m0) / 24.0);
    const QString kRa = QStringLiteral("ra"), kDec = QStringLiteral("dec");
    return {{QStringLiteral("rise"),
             _calculateRiseSetHourWithPosition(true, atRise[kRa], atRise[kDec], latitude, longitude, h0, jd0)},
            {QStringLiteral("set"),
             _calculateRiseSetHourWithPosition(false, atSet[kRa], atSet[kDec], latitude, longitude, h0, jd0)},
            {QStringLiteral("transit"), _calculateTransitHourWithPosition(atTransit[kRa], longitude, jd0)}};
}
