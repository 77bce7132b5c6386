// The camera pane's object buttons, tracking handlers and GoTo road: begin (guards and checks),
// change the pane's state, send, and the device's answer.

#include "camera_pane/camera_pane_controller.h"

#include "accounts/dialog_service.h"
#include "astronomy/coordinates.h"
#include "astronomy/sky_list.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "pointing/pointing_device.h"
#include "shell/celestial_positions_notifier.h"

#include <cmath>
#include <exception>
#include <tuple>

namespace {

constexpr int kCrescentProfile = 1;
constexpr double kCrescentMoonFloor = -10.0;

std::optional<double> planetValue(const PlanetValues& values, TrackedObject kind) {
    return values.value(kind, std::nullopt);
}

bool bothGivenNotZero(std::optional<double> ra, std::optional<double> dec) {
    return ra && dec && !(*ra == 0.0 && *dec == 0.0);
}

} // namespace

// ---- Shared helpers ----

CelestialPositionsPtr CameraPaneController::latestPositions() const {
    if (CelestialPositionsPtr latest = celestialPositionsNotifier().value()) return latest;
    return _inputs.celestialPositions;
}

void CameraPaneController::publish(const CelestialPositionsPtr& base, const CelestialPositionsChanges& changes) {
    if (base) celestialPositionsNotifier().setValue(base->copyWith(changes));
}

TrackedObjectUpdate CameraPaneController::trackedUpdate(TrackedObject object, bool shouldActivateTracking) {
    TrackedObjectUpdate update;
    update.trackedObject = object;
    update.shouldActivateTracking = shouldActivateTracking;
    return update;
}

void CameraPaneController::notifyTrackedObjectChanged(const TrackedObjectUpdate& update) {
    if (_inputs.onTrackedObjectChanged) _inputs.onTrackedObjectChanged(update);
}

// ---- Object buttons ----

void CameraPaneController::pressObjectButton(ActiveButton button) {
    guarded("pressing an object button", [&] { handleObjectButton(button); });
}

void CameraPaneController::setSimulationPerspective(TrackedObject kind) {
    const CelestialPositionsPtr latest = latestPositions();
    if (!latest) return;
    _objectPanels->setSimulationPerspective(kind);
    rebuild();
    CelestialPositionsChanges changes;
    changes.trackedObject = kind;
    publish(latest, changes);
    _watchdog->refreshMoonDiscDryRun();
}

void CameraPaneController::handleObjectButton(ActiveButton button) {
    const bool sunOrMoon = button == ActiveButton::sun || button == ActiveButton::moon;
    if (sunOrMoon && _objectPanels->isEventSimulation()) {
        setSimulationPerspective(button == ActiveButton::sun ? TrackedObject::sun : TrackedObject::moon);
        return;
    }
    const TrackedObject body = button == ActiveButton::sun ? TrackedObject::sun : TrackedObject::moon;
    const bool bodyTracking = button == ActiveButton::sun ? _tracked.isTrackingSun : _tracked.isTrackingMoon;
    const bool closesStars = _tracked.trackedObject == body && isObjectPanelOpen(ObjectPanel::stars);
    const bool wantsGoto = sunOrMoon && !bodyTracking && !closesStars;
    if (wantsGoto && (!_pointing->requireControl(QStringLiteral("GoTo")) ||
                      !_pointing->requireGuidingStopped(QStringLiteral("GoTo"))))
        return;
    if (sunOrMoon && !_pointing->requireMountIdle(QStringLiteral("GoTo"))) return;
    if (wantsGoto && !beginMountGoto(body, trackedObjectName(body), std::nullopt, std::nullopt,
                                     [this, button] { pressObjectButton(button); }))
        return;
    _focusLoops->autoFocusController().reset();
    _focusLoops->bahtinovController().reset();

    const bool maintenanceOpen = isOpen(PanelId::computer) || isOpen(PanelId::download) || isOpen(PanelId::power);
    if (isOpen(PanelId::scan)) clearPlateSolveResult();
    for (int i = 0; i < kPanelCount; ++i)
        if (PanelId(i) != PanelId::preview) closePanel(PanelId(i));
    _panePanels->forgetRadarDetail();
    if (maintenanceOpen) _services.ssh->disconnect();
    _paneDisplay->zoomModeOff();

    switch (button) {
    case ActiveButton::sun:
    case ActiveButton::moon: {
        if (closesStars) {
            _panePanels->setObjectPanelOpen(ObjectPanel::stars, false);
            updateActiveButtonFromTrackingState();
            break;
        }
        bool& flag = button == ActiveButton::sun ? _tracked.isTrackingSun : _tracked.isTrackingMoon;
        flag = !flag;
        if (!flag) break;
        _tracked.isHomeMode = false;
        (button == ActiveButton::sun ? _tracked.isTrackingMoon : _tracked.isTrackingSun) = false;
        _tracked.isTrackingPlanet = _tracked.isTrackingStar = _tracked.isTrackingDso = false;
        forgetTrackedObjects();
        _panePanels->closeObjectPanels();
        _tracked.activeButton = button;
        if (const CelestialPositionsPtr input = inputPositions()) {
            _tracked.trackedObject = body;
            CelestialPositionsChanges changes;
            changes.trackedObject = body;
            publish(input, changes);
            notifyTrackedObjectChanged(trackedUpdate(body));
            sendMountGoto(body, trackedObjectName(body));
            _polling->startPositionPolling();
            if (body == TrackedObject::moon) _watchdog->refreshMoonDiscDryRun();
        }
        break;
    }
    case ActiveButton::events: {
        const bool events = !isObjectPanelOpen(ObjectPanel::events);
        _panePanels->setObjectPanelOpen(ObjectPanel::events, events);
        if (events)
            for (const ObjectPanel other : {ObjectPanel::planetary, ObjectPanel::stars, ObjectPanel::dso})
                _panePanels->setObjectPanelOpen(other, false);
        updateActiveButtonFromTrackingState();
        break;
    }
    case ActiveButton::planetary:
    case ActiveButton::stars:
    case ActiveButton::dso: {
        const ObjectPanel panel = button == ActiveButton::planetary ? ObjectPanel::planetary
                                  : button == ActiveButton::stars   ? ObjectPanel::stars
                                                                    : ObjectPanel::dso;
        const bool opened = !isObjectPanelOpen(panel);
        if (!opened) {
            _panePanels->setObjectPanelOpen(panel, false);
            updateActiveButtonFromTrackingState();
            break;
        }
        _tracked.isHomeMode = _tracked.trackedObject == TrackedObject::home;
        _tracked.isTrackingSun = _tracked.trackedObject == TrackedObject::sun;
        _tracked.isTrackingMoon = _tracked.trackedObject == TrackedObject::moon;
        _tracked.isTrackingPlanet = isSolarSystemPlanet(_tracked.trackedObject);
        _panePanels->closeObjectPanels();
        _panePanels->setObjectPanelOpen(panel, true);
        if (button != ActiveButton::planetary) _tracked.activeButton = button;
        break;
    }
    case ActiveButton::home:
    case ActiveButton::none:
        break;
    }
    rebuild();
}

// ---- Tracking handlers ----

bool CameraPaneController::handleStarsTracking(bool isTracking, std::optional<QString> name, std::optional<double> ra,
                                               std::optional<double> dec, StarsTrackingOptions options) {
    bool result = false;
    guarded("tracking a named object", [&] {
        TrackedObject kind = TrackedObject::star;
        if (name) {
            if (const std::optional<TrackedObject> body = namedBody(*name))
                kind = *body;
            else if (options.knownDso ? *options.knownDso : looksLikeDso(*name))
                kind = TrackedObject::dso;
        }
        if (isTracking && !options.resume && name &&
            !beginMountGoto(kind, *name, ra, dec, [this, isTracking, name, ra, dec, options] {
                handleStarsTracking(isTracking, name, ra, dec, options);
            }))
            return;

        _tracked.isTrackingStar = isTracking;
        _tracked.starName = name;
        if (options.starDistance || options.replacesDistance) _starDistance = options.starDistance;
        if (bothGivenNotZero(ra, dec)) {
            _tracked.starRA = ra;
            _tracked.starDec = dec;
        }
        if (isTracking && name) {
            if (kind == TrackedObject::moon || kind == TrackedObject::sun) {
                _tracked.isHomeMode = false;
                _tracked.trackedObject = kind;
                _tracked.isTrackingMoon = kind == TrackedObject::moon;
                _tracked.isTrackingSun = kind == TrackedObject::sun;
                _tracked.isTrackingStar = _tracked.isTrackingDso = _tracked.isTrackingPlanet = false;
                _tracked.trackedPlanet.reset();
                _tracked.activeButton = kind == TrackedObject::moon ? ActiveButton::moon : ActiveButton::sun;
                CelestialPositionsChanges changes;
                changes.trackedObject = kind;
                publish(latestPositions(), changes);
                notifyTrackedObjectChanged(trackedUpdate(kind));
                if (!options.resume) sendMountGoto(kind, trackedObjectName(kind));
                _polling->startPositionPolling();
                if (kind == TrackedObject::moon) _watchdog->refreshMoonDiscDryRun();
            } else {
                bool planetDone = false;
                if (isSolarSystemPlanet(kind)) {
                    try {
                        trackPlanet(true, kind, options.resume);
                        planetDone = true;
                    } catch (const std::exception& error) {
                        addDebugMessage(QStringLiteral("CameraPane: tracking the planet failed: ") +
                                        exceptionText(error));
                        kind = looksLikeDso(*name) ? TrackedObject::dso : TrackedObject::star;
                    }
                }
                if (planetDone) {
                } else if (kind == TrackedObject::dso) {
                    const PaneDsoLookup found = lookupDsoCatalogue(*name);
                    handleDsoTracking(true, name, ra, dec, found.typeCode, found.size, options.resume);
                } else {
                    _tracked.isHomeMode = false;
                    _tracked.trackedObject = TrackedObject::star;
                    _tracked.activeButton = ActiveButton::stars;
                    if (!options.resume) sendMountGoto(TrackedObject::star, *name, ra, dec);
                    _polling->startPositionPolling();
                    publishTrackedFixedObject(TrackedObject::star);
                }
            }
        }
        rebuild();
        result = true;
    });
    return result;
}

void CameraPaneController::handleDsoTracking(bool isTracking, std::optional<QString> name, std::optional<double> ra,
                                             std::optional<double> dec, std::optional<QString> type,
                                             std::optional<double> dsoSize, bool resume) {
    guarded("tracking a deep-sky object", [&] {
        if (isTracking && !resume &&
            !beginMountGoto(
                TrackedObject::dso, name.value_or(trackedObjectName(TrackedObject::dso)), ra, dec,
                [this, name, ra, dec, type, dsoSize] { handleDsoTracking(true, name, ra, dec, type, dsoSize, false); }))
            return;
        _tracked.isTrackingDso = isTracking;
        _tracked.dsoName = name;
        if (bothGivenNotZero(ra, dec)) {
            _tracked.dsoRA = ra;
            _tracked.dsoDec = dec;
        }
        _tracked.dsoType = type;
        _tracked.dsoSize = dsoSize;
        if (!isTracking) {
            _tracked.activeButton = ActiveButton::none;
            if (const CelestialPositionsPtr input = inputPositions()) {
                CelestialPositionsChanges changes;
                changes.trackedObject = TrackedObject::none;
                changes.dsoName = name;
                changes.dsoRA = ra;
                changes.dsoDec = dec;
                changes.dsoType = type;
                changes.dsoSize = dsoSize;
                publish(input, changes);
                {
                    TrackedObjectUpdate update = trackedUpdate(TrackedObject::none);
                    update.dsoName = name;
                    update.dsoRA = ra;
                    update.dsoDec = dec;
                    update.dsoType = type;
                    update.dsoSize = dsoSize;
                    notifyTrackedObjectChanged(update);
                }
            }
        } else {
            _tracked.isHomeMode = _tracked.isTrackingPlanet = _tracked.isTrackingStar = _tracked.isTrackingSun =
                _tracked.isTrackingMoon = false;
            _tracked.trackedPlanet.reset();
            _tracked.activeButton = ActiveButton::dso;
            _tracked.trackedObject = TrackedObject::dso;
            if (name) {
                if (!resume) sendMountGoto(TrackedObject::dso, *name, ra, dec);
                _polling->startPositionPolling();
            }
            publishTrackedFixedObject(TrackedObject::dso);
        }
        rebuild();
    });
}

void CameraPaneController::publishTrackedFixedObject(TrackedObject kind) {
    const bool star = kind == TrackedObject::star;
    if (const CelestialPositionsPtr latest = latestPositions()) {
        const DSOEvents events =
            computeRiseSetEvents(star ? _tracked.starRA : _tracked.dsoRA, star ? _tracked.starDec : _tracked.dsoDec)
                .value_or(DSOEvents{});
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

bool CameraPaneController::handlePlanetaryTracking(bool isTracking, std::optional<TrackedObject> planet, bool resume) {
    bool result = false;
    guarded("tracking a planet", [&] { result = trackPlanet(isTracking, planet, resume); });
    return result;
}

bool CameraPaneController::trackPlanet(bool isTracking, std::optional<TrackedObject> planet, bool resume) {
    if (isTracking && !resume && planet &&
        !beginMountGoto(*planet, trackedObjectName(*planet), std::nullopt, std::nullopt,
                        [this, planet] { handlePlanetaryTracking(true, planet, false); }))
        return false;
    _tracked.isTrackingPlanet = isTracking;
    _tracked.trackedPlanet = planet;
    const CelestialPositionsPtr input = inputPositions();
    const auto planetName = [&]() -> std::optional<QString> {
        return planet ? std::optional(trackedObjectName(*planet)) : std::nullopt;
    };
    const auto inputValue = [&](const PlanetValues CelestialPositions::*table) -> std::optional<double> {
        return planet && input ? planetValue((*input).*table, *planet) : std::nullopt;
    };
    if (!isTracking || !planet) {
        if (_tracked.activeButton == ActiveButton::planetary) _tracked.activeButton = ActiveButton::none;
        if (input) {
            CelestialPositionsChanges changes;
            changes.trackedObject = TrackedObject::none;
            changes.dsoName = planetName();
            changes.dsoRA = inputValue(&CelestialPositions::planetaryRA);
            changes.dsoDec = inputValue(&CelestialPositions::planetaryDec);
            publish(input, changes);
            {
                TrackedObjectUpdate update = trackedUpdate(TrackedObject::none);
                update.dsoName = changes.dsoName;
                update.dsoRA = changes.dsoRA;
                update.dsoDec = changes.dsoDec;
                notifyTrackedObjectChanged(update);
            }
        }
    } else {
        _tracked.isHomeMode = _tracked.isTrackingDso = _tracked.isTrackingStar = _tracked.isTrackingSun =
            _tracked.isTrackingMoon = false;
        _tracked.activeButton = ActiveButton::planetary;
        _tracked.trackedObject = *planet;
        if (!resume) sendMountGoto(*planet, trackedObjectName(*planet));
        _polling->startPositionPolling();
        CelestialPositionsChanges changes;
        changes.trackedObject = *planet;
        publish(latestPositions(), changes);
        {
            TrackedObjectUpdate update = trackedUpdate(*planet);
            update.dsoName = planetName();
            update.dsoRA = inputValue(&CelestialPositions::planetaryRA);
            update.dsoDec = inputValue(&CelestialPositions::planetaryDec);
            notifyTrackedObjectChanged(update);
        }
    }
    rebuild();
    return true;
}

// ---- The GoTo road ----

GotoTarget CameraPaneController::gotoTarget(TrackedObject kind, std::optional<QString> name, std::optional<double> ra,
                                            std::optional<double> dec) const {
    return {kind, name.value_or(trackedObjectName(kind)), ra, dec, liveLstForGoto()};
}

std::optional<double> CameraPaneController::liveLstForGoto() const {
    const CelestialPositionsPtr latest = latestPositions();
    if (!latest || latest->currentLst == 0.0 || !std::isfinite(latest->currentLst)) return _homeSync->knownLst();
    return latest->currentLst;
}

bool CameraPaneController::beginMountGoto(TrackedObject kind, const QString& name, std::optional<double> ra,
                                          std::optional<double> dec, std::function<void()> retry) {
    // The road's request has begun already, checked and packed.
    if (const std::optional<GotoTarget>& carried = _gotoRoad->carrying(); carried && carried->kind == kind) return true;
    return _gotoRoad->begin(gotoTarget(kind, name, ra, dec), std::move(retry)).kind == GotoOutcome::Kind::begun;
}

bool CameraPaneController::gotoNearSun(TrackedObject kind, std::optional<double> ra, std::optional<double> dec) const {
    if (kind == TrackedObject::sun) return true;
    const CelestialPositionsPtr latest = latestPositions();
    std::optional<RaDec> target;
    if (ra && dec)
        target = RaDec{*ra, *dec};
    else if (kind == TrackedObject::moon)
        target = latest ? RaDec{latest->moonRA, latest->moonDec} : RaDec{_moonRA, _moonDec};
    else if (isSolarSystemPlanet(kind) && latest) {
        const std::optional<double> planetRa = planetValue(latest->planetaryRA, kind);
        const std::optional<double> planetDec = planetValue(latest->planetaryDec, kind);
        if (planetRa && planetDec) target = RaDec{*planetRa, *planetDec};
    }
    if (!target) return false;
    const RaDec sun = latest ? RaDec{latest->sunRA, latest->sunDec} : RaDec{_sunRA, _sunDec};
    return angularSeparationDeg(*target, sun) < kSunConfirmDistanceDeg;
}

QCoro::Task<> CameraPaneController::confirmSunGoto(std::function<void()> retry) {
    AliveGuard alive(this);
    _sunConfirmationOpen = true;
    ConfirmRequest request = sunGotoQuestion();
    bool yes = false;
    try {
        yes = co_await DialogService::instance().confirm(request);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("CameraPane: the Sun question failed: ") + exceptionText(error));
    }
    if (!alive) co_return;
    _sunConfirmationOpen = false;
    if (!yes || !_shown || !retry) {
        addDebugMessage(QStringLiteral("CameraPane: GoTo near the Sun cancelled"));
        co_return;
    }
    _sunGotoConfirmed = true;
    retry();
    _sunGotoConfirmed = false;
}

void CameraPaneController::sendMountGoto(TrackedObject kind, const QString& name, std::optional<double> ra,
                                         std::optional<double> dec) {
    if (const std::optional<GotoTarget>& carried = _gotoRoad->carrying(); carried && carried->kind == kind) {
        _gotoRoad->sendCarried();
        return;
    }
    _gotoManager->sendGoto(gotoTarget(kind, name, ra, dec)); // not awaited: the reply comes through the manager
}

GotoSkyContext CameraPaneController::skyContext() {
    GotoSkyContext sky;
    if (const CelestialPositionsPtr latest = latestPositions()) sky.lst = latest->currentLst;
    sky.side = mountSideNotifier().value();
    sky.altitude = [this](TrackedObject kind, std::optional<double> ra, std::optional<double> dec) {
        return resolveAltForGoto(kind, ra, dec);
    };
    sky.rightAscension = [this](TrackedObject kind) { return resolveRaForTrackedObject(kind); };
    sky.setTime = [this](TrackedObject kind, std::optional<double> ra, std::optional<double> dec) {
        return resolveSetTimeForGoto(kind, ra, dec);
    };
    sky.horizonFloor = [this](TrackedObject kind) { return horizonFloorFor(kind); };
    return sky;
}

std::optional<double> CameraPaneController::resolveAltForGoto(TrackedObject kind, std::optional<double> ra,
                                                              std::optional<double> dec) const {
    const CelestialPositionsPtr latest = latestPositions();
    switch (kind) {
    case TrackedObject::none:
    case TrackedObject::home:
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::sun:
        return latest ? latest->sunAlt : _sunAlt;
    case TrackedObject::moon:
        return latest ? latest->moonAlt : _moonAlt;
    case TrackedObject::star:
    case TrackedObject::dso:
        if (!ra || !dec || !latest || latest->currentLst == 0.0) return std::nullopt;
        return geometricAltitudeDeg(*dec, latest->currentLatitude, latest->currentLst, *ra);
    default:
        return latest ? planetValue(latest->planetaryAlt, kind) : std::nullopt;
    }
}

std::optional<double> CameraPaneController::resolveRaForTrackedObject(TrackedObject kind) const {
    const CelestialPositionsPtr input = inputPositions();
    switch (kind) {
    case TrackedObject::sun:
        return _sunRA;
    case TrackedObject::moon:
        return _moonRA;
    case TrackedObject::home:
        return homeRaFromLst(input ? input->currentLst : 0.0);
    case TrackedObject::dso:
        return _tracked.dsoRA;
    case TrackedObject::star:
        return _tracked.starRA;
    default:
        return input ? planetValue(input->planetaryRA, kind) : std::nullopt;
    }
}

std::optional<DateTime> CameraPaneController::resolveSetTimeForGoto(TrackedObject kind, std::optional<double> ra,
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
        return computeSetTime(ra ? ra : _tracked.starRA, dec ? dec : _tracked.starDec);
    case TrackedObject::dso:
        return computeSetTime(ra ? ra : _tracked.dsoRA, dec ? dec : _tracked.dsoDec);
    default:
        if (!ra && latest) ra = planetValue(latest->planetaryRA, kind);
        if (!dec && latest) dec = planetValue(latest->planetaryDec, kind);
        return computeSetTime(ra, dec);
    }
}

double CameraPaneController::horizonFloorFor(TrackedObject kind) const {
    const VantrelState* device = state();
    if (kind == TrackedObject::moon && device && device->programmedProfile() == kCrescentProfile)
        return kCrescentMoonFloor;
    return GotoManager::kDefaultHorizonFloor;
}

std::optional<DateTime> CameraPaneController::computeSetTime(std::optional<double> ra,
                                                             std::optional<double> dec) const {
    const std::optional<DSOEvents> events = computeRiseSetEvents(ra, dec);
    return events ? events->set : std::nullopt;
}

std::optional<DSOEvents> CameraPaneController::computeRiseSetEvents(std::optional<double> ra,
                                                                    std::optional<double> dec) const {
    // The site comes with the snapshots; before the first there is none, and 0°, 0° is not it.
    const CelestialPositionsPtr latest = latestPositions();
    if (!ra || !dec || !latest) return std::nullopt;
    try {
        return RiseSetDSO::calculateDSOEvents(DateTime::now(), *ra, *dec, latest->currentLatitude,
                                              latest->currentLongitude);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void CameraPaneController::captureGotoSnapshot() {
    _gotoRoad->takeSnapshot(PaneGotoSnapshot{_tracked, mountSideNotifier().value()});
}

void CameraPaneController::restoreGotoSnapshot() {
    guarded("restoring the state before the GoTo", [this] {
        const bool park = std::exchange(_parkHomeAwaited, false);
        const std::optional<PaneGotoSnapshot> snapshot = _gotoRoad->takeBack();
        if (!_shown) return;
        // A park the telescope refused would only begin again with the next position update.
        if (park) {
            _polling->stopTrackingForSetting(QStringLiteral("The mount did not go home"));
            if (snapshot) mountSideNotifier().setValue(snapshot->mountSide);
            return;
        }
        if (!snapshot) return;
        _tracked = snapshot->tracked;
        rebuild();
        mountSideNotifier().setValue(snapshot->mountSide);
        const TrackedObject object = snapshot->tracked.trackedObject == TrackedObject::none
                                         ? TrackedObject::home
                                         : snapshot->tracked.trackedObject;
        CelestialPositionsChanges changes;
        changes.trackedObject = object;
        changes.dsoName = snapshot->tracked.dsoName;
        changes.dsoRA = snapshot->tracked.dsoRA;
        changes.dsoDec = snapshot->tracked.dsoDec;
        changes.dsoType = snapshot->tracked.dsoType;
        changes.dsoSize = snapshot->tracked.dsoSize;
        changes.starName = snapshot->tracked.starName;
        changes.starRA = snapshot->tracked.starRA;
        changes.starDec = snapshot->tracked.starDec;
        publish(latestPositions(), changes);
        if (object == TrackedObject::dso) {
            TrackedObjectUpdate update = trackedUpdate(object);
            update.dsoName = snapshot->tracked.dsoName;
            update.dsoRA = snapshot->tracked.dsoRA;
            update.dsoDec = snapshot->tracked.dsoDec;
            update.dsoType = snapshot->tracked.dsoType;
            update.dsoSize = snapshot->tracked.dsoSize;
            notifyTrackedObjectChanged(update);
        } else if (object == TrackedObject::star) {
            TrackedObjectUpdate update = trackedUpdate(object);
            update.starName = snapshot->tracked.starName;
            update.starRA = snapshot->tracked.starRA;
            update.starDec = snapshot->tracked.starDec;
            notifyTrackedObjectChanged(update);
        } else
            notifyTrackedObjectChanged(trackedUpdate(object));
        if (snapshot->tracked.trackedObject == TrackedObject::home ||
            snapshot->tracked.trackedObject == TrackedObject::none)
            _polling->stopPositionPolling();
        else
            _polling->startPositionPolling();
    });
}

void CameraPaneController::onGotoSucceeded(const TargetGotoReply& reply) {
    guarded("taking the GoTo's success", [&] {
        // Kept aside while the slew runs: a GoTo cut off under it puts the state back.
        _gotoRoad->gotoAccepted(reply.slewSeconds);
        _parkHomeAwaited = false;
        const CelestialPositionsPtr input = inputPositions();
        if (input && input->currentLst != 0.0)
            if (const std::optional<MountSide> side =
                    mountSideForHourAngle(GotoManager::hourAngle(input->currentLst, reply.ra)))
                mountSideNotifier().setValue(side);
        runAstapAssistAfterGoto(reply); // not awaited: it waits for the slew first
    });
}

bool CameraPaneController::astapAssistConditionsHold() const {
    if (!_astapAssistArmed || !_shown || _pointing->isViewerMode() || PlateSolveAssist::isCentering()) return false;
    const VantrelState* device = state();
    return !device || (!device->guidingActive() && !device->captureActive() && !device->scriptRunning());
}

QCoro::Task<> CameraPaneController::runAstapAssistAfterGoto(TargetGotoReply reply) {
    AliveGuard alive(this);
    try {
        if (!astapAssistConditionsHold()) co_return;
        co_await sleepFor(std::max(0, reply.slewSeconds) * 1000 + PlateSolveAssist::kSettleMs);
        if (!alive || !astapAssistConditionsHold()) co_return;
        if (!_pointing->requireSlewControl(QStringLiteral("Centering the target"))) co_return;
        showDisplaySnackBar(QStringLiteral("Solving…"));
        const PlateSolveAssist::Progress progress = [this, alive](const QString& text, std::optional<bool>) {
            if (alive) showDisplaySnackBar(text);
        };
        const PlateSolveAssist::Cancelled cancelled = [this, alive] { return !alive || !_shown || !_astapAssistArmed; };
        const PlateSolveCenterResult result =
            co_await PlateSolveAssist::center(_pointing, progress, PlateSolveCenterStop::inFrame, cancelled);
        if (!alive || !_shown) co_return;
        addDebugMessage((result.ok ? QStringLiteral("🎯 ASTAP assist: ") : QStringLiteral("⚠️ ASTAP assist: ")) +
                        result.message);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("⚠️ ASTAP assist: ") + exceptionText(error));
    }
}

void CameraPaneController::onMountSideChangedForMoon() {
    if (!_shown) return;
    guarded("following the mount side", [this] {
        rebuild();
        _watchdog->publishMoonIlluminationAngle();
        _watchdog->refreshMoonDiscDryRun();
    });
}
