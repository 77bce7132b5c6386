/*
 * Holds what the pane follows and answers the questions a GoTo asks about it: where the target
 * stands, when it sets, how low it may go and whether it lies near the Sun. Figures come from the
 * positions notifier first, then from the snapshot handed in by setInputs, and for the Sun, the
 * Moon and the site from the copy made by copySky. Changes go back out two ways, as a modified
 * snapshot into the notifier and as an update to the listener. The selection is shared mutable
 * state: other parts write it through tracked(), then call the methods here that derive the button
 * or publish it.
 */
#include "camera_pane/pane_tracking.h"

#include "accounts/dialog_service.h"
#include "astronomy/coordinates.h"
#include "astronomy/sky_list.h"
#include "camera_pane/camera_pane_services.h"
#include "camera_pane/pane_object_names.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "pointing/sun_question.h"
#include "shell/celestial_positions_notifier.h"

#include <cmath>
#include <exception>
#include <tuple>

namespace {

// The device's programmed profile at which horizonFloorFor lets the Moon go down to the crescent
// floor.
constexpr int kCrescentProfile = 1;

// A planet absent from the map gives no value instead of 0, which would read as a real place or
// altitude.
std::optional<double> planetFigure(const PlanetValues& values, TrackedObject kind) {
    return values.value(kind, std::nullopt);
}

} // namespace

PaneTracking::PaneTracking(std::shared_ptr<CameraPaneDevice> device, QObject* parent)
    : QObject(parent), _device(std::move(device)) {}

// ---- The selection ----

void PaneTracking::forgetTrackedObjects() {
    // Only names and figures are cleared. The isTracking flags, trackedObject and activeButton
    // keep their values, so a caller changing the selection sets those itself and then calls
    // updateActiveButton.
    _tracked.trackedPlanet.reset();
    _tracked.starName.reset();
    _tracked.starRA.reset();
    _tracked.starDec.reset();
    _tracked.dsoName.reset();
    _tracked.dsoRA.reset();
    _tracked.dsoDec.reset();
    _tracked.dsoType.reset();
    _tracked.dsoSize.reset();
}

void PaneTracking::updateActiveButton() {
    // The flags outrank trackedObject, which decides only when no flag does: with isTrackingMoon
    // set and trackedObject at star, the Moon button lights. A planet flag without a trackedPlanet
    // is passed over, and the later tests go on.
    if (_tracked.isTrackingSun)
        _tracked.activeButton = ActiveButton::sun;
    else if (_tracked.isTrackingMoon)
        _tracked.activeButton = ActiveButton::moon;
    else if (_tracked.isTrackingPlanet && _tracked.trackedPlanet)
        _tracked.activeButton = ActiveButton::planetary;
    else if (_tracked.isTrackingDso)
        _tracked.activeButton = ActiveButton::dso;
    else if (_tracked.isTrackingStar)
        _tracked.activeButton = ActiveButton::stars;
    else if (_tracked.isHomeMode)
        _tracked.activeButton = ActiveButton::home;
    else if (_tracked.trackedObject == TrackedObject::sun)
        _tracked.activeButton = ActiveButton::sun;
    else if (_tracked.trackedObject == TrackedObject::moon)
        _tracked.activeButton = ActiveButton::moon;
    else if (isSolarSystemPlanet(_tracked.trackedObject))
        _tracked.activeButton = ActiveButton::planetary;
    else if (_tracked.trackedObject == TrackedObject::dso)
        _tracked.activeButton = ActiveButton::dso;
    else if (_tracked.trackedObject == TrackedObject::star)
        _tracked.activeButton = ActiveButton::stars;
    else if (_tracked.trackedObject == TrackedObject::home)
        _tracked.activeButton = ActiveButton::home;
    else
        _tracked.activeButton = ActiveButton::none;
}

// The tracked kind, its flag and the name must all agree, so a star whose flag is off is not being
// tracked. Letter case in the given name is ignored: "M31" matches a dsoName of "m31".
bool PaneTracking::isClientTracking(const QString& name) const {
    const PaneTracked& t = _tracked;
    const QString lower = name.toLower();
    switch (t.trackedObject) {
    case TrackedObject::dso:
        return t.isTrackingDso && t.dsoName && t.dsoName->toLower() == lower;
    case TrackedObject::star:
        return t.isTrackingStar && t.starName && t.starName->toLower() == lower;
    case TrackedObject::moon:
        return t.isTrackingMoon && lower == QLatin1String("moon");
    case TrackedObject::sun:
        return t.isTrackingSun && lower == QLatin1String("sun");
    default:
        // Here trackedPlanet must also equal trackedObject. The name from trackedObjectName is
        // compared as it comes, so it has to be lower case to match.
        return isSolarSystemPlanet(t.trackedObject) && t.isTrackingPlanet && t.trackedPlanet == t.trackedObject &&
               lower == trackedObjectName(t.trackedObject);
    }
}

bool PaneTracking::clientHasSkyCoords() const {
    const PaneTracked& t = _tracked;
    // Only the pair 0, 0 counts as unset; RA 0 with Dec 20 is a valid place. Kinds other than star
    // and deep-sky object pass, since the selection keeps no coordinates for them.
    if (t.trackedObject == TrackedObject::dso) return t.dsoRA && t.dsoDec && !(*t.dsoRA == 0.0 && *t.dsoDec == 0.0);
    if (t.trackedObject == TrackedObject::star)
        return t.starRA && t.starDec && !(*t.starRA == 0.0 && *t.starDec == 0.0);
    return true;
}

// ---- The snapshots ----

void PaneTracking::setInputs(CelestialPositionsPtr input, std::function<void(const TrackedObjectUpdate&)> listener) {
    _input = std::move(input);
    _listener = std::move(listener);
}

CelestialPositionsPtr PaneTracking::latestPositions() const {
    if (CelestialPositionsPtr latest = celestialPositionsNotifier().value()) return latest;
    return _input;
}

std::pair<double, double> PaneTracking::site() const {
    const CelestialPositionsPtr latest = latestPositions();
    // Before any snapshot or copySky this yields 0, 0, the defaults of PaneSky, which a caller
    // cannot tell from a real site.
    return {latest ? latest->currentLatitude : _sky.latitude, latest ? latest->currentLongitude : _sky.longitude};
}

void PaneTracking::copySky(const CelestialPositions& p) {
    _sky.moonAlt = p.moonAlt;
    _sky.moonAz = p.moonAz;
    _sky.moonDec = p.moonDec;
    // The names differ across this copy: the phase angle field receives the snapshot's elongation.
    _sky.moonPhaseAngle = p.moonElongation;
    _sky.moonPhase = p.moonPhase;
    _sky.moonRA = p.moonRA;
    _sky.moonSemiDiameter = p.moonSemiDiameter;
    _sky.sunAlt = p.sunAlt;
    _sky.sunAz = p.sunAz;
    _sky.sunDec = p.sunDec;
    _sky.sunRA = p.sunRA;
    _sky.sunSemiDiameter = p.sunSemiDiameter;
    // Filled from moonWaxing, so readers of this field get that value and not a difference worked
    // out here.
    _sky.sunMoonLongitudeDelta = p.moonWaxing;
    _sky.longitude = p.currentLongitude;
    _sky.latitude = p.currentLatitude;
    // The site's height, unlike sunAlt and moonAlt, which are angles above the horizon.
    _sky.altitude = p.currentElevation;
}

void PaneTracking::publish(const CelestialPositionsPtr& base, const CelestialPositionsChanges& changes) {
    // Without a base there is no full snapshot to change, so the changes are dropped.
    // latestPositions reads the same notifier, so later changes build on the ones published here.
    if (base) celestialPositionsNotifier().setValue(base->copyWith(changes));
}

void PaneTracking::notifyTrackedObjectChanged(const TrackedObjectUpdate& update) const {
    if (_listener) _listener(update);
}

TrackedObjectUpdate PaneTracking::trackedUpdate(TrackedObject object, bool shouldActivateTracking) {
    TrackedObjectUpdate update;
    update.trackedObject = object;
    update.shouldActivateTracking = shouldActivateTracking;
    return update;
}

// Call it with star or dso only: any other kind takes the deep-sky branch and would be published
// with the dso fields.
void PaneTracking::publishTrackedFixedObject(TrackedObject kind) const {
    const bool star = kind == TrackedObject::star;
    if (const CelestialPositionsPtr latest = latestPositions()) {
        // When no events can be worked out, all five values are empty, so the new object does not
        // inherit computed times from elsewhere.
        const DSOEvents events =
            riseSetEvents(star ? _tracked.starRA : _tracked.dsoRA, star ? _tracked.starDec : _tracked.dsoDec)
                .value_or(DSOEvents{});
        // The tuple holds references into events, which must stay in scope until the assignments
        // below. Both branches have to list their fields in this same order; swapping two times
        // would still compile.
        const auto riseSet = std::tie(events.rise, events.set, events.transit, events.riseAz, events.setAz);
        CelestialPositionsChanges changes;
        changes.trackedObject = kind;
        if (star) {
            changes.starName = _tracked.starName;
            changes.starRA = _tracked.starRA;
            changes.starDec = _tracked.starDec;
            changes.starDistance = _starDistance;
            changes.replaceStarRiseSet = true;
            std::tie(changes.starRiseTime, changes.starSetTime, changes.starTransitTime, changes.starRiseAz,
                     changes.starSetAz) = riseSet;
        } else {
            changes.dsoName = _tracked.dsoName;
            changes.dsoRA = _tracked.dsoRA;
            changes.dsoDec = _tracked.dsoDec;
            changes.dsoType = _tracked.dsoType;
            changes.dsoSize = _tracked.dsoSize;
            changes.replaceDsoRiseSet = true;
            std::tie(changes.dsoRiseTime, changes.dsoSetTime, changes.dsoTransitTime, changes.dsoRiseAz,
                     changes.dsoSetAz) = riseSet;
        }
        publish(latest, changes);
    }
    // The listener is told even when there was no snapshot to publish into. Its update carries no
    // rise and set times.
    TrackedObjectUpdate update = trackedUpdate(kind);
    if (star) {
        update.starName = _tracked.starName;
        update.starRA = _tracked.starRA;
        update.starDec = _tracked.starDec;
        update.starDistance = _starDistance;
    } else {
        update.dsoName = _tracked.dsoName;
        update.dsoRA = _tracked.dsoRA;
        update.dsoDec = _tracked.dsoDec;
        update.dsoType = _tracked.dsoType;
        update.dsoSize = _tracked.dsoSize;
    }
    notifyTrackedObjectChanged(update);
}

std::optional<double> PaneTracking::knownLst() const {
    // The input comes first here, while liveLst starts from the notifier. A time of exactly 0
    // counts as not yet known, as does a non-finite one: with 0 in the input and 5.5 in the
    // notifier the result is 5.5.
    for (const CelestialPositionsPtr& positions : {inputPositions(), latestPositions()})
        if (positions && positions->currentLst != 0.0 && std::isfinite(positions->currentLst))
            return positions->currentLst;
    return std::nullopt;
}

// ---- The GoTo's target and sky ----

GotoTarget PaneTracking::gotoTarget(TrackedObject kind, std::optional<QString> name, std::optional<double> ra,
                                    std::optional<double> dec) const {
    // The sidereal time is taken at this call, so a target kept for later holds the time of its
    // making.
    return {kind, name.value_or(trackedObjectName(kind)), ra, dec, liveLst()};
}

std::optional<double> PaneTracking::liveLst() const {
    const CelestialPositionsPtr latest = latestPositions();
    // latestPositions turns to the input only when the notifier is empty. A notifier snapshot with
    // an unusable time therefore goes through knownLst: 0 there and 7.2 in the input gives 7.2.
    if (!latest || latest->currentLst == 0.0 || !std::isfinite(latest->currentLst)) return knownLst();
    return latest->currentLst;
}

// The sidereal time and mount side are fixed at this call, but the functions read the current
// snapshot and selection whenever they are run. They capture this, so the context must not be used
// after the PaneTracking is gone.
GotoSkyContext PaneTracking::skyContext() const {
    GotoSkyContext sky;
    if (const CelestialPositionsPtr latest = latestPositions()) sky.lst = latest->currentLst;
    sky.side = mountSideNotifier().value();
    sky.altitude = [this](TrackedObject kind, std::optional<double> ra, std::optional<double> dec) {
        return altitudeFor(kind, ra, dec);
    };
    sky.rightAscension = [this](TrackedObject kind) { return rightAscensionFor(kind); };
    sky.setTime = [this](TrackedObject kind, std::optional<double> ra, std::optional<double> dec) {
        return setTimeFor(kind, ra, dec);
    };
    sky.horizonFloor = [this](TrackedObject kind) { return horizonFloorFor(kind); };
    return sky;
}

std::optional<double> PaneTracking::altitudeFor(TrackedObject kind, std::optional<double> ra,
                                                std::optional<double> dec) const {
    const CelestialPositionsPtr latest = latestPositions();
    switch (kind) {
    case TrackedObject::none:
    case TrackedObject::home:
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::sun:
        return latest ? latest->sunAlt : _sky.sunAlt;
    case TrackedObject::moon:
        return latest ? latest->moonAlt : _sky.moonAlt;
    case TrackedObject::star:
    case TrackedObject::dso:
        // A fixed object's altitude depends on the sidereal time and the site, so without a
        // snapshot, or with a time of 0, there is no answer; the copied sky holds no sidereal time
        // to fall back on.
        if (!ra || !dec || !latest || latest->currentLst == 0.0) return std::nullopt;
        return geometricAltitudeDeg(*dec, latest->currentLatitude, latest->currentLst, *ra);
    default:
        return latest ? planetFigure(latest->planetaryAlt, kind) : std::nullopt;
    }
}

// Unlike altitudeFor, this reads the copied sky and the input snapshot, not the notifier. The Sun
// and Moon values are 0 until copySky has run once.
std::optional<double> PaneTracking::rightAscensionFor(TrackedObject kind) const {
    const CelestialPositionsPtr input = inputPositions();
    switch (kind) {
    case TrackedObject::sun:
        return _sky.sunRA;
    case TrackedObject::moon:
        return _sky.moonRA;
    case TrackedObject::home:
        // With no input snapshot the home place is worked out for sidereal time 0.
        return homeRaFromLst(input ? input->currentLst : 0.0);
    case TrackedObject::dso:
        return _tracked.dsoRA;
    case TrackedObject::star:
        return _tracked.starRA;
    default:
        return input ? planetFigure(input->planetaryRA, kind) : std::nullopt;
    }
}

std::optional<DateTime> PaneTracking::setTimeFor(TrackedObject kind, std::optional<double> ra,
                                                 std::optional<double> dec) const {
    const CelestialPositionsPtr latest = latestPositions();
    switch (kind) {
    case TrackedObject::none:
    case TrackedObject::home:
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::sun:
        return latest ? latest->sunSetTime : std::nullopt;
    case TrackedObject::moon:
        return latest ? latest->moonSetTime : std::nullopt;
    case TrackedObject::star:
        // Each coordinate falls back on its own, so pass both or neither: a lone RA would be
        // paired with the tracked star's Dec.
        return setTime(ra ? ra : _tracked.starRA, dec ? dec : _tracked.starDec);
    case TrackedObject::dso:
        return setTime(ra ? ra : _tracked.dsoRA, dec ? dec : _tracked.dsoDec);
    default:
        // A planet's set time is computed as for a fixed object at its present RA and Dec, with
        // its own motion left out.
        if (!ra && latest) ra = planetFigure(latest->planetaryRA, kind);
        if (!dec && latest) dec = planetFigure(latest->planetaryDec, kind);
        return setTime(ra, dec);
    }
}

double PaneTracking::horizonFloorFor(TrackedObject kind) const {
    const VantrelState* device = _device ? _device->state() : nullptr;
    // Both the Moon and the crescent profile are needed for the floor of -10 degrees; a missing
    // device or state gives the default floor.
    if (kind == TrackedObject::moon && device && device->programmedProfile() == kCrescentProfile)
        return kCrescentMoonFloor;
    return GotoManager::kDefaultHorizonFloor;
}

std::optional<DateTime> PaneTracking::setTime(std::optional<double> ra, std::optional<double> dec) const {
    const std::optional<DSOEvents> events = riseSetEvents(ra, dec);
    return events ? events->set : std::nullopt;
}

std::optional<DSOEvents> PaneTracking::riseSetEvents(std::optional<double> ra, std::optional<double> dec) const {
    // The site comes with the snapshots; before the first there is none, and 0°, 0° is not it.
    const CelestialPositionsPtr latest = latestPositions();
    if (!ra || !dec || !latest) return std::nullopt;
    // A failed calculation is treated like missing coordinates, so publishing an object goes on
    // without its times.
    try {
        return RiseSetDSO::calculateDSOEvents(DateTime::now(), *ra, *dec, latest->currentLatitude,
                                              latest->currentLongitude);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- The Sun question ----

bool PaneTracking::nearSun(TrackedObject kind, std::optional<double> ra, std::optional<double> dec) const {
    // The order matters: the Sun needs no coordinates, given coordinates win over the kind, and
    // the snapshot is consulted last. That lets homePlaceNearSun pass a computed place under the
    // home kind.
    if (kind == TrackedObject::sun) return true;
    const CelestialPositionsPtr latest = latestPositions();
    std::optional<RaDec> target;
    if (ra && dec)
        target = RaDec{*ra, *dec};
    else if (kind == TrackedObject::moon)
        target = latest ? RaDec{latest->moonRA, latest->moonDec} : RaDec{_sky.moonRA, _sky.moonDec};
    else if (isSolarSystemPlanet(kind) && latest) {
        const std::optional<double> planetRa = planetFigure(latest->planetaryRA, kind);
        const std::optional<double> planetDec = planetFigure(latest->planetaryDec, kind);
        if (planetRa && planetDec) target = RaDec{*planetRa, *planetDec};
    }
    // A place that is not known, such as a planet without a snapshot, raises no question.
    if (!target) return false;
    const RaDec sun = latest ? RaDec{latest->sunRA, latest->sunDec} : RaDec{_sky.sunRA, _sky.sunDec};
    // A target exactly at the limit does not count as near.
    return angularSeparationDeg(*target, sun) < kSunQuestionDistanceDeg;
}

bool PaneTracking::homePlaceNearSun(double lst) const {
    // The home place lies on the celestial equator, hence Dec 0; its RA moves with the sidereal
    // time, so the answer changes through the day.
    return nearSun(TrackedObject::home, homeRaFromLst(lst), 0.0);
}

QCoro::Task<> PaneTracking::askAboutSun(std::function<void()> retry) {
    // The object may be destroyed while the dialog is open; the guard must be checked after the
    // await before any member is touched.
    AliveGuard alive(this);
    _sunQuestionOpen = true;
    ConfirmRequest request = sunGotoQuestion();
    bool yes = false;
    // A dialog that fails leaves yes at false and so counts as a refusal.
    try {
        yes = co_await DialogService::instance().confirm(request);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("CameraPane: the Sun question failed: ") + exceptionText(error));
    }
    if (!alive) co_return;
    _sunQuestionOpen = false;
    // The pane may have been torn down from view while the question stood open, so _shown is read
    // again after the answer.
    if (!yes || !_shown || !retry) {
        addDebugMessage(QStringLiteral("CameraPane: GoTo near the Sun cancelled"));
        co_return;
    }
    // The flag holds only while retry runs up to its return. A retry that starts a coroutine must
    // read sunConfirmed before it first suspends, or the question would come up again.
    _sunConfirmed = true;
    retry();
    _sunConfirmed = false;
}

// ---- The GoTo's state ----

void PaneTracking::tellPutBack() const {
    // The caller restores the selection first; this only announces what _tracked holds now.
    const PaneTracked& before = _tracked;
    // An empty selection is announced as home, while _tracked itself keeps none.
    const TrackedObject object =
        before.trackedObject == TrackedObject::none ? TrackedObject::home : before.trackedObject;
    CelestialPositionsChanges changes;
    // The snapshot is given both the star and the deep-sky fields, whichever is followed; the
    // listener's update below carries just those of the announced kind.
    changes.trackedObject = object;
    changes.dsoName = before.dsoName;
    changes.dsoRA = before.dsoRA;
    changes.dsoDec = before.dsoDec;
    changes.dsoType = before.dsoType;
    changes.dsoSize = before.dsoSize;
    changes.starName = before.starName;
    changes.starRA = before.starRA;
    changes.starDec = before.starDec;
    publish(latestPositions(), changes);
    TrackedObjectUpdate update = trackedUpdate(object);
    if (object == TrackedObject::dso) {
        update.dsoName = before.dsoName;
        update.dsoRA = before.dsoRA;
        update.dsoDec = before.dsoDec;
        update.dsoType = before.dsoType;
        update.dsoSize = before.dsoSize;
    } else if (object == TrackedObject::star) {
        update.starName = before.starName;
        update.starRA = before.starRA;
        update.starDec = before.starDec;
    }
    notifyTrackedObjectChanged(update);
}
