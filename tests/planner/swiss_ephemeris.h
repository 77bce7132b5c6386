#pragma once

// Reference places from the Swiss Ephemeris (Debian libswe-dev), with its built-in Moshier
// ephemeris so that no data files are needed: within a fraction of an arc second of JPL's for the
// Sun and the planets and a few arc seconds for the Moon over these centuries. Julian dates of UT.

#include "models/tracked_object.h"

#include <swephexp.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace SwissEphemeris {

inline int bodyCode(TrackedObject body) {
    switch (body) {
    case TrackedObject::sun: return SE_SUN;
    case TrackedObject::moon: return SE_MOON;
    case TrackedObject::mercury: return SE_MERCURY;
    case TrackedObject::venus: return SE_VENUS;
    case TrackedObject::mars: return SE_MARS;
    case TrackedObject::jupiter: return SE_JUPITER;
    case TrackedObject::saturn: return SE_SATURN;
    case TrackedObject::uranus: return SE_URANUS;
    case TrackedObject::neptune: return SE_NEPTUNE;
    default: return -1;
    }
}

struct Place {
    double first = 0.0, second = 0.0, distanceAu = 0.0; // degrees: longitude and latitude, or RA and dec
};

// The apparent geocentric place of date (topocentric after setTopocentricSite with topocentric).
inline Place place(TrackedObject body, double jdUt, bool equatorial, bool topocentric = false) {
    double x[6] = {};
    char error[AS_MAXCH] = {};
    const int flags = SEFLG_MOSEPH | (equatorial ? SEFLG_EQUATORIAL : 0) | (topocentric ? SEFLG_TOPOCTR : 0);
    swe_calc_ut(jdUt, bodyCode(body), flags, x, error);
    return {x[0], x[1], x[2]};
}

inline void setTopocentricSite(double longitude, double latitude, double heightMetres) {
    swe_set_topo(longitude, latitude, heightMetres);
}

// The geometric (unrefracted) altitude of an apparent equatorial place of date.
inline double altitude(double jdUt, double longitude, double latitude, const Place& equatorial) {
    double geo[3] = {longitude, latitude, 0.0};
    double in[3] = {equatorial.first, equatorial.second, 1.0};
    double out[3] = {};
    swe_azalt(jdUt, SE_EQU2HOR, geo, 0.0, 0.0, in, out);
    return out[1];
}

// A catalogue place of J2000.0 (no proper motion) carried to the mean equator and equinox of date
// by the Swiss Ephemeris's own precession. The library reads a star file once, so three fixed
// points of the J2000 axes go into one: their places of date, read without nutation, aberration or
// light deflection, are the columns of the rotation, which then turns any place.
inline Place meanPlaceOfDate(double raHours, double decDeg, double jdUt) {
    static QTemporaryDir folder;
    static const bool written = [] {
        QFile out(folder.filePath(QStringLiteral("sefstars.txt")));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        out.write("AxisX,AxisX,2000,00,00,00.0,+00,00,00.0,0.0,0.0,0.0,0.0,5.0,0,0\n"
                  "AxisY,AxisY,2000,06,00,00.0,+00,00,00.0,0.0,0.0,0.0,0.0,5.0,0,0\n"
                  "AxisZ,AxisZ,2000,00,00,00.0,+90,00,00.0,0.0,0.0,0.0,0.0,5.0,0,0\n");
        out.close();
        swe_set_ephe_path(QDir::toNativeSeparators(folder.path()).toLocal8Bit().data());
        return true;
    }();
    if (!written) return {};
    constexpr double rad = std::numbers::pi / 180.0;
    const auto unit = [&](double lonDeg, double latDeg) {
        return std::array<double, 3>{std::cos(latDeg * rad) * std::cos(lonDeg * rad),
                                     std::cos(latDeg * rad) * std::sin(lonDeg * rad), std::sin(latDeg * rad)};
    };
    std::array<std::array<double, 3>, 3> columns{};
    const char* names[] = {",AxisX", ",AxisY", ",AxisZ"};
    for (int i = 0; i < 3; ++i) {
        char star[AS_MAXCH] = {};
        std::snprintf(star, sizeof star, "%s", names[i]);
        char error[AS_MAXCH] = {};
        double x[6] = {};
        swe_fixstar2_ut(star, jdUt, SEFLG_MOSEPH | SEFLG_EQUATORIAL | SEFLG_NONUT | SEFLG_NOABERR | SEFLG_NOGDEFL, x,
                        error);
        columns[i] = unit(x[0], x[1]);
    }
    const std::array<double, 3> v = unit(raHours * 15, decDeg);
    std::array<double, 3> turned{};
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i)
            turned[row] += columns[i][row] * v[i];
    const double ra = std::atan2(turned[1], turned[0]) / rad;
    return {ra < 0 ? ra + 360 : ra, std::asin(std::clamp(turned[2], -1.0, 1.0)) / rad, 0.0};
}

inline double deltaTSeconds(double jdUt) {
    char error[AS_MAXCH] = {};
    return swe_deltat_ex(jdUt, SEFLG_MOSEPH, error) * 86400.0;
}

inline double separationDeg(const Place& a, const Place& b) {
    constexpr double rad = std::numbers::pi / 180.0;
    const double c = std::sin(a.second * rad) * std::sin(b.second * rad) +
                     std::cos(a.second * rad) * std::cos(b.second * rad) * std::cos((a.first - b.first) * rad);
    return std::acos(std::clamp(c, -1.0, 1.0)) / rad;
}

} // namespace SwissEphemeris
