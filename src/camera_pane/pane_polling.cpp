/*
 * Keeps the pane in step with the mount and with a script running on the server. Starting to poll
 * also arms the setting limit for the tracked object, and each position update is then published
 * into the sky snapshot before that limit is checked. When the limit calls for a park, a coroutine
 * winds down script, capture and guiding, waits for the mount, and then sends it home or stops
 * tracking. Device state drives the other half: followScript adopts the script's target, compares
 * the run with the flags remembered from the previous call and releases the controls the script
 * held. Those flags have to be updated on every pass, because the transitions are found by
 * comparing against them.
 */
#include "camera_pane/pane_polling.h"

#include "camera_pane/pane_capture.h"
#include "camera_pane/pane_display.h"
#include "camera_pane/pane_guarded.h"
#include "camera_pane/pane_panels.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/ngc_ic_search_service.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "models/script_job.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "pointing/pointing_device.h"

#include <exception>
#include <tuple>

namespace {

// Together with the 500 ms step this bounds the wait at 120 x 500 ms, about 60 seconds.
constexpr int kMountIdleChecks = 120;
constexpr int kMountIdleCheckMs = 500;
constexpr int kSettingWarningMs = 6000;
constexpr int kSettingStoppedMs = 10000;

// The device's word that nothing runs: the idle status, or the zero clock of a run's end.
bool captureFiguresIdle(const VantrelState& device) {
    // Both figures must be at zero: a clock of 00:00:00 with 3 frames counted is not idle.
    return device.captureTimeElapsed() == QLatin1String("00:00:00") && device.captureFrameCount() == 0;
}

} // namespace

PanePolling::PanePolling(std::shared_ptr<CameraPaneDevice> device, std::shared_ptr<PointingDevice> pointing,
                         Parts parts, PaneFrame& frame, Hooks hooks, QObject* parent)
    : QObject(parent), _device(std::move(device)), _pointing(std::move(pointing)), _parts(parts), _frame(frame),
      _hooks(std::move(hooks)) {}

// ---- Position polling ----

void PanePolling::startPositionPolling() {
    const PaneTracked& t = tracked();
    // Returns before anything is armed or started; polling that already runs is left as it is.
    if (t.trackedObject == TrackedObject::none || t.trackedObject == TrackedObject::home) return;
    QString name = trackedObjectName(t.trackedObject);
    double ra = 0;
    double dec = 0;
    if (t.trackedObject == TrackedObject::dso && t.dsoName) {
        name = *t.dsoName;
        ra = t.dsoRA.value_or(0.0);
        dec = t.dsoDec.value_or(0.0);
    } else if (t.trackedObject == TrackedObject::star && t.starName) {
        name = *t.starName;
        ra = t.starRA.value_or(0.0);
        dec = t.starDec.value_or(0.0);
    }
    // The limit takes a missing coordinate as nullopt, while the pointing call below gets it as
    // 0.0. The Sun, for example, keeps both zeros from above and so reaches the limit by name
    // alone.
    const auto given = [](double value) { return value != 0.0 ? std::optional(value) : std::nullopt; };
    _parts.manager.armLimit(GotoTarget{t.trackedObject, name, given(ra), given(dec), _parts.tracking.liveLst()},
                            _parts.tracking.skyContext());
    _pointing->startPositionPolling(name, t.trackedObject, ra, dec);
}

void PanePolling::stopPositionPolling() {
    _pointing->stopPositionPolling();
}

void PanePolling::onPositionUpdateReceived(const PanePositionUpdate& update) {
    // The order matters: the new figures are published first, then the limit is checked on the
    // same update.
    paneGuarded("taking a position update", [&] {
        updateServerTrackedObjectData(update);
        tickTrackingLimit();
    });
}

// Lays the polled figures over the latest snapshot and publishes the result. With no snapshot yet
// there is nothing to build on, so the update is dropped.
void PanePolling::updateServerTrackedObjectData(const PanePositionUpdate& update) {
    const CelestialPositionsPtr latest = _parts.tracking.latestPositions();
    if (!latest) return;
    const TrackedObject object = tracked().trackedObject;
    CelestialPositionsChanges changes;
    changes.serverTrackedObjectName = object == TrackedObject::home   ? QStringLiteral("HOME")
                                      : object == TrackedObject::none ? QStringLiteral("None")
                                                                      : trackedObjectName(object);
    changes.serverTrackedObjectRA = update.ra;
    changes.serverTrackedObjectDec = update.dec;
    changes.serverTrackedObjectAlt = update.alt;
    changes.serverTrackedObjectAz = update.az;
    changes.serverTrackedObjectIsTracking = true;
    _parts.tracking.publish(latest, changes);
}

// ---- The tracking limit and the park ----

bool PanePolling::trackingMasterInControl() const {
    // A viewer is never the master. Without device state the answer is yes, and so it is with an
    // empty user list; a list with users but no controller among them gives no.
    if (_pointing->isViewerMode()) return false;
    const VantrelState* device = state();
    if (!device) return true;
    const PiUsers users = device->users();
    return users.users().isEmpty() || users.controller().has_value();
}

void PanePolling::tickTrackingLimit() {
    const TrackedObject object = tracked().trackedObject;
    // The parking flag matters here because position updates can keep arriving while the park is
    // suspended; without it the watch would go on during a park already under way.
    if (!_parts.tracking.shown() || _isParkingForSetting || object == TrackedObject::none ||
        object == TrackedObject::home)
        return;
    // While the planner simulates an event its snapshot holds that instant's sky, not tonight's: the
    // real mount is never warned or parked for it. The check runs again once the simulation ends.
    if (const CelestialPositionsPtr latest = _parts.tracking.latestPositions(); latest && latest->isEventSimulation)
        return;
    const bool controller = !_pointing->isViewerMode();
    // The manager decides from two separate facts, whether this client may control and whether a
    // master is in control; no action means nothing is due on this update.
    const std::optional<TrackingLimitAction> action =
        _parts.manager.watch(controller, trackingMasterInControl(), _parts.tracking.skyContext());
    if (!action) return;
    const QString setting = _parts.manager.limitDisplayName() + QStringLiteral(" is setting");
    switch (*action) {
    case TrackingLimitAction::remindViewer:
        _frame.say(setting);
        break;
    case TrackingLimitAction::warnMaster:
        _frame.sayFor(setting, kSettingWarningMs);
        break;
    case TrackingLimitAction::parkNow:
        parkForSetting();
        break; // not awaited
    }
}

// Stops what uses the mount in order, script, then capture, then guiding, and only then tries the
// home GoTo. The pane can be destroyed at every co_await, so members are touched again only after
// the alive guard is checked.
QCoro::Task<> PanePolling::parkForSetting() {
    if (_isParkingForSetting || !_parts.tracking.shown()) co_return;
    AliveGuard alive(this);
    _isParkingForSetting = true;
    // Taken now because stopTrackingForSetting clears the limit before it builds its message.
    _settingName = _parts.manager.limitDisplayName();
    addDebugMessage(QStringLiteral("🌅 Object setting — parking the mount"));
    // The local copy keeps the device alive across the suspensions even if this object goes away.
    std::shared_ptr<CameraPaneDevice> device = _device;
    try {
        // The results are not looked at: the park goes on whatever each step answers.
        const auto deviceState = [device] { return device->state(); };
        // State is read afresh before each step, since the awaited step before it may have changed
        // it: cancelling the script can already have ended the capture.
        if (deviceState() && deviceState()->scriptRunning()) co_await device->cancelScript();
        if (alive && deviceState() && deviceState()->captureActive()) co_await _parts.capture.stopTimelapse();
        if (alive && deviceState() && deviceState()->guidingActive()) co_await device->stopGuiding();
        if (alive && _parts.tracking.shown()) {
            // This returns after its time limit too, so the mount may still be moving; the control
            // check below decides.
            co_await waitUntilMountIdle();
            if (alive && _parts.tracking.shown()) {
                // A mount still slewing would refuse the home GoTo; keep the limit so the next
                // position update tries the park again.
                const std::optional<double> lst = _parts.tracking.knownLst();
                if (!_pointing->requireMountControl(QStringLiteral("GoTo"))) {
                    _parts.manager.clearLimit();
                    startPositionPolling(); // arms the limit again
                    addDebugMessage(QStringLiteral("🌅 Park postponed: the mount is not free yet"));
                } else if (lst && _parts.tracking.homePlaceNearSun(*lst)) {
                    // Nobody is asked here: the park never slews onto the Sun.
                    stopTrackingForSetting(QStringLiteral("Not parked: the Sun is near the home position"));
                } else if (_parts.manager.beginHome(true)) {
                    // Reached only once beginHome has accepted the GoTo, so the pane does not
                    // switch to home mode for a refused one.
                    _parts.tracking.parkHomeStarting();
                    _parts.following.activateHomeMode(true, true, true);
                    _frame.rebuild();
                }
            }
        }
    } catch (const std::exception& error) {
        if (alive) {
            // The flag must fall on failure as well, or tickTrackingLimit would return early from
            // then on and no park could be tried again.
            _isParkingForSetting = false;
            addDebugMessage(QStringLiteral("🌅 Parking failed: ") + exceptionText(error));
        }
        co_return;
    }
    if (alive) _isParkingForSetting = false;
}

// Ends tracking without moving the mount home: limit, polling and the pane's own flags are cleared
// first, so whatever reacts to the publish and the notification already finds nothing tracked.
void PanePolling::stopTrackingForSetting(const QString& why) {
    _parts.manager.clearLimit();
    _parts.tracking.clearAstapAssist();
    stopPositionPolling();
    PaneTracked& t = tracked();
    t.isTrackingSun = t.isTrackingMoon = t.isTrackingPlanet = t.isTrackingStar = t.isTrackingDso = false;
    t.isHomeMode = false;
    t.activeButton = ActiveButton::none;
    t.trackedObject = TrackedObject::none;
    CelestialPositionsChanges changes;
    changes.trackedObject = TrackedObject::none;
    _parts.tracking.publish(_parts.tracking.latestPositions(), changes);
    _parts.tracking.notifyTrackedObjectChanged(_parts.tracking.trackedUpdate(TrackedObject::none, false));
    const QString text = _settingName + QStringLiteral(" is setting. ") + why + QStringLiteral(" — tracking stopped");
    _frame.sayFor(text, kSettingStoppedMs);
    addDebugMessage(QStringLiteral("🌅 ") + text);
    _frame.rebuild();
}

QCoro::Task<> PanePolling::waitUntilMountIdle() {
    for (int i = 0; i < kMountIdleChecks; ++i) {
        const MountSlewPtr slew = mountSlewNotifier().value();
        // No slew on record counts as idle, and so does one with less than a second left. The
        // caller is not told whether the wait ended this way or ran out.
        if (!slew || slew->remainingSeconds() < 1) co_return;
        co_await sleepFor(kMountIdleCheckMs);
    }
}

// ---- The server script's target ----

bool PanePolling::ScriptTargetSources::operator==(const ScriptTargetSources& other) const {
    // Only kind, subtype and the two coordinate pairs count; a server state that differs in other
    // fields, such as the name, is still the same source.
    const auto place = [](const ServerTrackingState& s) {
        return std::tuple(s.kind, s.subtype, s.targetRa, s.targetDec, s.pointingRa, s.pointingDec);
    };
    // The has_value comparison comes first, so the places are dereferenced only when both sides
    // hold a server state.
    return jobRa == other.jobRa && jobDec == other.jobDec && server.has_value() == other.server.has_value() &&
           (!server || place(*server) == place(*other.server));
}

// Makes the pane follow the running script's target, with the best coordinates at hand. It is
// called on every followScript pass and again after each catalogue load, so it must return early
// once the target is settled.
void PanePolling::adoptScriptTargetIfNeeded(bool catalogueLoaded) {
    if (!_parts.tracking.shown()) return;
    const VantrelState* device = state();
    if (!device) return;
    if (!device->scriptRunning() || device->scriptPhase() >= kScriptStepPark) {
        // From the park step on the script's target is no longer followed, but what was adopted is
        // remembered until the script ends. Forgetting it then lets the next script adopt the same
        // name afresh.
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
    const std::optional<ScriptJob> job = _hooks.scriptJobNamed(target);
    const QString kindText = job ? job->kind.toLower() : QString();
    const bool minorBody = kindText == QLatin1String("asteroid") || kindText == QLatin1String("comet");
    const ServerTrackingStatePtr server = serverTrackingStateNotifier().value();
    // The server's state may still describe another object, so its coordinates are used only when
    // the names match, ignoring case.
    const bool serverNamesIt = server && server->name.toLower() == target.toLower();
    ScriptTargetSources sources{job ? job->targetRa : std::nullopt, job ? job->targetDec : std::nullopt,
                                serverNamesIt ? std::optional(*server) : std::nullopt};
    // An asteroid or comet counts as adopted only if the pane also holds that type; the same name
    // held under another type is adopted again.
    const bool adopted = _adoptedScriptTarget && _adoptedScriptTarget->toLower() == target.toLower() &&
                         _parts.tracking.isClientTracking(target) && !(minorBody && tracked().dsoType != kindText);
    if (adopted && _parts.tracking.clientHasSkyCoords()) return;
    // Adopted without a place: every device notification would adopt it again, to the same end.
    if (adopted && !catalogueLoaded && _adoptedScriptSources == sources) return;
    _adoptedScriptTarget = target;
    _adoptedScriptSources = std::move(sources);

    std::optional<double> ra;
    std::optional<double> dec;
    const auto serverPlace = [&] {
        return serverNamesIt ? adoptedCoords(*server) : std::pair<std::optional<double>, std::optional<double>>{};
    };
    // Sources are tried in order: job, server, catalogue. A pair of 0/0 counts as no place, so a
    // job with 0/0 gives way to a server that reports 83.8/-5.4, while 0/12 is accepted.
    if (job && job->targetRa && job->targetDec && !(*job->targetRa == 0.0 && *job->targetDec == 0.0)) {
        ra = job->targetRa;
        dec = job->targetDec;
    } else if (const auto [serverRa, serverDec] = serverPlace();
               serverRa && serverDec && !(*serverRa == 0.0 && *serverDec == 0.0)) {
        ra = serverRa;
        dec = serverDec;
    } else if (const PaneDsoLookup found = lookupDsoCatalogue(target); found.ra && found.dec) {
        ra = found.ra;
        dec = found.dec;
    } else if (job) {
        // Last resort: nobody else knew a place, so the job's values go through as they are, even
        // empty or half filled.
        ra = job->targetRa;
        dec = job->targetDec;
    }
    adoptTrackedName(_parts.following, target, ra, dec, server ? server->kind : std::nullopt,
                     job ? std::optional(job->kind) : std::nullopt);
    // Without coordinates the catalogues may know the target; once both are loaded there is
    // nothing more to wait for.
    if (_parts.tracking.clientHasSkyCoords() || _scriptCatalogueWaitFor == target) return;
    _scriptCatalogueWaitFor = target;   // once per target: a failed load must not loop
    adoptScriptTargetAfterCatalogues(); // not awaited
}

QCoro::Task<> PanePolling::adoptScriptTargetAfterCatalogues() {
    AliveGuard alive(this);
    co_await DsoCatalogueDataService::instance().loadCatalogues();
    // Tried after each catalogue, so a target found in the first need not wait for the second.
    // Passing true gets past the unchanged-sources return, which would otherwise stop the retry.
    if (alive && _parts.tracking.shown())
        paneGuarded("adopting the script's target", [this] { adoptScriptTargetIfNeeded(true); });
    if (!alive) co_return;
    co_await NgcIcSearchService::instance().load();
    if (alive && _parts.tracking.shown())
        paneGuarded("adopting the script's target", [this] { adoptScriptTargetIfNeeded(true); });
}

// ---- The script's run ----

void PanePolling::noteScriptState(const VantrelState& device) {
    // Sets the baseline without reacting, so a script already running at this point is not taken
    // by followScript for one that has just started.
    _lastScriptRunning = device.scriptRunning();
    _lastScriptCapturing = _lastScriptRunning && device.scriptPhase() == kScriptStepCapture;
}

PanePolling::ScriptStep PanePolling::followScript(const VantrelState& device) {
    adoptScriptTargetIfNeeded();

    const bool running = device.scriptRunning();
    const qint64 step = device.scriptPhase();
    const bool capturing = running && step == kScriptStepCapture;
    // The first two conditions fire once, on the transition; the third holds on every pass from
    // the park step on, so the release must bear being repeated.
    if ((_lastScriptCapturing && !capturing) || (_lastScriptRunning && !running) ||
        (running && step >= kScriptStepPark))
        releaseScriptSessionControls();
    if (_lastScriptRunning && !running && _parts.panels.isOpen(PanelId::script))
        _parts.panels.closePanel(PanelId::script);
    // Both values are taken before the remembered flags are overwritten below.
    const bool enteredCapture = capturing && !_lastScriptCapturing;
    const bool wasCapturing = _lastScriptCapturing;
    _lastScriptRunning = running;
    _lastScriptCapturing = capturing;
    followScriptRun(running, capturing, wasCapturing);

    // The guider is let go only when the device reports guiding has ended, which may be many
    // passes after the release was asked for.
    if (_releaseGuiderWhenIdle && !device.guidingActive()) {
        _releaseGuiderWhenIdle = false;
        if (_parts.display.isGuiderActive()) _parts.display.handleGuiderStateChange(false);
    }
    return ScriptStep{capturing, enteredCapture};
}

// Ends a capture that a stopped script left marked as active. For example, the script stops at
// 00:12:30 with 5 frames and the capture still active, so the run is marked; when a later pass
// reads 00:00:00 and 0 frames, the capture is set inactive.
void PanePolling::followScriptRun(bool running, bool capturing, bool wasCapturing) {
    VantrelState* device = state();
    if (!device) return;
    if (capturing && !wasCapturing) _scriptRunCounted = false;
    // Real figures must have been seen once in this run; otherwise the zeros before the first
    // frame would look like its end.
    if (capturing && device->captureActive() && !captureFiguresIdle(*device)) _scriptRunCounted = true;
    // Only a script that stops straight out of its capture step can leave a run behind; moving on
    // to another step does not mark it.
    if (wasCapturing && !running) {
        _scriptRunLeftMarked = _scriptRunCounted && device->captureActive();
        _scriptRunCounted = false;
    }
    if (!_scriptRunLeftMarked) return;
    // A new script, or a capture that ended by itself, makes the mark void.
    if (running || !device->captureActive()) {
        _scriptRunLeftMarked = false;
        return;
    }
    if (!captureFiguresIdle(*device)) return; // the run goes on after its script
    // Cleared before the update below, so a call that comes back in through it finds no run left
    // to end.
    _scriptRunLeftMarked = false;
    addDebugMessage(QStringLiteral("The stopped script's capture is idle - ending its run"));
    device->updateCaptureActive(false); // the capture reaction resets the run's controls
    releaseScriptSessionControls();
}

void PanePolling::releaseScriptSessionControls() {
    // Skipped when neither is on, which spares a rebuild on each repeated call. Closing the panel
    // only drops its flag, hence the explicit rebuild.
    if (_parts.capture.intervalometerActive() || _parts.panels.isOpen(PanelId::timer)) {
        _parts.capture.setIntervalometerActive(false);
        _parts.panels.closePanel(PanelId::timer);
        _frame.rebuild();
    }
    // Only a request: followScript acts on it after this call, in the same pass if guiding is
    // already off.
    _releaseGuiderWhenIdle = true;
}
