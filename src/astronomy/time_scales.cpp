/*
 * Converts between calendar fields and Julian dates, and derives ΔT and sidereal time. The three
 * calendar conversions share one day count but treat the time of day or the Gregorian correction
 * differently, so they are not interchangeable. Local sidereal time builds on the Greenwich mean
 * value, while the rotation-angle clock goes its own way through earthRotationAngleRad. Each
 * result depends on the arguments alone, so no order of calls is needed.
 */
#include "astronomy/time_scales.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/place_path.h"

#include <initializer_list>
#include <iterator>

double julianDateCountingMilliseconds(const DateTime::Fields& f) {
    int y = f.year;
    int m = f.month;
    const double d = f.day + f.hour / 24.0 + f.minute / 1440.0 + f.second / 86400.0 + f.millisecond / 86400000.0;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    const int a = y / 100;
    const int b = 2 - a + a / 4;
    // 2000 January 1, 12h, has y = 1999, m = 13, d = 1.5 and b = −13: 2452653 + 428 + 1.5 − 13 −
    // 1524.5 = 2451545.0. The factor is 30.6001 because 30.6 × 5 could come out just under 153 and
    // lose a day to the floor.
    return std::floor(365.25 * (y + 4716)) + std::floor(30.6001 * (m + 1)) + d + b - 1524.5;
}

double julianDateToWholeSeconds(const DateTime::Fields& f) {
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

double julianDateJoiningCalendars(const DateTime::Fields& f) {
    double y = f.year;
    double m = f.month;
    const double d = f.day + f.hour / 24.0 + f.minute / 1440.0 + (f.second + f.millisecond / 1000.0) / 86400.0;
    // October 4 gives 2299159.5 without the correction and October 15 gives 2299160.5 with it, so
    // the day count runs on unbroken. The dates between them are counted as Julian.
    const bool gregorian =
        f.year > 1582 || (f.year == 1582 && (f.month > 10 || (f.month == 10 && d >= 15)));
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    const double b = gregorian ? 2 - std::floor(y / 100) + std::floor(y / 400) : 0;
    return std::floor(365.25 * (y + 4716)) + std::floor(30.6001 * (m + 1)) + d + b - 1524.5;
}

CalendarInstant calendarOfJulianDate(double jd) {
    // Julian days begin at noon; the half day moves the change of the whole number to midnight.
    const double z = std::floor(jd + 0.5);
    const double f = jd + 0.5 - z;
    double a = z;
    // 2299161 is the day number of 1582 October 15. From there on the century leap days dropped by
    // the Gregorian calendar are put back, so one Julian-style count serves both calendars.
    if (z >= 2299161) {
        const double alpha = std::floor((z - 1867216.25) / 36524.25);
        a = z + 1 + alpha - std::floor(alpha / 4);
    }
    const double b = a + 1524;
    const double g = std::floor((b - 122.1) / 365.25);
    const double k = std::floor(365.25 * g);
    const double e = std::floor((b - k) / 30.6001);
    const double dayWithFraction = b - k - std::floor(30.6001 * e) + f;
    CalendarInstant result;
    // e runs on past December: 14 and 15 are January and February, which therefore take the later
    // year below. For 2451545.0, e is 14 and g is 6715, giving January 2000.
    result.month = e <= 13 ? e - 1 : e - 13;
    result.year = result.month > 2 ? g - 4716 : g - 4715;
    result.day = std::floor(dayWithFraction);
    const double hours = (dayWithFraction - result.day) * 24;
    result.hour = std::floor(hours);
    const double minutes = (hours - result.hour) * 60;
    result.minute = std::floor(minutes);
    result.second = std::floor((minutes - result.minute) * 60);
    return result;
}

KORVO_PLACE_PATH DateTime instantOfJulianDate(double jd, bool isUtc) {
    // A double holds a present-day Julian date to about 40 microseconds, so rounding to the
    // millisecond removes that noise.
    return DateTime::fromMillisecondsSinceEpoch(std::llround((jd - kUnixEpochJulianDate) * 86400000.0), isUtc);
}

namespace {

// ΔT on January 1 of 2000, 2001, ... 2024 as IERS and USNO measured it (seconds).
constexpr double kTimeScalesDeltaTFrom2000[] = {
    63.83, 64.09, 64.30, 64.47, 64.57, 64.69, 64.85, 65.15, 65.46, 65.78, 66.07, 66.32, 66.60,
    66.91, 67.28, 67.64, 68.10, 68.59, 68.97, 69.22, 69.36, 69.36, 69.29, 69.20, 69.18,
};
constexpr int kTimeScalesDeltaTFirstYear = 2000;
// Beyond the measured years: the mean rate of 2000 to 2020.
constexpr double kTimeScalesDeltaTRatePerYear = 0.28;

double timeScalesPolynomial(std::initializer_list<double> coefficients, double t) {
    double value = 0.0;
    // Horner's scheme from the highest power down; the lists start with the constant term.
    for (auto c = std::rbegin(coefficients); c != std::rend(coefficients); ++c)
        value = value * t + *c;
    return value;
}

// Before the measured years: the polynomials Espenak and Meeus fitted to the historical values
// (NASA's Five Millennium Canon of Solar Eclipses), each for its range of years; they join one
// another, and the measured values of 2000, to within a few hundredths of a second.
double timeScalesHistoricalDeltaT(double y) {
    using P = std::initializer_list<double>;
    const auto from = [&](double epoch) { return y - epoch; };
    // The tests run from the latest years back, so each range ends where the one before it began
    // and their order matters.
    if (y >= 1986)
        return timeScalesPolynomial(P{63.86, 0.3345, -0.060374, 0.0017275, 0.000651814, 0.00002373599}, from(2000));
    if (y >= 1961) return timeScalesPolynomial(P{45.45, 1.067, -1.0 / 260, -1.0 / 718}, from(1975));
    if (y >= 1941) return timeScalesPolynomial(P{29.07, 0.407, -1.0 / 233, 1.0 / 2547}, from(1950));
    if (y >= 1920) return timeScalesPolynomial(P{21.20, 0.84493, -0.076100, 0.0020936}, from(1920));
    if (y >= 1900) return timeScalesPolynomial(P{-2.79, 1.494119, -0.0598939, 0.0061966, -0.000197}, from(1900));
    if (y >= 1860)
        return timeScalesPolynomial(P{7.62, 0.5737, -0.251754, 0.01680668, -0.0004473624, 1.0 / 233174}, from(1860));
    if (y >= 1800)
        return timeScalesPolynomial(
            P{13.72, -0.332447, 0.0068612, 0.0041116, -0.00037436, 0.0000121272, -0.0000001699, 0.000000000875},
            from(1800));
    if (y >= 1700) return timeScalesPolynomial(P{8.83, 0.1603, -0.0059285, 0.00013336, -1.0 / 1174000}, from(1700));
    if (y >= 1600) return timeScalesPolynomial(P{120, -0.9808, -0.01532, 1.0 / 7129}, from(1600));
    // From here back the argument is in centuries, not years.
    if (y >= 500)
        return timeScalesPolynomial(P{1574.2, -556.01, 71.23472, 0.319781, -0.8503463, -0.005050998, 0.0083572073},
                                    from(1000) / 100);
    if (y >= -500)
        return timeScalesPolynomial(P{10583.6, -1014.41, 33.78311, -5.952053, -0.1798452, 0.022174192, 0.0090316521},
                                    y / 100);
    // A parabola about 1820 covers everything earlier: the year −1180 gives u = −30 and 28780
    // seconds.
    const double u = (y - 1820) / 100;
    return -20 + 32 * u * u;
}

} // namespace

double deltaTSeconds(const DateTime::Fields& f) {
    // December 31 already reaches the next whole year, as (11 + 31/31) / 12 = 1.
    const double y = f.year + (f.month - 1 + f.day / 31.0) / 12.0;
    constexpr int rows = int(std::size(kTimeScalesDeltaTFrom2000));
    constexpr double lastYear = kTimeScalesDeltaTFirstYear + rows - 1;
    // This must come before the interpolation, which reads row i + 1 and would run off the table
    // in its last year. The limit follows the row count, so an added year moves it along. The year
    // 2034.0 gives 69.18 + 2.8 = 71.98.
    if (y >= lastYear) return kTimeScalesDeltaTFrom2000[rows - 1] + kTimeScalesDeltaTRatePerYear * (y - lastYear);
    if (y >= kTimeScalesDeltaTFirstYear) {
        const double u = y - kTimeScalesDeltaTFirstYear;
        const int i = int(u);
        // The year 2010.5 lies halfway between 66.07 and 66.32, giving 66.195.
        return kTimeScalesDeltaTFrom2000[i] + (u - i) * (kTimeScalesDeltaTFrom2000[i + 1] - kTimeScalesDeltaTFrom2000[i]);
    }
    return timeScalesHistoricalDeltaT(y);
}

KORVO_PLACE_PATH double greenwichMeanSiderealDegrees(double jd) {
    const double d = jd - kJ2000;
    const double T = d / 36525.0;
    return reduceDegrees(280.46061837 + 360.98564736629 * d + 0.000387933 * T * T - T * T * T / 38710000.0);
}

KORVO_PLACE_PATH double localMeanSiderealDegrees(double jd, double longitudeDeg) {
    return reduceDegrees(greenwichMeanSiderealDegrees(jd) + longitudeDeg);
}

double earthRotationAngleRad(double jd) {
    constexpr double kTwoPi = 2 * 3.14159265358979323846;
    // The one full turn per day enters only through the fraction of the day, which keeps precision
    // that large whole turns would cost. This works because kJ2000 is a whole number, so jd and jd
    // − kJ2000 have the same fraction.
    return reduceRadians(kTwoPi * (floorMod(jd, 1.0) + 0.779057273264 + 0.00273781191135448 * (jd - kJ2000)));
}

double greenwichSiderealFromRotationHours(double jd) {
    constexpr double kPi = 3.14159265358979323846;
    const double T = centuriesSinceJ2000(jd);
    // The polynomial is in arcseconds, hence the division by 3600 before the change to radians.
    const double arcsec = 0.014506 + 4612.156534 * T + 1.3915817 * T * T - 0.00000044 * T * T * T -
                          0.000029956 * T * T * T * T - 0.0000000368 * T * T * T * T * T;
    const double gst = reduceRadians(earthRotationAngleRad(jd) + arcsec / 3600.0 * kPi / 180.0);
    const double hours = gst * 12.0 / kPi;
    // Rounding in the conversion may land on 24 itself; it becomes 0 to keep the range half-open.
    return hours >= 24.0 ? 0.0 : hours;
}
