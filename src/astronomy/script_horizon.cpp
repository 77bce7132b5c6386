#include "astronomy/script_horizon.h"

#include "astronomy/ephemeris_calculator.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_coefficients.h"

std::optional<TrackedObject> ScriptHorizon::solarFromName(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    const QString wanted = name->trimmed().toLower();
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

std::optional<EquatorialPair> ScriptHorizon::equatorial(const DateTime& t, std::optional<TrackedObject> body,
                                                        double latitude, double longitude, std::optional<double> ra,
                                                        std::optional<double> dec) {
    if (body) return _solarEquatorial(*body, t, latitude, longitude);
    if (ra && dec) return EquatorialPair{*dec, *ra};
    return std::nullopt;
}

std::optional<EquatorialPair> ScriptHorizon::_solarEquatorial(TrackedObject body, const DateTime& t, double latitude,
                                                              double longitude) {
    const double jd = EphemerisCalculator::calculateJulianDate(t.toUtc());
    AstroMap position;
    if (body == TrackedObject::sun) {
        position = EphemerisCalculator::calculateSunPosition(jd);
    } else if (body == TrackedObject::moon) {
        position = EphemerisCalculator::calculateMoonPosition(jd);
    } else {
        const VSOP87SeriesTable* table = VSOP87Coefficients::coefficients().value(body);
        if (!table) return std::nullopt;
        position = VSOP87::calculatePosition(*table, jd, latitude, longitude, 0);
    }
    if (!position.contains(QStringLiteral("dec")) || !position.contains(QStringLiteral("ra"))) return std::nullopt;
    return EquatorialPair{position.value(QStringLiteral("dec")), position.value(QStringLiteral("ra"))};
}

std::optional<HorizontalPair> ScriptHorizon::horizontal(const DateTime& t, std::optional<double> ra,
                                                        std::optional<double> dec, std::optional<TrackedObject> body,
                                                        double latitude, double longitude) {
    const std::optional<EquatorialPair> place = equatorial(t, body, latitude, longitude, ra, dec);
    if (!place) return std::nullopt;
    const AstroMap altAz = EphemerisCalculator::calculateAltAz(place->ra, place->dec, lstHours(t, longitude), latitude);
    return HorizontalPair{altAz.value(QStringLiteral("alt")), altAz.value(QStringLiteral("az"))};
}

std::optional<double> ScriptHorizon::altitude(const DateTime& t, std::optional<double> ra, std::optional<double> dec,
                                              std::optional<TrackedObject> body, double latitude, double longitude) {
    const std::optional<HorizontalPair> place = horizontal(t, ra, dec, body, latitude, longitude);
    if (!place) return std::nullopt;
    return place->alt;
}
