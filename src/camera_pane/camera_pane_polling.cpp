// Target-position polling and the tracking limit with its park, the server script's target, the
// pane's copy of the snapshot's figures, and the pane's reactions to the device state.

#include "camera_pane/camera_pane_controller.h"

#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/ngc_ic_search_service.h"
#include "device/vantrel_state.h"
#include "focus/crescent_disk_meter.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "pointing/pointing_device.h"

#include <cmath>
#include <exception>
#include <tuple>

namespace {

constexpr int kPollingParkStep = 9;
constexpr int kPollingGuideStep = 6;
constexpr int kPollingSettleStep = 7;
constexpr int kPollingCaptureStep = 8;
constexpr int kMountIdleChecks = 120;
constexpr int kMountIdleCheckMs = 500;
constexpr double kIlluminationResendRad = 0.02;
constexpr int kSettingWarningMs = 6000;
constexpr int kSettingStoppedMs = 10000;
constexpr int kPickFrameWidth = 640;
constexpr int kPickFrameHeight = 480;
constexpr int kPickMinSide = 7;

} // namespace

// ---- Position polling ----

void CameraPaneController::startPositionPolling() {
    if (_tracked.trackedObject == TrackedObject::none || _tracked.trackedObject == TrackedObject::home) return;
    QString name = trackedObjectName(_tracked.trackedObject);
    double ra = 0;
    double dec = 0;
    if (_tracked.trackedObject == TrackedObject::dso && _tracked.dsoName) {
        name = *_tracked.dsoName;
        ra = _tracked.dsoRA.value_or(0.0);
        dec = _tracked.dsoDec.value_or(0.0);
    } else if (_tracked.trackedObject == TrackedObject::star && _tracked.starName) {
        name = *_tracked.starName;
        ra = _tracked.starRA.value_or(0.0);
        dec = _tracked.starDec.value_or(0.0);
    }
    const auto given = [](double value) { return value != 0.0 ? std::optional(value) : std::nullopt; };
    _gotoManager->armLimit(GotoTarget{_tracked.trackedObject, name, given(ra), given(dec), liveLstForGoto()},
                           skyContext());
    _pointing->startPositionPolling(name, _tracked.trackedObject, ra, dec);
}

void CameraPaneController::stopPositionPolling() {
    _pointing->stopPositionPolling();
}

void CameraPaneController::onPositionUpdateReceived(const PanePositionUpdate& update) {
    guarded("taking a position update", [&] {
        updateServerTrackedObjectData(update);
        tickTrackingLimit();
    });
}

void CameraPaneController::updateServerTrackedObjectData(const PanePositionUpdate& update) {
    const CelestialPositionsPtr latest = latestPositions();
    if (!latest) return;
    CelestialPositionsChanges changes;
    changes.serverTrackedObjectName = _tracked.trackedObject == TrackedObject::home ? QStringLiteral("HOME")
                                      : _tracked.trackedObject == TrackedObject::none
                                          ? QStringLiteral("None")
                                          : trackedObjectName(_tracked.trackedObject);
    changes.serverTrackedObjectRA = update.ra;
    changes.serverTrackedObjectDec = update.dec;
    changes.serverTrackedObjectAlt = update.alt;
    changes.serverTrackedObjectAz = update.az;
    changes.serverTrackedObjectIsTracking = true;
    publish(latest, changes);
}

// ---- The tracking limit and the park ----

bool CameraPaneController::trackingMasterInControl() const {
    if (_pointing->isViewerMode()) return false;
    const VantrelState* device = state();
    if (!device) return true;
    const PiUsers users = device->users();
    return users.users().isEmpty() || users.controller().has_value();
}

void CameraPaneController::tickTrackingLimit() {
    if (!_shown || _isParkingForSetting || _tracked.trackedObject == TrackedObject::none ||
        _tracked.trackedObject == TrackedObject::home)
        return;
    const bool controller = !_pointing->isViewerMode();
    const std::optional<TrackingLimitAction> action =
        _gotoManager->watch(controller, trackingMasterInControl(), skyContext());
    if (!action) return;
    const QString setting = _gotoManager->limitDisplayName() + QStringLiteral(" is setting");
    switch (*action) {
    case TrackingLimitAction::remindViewer:
        showDisplaySnackBar(setting);
        break;
    case TrackingLimitAction::warnMaster:
        showDisplaySnackBar(setting, kSettingWarningMs);
        break;
    case TrackingLimitAction::parkNow:
        parkForSetting();
        break; // not awaited
    }
}

QCoro::Task<> CameraPaneController::parkForSetting() {
    if (_isParkingForSetting || !_shown) co_return;
    AliveGuard alive(this);
    _isParkingForSetting = true;
    _settingName = _gotoManager->limitDisplayName();
    addDebugMessage(QStringLiteral("🌅 Object setting — parking the mount"));
    std::shared_ptr<CameraPaneDevice> device = _services.device;
    try {
        // The results are not looked at: the park goes on whatever each step answers.
        const auto deviceState = [device] { return device->state(); };
        if (deviceState() && deviceState()->scriptRunning()) co_await device->cancelScript();
        if (alive && deviceState() && deviceState()->captureActive()) co_await _paneCapture->stopTimelapse();
        if (alive && deviceState() && deviceState()->guidingActive()) co_await device->stopGuiding();
        if (alive && _shown) {
            co_await waitUntilMountIdle();
            if (alive && _shown) {
                // A mount still slewing would refuse the home GoTo; keep the limit so the next
                // position update tries the park again.
                const std::optional<double> lst = knownLst();
                if (!_pointing->requireMountControl(QStringLiteral("GoTo"))) {
                    _gotoManager->clearLimit();
                    startPositionPolling(); // arms the limit again
                    addDebugMessage(QStringLiteral("🌅 Park postponed: the mount is not free yet"));
                } else if (lst && homePlaceNearSun(*lst)) {
                    // Nobody is asked here: the park never slews onto the Sun.
                    stopTrackingForSetting(QStringLiteral("Not parked: the Sun is near the home position"));
                } else if (_gotoManager->beginHome(true)) {
                    _parkHomeAwaited = true;
                    activateHomeMode(true, true);
                    rebuild();
                }
            }
        }
    } catch (const std::exception& error) {
        if (alive) {
            _isParkingForSetting = false;
            addDebugMessage(QStringLiteral("🌅 Parking failed: ") + exceptionText(error));
        }
        co_return;
    }
    if (alive) _isParkingForSetting = false;
}

void CameraPaneController::stopTrackingForSetting(const QString& why) {
    _gotoManager->clearLimit();
    clearAstapAssist();
    stopPositionPolling();
    _tracked.isTrackingSun = _tracked.isTrackingMoon = _tracked.isTrackingPlanet = _tracked.isTrackingStar =
        _tracked.isTrackingDso = false;
    _tracked.isHomeMode = false;
    _tracked.activeButton = ActiveButton::none;
    _tracked.trackedObject = TrackedObject::none;
    CelestialPositionsChanges changes;
    changes.trackedObject = TrackedObject::none;
    publish(latestPositions(), changes);
    notifyTrackedObjectChanged(trackedUpdate(TrackedObject::none));
    const QString text = _settingName + QStringLiteral(" is setting. ") + why + QStringLiteral(" — tracking stopped");
    showDisplaySnackBar(text, kSettingStoppedMs);
    addDebugMessage(QStringLiteral("🌅 ") + text);
    rebuild();
}

QCoro::Task<> CameraPaneController::waitUntilMountIdle() {
    for (int i = 0; i < kMountIdleChecks; ++i) {
        const MountSlewPtr slew = mountSlewNotifier().value();
        if (!slew || slew->remainingSeconds() < 1) co_return;
        co_await sleepFor(kMountIdleCheckMs);
    }
}

// ---- The server script's target ----

bool CameraPaneController::ScriptTargetSources::operator==(const ScriptTargetSources& other) const {
    const auto place = [](const ServerTrackingState& s) {
        return std::tuple(s.kind, s.subtype, s.targetRa, s.targetDec, s.pointingRa, s.pointingDec);
    };
    return jobRa == other.jobRa && jobDec == other.jobDec && server.has_value() == other.server.has_value() &&
           (!server || place(*server) == place(*other.server));
}

void CameraPaneController::adoptScriptTargetIfNeeded(bool catalogueLoaded) {
    if (!_shown) return;
    const VantrelState* device = state();
    if (!device) return;
    if (!device->scriptRunning() || device->scriptPhase() >= kPollingParkStep) {
        if (device->scriptRunning()) {
            stopPositionPolling();
        } else {
            _adoptedScriptTarget.reset();
            _adoptedScriptSources.reset();
        }
        return;
    }
    const QString target = device->scriptTarget().trimmed();
    if (target.isEmpty()) return;
    const std::optional<ScriptJob> job = _services.scriptJobNamed ? _services.scriptJobNamed(target) : std::nullopt;
    const QString kindText = job ? job->kind.toLower() : QString();
    const bool minorBody = kindText == QLatin1String("asteroid") || kindText == QLatin1String("comet");
    const ServerTrackingStatePtr server = serverTrackingStateNotifier().value();
    const bool serverNamesIt = server && server->name.toLower() == target.toLower();
    ScriptTargetSources sources{job ? job->targetRa : std::nullopt, job ? job->targetDec : std::nullopt,
                                serverNamesIt ? std::optional(*server) : std::nullopt};
    const bool adopted = _adoptedScriptTarget && _adoptedScriptTarget->toLower() == target.toLower() &&
                         isClientTracking(target) && !(minorBody && _tracked.dsoType != kindText);
    if (adopted && clientHasSkyCoords()) return;
    // Adopted without a place: every device notification would adopt it again, to the same end.
    if (adopted && !catalogueLoaded && _adoptedScriptSources == sources) return;
    _adoptedScriptTarget = target;
    _adoptedScriptSources = std::move(sources);

    std::optional<double> ra;
    std::optional<double> dec;
    if (job && job->targetRa && job->targetDec && !(*job->targetRa == 0.0 && *job->targetDec == 0.0)) {
        ra = job->targetRa;
        dec = job->targetDec;
    } else if (serverNamesIt && adoptCoords(*server).first && adoptCoords(*server).second &&
               !(*adoptCoords(*server).first == 0.0 && *adoptCoords(*server).second == 0.0)) {
        std::tie(ra, dec) = adoptCoords(*server);
    } else if (const PaneDsoLookup found = lookupDsoCatalogue(target); found.ra && found.dec) {
        ra = found.ra;
        dec = found.dec;
    } else if (job) {
        ra = job->targetRa;
        dec = job->targetDec;
    }
    adoptTrackedName(target, ra, dec, server ? server->kind : std::nullopt,
                     job ? std::optional(job->kind) : std::nullopt);
    // Without coordinates the catalogues may know the target; once both are loaded there is
    // nothing more to wait for.
    if (clientHasSkyCoords() || _scriptCatalogueWaitFor == target) return;
    _scriptCatalogueWaitFor = target;   // once per target: a failed load must not loop
    adoptScriptTargetAfterCatalogues(); // not awaited
}

QCoro::Task<> CameraPaneController::adoptScriptTargetAfterCatalogues() {
    AliveGuard alive(this);
    co_await DsoCatalogueDataService::instance().loadCatalogues();
    if (alive && _shown) guarded("adopting the script's target", [this] { adoptScriptTargetIfNeeded(true); });
    if (!alive) co_return;
    co_await NgcIcSearchService::instance().load();
    if (alive && _shown) guarded("adopting the script's target", [this] { adoptScriptTargetIfNeeded(true); });
}

namespace {

// The device's word that nothing runs: the idle status, or the zero clock of a run's end.
bool captureFiguresIdle(const VantrelState& device) {
    return device.captureTimeElapsed() == QLatin1String("00:00:00") && device.captureFrameCount() == 0;
}

} // namespace

void CameraPaneController::followScriptRun(bool running, bool capturing, bool wasCapturing) {
    VantrelState* device = state();
    if (!device) return;
    if (capturing && !wasCapturing) _scriptRunCounted = false;
    if (capturing && device->captureActive() && !captureFiguresIdle(*device)) _scriptRunCounted = true;
    if (wasCapturing && !running) {
        _scriptRunLeftMarked = _scriptRunCounted && device->captureActive();
        _scriptRunCounted = false;
    }
    if (!_scriptRunLeftMarked) return;
    if (running || !device->captureActive()) {
        _scriptRunLeftMarked = false;
        return;
    }
    if (!captureFiguresIdle(*device)) return; // the run goes on after its script
    _scriptRunLeftMarked = false;
    addDebugMessage(QStringLiteral("The stopped script's capture is idle - ending its run"));
    device->updateCaptureActive(false); // the capture reaction resets the run's controls
    releaseScriptSessionControls();
}

void CameraPaneController::releaseScriptSessionControls() {
    if (_paneCapture->intervalometerActive() || isOpen(PanelId::timer)) {
        _paneCapture->setIntervalometerActive(false);
        closePanel(PanelId::timer);
        rebuild();
    }
    _releaseGuiderWhenIdle = true;
}

// ---- The snapshot's figures and the bright limb ----

void CameraPaneController::updateCelestialPositions(const CelestialPositionsPtr& positions) {
    if (!positions) return;
    const CelestialPositions& p = *positions;
    _moonAlt = p.moonAlt;
    _moonAz = p.moonAz;
    _moonDec = p.moonDec;
    _moonPhaseAngle = p.moonElongation;
    _moonPhase = p.moonPhase;
    _moonRA = p.moonRA;
    _moonSemiDiameter = p.moonSemiDiameter;
    _sunAlt = p.sunAlt;
    _sunAz = p.sunAz;
    _sunDec = p.sunDec;
    _sunRA = p.sunRA;
    _sunSemiDiameter = p.sunSemiDiameter;
    _sunMoonLongitudeDelta = p.moonWaxing;
    _longitude = p.currentLongitude;
    _latitude = p.currentLatitude;
    _altitude = p.currentElevation;
    _objectPanels->adoptSnapshotSimulation(p.isEventSimulation, p.searchMode);
    rebuild();
    publishMoonIlluminationAngle();
    refreshMoonDiscDryRun();
    if (_tracked.isHomeMode && _homeSyncPending && p.currentLst != 0.0) syncHomePositionToMount(); // not awaited
}

double CameraPaneController::moonIlluminationAngle() const {
    const bool west = mountSideNotifier().value() == MountSide::west;
    return CrescentDiskMeter::illuminationAngle(west, _moonDec, _moonRA, _sunDec, _sunRA);
}

void CameraPaneController::publishMoonIlluminationAngle() {
    VantrelState* device = state();
    if (!device) return;
    const double angle = moonIlluminationAngle();
    // Storing the same angle again would only wake every listener of the device state.
    if (angle != device->moonIlluminationAngle()) device->updateWatchdogGuide(std::nullopt, std::nullopt, angle);
    if (_services.device->isConnected() && device->watchdogGuideEnabled() &&
        std::abs(angle - _lastIlluminationAngleSent) >= kIlluminationResendRad) {
        _lastIlluminationAngleSent = angle;
        _services.device->setWatchdogGuide(true, device->watchdogLimb(), angle); // not awaited
    }
}

// ---- The device state ----

void CameraPaneController::onVantrelStateChanged() {
    if (!_shown) return;
    guarded("following the device state", [this] {
        VantrelState* device = state();
        if (!device) return;
        if (!_services.device->isConnected() && _astapAssistArmed) clearAstapAssist();
        updateGuiderState();
        if (_services.device->guiderFrameRequestsActive() && device->guidingActive() &&
            !_paneDisplay->isGuiderActive()) {
            addDebugMessage(QStringLiteral("Camera screen: Detected guider state restoration in state change"));
            updateGuiderState();
        }
        if (_paneDisplay->isGuiderActive() && !device->driftData().isEmpty())
            _paneDisplay->driftState().updateFromVantrelData(device->driftData());
        adoptScriptTargetIfNeeded();

        const bool running = device->scriptRunning();
        const qint64 step = device->scriptPhase();
        const bool capturing = running && step == kPollingCaptureStep;
        if ((_lastScriptCapturing && !capturing) || (_lastScriptRunning && !running) ||
            (running && step >= kPollingParkStep))
            releaseScriptSessionControls();
        if (_lastScriptRunning && !running && isOpen(PanelId::script)) closePanel(PanelId::script);
        const bool enteredCapture = capturing && !_lastScriptCapturing;
        const bool wasCapturing = _lastScriptCapturing;
        _lastScriptRunning = running;
        _lastScriptCapturing = capturing;
        followScriptRun(running, capturing, wasCapturing);

        if (_releaseGuiderWhenIdle && !device->guidingActive()) {
            _releaseGuiderWhenIdle = false;
            if (_paneDisplay->isGuiderActive()) _paneDisplay->handleGuiderStateChange(false);
        }
        // The device state notifies several times a second (live-view frames among them): the pane
        // rebuilds only when something it shows from it changed; views that show the device's
        // figures themselves follow the state on their own.
        bool changed = false;
        if (capturing && !_paneCapture->intervalometerActive()) {
            _paneCapture->setIntervalometerActive(true);
            changed = true;
        }
        if (enteredCapture) applyProgrammedForTimelapse();
        syncProgrammedWatchdogIfNeeded();
        refreshMoonDiscDryRun();
        if (device->programmedProfile() != _seenProgrammedProfile ||
            device->watchdogGuideEnabled() != _seenWatchdogGuide || device->watchdogLimb() != _seenWatchdogLimb) {
            _seenProgrammedProfile = device->programmedProfile();
            _seenWatchdogGuide = device->watchdogGuideEnabled();
            _seenWatchdogLimb = device->watchdogLimb();
            changed = true;
        }
        const PaneDeviceLook look = deviceLook();
        if (look != _shownDeviceLook) {
            _shownDeviceLook = look;
            changed = true;
        }
        if (changed) rebuild();
    });
}

PaneDeviceLook CameraPaneController::deviceLook() const {
    const PaneSession& session = *_paneSession;
    return PaneDeviceLook{session.isConnected(),
                          session.sessionServerName(),
                          session.sessionUserName(),
                          session.controlRequestCount(),
                          session.showsChatAttention(),
                          _panePanels->iconStrip(),
                          session.controlLock(QString()).has_value()};
}

void CameraPaneController::noteShownDeviceLook() {
    if (const VantrelState* device = state()) {
        _seenProgrammedProfile = device->programmedProfile();
        _seenWatchdogGuide = device->watchdogGuideEnabled();
        _seenWatchdogLimb = device->watchdogLimb();
    }
    _shownDeviceLook = deviceLook();
}

void CameraPaneController::updateGuiderState() {
    if (!_shown) return;
    const VantrelState* device = state();
    if (!device) return;
    const bool running = device->scriptRunning();
    const qint64 step = device->scriptPhase();
    if (running && step >= kPollingParkStep) return;
    const bool guidingStep = running && (step == kPollingGuideStep || step == kPollingSettleStep);
    if ((device->guidingActive() || guidingStep) && !_paneDisplay->isGuiderActive())
        _paneDisplay->handleGuiderStateChange(true);
}

void CameraPaneController::syncGuiderResolution() {
    guarded("setting the guider's pick box", [this] {
        if (!_paneDisplay->zoomController().zoomMode()) {
            _services.device->setGuiderRegion(std::nullopt);
            return;
        }
        const QPointF centre = _paneDisplay->zoomController().cursorCenter();
        const double side = _paneDisplay->zoomController().cursorSize();
        const double left = std::clamp(centre.x() - side / 2.0, 0.0, double(kPickFrameWidth));
        const double top = std::clamp(centre.y() - side / 2.0, 0.0, double(kPickFrameHeight));
        const double right = std::clamp(centre.x() + side / 2.0, 0.0, double(kPickFrameWidth));
        const double bottom = std::clamp(centre.y() + side / 2.0, 0.0, double(kPickFrameHeight));
        const int x = int(std::floor(left));
        const int y = int(std::floor(top));
        const int w = int(std::ceil(right)) - x;
        const int h = int(std::ceil(bottom)) - y;
        if (w <= kPickMinSide || h <= kPickMinSide) {
            _services.device->setGuiderRegion(std::nullopt);
            return;
        }
        _services.device->setGuiderRegion(GuiderRegion{x, y, w, h});
    });
}
