/*
 * Keeps the pane's selection and the mount's reference in step around home and sync. User actions
 * are checked for control, a known place or sidereal time and, for home, the Sun, before the
 * pane's tracking changes and a sync goes out. Server states take the other way:
 * onServerTrackingState drops repeats, and applyServerTrackingState turns the rest into home mode,
 * a followed object or just a published pointing, without sending them back. Both ways meet in
 * handleSyncStarFromView, where notifyServer tells them apart. They share the pane's tracked
 * flags, the position polling and the mount side notifier.
 */
#include "camera_pane/pane_home_sync.h"

#include "camera_pane/pane_guarded.h"
#include "camera_pane/pane_panels.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "models/script_job.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "pointing/goto_manager.h"
#include "pointing/pointing_device.h"

#include <cmath>
#include <exception>

namespace {

// One value for the whole process: a state object is applied once, even by a later pane.
const ServerTrackingState*& lastAppliedTrackingState() {
    // Handed out by reference, so callers compare and assign through it; null until a first state
    // is applied.
    static const ServerTrackingState* applied = nullptr;
    return applied;
}

// Keeps the applied state object alive, so that a new one is never taken for it.
ServerTrackingStatePtr& lastAppliedTrackingStateHolder() {
    // States are told apart by address, and the address of a freed one could be given to the next.
    static ServerTrackingStatePtr holder;
    return holder;
}

} // namespace

// The collaborators are held by reference and must outlive this object; only the pointing device
// is shared.
PaneHomeSync::PaneHomeSync(std::shared_ptr<PointingDevice> pointing, PaneTracking& tracking, PaneFollowing& following,
                           GotoManager& manager, PanePositionPolling& polling, PanePanels& panels, PaneFrame& frame,
                           Hooks hooks, QObject* parent)
    : QObject(parent), _pointing(std::move(pointing)), _tracking(tracking), _following(following), _manager(manager),
      _polling(polling), _panels(panels), _frame(frame), _hooks(std::move(hooks)) {}

// Pointer and holder are cleared together, the pointer first, so that it never names a state
// already released.
void PaneHomeSync::resetAppliedTrackingStateForTests() {
    lastAppliedTrackingState() = nullptr;
    lastAppliedTrackingStateHolder().reset();
}

// Awaits nothing, so callers that drop the task still get the whole sync done within the call.
// Polling is stopped and the side set to east even when the sidereal time is missing; only the
// reference itself then waits, marked by the pending flag.
QCoro::Task<> PaneHomeSync::syncHomePositionToMount() {
    AliveGuard alive(this);
    try {
        _polling.stopPositionPolling();
        mountSideNotifier().setValue(MountSide::east);
        const CelestialPositionsPtr input = _tracking.inputPositions();
        // A sidereal time of exactly 0.0 counts as not known yet, the same as having no positions
        // at all.
        if (!input || input->currentLst == 0.0) {
            _homeSyncPending = true;
            addDebugMessage(QStringLiteral("🏠 Home sync waiting for LST"));
            co_return;
        }
        const double ra = homeRaFromLst(input->currentLst);
        // Done once the LST is known, for a viewer too (it only marks home locally): the publish
        // below comes back through the pane's snapshot update, which would otherwise sync again.
        _homeSyncPending = false;
        if (!_pointing->isViewerMode()) _pointing->sendTrackedObject(QStringLiteral("sync:home"), ra, 0.0, {});
        addDebugMessage(QStringLiteral("🏠 Synced mount reference to home (east horizon): RA=") + toFixed(ra, 4) +
                        QStringLiteral("h, Dec=0.0°"));
        publishServerPointing(QStringLiteral("HOME"), ra, 0.0);
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("🏠 Home sync failed: ") + exceptionText(error));
    }
}

// Asks neither for control nor about the Sun itself; handleGoHomeFromView settles both before it
// starts a home GoTo. A refusal, a missing sidereal time or an exception ends in the log and not
// at the caller, since the task carries no result.
QCoro::Task<> PaneHomeSync::sendMountToHomePosition(bool safetyPark) {
    AliveGuard alive(this);
    try {
        // Home lies six hours from the sidereal time: without one the mount would be sent anywhere.
        const std::optional<double> lst = _tracking.knownLst();
        if (!lst) {
            _frame.say(kHomeNeedsLstText);
            addDebugMessage(QStringLiteral("🏠 Home GoTo refused: the sidereal time is not known yet"));
            co_return;
        }
        _polling.stopPositionPolling();
        const double ra = homeRaFromLst(*lst);
        // Read before the wait, so the log names the side as it stood when the GoTo was handed
        // over, even if the notifier changes meanwhile.
        const bool west = mountSideNotifier().value() == MountSide::west;
        auto send =
            _manager.sendGoto(_tracking.gotoTarget(TrackedObject::home, QStringLiteral("home"), ra, 0.0), safetyPark);
        const bool sent = co_await std::move(send);
        // The pane can be destroyed while the send is awaited; no member may be touched before
        // this check.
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
        // Published once the GoTo has gone out, not when the mount arrives, and not at all after a
        // refusal.
        publishServerPointing(QStringLiteral("HOME"), ra, 0.0);
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("🏠 Sending the mount home failed: ") + exceptionText(error));
    }
}

// ---- The home panel ----

void PaneHomeSync::handleGoHomeFromView() {
    paneGuarded("sending the mount home", [this] {
        // The checks run from control through sidereal time and Sun to the manager, and each one
        // that fails returns before the pane's selection, panels or sync mode have changed.
        if (!_pointing->requireSlewControl(QStringLiteral("Sending the mount home"))) return;
        const std::optional<double> lst = _tracking.knownLst();
        if (!lst) {
            _frame.say(kHomeNeedsLstText);
            addDebugMessage(QStringLiteral("🏠 Home GoTo refused: the sidereal time is not known yet"));
            return;
        }
        // Home lies on the horizon, where the Sun stands after sunrise and before sunset.
        if (!_tracking.sunConfirmed() && _tracking.homePlaceNearSun(*lst)) {
            // A yes runs this method again from the top, so control and the sidereal time are
            // checked anew, and sunConfirmed() is what then lets it past this branch. While a
            // question is already open, another press adds no second one.
            if (!_tracking.sunQuestionOpen()) _tracking.askAboutSun([this] { handleGoHomeFromView(); }); // not awaited
            return;
        }
        // The manager has the last word. Everything below changes the pane, so it has to stay
        // behind this line, or a refused GoTo would leave the pane showing home.
        if (!_manager.beginHome()) return;
        _tracking.gotoBegun();
        _isSyncMode = false;
        _panels.closePanel(PanelId::home);
        _following.activateHomeMode(true, false, true);
        _frame.rebuild();
    });
}

// Only opens the choice of a target. Nothing is sent to the mount yet, so control is asked for
// later, when handleSyncStarFromView takes the chosen object.
void PaneHomeSync::handleStartSyncFromView() {
    _isSyncMode = true;
    _frame.rebuild();
    addDebugMessage(QStringLiteral("🔄 Sync: opened sync target selection"));
}

// The assist armed here lasts until the user's next sync, where handleSyncStarFromView clears it.
// Home mode is left as well, which handleStartSyncFromView does not do.
void PaneHomeSync::handlePlateSolveSyncFromView() {
    _tracking.armAstapAssist();
    _isSyncMode = true;
    tracked().isHomeMode = false;
    _frame.rebuild();
    addDebugMessage(QStringLiteral("🔄 ASTAP assist on — will center after GoTo"));
}

// The first source that knows wins: a solar system name, then the server's kind if it is dso or
// star, then the script job of that name, and last the look of the name. For example, a job kind
// "Comet" gives dso, while "Star" gives star even for a name that looks like a deep-sky object.
// With no evidence at all the answer is star.
TrackedObject PaneHomeSync::resolveSyncTargetKind(const QString& name, std::optional<TrackedObject> serverKind) const {
    if (const std::optional<TrackedObject> body = namedBody(name)) return *body;
    if (serverKind == TrackedObject::dso || serverKind == TrackedObject::star) return *serverKind;
    const std::optional<ScriptJob> job = _hooks.scriptJobNamed(name);
    const QString jobKind = job ? job->kind.toLower() : QString();
    if (jobKind == QLatin1String("asteroid") || jobKind == QLatin1String("comet") || jobKind == QLatin1String("dso"))
        return TrackedObject::dso;
    if (jobKind != QLatin1String("star") && looksLikeDso(name)) return TrackedObject::dso;
    return TrackedObject::star;
}

void PaneHomeSync::handleSyncStarFromView(const QString& name, double ra, double dec, bool notifyServer,
                                          std::optional<TrackedObject> serverKind) {
    paneGuarded("syncing the mount", [&] {
        // With notifyServer set this is the user's own sync: it needs control and ends the assist.
        // Without it the call replays what the server reported, so a viewer may run it and an
        // armed assist stays.
        if (notifyServer) {
            if (!_pointing->requireMountControl(QStringLiteral("Syncing the mount"))) return;
            _tracking.clearAstapAssist();
        }
        const TrackedObject kind = resolveSyncTargetKind(name, serverKind);
        // A deep-sky object is handed over whole to followDso, and none of the steps below run for
        // it. The last argument is the reverse of notifyServer: true for a target the server
        // reported.
        if (kind == TrackedObject::dso) {
            const PaneDsoLookup found = lookupDsoCatalogue(name);
            _following.followDso(name, ra, dec, found.typeCode, found.size, !notifyServer);
            return;
        }
        // A sync at 0/0 would rewrite the mount's pointing with a position that was never known.
        if (notifyServer && ra == 0.0 && dec == 0.0) {
            // Only both values at zero count as unknown: RA 0.0 with Dec 20.0 still syncs. The
            // selection has not been touched yet at this point.
            _frame.say(QStringLiteral("Position not ready yet — wait for coordinates"));
            return;
        }
        PaneTracked& t = tracked();
        _isSyncMode = true;
        t.isHomeMode = false;
        _panels.setObjectPanelOpen(ObjectPanel::events, false);
        _panels.setObjectPanelOpen(ObjectPanel::planetary, false);
        _panels.setObjectPanelOpen(ObjectPanel::dso, false);
        // Every kind's flag drops before one is set below, so that the old target's flag cannot
        // stay on beside the new one.
        t.isTrackingDso = false;
        t.isTrackingSun = t.isTrackingMoon = t.isTrackingStar = t.isTrackingPlanet = false;
        _tracking.forgetTrackedObjects();
        t.trackedObject = kind;
        if (kind == TrackedObject::moon) {
            t.isTrackingMoon = true;
            t.activeButton = ActiveButton::moon;
        } else if (kind == TrackedObject::sun) {
            t.isTrackingSun = true;
            t.activeButton = ActiveButton::sun;
        } else if (isSolarSystemPlanet(kind)) {
            t.isTrackingPlanet = true;
            t.trackedPlanet = kind;
            t.activeButton = ActiveButton::planetary;
        } else {
            // Only this branch stores a name and place; the Sun, the Moon and the planets are
            // identified by their kind alone, and the published changes and the update below
            // follow the same split.
            t.isTrackingStar = true;
            t.starName = name;
            t.starRA = ra;
            t.starDec = dec;
            t.activeButton = ActiveButton::stars;
        }
        _frame.rebuild();
        CelestialPositionsChanges changes;
        changes.trackedObject = kind;
        if (kind == TrackedObject::star) {
            changes.starName = name;
            changes.starRA = ra;
            changes.starDec = dec;
        }
        changes.isEventSimulation = false;
        changes.isEventSimulationResult = false;
        _tracking.publish(_tracking.latestPositions(), changes);
        TrackedObjectUpdate update = _tracking.trackedUpdate(kind, true);
        if (kind == TrackedObject::star) {
            update.starName = name;
            update.starRA = ra;
            update.starDec = dec;
        }
        _tracking.notifyTrackedObjectChanged(update);
        // A server report ends here. Going on would send the server's own state back to it as a
        // new sync.
        if (!notifyServer) return;

        const CelestialPositionsPtr input = _tracking.inputPositions();
        // The hour angle is the sidereal time minus the right ascension: at 10.0h a target at RA
        // 7.0h is 3h past the meridian. Without a sidereal time, or when the angle yields no side,
        // the notifier keeps its value.
        if (input && input->currentLst != 0.0)
            if (const std::optional<MountSide> side =
                    mountSideForHourAngle(GotoManager::hourAngle(input->currentLst, ra)))
                mountSideNotifier().setValue(side);
        // A star goes out under the name it was given, a solar system body under the standard name
        // of its kind, however the caller wrote it.
        const QString syncText = kind == TrackedObject::star ? name : trackedObjectName(kind);
        TrackedObjectSend send;
        send.kind = kind;
        _pointing->sendTrackedObject(QStringLiteral("sync:") + syncText, ra, dec, send);
        if (VantrelState* device = _frame.state()) device->updateMountStatus(ra, dec);
        _polling.startPositionPolling();
        addDebugMessage(QStringLiteral("🔄 Sync: pointing + tracking ") + syncText + QStringLiteral(" (") +
                        trackedObjectText(kind) + QStringLiteral(", RA=") + formatShortestDouble(ra) +
                        QStringLiteral(", Dec=") + formatShortestDouble(dec) + QStringLiteral(")"));
        if (_tracking.shown()) _frame.say(QStringLiteral("Synced to ") + name + QStringLiteral(" — tracking"));
    });
}

// ---- The server's tracking state ----

void PaneHomeSync::onServerTrackingState() {
    paneGuarded("applying the server's tracking state", [this] {
        const ServerTrackingStatePtr state = serverTrackingStateNotifier().value();
        // A pane that is not shown returns before the state is marked, so the same state can still
        // be applied once a pane is shown.
        if (!state || !_tracking.shown() || lastAppliedTrackingState() == state.get()) return;
        // Marked before it is applied: if applying throws, the guard logs it once and the same
        // state is not tried again.
        lastAppliedTrackingState() = state.get();
        lastAppliedTrackingStateHolder() = state;
        // A viewer asks every few seconds: an answer that tells this pane nothing new changes
        // nothing, so the viewer's own choice of chart stays until the mount does something else.
        if (_appliedTrackingState && sameMountActivity(*_appliedTrackingState, *state)) return;
        // A copy of this pane's own, for comparing by content; the process-wide pointer above only
        // recognises the same object.
        _appliedTrackingState = *state;
        applyServerTrackingState(*state);
    });
}

// Names match regardless of case, targets only exactly. Both slew counts must be 0: going from 12
// to 11 is news, and so is 12 to 0, which lets the end of a slew through.
bool PaneHomeSync::sameMountActivity(const ServerTrackingState& a, const ServerTrackingState& b) {
    // The pointing moves while the mount tracks and is followed by the position polling; a slew
    // always counts as news.
    return a.synced == b.synced && a.trackingActive == b.trackingActive && a.side == b.side &&
           a.name.compare(b.name, Qt::CaseInsensitive) == 0 && a.kind == b.kind && a.subtype == b.subtype &&
           a.targetRa == b.targetRa && a.targetDec == b.targetDec && a.slewSeconds == 0 && b.slewSeconds == 0;
}

// Changes just the server's fields of the latest snapshot; the pane's own selection stays as it
// is, which is why the cases that must not switch the pane's object use this alone.
void PaneHomeSync::publishServerPointing(const QString& name, double ra, double dec) {
    CelestialPositionsChanges changes;
    changes.serverTrackedObjectName = name;
    changes.serverTrackedObjectRA = ra;
    changes.serverTrackedObjectDec = dec;
    changes.serverTrackedObjectIsTracking = false;
    _tracking.publish(_tracking.latestPositions(), changes);
}

// The cases are tried in order and the first that fits ends the method: no sync, a running script,
// home, a moving or tracking mount, a name without an object, a deep-sky object, and last a star.
// Moving one changes which states reach the others; the script checks, for instance, must come
// before any adoption.
void PaneHomeSync::applyServerTrackingState(const ServerTrackingState& state) {
    PaneTracked& t = tracked();
    if (!state.synced) {
        // An unsynced mount has no reference to show. Only a pane in home mode acts on it, by
        // marking home; any other keeps its selection.
        if (t.isHomeMode) syncHomePositionToMount(); // not awaited
        return;
    }
    // The server has a reference already, so a home sync still waiting for the sidereal time must
    // not replace it later.
    _homeSyncPending = false;
    mountSideNotifier().setValue(state.side);
    const VantrelState* device = _frame.state();
    const bool scriptRunning = device && device->scriptRunning();
    const qint64 step = device ? device->scriptPhase() : 0;
    // From the park step on, the script is done with its target: polling ends and the reported
    // pointing is shown without adopting its name.
    if (scriptRunning && step >= kScriptStepPark) {
        _polling.stopPositionPolling();
        publishServerPointing(state, state.name);
        return;
    }
    // Between the GoTo and capture steps the script's target takes precedence. With a script on
    // "M51" and a state naming "M42", only the pointing is published, and the pane does not jump
    // to M42. An empty script target skips this check.
    const QString scriptTarget = device ? device->scriptTarget().trimmed() : QString();
    if (scriptRunning && step >= kScriptStepGoto && step <= kScriptStepCapture && !scriptTarget.isEmpty() &&
        scriptTarget.toLower() != state.name.toLower()) {
        publishServerPointing(state, state.name);
        return;
    }
    const QString lower = state.name.toLower();
    if (lower == QLatin1String("home")) {
        if (!(t.isHomeMode && t.trackedObject == TrackedObject::home)) {
            const bool objectPanelOpen =
                _panels.isObjectPanelOpen(ObjectPanel::planetary) || _panels.isObjectPanelOpen(ObjectPanel::stars) ||
                _panels.isObjectPanelOpen(ObjectPanel::dso) || _panels.isObjectPanelOpen(ObjectPanel::events);
            // Home is still selected but the user has an object panel open: only the flag is set,
            // without activating home mode or rebuilding, so the panel is not disturbed.
            if (t.trackedObject == TrackedObject::home && objectPanelOpen) {
                t.isHomeMode = true;
            } else {
                _following.activateHomeMode(false, false, false);
                _frame.rebuild();
            }
        }
        publishServerPointing(state, QStringLiteral("HOME"));
        addDebugMessage(QStringLiteral("🔁 Server reports mount at home"));
        return;
    }
    // A slew counts as activity even before tracking is reported, so its target is adopted while
    // the mount is still on its way.
    if (state.trackingActive || state.slewSeconds > 0) {
        if (_tracking.isClientTracking(state.name) && _tracking.clientHasSkyCoords()) {
            // Already followed (a slew's count going down): the polling runs on undisturbed.
            const std::optional<TrackedTarget> polled = _pointing->currentTrackedTarget();
            // If the polling has no target, or another one, control falls through and polling is
            // started again without adopting the object a second time.
            if (polled && polled->name.compare(state.name, Qt::CaseInsensitive) == 0) return;
        } else {
            const auto [ra, dec] = adoptedCoords(state);
            adoptTrackedName(_following, state.name, ra, dec, state.kind, state.subtype);
        }
        _polling.startPositionPolling();
        addDebugMessage(QStringLiteral("🔁 Resumed server tracking of ") + state.name);
        return;
    }
    // From here on the mount neither tracks nor slews. A viewer stops polling; a client that is
    // not a viewer keeps its polling as it is.
    if (_pointing->isViewerMode()) _polling.stopPositionPolling();
    // These names stand for no object that could be followed, so the pointing is published and the
    // selection stays.
    if (lower.isEmpty() || lower == QLatin1String("none") || lower == QLatin1String("synced") ||
        lower == QLatin1String("astap")) {
        publishServerPointing(state, state.name);
        return;
    }
    const auto [ra, dec] = adoptedCoords(state);
    // Asteroids and comets go the deep-sky way whatever kind the server gave them.
    const bool minorBody = state.subtype == QStringLiteral("asteroid") || state.subtype == QStringLiteral("comet");
    if (state.kind == TrackedObject::dso || minorBody) {
        const PaneDsoLookup found = lookupDsoCatalogue(state.name);
        // The server's subtype goes before the catalogue's type code, so a comet arrives as
        // "comet" even if the catalogue knows nothing of it.
        _following.followDso(state.name, ra, dec, state.subtype ? state.subtype : found.typeCode, found.size, true);
        publishServerPointing(state, state.name);
        addDebugMessage(QStringLiteral("🔁 Server reports mount on DSO ") + state.name);
        return;
    }
    // Passing false keeps this replay from asking for control or sending a sync. The call has its
    // own guard, so the pointing below is published even if it fails.
    handleSyncStarFromView(state.name, state.pointingRa, state.pointingDec, false, state.kind);
    publishServerPointing(state, state.name);
    addDebugMessage(QStringLiteral("🔁 Server reports mount synced to ") + state.name);
}

void PaneHomeSync::replaySlewSnackFromServer() {
    paneGuarded("replaying the slew", [this] {
        int seconds = 0;
        const ServerTrackingStatePtr state = serverTrackingStateNotifier().value();
        // A slew record wins over the state's count, even when its remaining time is 0, in which
        // case nothing is shown. The text still comes from the server's state when it has one.
        if (const MountSlewPtr slew = mountSlewNotifier().value())
            seconds = slew->remainingSeconds();
        else if (state)
            seconds = state->slewSeconds;
        if (seconds <= 0 || !_tracking.shown()) return;
        const QString message =
            state && !state->message.isEmpty() ? state->message : QStringLiteral("Mount is slewing");
        _frame.sayCountdown(message, seconds);
    });
}

// ---- Adoption helpers ----

std::pair<std::optional<double>, std::optional<double>> adoptedCoords(const ServerTrackingState& state) {
    // Takes the target's place first, then the catalogue's, then the mount's pointing. A pair
    // counts as unknown only when both are zero: target 0.0/12.0 is used as it is, while target
    // 0/0 without a catalogue entry and pointing 5.5/-5.0 gives 5.5/-5.0.
    if (!(state.targetRa == 0.0 && state.targetDec == 0.0)) return {state.targetRa, state.targetDec};
    const PaneDsoLookup found = lookupDsoCatalogue(state.name);
    if (found.ra && found.dec) return {found.ra, found.dec};
    // Two empty values tell the caller that no place is known, so that 0/0 is not followed as if
    // it were one.
    if (state.pointingRa == 0.0 && state.pointingDec == 0.0) return {std::nullopt, std::nullopt};
    return {state.pointingRa, state.pointingDec};
}

void adoptTrackedName(PaneFollowing& following, const QString& name, std::optional<double> ra,
                      std::optional<double> dec, std::optional<TrackedObject> kind, std::optional<QString> subtype) {
    const PaneDsoLookup found = lookupDsoCatalogue(name);
    // Each coordinate is filled by itself: a missing or 0.0 value is replaced by the catalogue's,
    // and stays empty when the catalogue has none.
    if (!ra || *ra == 0.0) ra = found.ra;
    if (!dec || *dec == 0.0) dec = found.dec;
    const QString sub = subtype ? subtype->toLower() : QString();
    // Tested before the kind, since a comet reported as dso would otherwise be followed with the
    // catalogue's type code and size in place of its own subtype.
    if (sub == QLatin1String("asteroid") || sub == QLatin1String("comet")) {
        following.followDso(name, ra, dec, sub, std::nullopt, true);
        return;
    }
    if (kind == TrackedObject::dso || sub == QLatin1String("dso")) {
        following.followDso(name, ra, dec, found.typeCode, found.size, true);
        return;
    }
    // Left empty unless the server called the object a star, so that resumeStar can tell "not a
    // deep-sky object" from "not known".
    std::optional<bool> knownDso;
    if (kind == TrackedObject::star || sub == QLatin1String("star")) knownDso = false;
    following.resumeStar(name, ra, dec, knownDso);
}
