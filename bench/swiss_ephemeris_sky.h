#pragma once

// The Swiss Ephemeris (Debian libswe-dev) as the event searches' sky, to time the same search
// algorithms on a peer's places. It reads the ephemeris files of the swe-basic-data package when
// they are installed, its built-in Moshier ephemeris otherwise; usesFiles() says which. Only the
// fields the searches read are filled: places, distances and semi-diameters (the Sun's ecliptic
// longitude and latitude are left at 0).

#include "planner/ephemeris_sky.h"
#include "planner/swiss_ephemeris.h"

#include <swephexp.h>

#include <cmath>

class SwissEphemerisSky final : public EphemerisSky {
public:
    SwissEphemerisSky() { swe_set_ephe_path(const_cast<char*>(kEphemerisFolder)); }

    // Whether the library answers from its files rather than from its built-in ephemeris.
    static bool usesFiles() {
        double x[6] = {};
        char error[AS_MAXCH] = {};
        swe_set_ephe_path(const_cast<char*>(kEphemerisFolder));
        return (swe_calc_ut(2451545.0, SE_MARS, SEFLG_SWIEPH, x, error) & SEFLG_SWIEPH) != 0;
    }

    // Apparent equatorial (and, when site is set, topocentric) place of a body at a Julian date of UT.
    static void equatorial(int body, double jdUt, bool topocentric, double (&x)[6]) {
        char error[AS_MAXCH] = {};
        swe_calc_ut(jdUt, body, kFlags | SEFLG_EQUATORIAL | (topocentric ? SEFLG_TOPOCTR : 0), x, error);
    }

    SunPosition sun(double jd) const override {
        double x[6] = {};
        equatorial(SE_SUN, jd, false, x);
        SunPosition p;
        p.raHours = x[0] / 15.0;
        p.decDeg = x[1];
        p.distanceAu = x[2];
        p.semiDiameterDeg = kSunRadiusArcsecAtOneAu / x[2] / 3600.0;
        return p;
    }

    MoonPosition moon(double jd, const std::optional<TopocentricSite>& site) const override {
        const bool topocentric = site.has_value();
        if (topocentric) setSite(site->latitude, site->longitude, site->heightKm);
        double equ[6] = {}, ecl[6] = {};
        char error[AS_MAXCH] = {};
        equatorial(SE_MOON, jd, topocentric, equ);
        // The library keeps the ecliptic place of the same computation: the second call is a copy.
        swe_calc_ut(jd, SE_MOON, kFlags | (topocentric ? SEFLG_TOPOCTR : 0), ecl, error);
        MoonPosition p;
        p.raHours = equ[0] / 15.0;
        p.decDeg = equ[1];
        p.distanceKm = equ[2] * kKmPerAu;
        p.semiDiameterDeg = std::asin(kMoonRadiusKm / p.distanceKm) * 180.0 / M_PI;
        p.lambdaDeg = ecl[0];
        p.betaDeg = ecl[1];
        return p;
    }

    VSOP87::ApparentPlace planetGeocentric(TrackedObject planet, const VSOP87SeriesTable&, double jde) const override {
        double x[6] = {};
        char error[AS_MAXCH] = {};
        swe_calc(jde, SwissEphemeris::bodyCode(planet), kFlags | SEFLG_EQUATORIAL, x, error);
        VSOP87::ApparentPlace p;
        p.raHours = x[0] / 15.0;
        p.decDeg = x[1];
        p.distanceAu = x[2];
        return p;
    }

    // The library clears its saved places whenever the site is set, so it is set only when it changes.
    static void setSite(double latitude, double longitude, double heightKm) {
        static double lastLatitude = NAN, lastLongitude = NAN, lastHeightKm = NAN;
        if (latitude == lastLatitude && longitude == lastLongitude && heightKm == lastHeightKm) return;
        swe_set_topo(longitude, latitude, heightKm * 1000.0);
        lastLatitude = latitude;
        lastLongitude = longitude;
        lastHeightKm = heightKm;
    }

private:
    static constexpr const char* kEphemerisFolder = KORVO_SWISS_EPHEMERIS_FOLDER;
    static constexpr int kFlags = SEFLG_SWIEPH;
    static constexpr double kKmPerAu = 149597870.7;
    static constexpr double kMoonRadiusKm = 1737.4;
    static constexpr double kSunRadiusArcsecAtOneAu = 959.63;
};
