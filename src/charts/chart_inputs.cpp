/*
 * Copies one snapshot of sky positions into the flat input struct that the chart views share, and
 * derives from that struct the input for the Earth's shadow. Most fields pass straight through;
 * the work lies in the hour angles, computed here from the sidereal time, and in the change of
 * height from metres to kilometres. Optional values stay optional all the way, so a view can tell
 * an absent object from one at zero.
 */
#include "charts/chart_inputs.h"

#include "astronomy/sky_list.h"

namespace {
// A planet without a right ascension yields no hour angle, because a default of 0 would read as a
// planet on the meridian. The sidereal time goes first and the right ascension second; both are
// plain numbers in hours, so swapping them would still compile.
std::optional<double> planetHourAngle(const CelestialPositions& snapshot, TrackedObject planet) {
    const std::optional<double> ra = snapshot.planetaryRA.value(planet);
    if (!ra) return std::nullopt;
    return reducedHourAngle(snapshot.currentLst, *ra);
}

std::optional<double> hourAngleOf(double lst, const std::optional<double>& ra) {
    if (!ra) return std::nullopt;
    return reducedHourAngle(lst, *ra);
}
} // namespace

ChartInputs chartInputsFromSnapshot(const CelestialPositions& s, DisplayMode mode) {
    // Fields not assigned below keep their defaults, among them the paths, the planets' rise and
    // set data and the values at an event; a view that needs those must have them filled in after
    // this call.
    ChartInputs in;
    in.displayMode = mode;
    in.trackedObject = s.trackedObject;
    in.dateTime = s.currentTime;
    in.latitude = s.currentLatitude;
    in.longitude = s.currentLongitude;
    // A site at 2400 m becomes 2.4. horizontalShadowInput() passes this on as heightKm, so it must
    // not be divided again there.
    in.elevation = s.currentElevation / 1000.0;
    in.lst = s.currentLst;

    in.sunRA = s.sunRA;
    in.sunDec = s.sunDec;
    in.sunAlt = s.sunAlt;
    in.sunAz = s.sunAz;
    in.sunHA = reducedHourAngle(s.currentLst, s.sunRA);
    in.sunSemiDiameter = s.sunSemiDiameter;
    in.sunRiseAz = s.sunRiseAz;
    in.sunSetAz = s.sunSetAz;
    in.sunRiseRA = s.sunRiseRA;
    in.sunRiseDec = s.sunRiseDec;
    in.sunSetRA = s.sunSetRA;
    in.sunSetDec = s.sunSetDec;
    in.sunRiseTime = s.sunRiseTime;
    in.sunSetTime = s.sunSetTime;

    in.moonRA = s.moonRA;
    in.moonDec = s.moonDec;
    in.moonAlt = s.moonAlt;
    in.moonAz = s.moonAz;
    in.moonHA = reducedHourAngle(s.currentLst, s.moonRA);
    in.moonSemiDiameter = s.moonSemiDiameter;
    in.moonIllumination = s.moonPhase;
    in.moonElongation = s.moonElongation;
    // The source is named like a flag but fills a signed angle: an elongation of 150 goes with +30
    // while the Moon waxes and -30 while it wanes.
    in.moonSignedElongation = s.moonWaxing;
    in.moonRiseAz = s.moonRiseAz;
    in.moonSetAz = s.moonSetAz;
    in.moonRiseRA = s.moonRiseRA;
    in.moonRiseDec = s.moonRiseDec;
    in.moonSetRA = s.moonSetRA;
    in.moonSetDec = s.moonSetDec;
    in.moonRiseTime = s.moonRiseTime;
    in.moonSetTime = s.moonSetTime;

    in.planetaryRA = s.planetaryRA;
    in.planetaryDec = s.planetaryDec;
    in.planetaryAz = s.planetaryAz;
    in.planetaryAlt = s.planetaryAlt;
    in.mercuryHA = planetHourAngle(s, TrackedObject::mercury);
    in.venusHA = planetHourAngle(s, TrackedObject::venus);
    in.marsHA = planetHourAngle(s, TrackedObject::mars);
    in.jupiterHA = planetHourAngle(s, TrackedObject::jupiter);
    in.saturnHA = planetHourAngle(s, TrackedObject::saturn);
    in.uranusHA = planetHourAngle(s, TrackedObject::uranus);
    in.neptuneHA = planetHourAngle(s, TrackedObject::neptune);

    in.dsoName = s.dsoName;
    in.dsoRA = s.dsoRA;
    in.dsoDec = s.dsoDec;
    in.dsoAlt = s.dsoAlt;
    in.dsoAz = s.dsoAz;
    in.dsoType = s.dsoType;
    in.dsoSize = s.dsoSize;
    // With no deep-sky object selected the right ascension is empty, and so is the hour angle; the
    // star below works the same way.
    in.dsoHA = hourAngleOf(s.currentLst, s.dsoRA);
    in.dsoRiseTime = s.dsoRiseTime;
    in.dsoSetTime = s.dsoSetTime;
    in.dsoRiseAz = s.dsoRiseAz;
    in.dsoSetAz = s.dsoSetAz;

    in.starName = s.starName;
    in.starRA = s.starRA;
    in.starDec = s.starDec;
    in.starAlt = s.starAlt;
    in.starAz = s.starAz;
    in.starHA = hourAngleOf(s.currentLst, s.starRA);
    in.starRiseTime = s.starRiseTime;
    in.starSetTime = s.starSetTime;
    in.starRiseAz = s.starRiseAz;
    in.starSetAz = s.starSetAz;
    return in;
}

HorizontalShadowInput horizontalShadowInput(const ChartInputs& in, QPointF drawnMoon) {
    // Designated initialisers must follow the order in which HorizontalShadowInput declares its
    // members, so a reordering there has to be repeated here. The Moon's true altitude and azimuth
    // go in beside drawnMoon, the point where the chart placed it, and moonIllumination goes back
    // under the name moonPhase, which it had in the snapshot.
    return {.heightKm = in.elevation,
            .latitude = in.latitude,
            .lst = in.lst,
            .moonAlt = in.moonAlt,
            .moonAz = in.moonAz,
            .moonPhase = in.moonIllumination,
            .moonSemiDiameter = in.moonSemiDiameter,
            .sunAlt = in.sunAlt,
            .sunAz = in.sunAz,
            .sunSemiDiameter = in.sunSemiDiameter,
            .drawnMoon = drawnMoon,
            .sunDec = in.sunDec,
            .sunRA = in.sunRA};
}
