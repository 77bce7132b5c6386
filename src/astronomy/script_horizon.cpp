/*
 * Resolves a target to right ascension and declination at an instant, and from there to altitude
 * and azimuth. horizontal asks equatorial for the place; equatorial hands a body to
 * _solarEquatorial or falls back on the given coordinates, and lstHours supplies the sidereal time
 * for the last step. Nothing is kept between calls, and a target without a place travels up as an
 * empty optional.
 */
#include "astronomy/script_horizon.h"

#include "astronomy/ephemeris_calculator.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_coefficients.h"

std::optional<TrackedObject> ScriptHorizon::solarFromName(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    const QString wanted = name->trimmed().toLower();
    // The typed text is already lower case, so a body can match only if trackedObjectName spells
    // it in lower case too.
    for (TrackedObject body :
         {TrackedObject::sun, TrackedObject::moon, TrackedObject::mercury, TrackedObject::venus, TrackedObject::mars,
          TrackedObject::jupiter, TrackedObject::saturn, TrackedObject::uranus, TrackedObject::neptune}) {
        if (trackedObjectName(body) == wanted) return body;
    }
    return std::nullopt;
}

double ScriptHorizon::lstHours(const DateTime& t, double longitude) {
    return EphemerisCalculator::calculateLST(EphemerisCalculator::calculateJulianDate(t.toUtc()), longitude);
}

std::optional<RaDec> ScriptHorizon::equatorial(const DateTime& t, std::optional<TrackedObject> body, double latitude,
                                               double longitude, std::optional<double> ra, std::optional<double> dec) {
    // A body wins over coordinates given with it, and if it has no place they are not used
    // instead. One coordinate without the other gives nothing.
    if (body) return _solarEquatorial(*body, t, latitude, longitude);
    if (ra && dec) return RaDec{*ra, *dec};
    return std::nullopt;
}

std::optional<RaDec> ScriptHorizon::_solarEquatorial(TrackedObject body, const DateTime& t, double latitude,
                                                     double longitude) {
    const double jd = EphemerisCalculator::calculateJulianDate(t.toUtc());
    if (body == TrackedObject::sun) {
        // The Sun and the Moon are computed from the Julian date alone; the site enters only for
        // the planets below, and there at height 0.
        const SunPosition sun = EphemerisCalculator::calculateSunPosition(jd);
        return RaDec{sun.raHours, sun.decDeg};
    }
    if (body == TrackedObject::moon) {
        const MoonPosition moon = EphemerisCalculator::calculateMoonPosition(jd);
        return RaDec{moon.raHours, moon.decDeg};
    }
    const VSOP87SeriesTable* table = VSOP87Coefficients::coefficients().value(body);
    if (!table) return std::nullopt;
    const VSOP87::ApparentPlace planet = VSOP87::calculatePosition(*table, jd, latitude, longitude, 0);
    return RaDec{planet.raHours, planet.decDeg};
}

std::optional<Horizontal> ScriptHorizon::horizontal(const DateTime& t, std::optional<double> ra,
                                                    std::optional<double> dec, std::optional<TrackedObject> body,
                                                    double latitude, double longitude) {
    const std::optional<RaDec> place = equatorial(t, body, latitude, longitude, ra, dec);
    if (!place) return std::nullopt;
    return EphemerisCalculator::calculateAltAz(place->raHours, place->decDeg, lstHours(t, longitude), latitude);
}
