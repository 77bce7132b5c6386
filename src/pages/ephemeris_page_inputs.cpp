/*
 * Flattens the page's state into the plain input records that the two charts and the data card are
 * built from. Both chart functions start from one shared filling of site, Sun, Moon, planets and
 * paths, then add what their own display needs; the card is filled separately, and a small
 * template copies the deep-sky object and the star into either record. Nothing is kept here
 * between calls, so a record shows the state as it was when built. The link back to the state is
 * the card's preview callback, which reports a selection to it.
 */
#include "pages/ephemeris_page_inputs.h"

#include "charts/telescope_cone_animation.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_screen_values.h"

#include <QPointer>

#include <cmath>

namespace {

// A server coordinate that is not a number is no coordinate.
std::optional<double> ephemerisPageFinite(const std::optional<double>& value) {
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

// The tracked deep-sky object's and star's place, as both the charts and the data card take it.
template <typename Inputs> void ephemerisPageFixedObjects(Inputs& in, const EphemerisScreenState& state) {
    // One body serves both records because they use the same field names, so a rename in one must
    // be made in the other. Size and hour angles are left to the callers, whose needs differ.
    const EphemerisScreenState::FixedObjectState& dso = state.fixedObjects().dso();
    in.dsoName = dso.name;
    in.dsoRA = dso.ra;
    in.dsoDec = dso.dec;
    in.dsoAlt = dso.alt;
    in.dsoAz = dso.az;
    in.dsoType = dso.type;
    const EphemerisScreenState::FixedObjectState& star = state.fixedObjects().star();
    in.starName = star.name;
    in.starRA = star.ra;
    in.starDec = star.dec;
    in.starAlt = star.alt;
    in.starAz = star.az;
}

// The inputs both displays pass.
ChartInputs ephemerisPageSharedInputs(const EphemerisScreenState& state, DisplayMode mode) {
    using S = EphemerisScreenState;
    ChartInputs in;
    in.displayMode = mode;
    in.dateTime = state.context().currentTime;
    in.lst = state.context().lst;
    in.latitude = state.context().latitude;
    in.longitude = state.context().longitude;
    // Handed over in thousandths of the state's unit: 2400 becomes 2.4.
    in.elevation = state.context().elevation / 1000.0;
    in.trackedObject = state.context().trackedObject;
    in.gridColor = QColor::fromRgbF(0, 1, 0, 0.1);
    in.secondGridColor = QColor::fromRgbF(1, 0, 0, 0.1);

    const S::SunState& sun = state.sunMoon().sun();
    // The charts get plain numbers here, so a 0 may be a real zero or a missing value: a
    // declination of 0 can mean the celestial equator or nothing known.
    in.sunRA = ephemerisOrZero(sun.ra);
    in.sunDec = ephemerisOrZero(sun.dec);
    in.sunAlt = ephemerisOrZero(sun.alt);
    in.sunAz = ephemerisOrZero(sun.az);
    in.sunHA = ephemerisOrZero(sun.ha);
    // The fallback is not 0 as for the other numbers, so an unknown size is not handed over as no
    // size at all.
    in.sunSemiDiameter = sun.semiDiameter.value_or(0.266);
    in.sunRiseAz = ephemerisOrZero(sun.riseAz);
    in.sunRiseRA = ephemerisOrZero(sun.riseRA);
    in.sunRiseDec = ephemerisOrZero(sun.riseDec);
    in.sunSetAz = ephemerisOrZero(sun.setAz);
    in.sunSetRA = ephemerisOrZero(sun.setRA);
    in.sunSetDec = ephemerisOrZero(sun.setDec);
    in.sunRiseTime = sun.riseTime;
    in.sunSetTime = sun.setTime;

    const S::MoonState& moon = state.sunMoon().moon();
    in.moonRA = ephemerisOrZero(moon.ra);
    in.moonDec = ephemerisOrZero(moon.dec);
    in.moonAlt = ephemerisOrZero(moon.alt);
    in.moonAz = ephemerisOrZero(moon.az);
    in.moonHA = ephemerisOrZero(moon.ha);
    in.moonIllumination = ephemerisOrZero(moon.phase);
    in.moonElongation = ephemerisOrZero(moon.elongation);
    in.moonSemiDiameter = moon.semiDiameter.value_or(0.25);
    // Taken from the longitude difference, not from the elongation used above, so the two fields
    // can't be swapped for each other.
    in.moonSignedElongation = ephemerisOrZero(moon.sunMoonLongitudeDifference);
    in.moonRiseAz = ephemerisOrZero(moon.riseAz);
    in.moonRiseRA = ephemerisOrZero(moon.riseRA);
    in.moonRiseDec = ephemerisOrZero(moon.riseDec);
    in.moonSetAz = ephemerisOrZero(moon.setAz);
    in.moonSetRA = ephemerisOrZero(moon.setRA);
    in.moonSetDec = ephemerisOrZero(moon.setDec);
    in.moonRiseTime = moon.riseTime;
    in.moonSetTime = moon.setTime;

    in.mercuryHA = state.planets().hourAngle(TrackedObject::mercury);
    in.venusHA = state.planets().hourAngle(TrackedObject::venus);
    in.marsHA = state.planets().hourAngle(TrackedObject::mars);
    in.jupiterHA = state.planets().hourAngle(TrackedObject::jupiter);
    in.saturnHA = state.planets().hourAngle(TrackedObject::saturn);
    in.uranusHA = state.planets().hourAngle(TrackedObject::uranus);
    in.neptuneHA = state.planets().hourAngle(TrackedObject::neptune);
    in.planetaryRA = state.planets().ra();
    in.planetaryDec = state.planets().dec();
    in.planetaryAz = state.planets().az();
    in.planetaryAlt = state.planets().alt();
    for (TrackedObject planet : EphemerisPlanets::all) {
        // Each value is tested by itself and a missing one adds no key: a planet with a rise time
        // but no set time is found in planetaryRiseTime and not in planetarySetTime. Writing a
        // default instead would make an unknown event look real.
        const S::PlanetEventState events = state.planets().events(planet);
        if (events.riseTime) in.planetaryRiseTime[planet] = *events.riseTime;
        if (events.setTime) in.planetarySetTime[planet] = *events.setTime;
        if (events.riseAz) in.planetaryRiseAz[planet] = *events.riseAz;
        if (events.setAz) in.planetarySetAz[planet] = *events.setAz;
        if (events.riseRA) in.planetaryRiseRA[planet] = *events.riseRA;
        if (events.setRA) in.planetarySetRA[planet] = *events.setRA;
        if (events.riseDec) in.planetaryRiseDec[planet] = *events.riseDec;
        if (events.setDec) in.planetarySetDec[planet] = *events.setDec;
    }

    const S::CelestialPaths& paths = state.paths().paths();
    in.sunAzPath = paths.sunAzimuths;
    in.sunAltPath = paths.sunAltitudes;
    in.sunRAPath = paths.sunRA;
    in.sunDecPath = paths.sunDec;
    in.moonAzPath = paths.moonAzimuths;
    in.moonAltPath = paths.moonAltitudes;
    in.moonRAPath = paths.moonRA;
    in.moonDecPath = paths.moonDec;

    ephemerisPageFixedObjects(in, state);
    in.dsoSize = state.fixedObjects().dso().size;
    in.dsoHA = state.fixedObjects().dso().ha;
    in.starHA = state.fixedObjects().star().ha;
    return in;
}

bool ephemerisPageTracksSunOrMoon(const EphemerisScreenState& state) {
    // Gates the Sun-Moon event calculations in both chart builders. With another object tracked,
    // or when a calculation returns nothing, the event fields keep their defaults.
    return state.context().trackedObject == TrackedObject::sun || state.context().trackedObject == TrackedObject::moon;
}

} // namespace

ChartInputs ephemerisMainDisplayInputs(EphemerisScreenState& state, TelescopeConeAnimation* cone) {
    // The geocentric view is asked first and wins: with both flags set the mode is geocentric,
    // with only isEquatorialRiseSet() equatorial, with neither horizontal.
    const DisplayMode mode = state.showGeocentric()        ? DisplayMode::geocentric
                             : state.isEquatorialRiseSet() ? DisplayMode::equatorial
                                                           : DisplayMode::horizontal;
    ChartInputs in = ephemerisPageSharedInputs(state, mode);
    // The main display carries that choice in displayMode alone; the flag is for the rise and set
    // chart.
    in.isEquatorialRiseSet = false;
    if (ephemerisPageTracksSunOrMoon(state)) {
        if (const auto event = state.calculatePositionsAtElongationEvent()) {
            in.moonHAAtEvent = event->moonHAAtEvent;
            in.sunHAAtEvent = event->sunHAAtEvent;
            in.elongationEvent = event->elongationEvent;
            in.elongationEventTime = event->elongationEventTime;
        }
    }
    in.messierPreviewName = state.homeMessierPreviewName();
    in.messierPreviewHA = state.homeMessierHA();
    // Other views are given no cone. It stays the caller's and may be null: EphemerisScreen has
    // none until the client is initialized.
    if (state.showGeocentric()) in.telescopeCone = cone;
    return in;
}

ChartInputs ephemerisRiseSetInputs(EphemerisScreenState& state) {
    ChartInputs in = ephemerisPageSharedInputs(state, DisplayMode::riseSet);
    // The reverse of the main display: the mode is fixed to riseSet, and this flag alone carries
    // the equatorial choice.
    in.isEquatorialRiseSet = state.isEquatorialRiseSet();
    if (ephemerisPageTracksSunOrMoon(state)) {
        if (const auto event = state.calculateCompanionPositionsAtEvent()) {
            in.moonAzAtEvent = event->moonAzAtEvent;
            in.moonAltAtEvent = event->moonAltAtEvent;
            in.sunAzAtEvent = event->sunAzAtEvent;
            in.sunAltAtEvent = event->sunAltAtEvent;
            in.moonRAAtEvent = event->moonRAAtEvent;
            in.moonDecAtEvent = event->moonDecAtEvent;
            in.sunRAAtEvent = event->sunRAAtEvent;
            in.sunDecAtEvent = event->sunDecAtEvent;
            in.moonElongationAtEvent = event->moonElongationAtEvent;
            in.moonPhaseAtEvent = event->illuminationAtEvent;
        }
    }
    in.dsoRiseTime = state.fixedObjects().dso().riseTime;
    in.dsoSetTime = state.fixedObjects().dso().setTime;
    in.dsoRiseAz = state.fixedObjects().dso().riseAz;
    in.dsoSetAz = state.fixedObjects().dso().setAz;
    in.starRiseTime = state.fixedObjects().star().riseTime;
    in.starSetTime = state.fixedObjects().star().setTime;
    in.starRiseAz = state.fixedObjects().star().riseAz;
    in.starSetAz = state.fixedObjects().star().setAz;
    return in;
}

// More than a heading: EphemerisScreen passes the result to EphemerisInfo::layoutFor() to choose
// the card's layout, so changing a text here can change the layout too. The Moon's empty result is
// a case of its own, not a failure.
std::optional<QString> ephemerisDataCardLabel(TrackedObject object) {
    switch (object) {
    case TrackedObject::home:
    case TrackedObject::none:
        return QStringLiteral("HOME");
    case TrackedObject::sun:
        return QStringLiteral("SUN");
    case TrackedObject::star:
        return QStringLiteral("STAR");
    case TrackedObject::dso:
        return QStringLiteral("DSO");
    case TrackedObject::moon:
        return std::nullopt;
    // The Earth and the planets land here, and so would an object newly added to the enum, under
    // its own name.
    default:
        return trackedObjectName(object).toUpper();
    }
}

// Unlike the charts, the card gets missing Sun and Moon values as missing rather than as 0, the
// Moon's age excepted. EphemerisScreen catches a std::exception thrown from here and shows an
// error label in the card's place.
EphemerisInfoInputs ephemerisDataCardInputs(EphemerisScreenState& state) {
    using S = EphemerisScreenState;
    EphemerisInfoInputs in;
    in.time = state.context().currentTime;
    in.latitude = state.context().latitude;
    in.longitude = state.context().longitude;
    in.lst = state.context().lst;

    const S::SunState& sun = state.sunMoon().sun();
    in.sunRise = sun.riseTime;
    in.sunTransit = sun.transitTime;
    in.sunSet = sun.setTime;
    in.sunAlt = sun.alt;
    in.sunAz = sun.az;
    const S::MoonState& moon = state.sunMoon().moon();
    in.moonRise = moon.riseTime;
    in.moonTransit = moon.transitTime;
    in.moonSet = moon.setTime;
    in.moonAlt = moon.alt;
    in.moonAz = moon.az;
    in.moonIllumination = moon.phase;
    in.moonDistanceKm = moon.distanceKm;
    // Each part of the age is cut, not rounded: 7.9 becomes 7. A missing part reads 0.
    in.moonAgeDays = int(moon.ageDays.value_or(0));
    in.moonAgeHours = int(moon.ageHours.value_or(0));
    in.moonAgeMinutes = int(moon.ageMinutes.value_or(0));
    in.elongation = moon.elongation;
    in.altDiff = state.sunMoon().altDifference();
    in.azDiff = state.sunMoon().azDifference();

    const TrackedObject tracked = state.context().trackedObject;
    in.objectKind = ephemerisDataCardLabel(tracked);
    // The object fields are filled only for the Sun, the Earth and the planets. The Moon, the star
    // and the deep-sky object have fields of their own, and for home or nothing tracked the object
    // fields stay at their defaults.
    if (tracked == TrackedObject::sun) {
        in.objectRise = sun.riseTime;
        in.objectTransit = sun.transitTime;
        in.objectSet = sun.setTime;
        in.objectAlt = sun.alt;
        in.objectAz = sun.az;
    } else if (tracked == TrackedObject::earth || EphemerisPlanets::isPlanet(tracked)) {
        const S::PlanetEventState events = state.planets().events(tracked);
        in.objectRise = events.riseTime;
        in.objectTransit = events.transitTime;
        in.objectSet = events.setTime;
        in.objectAlt = state.planets().alt().value(tracked);
        in.objectAz = state.planets().az().value(tracked);
    }

    ephemerisPageFixedObjects(in, state);
    const S::FixedObjectState& dso = state.fixedObjects().dso();
    if (dso.size) in.dsoSize = *dso.size;
    in.dsoRise = dso.riseTime;
    in.dsoSet = dso.setTime;
    in.dsoTransit = dso.transitTime;
    in.dsoRiseAz = dso.riseAz;
    in.dsoSetAz = dso.setAz;
    const S::FixedObjectState& star = state.fixedObjects().star();
    in.starRise = star.riseTime;
    in.starSet = star.setTime;
    in.starTransit = star.transitTime;
    in.starRiseAz = star.riseAz;
    in.starSetAz = star.setAz;
    in.starDistance = star.distance;

    const S::ServerTracked& server = state.serverTracked();
    in.serverObjectName = server.name;
    in.serverRA = ephemerisPageFinite(server.ra);
    in.serverDec = ephemerisPageFinite(server.dec);
    in.serverAlt = ephemerisPageFinite(server.alt);
    in.serverAz = ephemerisPageFinite(server.az);
    // An unknown tracking flag counts as not tracking.
    in.serverTracking = server.isTracking.value_or(false);
    // The record keeps this callback after the function returns, so it holds a guarded pointer:
    // once the state is destroyed, a late selection does nothing instead of reaching a dead
    // object.
    in.onPreview = [guard = QPointer<EphemerisScreenState>(&state)](std::optional<QString> name,
                                                                    std::optional<double> ra) {
        if (guard) guard->onHomePreviewSelected(std::move(name), ra);
    };
    return in;
}
