/*
 * Holds each incoming number against the range of its quantity. The public functions build rows of
 * name, value and range and hand them to one loop, which passes the values that are present to
 * acceptIncomingNumber; a snapshot's per-planet maps go through a second loop first. The first
 * refusal ends the check with false, so a caller gets one verdict for the whole input. Nothing is
 * corrected on the way.
 */
#include "planner/ephemeris_input_check.h"

#include "platform/incoming_number.h"

#include <initializer_list>

namespace {

// Semi-diameters and separations on the sky, degrees.
constexpr IncomingRange kEphemerisSkyAngle{0, 180};
// The Sun's and the Moon's semi-diameters, degrees: near a quarter of one, seen from anywhere on
// the Earth. The charts draw their discs by the pixel, so one the size of the sky would stall them.
constexpr IncomingRange kEphemerisDiscSemiDiameter{0, 1};
// Longitude differences: a turn either way.
constexpr IncomingRange kEphemerisTurn{-360, 360};
// A deep-sky object's size in arc minutes: at most the whole sky.
constexpr IncomingRange kEphemerisSize{0, 360 * 60};
// A star's distance: never negative; the bound only keeps products finite.
constexpr IncomingRange kEphemerisDistance{0, 1e15};

// One row of a check. The name is a borrowed pointer, read as Latin-1 for the report, so it must
// outlive the call, as a string literal does. A plain double converts to a value that is present;
// an empty optional marks a field that was left out.
struct EphemerisField {
    const char* name;
    std::optional<double> value;
    IncomingRange range;
};

// False at the first row refused; later rows are then neither checked nor reported. The test on
// the optional asks whether a value is there, not whether it is non-zero, so 0.0 is still held
// against its range. A list whose values are all absent is sound.
bool ephemerisFieldsSound(std::initializer_list<EphemerisField> fields, const QString& source) {
    for (const EphemerisField& field : fields)
        if (field.value && !acceptIncomingNumber(source, QString::fromLatin1(field.name), *field.value, field.range))
            return false;
    return true;
}

// The same rule for a map from body to optional value, with one range for the whole map. The
// body's name is added to the field's, as in "planetaryRA mars", so that a refusal tells which
// entry it was. An empty map passes.
bool ephemerisPlanetsSound(const PlanetValues& values, const char* name, IncomingRange range, const QString& source) {
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.value() && !acceptIncomingNumber(source, QString::fromLatin1(name) + u' ' + trackedObjectName(it.key()),
                                                *it.value(), range))
            return false;
    return true;
}

} // namespace

namespace EphemerisInputCheck {

// Each number is judged alone; no field is compared with another. A number is covered only by a
// row or a map call here, so a new numeric member needs one of its own.
bool isSoundSnapshot(const CelestialPositions& p, const QString& source) {
    // The chain stops at the first map that fails. The semi-diameters may be absent as a whole,
    // which counts as sound; testing that first keeps the dereference from an empty value.
    const bool planets =
        ephemerisPlanetsSound(p.planetaryRA, "planetaryRA", kIncomingRaHours, source) &&
        ephemerisPlanetsSound(p.planetaryDec, "planetaryDec", kIncomingDecDegrees, source) &&
        ephemerisPlanetsSound(p.planetaryAz, "planetaryAz", kIncomingAzimuthDegrees, source) &&
        ephemerisPlanetsSound(p.planetaryAlt, "planetaryAlt", kIncomingAltitudeDegrees, source) &&
        (!p.planetarySemiDiameter ||
         ephemerisPlanetsSound(*p.planetarySemiDiameter, "planetarySemiDiameter", kEphemerisSkyAngle, source));
    // After a refused planet the rows are not even built. The Sun's and the Moon's semi-diameters
    // have the tight range: 0.27° passes, while 16, about the same size in arc minutes, is
    // refused.
    return planets && ephemerisFieldsSound(
                          {
                              {"moonRA", p.moonRA, kIncomingRaHours},
                              {"moonDec", p.moonDec, kIncomingDecDegrees},
                              {"moonAz", p.moonAz, kIncomingAzimuthDegrees},
                              {"moonAlt", p.moonAlt, kIncomingAltitudeDegrees},
                              {"sunRA", p.sunRA, kIncomingRaHours},
                              {"sunDec", p.sunDec, kIncomingDecDegrees},
                              {"sunAz", p.sunAz, kIncomingAzimuthDegrees},
                              {"sunAlt", p.sunAlt, kIncomingAltitudeDegrees},
                              {"moonPhase", p.moonPhase, kIncomingFraction},
                              {"moonElongation", p.moonElongation, kEphemerisTurn},
                              {"moonWaxing", p.moonWaxing, kEphemerisTurn},
                              {"moonSemiDiameter", p.moonSemiDiameter, kEphemerisDiscSemiDiameter},
                              {"sunSemiDiameter", p.sunSemiDiameter, kEphemerisDiscSemiDiameter},
                              {"moonRiseAz", p.moonRiseAz, kIncomingAzimuthDegrees},
                              {"moonRiseRA", p.moonRiseRA, kIncomingRaHours},
                              {"moonRiseDec", p.moonRiseDec, kIncomingDecDegrees},
                              {"moonSetAz", p.moonSetAz, kIncomingAzimuthDegrees},
                              {"moonSetRA", p.moonSetRA, kIncomingRaHours},
                              {"moonSetDec", p.moonSetDec, kIncomingDecDegrees},
                              {"sunRiseAz", p.sunRiseAz, kIncomingAzimuthDegrees},
                              {"sunRiseRA", p.sunRiseRA, kIncomingRaHours},
                              {"sunRiseDec", p.sunRiseDec, kIncomingDecDegrees},
                              {"sunSetAz", p.sunSetAz, kIncomingAzimuthDegrees},
                              {"sunSetRA", p.sunSetRA, kIncomingRaHours},
                              {"sunSetDec", p.sunSetDec, kIncomingDecDegrees},
                              {"currentLst", p.currentLst, kIncomingRaHours},
                              {"currentLongitude", p.currentLongitude, kIncomingLongitudeDegrees},
                              {"currentLatitude", p.currentLatitude, kIncomingLatitudeDegrees},
                              {"currentElevation", p.currentElevation, kIncomingElevationMetres},
                              {"dsoRA", p.dsoRA, kIncomingRaHours},
                              {"dsoDec", p.dsoDec, kIncomingDecDegrees},
                              {"dsoAz", p.dsoAz, kIncomingAzimuthDegrees},
                              {"dsoAlt", p.dsoAlt, kIncomingAltitudeDegrees},
                              {"dsoSize", p.dsoSize, kEphemerisSize},
                              {"dsoRiseAz", p.dsoRiseAz, kIncomingAzimuthDegrees},
                              {"dsoSetAz", p.dsoSetAz, kIncomingAzimuthDegrees},
                              {"starRA", p.starRA, kIncomingRaHours},
                              {"starDec", p.starDec, kIncomingDecDegrees},
                              {"starAz", p.starAz, kIncomingAzimuthDegrees},
                              {"starAlt", p.starAlt, kIncomingAltitudeDegrees},
                              {"starDistance", p.starDistance, kEphemerisDistance},
                              {"starRiseAz", p.starRiseAz, kIncomingAzimuthDegrees},
                              {"starSetAz", p.starSetAz, kIncomingAzimuthDegrees},
                              {"serverTrackedObjectRA", p.serverTrackedObjectRA, kIncomingRaHours},
                              {"serverTrackedObjectDec", p.serverTrackedObjectDec, kIncomingDecDegrees},
                              {"serverTrackedObjectAlt", p.serverTrackedObjectAlt, kIncomingAltitudeDegrees},
                              {"serverTrackedObjectAz", p.serverTrackedObjectAz, kIncomingAzimuthDegrees},
                              {"conjunctionSeparation", p.conjunctionSeparation, kEphemerisSkyAngle},
                          },
                          source);
}

// The ranges are those of the snapshot's rows of the same names and should change together with
// them: a value let in here but refused there would fail the whole snapshot that carries it.
bool isSoundTrackedObjectUpdate(const TrackedObjectUpdate& u, const QString& source) {
    return ephemerisFieldsSound(
        {
            {"dsoRA", u.dsoRA, kIncomingRaHours},
            {"dsoDec", u.dsoDec, kIncomingDecDegrees},
            {"dsoSize", u.dsoSize, kEphemerisSize},
            {"starRA", u.starRA, kIncomingRaHours},
            {"starDec", u.starDec, kIncomingDecDegrees},
            {"starDistance", u.starDistance, kEphemerisDistance},
        },
        source);
}

// The arguments are plain doubles, so none can be absent: a not-a-number reaches the range check
// instead of being skipped as missing.
bool isSoundSite(double longitude, double latitude, double elevation, const QString& source) {
    return ephemerisFieldsSound(
        {
            {"longitude", longitude, kIncomingLongitudeDegrees},
            {"latitude", latitude, kIncomingLatitudeDegrees},
            {"elevation", elevation, kIncomingElevationMetres},
        },
        source);
}

} // namespace EphemerisInputCheck
