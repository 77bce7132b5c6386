#include "astronomy/time_scales.h"

#include "astronomy/angle_reduction.h"

#include <iterator>

double julianDateCountingMilliseconds(const DateTime::Fields& f) {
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
    CalendarInstant result;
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

DateTime instantOfJulianDate(double jd, bool isUtc) {
    return DateTime::fromMillisecondsSinceEpoch(std::llround((jd - kUnixEpochJulianDate) * 86400000.0), isUtc);
}

namespace {

// ΔT on January 1 of 2000, 2001, ... 2024 as IERS and USNO measured it (seconds): the polynomials
// once fitted to these years drift from them, up to 2 s by 2014 and 7 s by the 2030s.
constexpr double kTimeScalesDeltaTFrom2000[] = {
    63.83, 64.09, 64.30, 64.47, 64.57, 64.69, 64.85, 65.15, 65.46, 65.78, 66.07, 66.32, 66.60,
    66.91, 67.28, 67.64, 68.10, 68.59, 68.97, 69.22, 69.36, 69.36, 69.29, 69.20, 69.18,
};
constexpr int kTimeScalesDeltaTFirstYear = 2000;
// Beyond the measured years: the mean rate of 2000 to 2020.
constexpr double kTimeScalesDeltaTRatePerYear = 0.28;

} // namespace

double deltaTSeconds(const DateTime::Fields& f) {
    const double y = f.year + (f.month - 1 + f.day / 31.0) / 12.0;
    constexpr int rows = int(std::size(kTimeScalesDeltaTFrom2000));
    constexpr double lastYear = kTimeScalesDeltaTFirstYear + rows - 1;
    if (y >= lastYear) return kTimeScalesDeltaTFrom2000[rows - 1] + kTimeScalesDeltaTRatePerYear * (y - lastYear);
    if (y >= kTimeScalesDeltaTFirstYear) {
        const double u = y - kTimeScalesDeltaTFirstYear;
        const int i = int(u);
        return kTimeScalesDeltaTFrom2000[i] + (u - i) * (kTimeScalesDeltaTFrom2000[i + 1] - kTimeScalesDeltaTFrom2000[i]);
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

double greenwichMeanSiderealDegrees(double jd) {
    const double d = jd - kJ2000;
    const double T = d / 36525.0;
    return reduceDegrees(280.46061837 + 360.98564736629 * d + 0.000387933 * T * T - T * T * T / 38710000.0);
}

double localMeanSiderealDegrees(double jd, double longitudeDeg) {
    return reduceDegrees(greenwichMeanSiderealDegrees(jd) + longitudeDeg);
}

double earthRotationAngleRad(double jd) {
    constexpr double kTwoPi = 2 * 3.14159265358979323846;
    return reduceRadians(kTwoPi * (floorMod(jd, 1.0) + 0.779057273264 + 0.00273781191135448 * (jd - kJ2000)));
}

double greenwichSiderealFromRotationHours(double jd) {
    constexpr double kPi = 3.14159265358979323846;
    const double T = centuriesSinceJ2000(jd);
    const double arcsec = 0.014506 + 4612.156534 * T + 1.3915817 * T * T - 0.00000044 * T * T * T -
                          0.000029956 * T * T * T * T - 0.0000000368 * T * T * T * T * T;
    const double gst = reduceRadians(earthRotationAngleRad(jd) + arcsec / 3600.0 * kPi / 180.0);
    const double hours = gst * 12.0 / kPi;
    return hours >= 24.0 ? 0.0 : hours;
}
