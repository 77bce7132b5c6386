// Home mode, the home panel's go-home and sync actions, and the replay of the server's tracking
// state, so that the pane and the mount's real pointing stay in step.

#include "camera_pane/camera_pane_controller.h"

#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "pointing/pointing_device.h"

#include <cmath>
#include <exception>

namespace {

constexpr int kParkScriptStep = 9;
constexpr int kGotoScriptStep = 3;
constexpr int kCaptureScriptStepLast = 8;

// One value for the whole process: a state object is applied once, even by a later pane.
const ServerTrackingState*& lastAppliedTrackingState() {
    static const ServerTrackingState* applied = nullptr;
    return applied;
}

// Keeps the applied state object alive, so that a new one is never taken for it.
ServerTrackingStatePtr& lastAppliedTrackingStateHolder() {
    static ServerTrackingStatePtr holder;
    return holder;
}

} // namespace

void CameraPaneController::resetAppliedTrackingStateForTests() {
    lastAppliedTrackingState() = nullptr;
    lastAppliedTrackingStateHolder().reset();
}

void CameraPaneController::activateHomeMode(bool goHome, bool safetyPark, bool syncMount) {
    _gotoManager->clearLimit();
    clearAstapAssist();
    if (goHome) {
        // Sent below, once the pane shows home mode: the caller's beginHome took the state from
        // before, which a refusal puts back over it.
    } else if (syncMount) {
        syncHomePositionToMount(); // not awaited
    } else {
        guarded("stopping the position polling", [this] { stopPositionPolling(); });
    }
    _tracked.isTrackingSun = _tracked.isTrackingMoon = _tracked.isTrackingPlanet = _tracked.isTrackingStar =
        _tracked.isTrackingDso = false;
    forgetTrackedObjects();
    _panePanels->closeObjectPanels();
    _tracked.isHomeMode = true;
    _tracked.activeButton = ActiveButton::home;
    _tracked.trackedObject = TrackedObject::home;
    if (const CelestialPositionsPtr input = inputPositions()) {
        CelestialPositionsChanges changes;
        changes.trackedObject = TrackedObject::home;
        changes.isEventSimulation = false;
        changes.isEventSimulationResult = false;
        publish(input, changes);
        notifyTrackedObjectChanged(trackedUpdate(TrackedObject::home));
    }
    if (goHome) sendMountToHomePosition(safetyPark); // not awaited
}

bool CameraPaneController::homePlaceNearSun(double lst) const {
    return gotoNearSun(TrackedObject::home, homeRaFromLst(lst), 0.0);
}

void CameraPaneController::forgetTrackedObjects() {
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

std::optional<double> CameraPaneController::knownLst() const {
    for (const CelestialPositionsPtr& positions : {inputPositions(), latestPositions()})
        if (positions && positions->currentLst != 0.0 && std::isfinite(positions->currentLst))
            return positions->currentLst;
    return std::nullopt;
}

QCoro::Task<> CameraPaneController::syncHomePositionToMount() {
    AliveGuard alive(this);
    try {
        stopPositionPolling();
        mountSideNotifier().setValue(MountSide::east);
        const CelestialPositionsPtr input = inputPositions();
        if (!input || input->currentLst == 0.0) {
            _homeSyncPending = true;
            addDebugMessage(QStringLiteral("🏠 Home sync waiting for LST"));
            co_return;
        }
        const double ra = homeRaFromLst(input->currentLst);
        // Done once the LST is known, for a viewer too (it only marks home locally): the publish
        // below comes back through updateCelestialPositions, which would otherwise sync again.
        _homeSyncPending = false;
        if (!_pointing->isViewerMode()) _pointing->sendTrackedObject(QStringLiteral("sync:home"), ra, 0.0, {});
        addDebugMessage(QStringLiteral("🏠 Synced mount reference to home (east horizon): RA=") + toFixed(ra, 4) +
                        QStringLiteral("h, Dec=0.0°"));
        publishServerPointing(QStringLiteral("HOME"), ra, 0.0);
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("🏠 Home sync failed: ") + exceptionText(error));
    }
}

QCoro::Task<> CameraPaneController::sendMountToHomePosition(bool safetyPark) {
    AliveGuard alive(this);
    try {
        // Home lies six hours from the sidereal time: without one the mount would be sent anywhere.
        const std::optional<double> lst = knownLst();
        if (!lst) {
            showDisplaySnackBar(kHomeNeedsLstText);
            addDebugMessage(QStringLiteral("🏠 Home GoTo refused: the sidereal time is not known yet"));
            co_return;
        }
        stopPositionPolling();
        const double ra = homeRaFromLst(*lst);
        const bool west = mountSideNotifier().value() == MountSide::west;
        GotoTarget target = gotoTarget(TrackedObject::home, QStringLiteral("home"), ra, 0.0);
        const bool sent = co_await _gotoManager->sendGoto(target, safetyPark);
        if (!alive) co_return;
        _homeSyncPending = false;
        const QString where = QStringLiteral(" (") + (west ? QStringLiteral("west") : QStringLiteral("east")) +
                              QStringLiteral(" horizon): RA=") + toFixed(ra, 4) + QStringLiteral("h, Dec=0.0°");
        // Only a GoTo that went out is reported as sent.
        if (!sent) {
            addDebugMessage(QStringLiteral("🏠 Home GoTo refused") + where);
            co_return;
        }
        addDebugMessage(QStringLiteral("🏠 Sent mount to home") + where);
        publishServerPointing(QStringLiteral("HOME"), ra, 0.0);
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("🏠 Sending the mount home failed: ") + exceptionText(error));
    }
}

// ---- The home panel ----

void CameraPaneController::handleGoHomeFromView() {
    guarded("sending the mount home", [this] {
        if (!_pointing->requireSlewControl(QStringLiteral("Sending the mount home"))) return;
        const std::optional<double> lst = knownLst();
        if (!lst) {
            showDisplaySnackBar(kHomeNeedsLstText);
            addDebugMessage(QStringLiteral("🏠 Home GoTo refused: the sidereal time is not known yet"));
            return;
        }
        // Home lies on the horizon, where the Sun stands after sunrise and before sunset.
        if (!_sunGotoConfirmed && homePlaceNearSun(*lst)) {
            if (!_sunConfirmationOpen) confirmSunGoto([this] { handleGoHomeFromView(); }); // not awaited
            return;
        }
        if (!_gotoManager->beginHome()) return;
        _parkHomeAwaited = false;
        _isSyncMode = false;
        closePanel(PanelId::home);
        activateHomeMode(true);
        rebuild();
    });
}

void CameraPaneController::handleStartSyncFromView() {
    _isSyncMode = true;
    rebuild();
    addDebugMessage(QStringLiteral("🔄 Sync: opened sync target selection"));
}

void CameraPaneController::handlePlateSolveSyncFromView() {
    _astapAssistArmed = true;
    _isSyncMode = true;
    _tracked.isHomeMode = false;
    rebuild();
    addDebugMessage(QStringLiteral("🔄 ASTAP assist on — will center after GoTo"));
}

TrackedObject CameraPaneController::resolveSyncTargetKind(const QString& name,
                                                          std::optional<TrackedObject> serverKind) const {
    if (const std::optional<TrackedObject> body = namedBody(name)) return *body;
    if (serverKind == TrackedObject::dso || serverKind == TrackedObject::star) return *serverKind;
    const std::optional<ScriptJob> job = _services.scriptJobNamed ? _services.scriptJobNamed(name) : std::nullopt;
    const QString jobKind = job ? job->kind.toLower() : QString();
    if (jobKind == QLatin1String("asteroid") || jobKind == QLatin1String("comet") || jobKind == QLatin1String("dso"))
        return TrackedObject::dso;
    if (jobKind != QLatin1String("star") && looksLikeDso(name)) return TrackedObject::dso;
    return TrackedObject::star;
}

void CameraPaneController::handleSyncStarFromView(const QString& name, double ra, double dec, bool notifyServer,
                                                  std::optional<TrackedObject> serverKind) {
    guarded("syncing the mount", [&] {
        if (notifyServer) {
            if (!_pointing->requireMountControl(QStringLiteral("Syncing the mount"))) return;
            clearAstapAssist();
        }
        const TrackedObject kind = resolveSyncTargetKind(name, serverKind);
        if (kind == TrackedObject::dso) {
            const PaneDsoLookup found = lookupDsoCatalogue(name);
            handleDsoTracking(true, name, ra, dec, found.typeCode, found.size, !notifyServer);
            return;
        }
        // A sync at 0/0 would rewrite the mount's pointing with a position that was never known.
        if (notifyServer && ra == 0.0 && dec == 0.0) {
            showDisplaySnackBar(QStringLiteral("Position not ready yet — wait for coordinates"));
            return;
        }
        _isSyncMode = true;
        _tracked.isHomeMode = false;
        for (const ObjectPanel panel : {ObjectPanel::events, ObjectPanel::planetary, ObjectPanel::dso})
            _panePanels->setObjectPanelOpen(panel, false);
        _tracked.isTrackingDso = false;
        _tracked.isTrackingSun = _tracked.isTrackingMoon = _tracked.isTrackingStar = _tracked.isTrackingPlanet = false;
        forgetTrackedObjects();
        _tracked.trackedObject = kind;
        if (kind == TrackedObject::moon) {
            _tracked.isTrackingMoon = true;
            _tracked.activeButton = ActiveButton::moon;
        } else if (kind == TrackedObject::sun) {
            _tracked.isTrackingSun = true;
            _tracked.activeButton = ActiveButton::sun;
        } else if (isSolarSystemPlanet(kind)) {
            _tracked.isTrackingPlanet = true;
            _tracked.trackedPlanet = kind;
            _tracked.activeButton = ActiveButton::planetary;
        } else {
            _tracked.isTrackingStar = true;
            _tracked.starName = name;
            _tracked.starRA = ra;
            _tracked.starDec = dec;
            _tracked.activeButton = ActiveButton::stars;
        }
        rebuild();
        CelestialPositionsChanges changes;
        changes.trackedObject = kind;
        if (kind == TrackedObject::star) {
            changes.starName = name;
            changes.starRA = ra;
            changes.starDec = dec;
        }
        changes.isEventSimulation = false;
        changes.isEventSimulationResult = false;
        publish(latestPositions(), changes);
        TrackedObjectUpdate update = trackedUpdate(kind, true);
        if (kind == TrackedObject::star) {
            update.starName = name;
            update.starRA = ra;
            update.starDec = dec;
        }
        notifyTrackedObjectChanged(update);
        if (!notifyServer) return;

        const CelestialPositionsPtr input = inputPositions();
        if (input && input->currentLst != 0.0)
            if (const std::optional<MountSide> side =
                    mountSideForHourAngle(GotoManager::hourAngle(input->currentLst, ra)))
                mountSideNotifier().setValue(side);
        const QString syncText = kind == TrackedObject::star ? name : trackedObjectName(kind);
        TrackedObjectSend send;
        send.kind = kind;
        _pointing->sendTrackedObject(QStringLiteral("sync:") + syncText, ra, dec, send);
        if (VantrelState* device = state()) device->updateMountStatus(ra, dec);
        startPositionPolling();
        addDebugMessage(QStringLiteral("🔄 Sync: pointing + tracking ") + syncText + QStringLiteral(" (") +
                        trackedObjectText(kind) + QStringLiteral(", RA=") + formatShortestDouble(ra) +
                        QStringLiteral(", Dec=") + formatShortestDouble(dec) + QStringLiteral(")"));
        if (_shown) showDisplaySnackBar(QStringLiteral("Synced to ") + name + QStringLiteral(" — tracking"));
    });
}

// ---- The server's tracking state ----

void CameraPaneController::onServerTrackingState() {
    guarded("applying the server's tracking state", [this] {
        const ServerTrackingStatePtr state = serverTrackingStateNotifier().value();
        if (!state || !_shown || lastAppliedTrackingState() == state.get()) return;
        lastAppliedTrackingState() = state.get();
        lastAppliedTrackingStateHolder() = state;
        // A viewer asks every few seconds: an answer that tells this pane nothing new changes
        // nothing, so the viewer's own choice of chart stays until the mount does something else.
        if (_appliedTrackingState && sameMountActivity(*_appliedTrackingState, *state)) return;
        _appliedTrackingState = *state;
        applyServerTrackingState(*state);
    });
}

bool CameraPaneController::sameMountActivity(const ServerTrackingState& a, const ServerTrackingState& b) {
    // The pointing moves while the mount tracks and is followed by the position polling; a slew
    // always counts as news.
    return a.synced == b.synced && a.trackingActive == b.trackingActive && a.side == b.side &&
           a.name.compare(b.name, Qt::CaseInsensitive) == 0 && a.kind == b.kind && a.subtype == b.subtype &&
           a.targetRa == b.targetRa && a.targetDec == b.targetDec && a.slewSeconds == 0 && b.slewSeconds == 0;
}

void CameraPaneController::publishServerPointing(const QString& name, double ra, double dec) {
    CelestialPositionsChanges changes;
    changes.serverTrackedObjectName = name;
    changes.serverTrackedObjectRA = ra;
    changes.serverTrackedObjectDec = dec;
    changes.serverTrackedObjectIsTracking = false;
    publish(latestPositions(), changes);
}

void CameraPaneController::applyServerTrackingState(const ServerTrackingState& state) {
    if (!state.synced) {
        if (_tracked.isHomeMode) syncHomePositionToMount(); // not awaited
        return;
    }
    _homeSyncPending = false;
    mountSideNotifier().setValue(state.side);
    const VantrelState* device = this->state();
    const bool scriptRunning = device && device->scriptRunning();
    const qint64 step = device ? device->scriptPhase() : 0;
    if (scriptRunning && step >= kParkScriptStep) {
        stopPositionPolling();
        publishServerPointing(state, state.name);
        return;
    }
    const QString scriptTarget = device ? device->scriptTarget().trimmed() : QString();
    if (scriptRunning && step >= kGotoScriptStep && step <= kCaptureScriptStepLast && !scriptTarget.isEmpty() &&
        scriptTarget.toLower() != state.name.toLower()) {
        publishServerPointing(state, state.name);
        return;
    }
    const QString lower = state.name.toLower();
    if (lower == QLatin1String("home")) {
        if (!(_tracked.isHomeMode && _tracked.trackedObject == TrackedObject::home)) {
            const bool objectPanelOpen = isObjectPanelOpen(ObjectPanel::planetary) ||
                                         isObjectPanelOpen(ObjectPanel::stars) || isObjectPanelOpen(ObjectPanel::dso) ||
                                         isObjectPanelOpen(ObjectPanel::events);
            if (_tracked.trackedObject == TrackedObject::home && objectPanelOpen) {
                _tracked.isHomeMode = true;
            } else {
                activateHomeMode(false, false, false);
                rebuild();
            }
        }
        publishServerPointing(state, QStringLiteral("HOME"));
        addDebugMessage(QStringLiteral("🔁 Server reports mount at home"));
        return;
    }
    if (state.trackingActive || state.slewSeconds > 0) {
        if (isClientTracking(state.name) && clientHasSkyCoords()) {
            // Already followed (a slew's count going down): the polling runs on undisturbed.
            const std::optional<TrackedTarget> polled = _pointing->currentTrackedTarget();
            if (polled && polled->name.compare(state.name, Qt::CaseInsensitive) == 0) return;
        } else {
            const auto [ra, dec] = adoptCoords(state);
            adoptTrackedName(state.name, ra, dec, state.kind, state.subtype);
        }
        startPositionPolling();
        addDebugMessage(QStringLiteral("🔁 Resumed server tracking of ") + state.name);
        return;
    }
    if (_pointing->isViewerMode()) stopPositionPolling();
    if (lower.isEmpty() || lower == QLatin1String("none") || lower == QLatin1String("synced") ||
        lower == QLatin1String("astap")) {
        publishServerPointing(state, state.name);
        return;
    }
    const auto [ra, dec] = adoptCoords(state);
    const bool minorBody = state.subtype == QStringLiteral("asteroid") || state.subtype == QStringLiteral("comet");
    if (state.kind == TrackedObject::dso || minorBody) {
        const PaneDsoLookup found = lookupDsoCatalogue(state.name);
        handleDsoTracking(true, state.name, ra, dec, state.subtype ? state.subtype : found.typeCode, found.size, true);
        publishServerPointing(state, state.name);
        addDebugMessage(QStringLiteral("🔁 Server reports mount on DSO ") + state.name);
        return;
    }
    handleSyncStarFromView(state.name, state.pointingRa, state.pointingDec, false, state.kind);
    publishServerPointing(state, state.name);
    addDebugMessage(QStringLiteral("🔁 Server reports mount synced to ") + state.name);
}

void CameraPaneController::replaySlewSnackFromServer() {
    guarded("replaying the slew", [this] {
        int seconds = 0;
        const ServerTrackingStatePtr state = serverTrackingStateNotifier().value();
        if (const MountSlewPtr slew = mountSlewNotifier().value())
            seconds = slew->remainingSeconds();
        else if (state)
            seconds = state->slewSeconds;
        if (seconds <= 0 || !_shown) return;
        const QString message =
            state && !state->message.isEmpty() ? state->message : QStringLiteral("Mount is slewing");
        showDisplaySnackBar(message, kDefaultStatusMs, seconds);
    });
}

// ---- Adoption helpers ----

bool CameraPaneController::isClientTracking(const QString& name) const {
    const QString lower = name.toLower();
    switch (_tracked.trackedObject) {
    case TrackedObject::dso:
        return _tracked.isTrackingDso && _tracked.dsoName && _tracked.dsoName->toLower() == lower;
    case TrackedObject::star:
        return _tracked.isTrackingStar && _tracked.starName && _tracked.starName->toLower() == lower;
    case TrackedObject::moon:
        return _tracked.isTrackingMoon && lower == QLatin1String("moon");
    case TrackedObject::sun:
        return _tracked.isTrackingSun && lower == QLatin1String("sun");
    default:
        return isSolarSystemPlanet(_tracked.trackedObject) && _tracked.isTrackingPlanet &&
               _tracked.trackedPlanet == _tracked.trackedObject && lower == trackedObjectName(_tracked.trackedObject);
    }
}

bool CameraPaneController::clientHasSkyCoords() const {
    if (_tracked.trackedObject == TrackedObject::dso)
        return _tracked.dsoRA && _tracked.dsoDec && !(*_tracked.dsoRA == 0.0 && *_tracked.dsoDec == 0.0);
    if (_tracked.trackedObject == TrackedObject::star)
        return _tracked.starRA && _tracked.starDec && !(*_tracked.starRA == 0.0 && *_tracked.starDec == 0.0);
    return true;
}

std::pair<std::optional<double>, std::optional<double>>
CameraPaneController::adoptCoords(const ServerTrackingState& state) const {
    if (!(state.targetRa == 0.0 && state.targetDec == 0.0)) return {state.targetRa, state.targetDec};
    const PaneDsoLookup found = lookupDsoCatalogue(state.name);
    if (found.ra && found.dec) return {found.ra, found.dec};
    if (state.pointingRa == 0.0 && state.pointingDec == 0.0) return {std::nullopt, std::nullopt};
    return {state.pointingRa, state.pointingDec};
}

void CameraPaneController::adoptTrackedName(const QString& name, std::optional<double> ra, std::optional<double> dec,
                                            std::optional<TrackedObject> kind, std::optional<QString> subtype) {
    const PaneDsoLookup found = lookupDsoCatalogue(name);
    if (!ra || *ra == 0.0) ra = found.ra;
    if (!dec || *dec == 0.0) dec = found.dec;
    const QString sub = subtype ? subtype->toLower() : QString();
    if (sub == QLatin1String("asteroid") || sub == QLatin1String("comet")) {
        handleDsoTracking(true, name, ra, dec, sub, std::nullopt, true);
        return;
    }
    if (kind == TrackedObject::dso || sub == QLatin1String("dso")) {
        handleDsoTracking(true, name, ra, dec, found.typeCode, found.size, true);
        return;
    }
    StarsTrackingOptions options;
    options.resume = true;
    if (kind == TrackedObject::star || sub == QLatin1String("star")) options.knownDso = false;
    handleStarsTracking(true, name, ra, dec, options);
}
