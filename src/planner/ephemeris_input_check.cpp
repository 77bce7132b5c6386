#include "planner/ephemeris_input_check.h"

#include "platform/input_check.h"

#include <initializer_list>

namespace {

namespace eir = input_range;

// Semi-diameters and separations on the sky, degrees.
constexpr InputRange kEphemerisSkyAngle{0.0, 180.0};
// A deep-sky object's size in arc minutes: at most the whole sky.
constexpr InputRange kEphemerisSize{0.0, 360.0 * 60.0};
// A star's distance: above zero; the bound only keeps products finite.
constexpr InputRange kEphemerisDistance{0.0, 1e15, false, true};

struct EphemerisField {
    const char* name;
    std::optional<double> value;
    const InputRange& range;
};

bool ephemerisFieldsSound(std::initializer_list<EphemerisField> fields, const QString& source) {
    for (const EphemerisField& field : fields)
        if (field.value && !checkedInput(*field.value, field.range, source, QString::fromLatin1(field.name))) return false;
    return true;
}

bool ephemerisPlanetsSound(const PlanetValues& values, const char* name, const InputRange& range, const QString& source) {
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.value() && !checkedInput(*it.value(), range, source,
                                        QString::fromLatin1(name) + u' ' + trackedObjectName(it.key())))
            return false;
    return true;
}

} // namespace

namespace EphemerisInputCheck {

bool isSoundSnapshot(const CelestialPositions& p, const QString& source) {
    const bool planets = ephemerisPlanetsSound(p.planetaryRA, "planetaryRA", eir::raHours, source) &&
                         ephemerisPlanetsSound(p.planetaryDec, "planetaryDec", eir::decDegrees, source) &&
                         ephemerisPlanetsSound(p.planetaryAz, "planetaryAz", eir::turnDegrees, source) &&
                         ephemerisPlanetsSound(p.planetaryAlt, "planetaryAlt", eir::altitudeDegrees, source) &&
                         (!p.planetarySemiDiameter ||
                          ephemerisPlanetsSound(*p.planetarySemiDiameter, "planetarySemiDiameter", kEphemerisSkyAngle, source));
    return planets && ephemerisFieldsSound(
                          {
                              {"moonRA", p.moonRA, eir::raHours},
                              {"moonDec", p.moonDec, eir::decDegrees},
                              {"moonAz", p.moonAz, eir::turnDegrees},
                              {"moonAlt", p.moonAlt, eir::altitudeDegrees},
                              {"sunRA", p.sunRA, eir::raHours},
                              {"sunDec", p.sunDec, eir::decDegrees},
                              {"sunAz", p.sunAz, eir::turnDegrees},
                              {"sunAlt", p.sunAlt, eir::altitudeDegrees},
                              {"moonPhase", p.moonPhase, eir::fraction},
                              {"moonElongation", p.moonElongation, eir::turnDegrees},
                              {"moonWaxing", p.moonWaxing, eir::turnDegrees},
                              {"moonSemiDiameter", p.moonSemiDiameter, kEphemerisSkyAngle},
                              {"sunSemiDiameter", p.sunSemiDiameter, kEphemerisSkyAngle},
                              {"moonRiseAz", p.moonRiseAz, eir::turnDegrees},
                              {"moonRiseRA", p.moonRiseRA, eir::raHours},
                              {"moonRiseDec", p.moonRiseDec, eir::decDegrees},
                              {"moonSetAz", p.moonSetAz, eir::turnDegrees},
                              {"moonSetRA", p.moonSetRA, eir::raHours},
                              {"moonSetDec", p.moonSetDec, eir::decDegrees},
                              {"sunRiseAz", p.sunRiseAz, eir::turnDegrees},
                              {"sunRiseRA", p.sunRiseRA, eir::raHours},
                              {"sunRiseDec", p.sunRiseDec, eir::decDegrees},
                              {"sunSetAz", p.sunSetAz, eir::turnDegrees},
                              {"sunSetRA", p.sunSetRA, eir::raHours},
                              {"sunSetDec", p.sunSetDec, eir::decDegrees},
                              {"currentLst", p.currentLst, eir::raHours},
                              {"currentLongitude", p.currentLongitude, eir::longitude},
                              {"currentLatitude", p.currentLatitude, eir::latitude},
                              {"currentElevation", p.currentElevation, eir::elevationMetres},
                              {"dsoRA", p.dsoRA, eir::raHours},
                              {"dsoDec", p.dsoDec, eir::decDegrees},
                              {"dsoAz", p.dsoAz, eir::turnDegrees},
                              {"dsoAlt", p.dsoAlt, eir::altitudeDegrees},
                              {"dsoSize", p.dsoSize, kEphemerisSize},
                              {"dsoRiseAz", p.dsoRiseAz, eir::turnDegrees},
                              {"dsoSetAz", p.dsoSetAz, eir::turnDegrees},
                              {"starRA", p.starRA, eir::raHours},
                              {"starDec", p.starDec, eir::decDegrees},
                              {"starAz", p.starAz, eir::turnDegrees},
                              {"starAlt", p.starAlt, eir::altitudeDegrees},
                              {"starDistance", p.starDistance, kEphemerisDistance},
                              {"starRiseAz", p.starRiseAz, eir::turnDegrees},
                              {"starSetAz", p.starSetAz, eir::turnDegrees},
                              {"serverTrackedObjectRA", p.serverTrackedObjectRA, eir::raHours},
                              {"serverTrackedObjectDec", p.serverTrackedObjectDec, eir::decDegrees},
                              {"serverTrackedObjectAlt", p.serverTrackedObjectAlt, eir::altitudeDegrees},
                              {"serverTrackedObjectAz", p.serverTrackedObjectAz, eir::turnDegrees},
                              {"conjunctionSeparation", p.conjunctionSeparation, kEphemerisSkyAngle},
                          },
                          source);
}

bool isSoundTrackedObjectUpdate(const TrackedObjectUpdate& u, const QString& source) {
    return ephemerisFieldsSound(
        {
            {"dsoRA", u.dsoRA, eir::raHours},
            {"dsoDec", u.dsoDec, eir::decDegrees},
            {"dsoSize", u.dsoSize, kEphemerisSize},
            {"starRA", u.starRA, eir::raHours},
            {"starDec", u.starDec, eir::decDegrees},
            {"starDistance", u.starDistance, kEphemerisDistance},
        },
        source);
}

bool isSoundSite(double longitude, double latitude, double elevation, const QString& source) {
    return ephemerisFieldsSound(
        {
            {"longitude", longitude, eir::longitude},
            {"latitude", latitude, eir::latitude},
            {"elevation", elevation, eir::elevationMetres},
        },
        source);
}

} // namespace EphemerisInputCheck
