// The camera pane's object buttons, tracking handlers and GoTo road: begin (guards and checks),
// change the pane's state, send, and the device's answer.

#include "camera_pane/camera_pane_controller.h"

#include "astronomy/sky_list.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "pointing/pointing_device.h"

#include <exception>

namespace {

std::optional<double> planetValue(const PlanetValues& values, TrackedObject kind) {
    return values.value(kind, std::nullopt);
}

} // namespace

// ---- Object buttons ----

void CameraPaneController::pressObjectButton(ActiveButton button) {
    guarded("pressing an object button", [&] { handleObjectButton(button); });
}

// Changes only which body the simulation is seen from: the panels are switched and the latest
// positions are published again with that body as the tracked object. No GoTo is begun or sent,
// and without positions nothing changes.
void CameraPaneController::setSimulationPerspective(TrackedObject kind) {
    const CelestialPositionsPtr latest = latestPositions();
    if (!latest) return;
    _objectPanels->setSimulationPerspective(kind);
    rebuild();
    CelestialPositionsChanges changes;
    changes.trackedObject = kind;
    PaneTracking::publish(latest, changes);
    _watchdog->refreshMoonDiscDryRun();
}

// Works in two stages. The checks come first and return with panels and tracking flags untouched;
// after them the focus loops are reset, the panels closed and the button's own change is made. A
// new check belongs in the first stage, or a refused press would leave the pane half changed.
void CameraPaneController::handleObjectButton(ActiveButton button) {
    PaneTracked& t = _tracking->tracked();
    const bool sunOrMoon = button == ActiveButton::sun || button == ActiveButton::moon;
    if (sunOrMoon && _objectPanels->isEventSimulation()) {
        setSimulationPerspective(button == ActiveButton::sun ? TrackedObject::sun : TrackedObject::moon);
        return;
    }
    // For buttons other than sun this falls to moon, so body, bodyTracking and closesStars mean
    // something only for the sun and moon buttons.
    const TrackedObject body = button == ActiveButton::sun ? TrackedObject::sun : TrackedObject::moon;
    const bool bodyTracking = button == ActiveButton::sun ? t.isTrackingSun : t.isTrackingMoon;
    const bool closesStars = t.trackedObject == body && isObjectPanelOpen(ObjectPanel::stars);
    // A GoTo is wanted only when the press turns tracking on. With the moon tracked and the stars
    // panel open, a moon press just closes that panel; with the panel closed, it turns tracking
    // off.
    const bool wantsGoto = sunOrMoon && !bodyTracking && !closesStars;
    if (wantsGoto && (!_pointing->requireControl(QStringLiteral("GoTo")) ||
                      !_pointing->requireGuidingStopped(QStringLiteral("GoTo"))))
        return;
    // An idle mount is required for every sun or moon press that gets here, including one that
    // only turns tracking off or closes the stars panel.
    if (sunOrMoon && !_pointing->requireMountIdle(QStringLiteral("GoTo"))) return;
    // The retry presses the button again instead of resuming here, so all the conditions above are
    // worked out afresh from the state at that time.
    if (wantsGoto && !beginMountGoto(body, trackedObjectName(body), std::nullopt, std::nullopt,
                                     [this, button] { pressObjectButton(button); }))
        return;
    _focusLoops->autoFocusController().reset();
    _focusLoops->bahtinovController().reset();

    // Both this flag and the scan check below must be read before the loop closes the panels;
    // afterwards they would find them closed, and the SSH connection and the plate-solve result
    // would be left as they are.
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
            _tracking->updateActiveButton();
            break;
        }
        bool& flag = button == ActiveButton::sun ? t.isTrackingSun : t.isTrackingMoon;
        flag = !flag;
        // Turning tracking off stops here, in step with wantsGoto above: no GoTo was begun for
        // this press, so none may be sent.
        if (!flag) break;
        t.isHomeMode = false;
        (button == ActiveButton::sun ? t.isTrackingMoon : t.isTrackingSun) = false;
        t.isTrackingPlanet = t.isTrackingStar = t.isTrackingDso = false;
        _tracking->forgetTrackedObjects();
        _panePanels->closeObjectPanels();
        t.activeButton = button;
        if (const CelestialPositionsPtr input = inputPositions()) {
            t.trackedObject = body;
            CelestialPositionsChanges changes;
            changes.trackedObject = body;
            // The order is publish, notify, send, then poll, so the new target is already
            // published when the GoTo leaves and when position updates are asked for.
            PaneTracking::publish(input, changes);
            _tracking->notifyTrackedObjectChanged(PaneTracking::trackedUpdate(body));
            sendMountGoto(body, trackedObjectName(body));
            _polling->startPositionPolling();
            if (body == TrackedObject::moon) _watchdog->refreshMoonDiscDryRun();
        }
        break;
    }
    case ActiveButton::events: {
        const bool events = !isObjectPanelOpen(ObjectPanel::events);
        _panePanels->setObjectPanelOpen(ObjectPanel::events, events);
        // Opening the events panel closes the other three object panels. Closing it leaves them
        // alone.
        if (events)
            for (const ObjectPanel other : {ObjectPanel::planetary, ObjectPanel::stars, ObjectPanel::dso})
                _panePanels->setObjectPanelOpen(other, false);
        _tracking->updateActiveButton();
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
            _tracking->updateActiveButton();
            break;
        }
        // Opening a panel selects no target. These flags are derived again from trackedObject, so
        // they agree with what is really followed: with the moon tracked, only isTrackingMoon of
        // the four becomes true.
        t.isHomeMode = t.trackedObject == TrackedObject::home;
        t.isTrackingSun = t.trackedObject == TrackedObject::sun;
        t.isTrackingMoon = t.trackedObject == TrackedObject::moon;
        t.isTrackingPlanet = isSolarSystemPlanet(t.trackedObject);
        _panePanels->closeObjectPanels();
        _panePanels->setObjectPanelOpen(panel, true);
        // The planetary button is not made the active one on opening; for stars and dso, opening
        // the panel is enough.
        if (button != ActiveButton::planetary) t.activeButton = button;
        break;
    }
    // These buttons have no step of their own, yet the closing of panels and the reset of the
    // focus loops above have already run for them.
    case ActiveButton::home:
    case ActiveButton::none:
        break;
    }
    rebuild();
}

// ---- Tracking handlers ----

bool CameraPaneController::handleStarsTracking(bool isTracking, std::optional<QString> name, std::optional<double> ra,
                                               std::optional<double> dec, StarsTrackingOptions options) {
    // Stays false unless the body below runs to its end, so a GoTo that was not begun and an error
    // both report false.
    bool result = false;
    guarded("tracking a named object", [&] {
        TrackedObject kind = TrackedObject::star;
        // The name decides the kind in a fixed order: a known body first, then the caller's
        // knownDso, and the guess from the name last. A knownDso of false therefore keeps the kind
        // at star even when the name looks like a deep-sky object.
        if (name) {
            if (const std::optional<TrackedObject> body = namedBody(*name))
                kind = *body;
            else if (options.knownDso ? *options.knownDso : looksLikeDso(*name))
                kind = TrackedObject::dso;
        }
        // This comes before any state is noted, so a GoTo that does not begin leaves the followed
        // target as it was. A resume skips it because the target is taken up again without moving
        // the mount.
        if (isTracking && !options.resume && name &&
            !beginMountGoto(kind, *name, ra, dec, [this, isTracking, name, ra, dec, options] {
                handleStarsTracking(isTracking, name, ra, dec, options);
            }))
            return;

        _follower->noteStar(isTracking, name, ra, dec);
        // With replacesDistance set and no starDistance given, this clears the old distance. With
        // neither, the old distance stays.
        if (options.starDistance || options.replacesDistance) _tracking->setStarDistance(options.starDistance);
        if (isTracking && name) {
            if (kind == TrackedObject::moon || kind == TrackedObject::sun) {
                _follower->selectBody(kind);
                if (!options.resume) sendMountGoto(kind, trackedObjectName(kind));
                _follower->followed(kind);
            } else {
                bool planetDone = false;
                if (isSolarSystemPlanet(kind)) {
                    // trackPlanet lets its exceptions through, and this catch relies on that:
                    // after a failure the kind is chosen again from the name alone, and the object
                    // is followed as a deep-sky object or a star below.
                    try {
                        trackPlanet(true, kind, options.resume);
                        planetDone = true;
                    } catch (const std::exception& error) {
                        addDebugMessage(QStringLiteral("CameraPane: tracking the planet failed: ") +
                                        exceptionText(error));
                        kind = looksLikeDso(*name) ? TrackedObject::dso : TrackedObject::star;
                    }
                }
                // The empty branch keeps a planet that was already handled out of the two
                // fallbacks.
                if (planetDone) {
                } else if (kind == TrackedObject::dso) {
                    // The catalogue supplies only the type and the size; the coordinates stay
                    // those of the caller.
                    const PaneDsoLookup found = lookupDsoCatalogue(*name);
                    handleDsoTracking(true, name, ra, dec, found.typeCode, found.size, options.resume);
                } else {
                    _follower->selectStar();
                    if (!options.resume) sendMountGoto(TrackedObject::star, *name, ra, dec);
                    _follower->followed(TrackedObject::star);
                }
            }
        }
        rebuild();
        result = true;
    });
    return result;
}

// Turning on begins the GoTo, notes the object, selects it, sends the GoTo and marks it followed.
// Turning off needs no GoTo: it clears the active button and publishes that nothing is tracked.
void CameraPaneController::handleDsoTracking(bool isTracking, std::optional<QString> name, std::optional<double> ra,
                                             std::optional<double> dec, std::optional<QString> type,
                                             std::optional<double> dsoSize, bool resume) {
    PaneTracked& t = _tracking->tracked();
    guarded("tracking a deep-sky object", [&] {
        if (isTracking && !resume &&
            !beginMountGoto(
                TrackedObject::dso, name.value_or(trackedObjectName(TrackedObject::dso)), ra, dec,
                [this, name, ra, dec, type, dsoSize] { handleDsoTracking(true, name, ra, dec, type, dsoSize, false); }))
            return;
        _follower->noteDso(isTracking, name, ra, dec, type, dsoSize);
        if (!isTracking) {
            t.activeButton = ActiveButton::none;
            if (const CelestialPositionsPtr input = inputPositions()) {
                CelestialPositionsChanges changes;
                // The tracked object becomes none, but the object's name, place, type and size
                // still go out with it, here and in the notification below.
                changes.trackedObject = TrackedObject::none;
                changes.dsoName = name;
                changes.dsoRA = ra;
                changes.dsoDec = dec;
                changes.dsoType = type;
                changes.dsoSize = dsoSize;
                PaneTracking::publish(input, changes);
                {
                    TrackedObjectUpdate update = PaneTracking::trackedUpdate(TrackedObject::none);
                    update.dsoName = name;
                    update.dsoRA = ra;
                    update.dsoDec = dec;
                    update.dsoType = type;
                    update.dsoSize = dsoSize;
                    _tracking->notifyTrackedObjectChanged(update);
                }
            }
            rebuild();
        } else {
            _follower->selectDso();
            // Without a name nothing is sent, and the next call is told so through its second
            // argument.
            if (name && !resume) sendMountGoto(TrackedObject::dso, *name, ra, dec);
            _follower->followed(TrackedObject::dso, name.has_value());
        }
    });
}

// The guarded entry to trackPlanet: an error yields false here, whereas a direct caller of
// trackPlanet has to handle the exception itself.
bool CameraPaneController::handlePlanetaryTracking(bool isTracking, std::optional<TrackedObject> planet, bool resume) {
    bool result = false;
    guarded("tracking a planet", [&] { result = trackPlanet(isTracking, planet, resume); });
    return result;
}

void CameraPaneController::followDso(const QString& name, std::optional<double> ra, std::optional<double> dec,
                                     std::optional<QString> type, std::optional<double> size, bool resume) {
    handleDsoTracking(true, name, ra, dec, std::move(type), size, resume);
}

// Takes up an object that is already the target: with resume set, the call neither begins nor
// sends a GoTo and only restores what the pane follows.
void CameraPaneController::resumeStar(const QString& name, std::optional<double> ra, std::optional<double> dec,
                                      std::optional<bool> knownDso) {
    StarsTrackingOptions options;
    options.resume = true;
    options.knownDso = knownDso;
    handleStarsTracking(true, name, ra, dec, options);
}

bool CameraPaneController::followPlanet(bool isTracking, std::optional<TrackedObject> planet) {
    return handlePlanetaryTracking(isTracking, planet);
}

// Returns false only when the GoTo does not begin, and then no tracking state has changed. Turning
// tracking off also returns true.
bool CameraPaneController::trackPlanet(bool isTracking, std::optional<TrackedObject> planet, bool resume) {
    PaneTracked& t = _tracking->tracked();
    if (isTracking && !resume && planet &&
        !beginMountGoto(*planet, trackedObjectName(*planet), std::nullopt, std::nullopt,
                        [this, planet] { handlePlanetaryTracking(true, planet, false); }))
        return false;
    t.isTrackingPlanet = isTracking;
    t.trackedPlanet = planet;
    const CelestialPositionsPtr input = inputPositions();
    const auto planetName = [&]() -> std::optional<QString> {
        return planet ? std::optional(trackedObjectName(*planet)) : std::nullopt;
    };
    // Reads the planet's entry from whichever table is passed as a member pointer, and gives no
    // value when either the planet or the positions are absent.
    const auto inputValue = [&](const PlanetValues CelestialPositions::*table) -> std::optional<double> {
        return planet && input ? planetValue((*input).*table, *planet) : std::nullopt;
    };
    // A request to track without a planet is handled like turning tracking off. Only a highlighted
    // planetary button is cleared, so another button keeps its highlight.
    if (!isTracking || !planet) {
        if (t.activeButton == ActiveButton::planetary) t.activeButton = ActiveButton::none;
        if (input) {
            CelestialPositionsChanges changes;
            changes.trackedObject = TrackedObject::none;
            changes.dsoName = planetName();
            changes.dsoRA = inputValue(&CelestialPositions::planetaryRA);
            changes.dsoDec = inputValue(&CelestialPositions::planetaryDec);
            PaneTracking::publish(input, changes);
            {
                TrackedObjectUpdate update = PaneTracking::trackedUpdate(TrackedObject::none);
                update.dsoName = changes.dsoName;
                update.dsoRA = changes.dsoRA;
                update.dsoDec = changes.dsoDec;
                _tracking->notifyTrackedObjectChanged(update);
            }
        }
        rebuild();
    } else {
        _follower->selectPlanet(*planet);
        if (!resume) sendMountGoto(*planet, trackedObjectName(*planet));
        _follower->followed(*planet);
    }
    return true;
}

// ---- The GoTo road ----

bool CameraPaneController::beginMountGoto(TrackedObject kind, const QString& name, std::optional<double> ra,
                                          std::optional<double> dec, std::function<void()> retry) {
    // Every outcome but begun counts as a refusal, and callers then return before changing the
    // pane's target. The retry goes to the road, which holds the means to start the whole action
    // again.
    return _gotoRoad->begin(_tracking->gotoTarget(kind, name, ra, dec), std::move(retry)).kind ==
           GotoOutcome::Kind::begun;
}

void CameraPaneController::sendMountGoto(TrackedObject kind, const QString& name, std::optional<double> ra,
                                         std::optional<double> dec) {
    _gotoManager->sendGoto(
        _tracking->gotoTarget(kind, name, ra, dec)); // not awaited: the reply comes through the manager
}

void CameraPaneController::restoreGotoSnapshot() {
    guarded("restoring the state before the GoTo", [this] {
        // Both the park flag and the snapshot are taken before the check that the pane is shown,
        // so a hidden pane still uses them up and cannot apply a stale one later.
        const bool park = _tracking->takeParkHomeAwaited();
        const std::optional<PaneGotoSnapshot> snapshot = _gotoRoad->takeBack();
        if (!_shown) return;
        // A park the telescope refused would only begin again with the next position update.
        if (park) {
            // After a failed park the earlier target is not put back: tracking stops, and only the
            // mount side is restored from the snapshot.
            _polling->stopTrackingForSetting(QStringLiteral("The mount did not go home"));
            if (snapshot) mountSideNotifier().setValue(snapshot->mountSide);
            return;
        }
        if (!snapshot) return;
        // The whole tracking record is replaced first, so the rebuild and the notices after it
        // work from the restored target.
        _tracking->tracked() = snapshot->tracked;
        rebuild();
        mountSideNotifier().setValue(snapshot->mountSide);
        _tracking->tellPutBack();
        // Position updates are needed only for a real target, so polling stops for home and none
        // and starts for anything else.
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
        _tracking->gotoBegun();
        const CelestialPositionsPtr input = inputPositions();
        // A sidereal time of 0.0 counts as unknown, as no hour angle can be formed from it. The
        // mount side is also left alone when the hour angle gives no side.
        if (input && input->currentLst != 0.0)
            if (const std::optional<MountSide> side =
                    mountSideForHourAngle(GotoManager::hourAngle(input->currentLst, reply.ra)))
                mountSideNotifier().setValue(side);
        runAstapAssistAfterGoto(reply); // not awaited: it waits for the slew first
    });
}

// Asked both before and after the wait for the slew. With no device state, guiding, capture and
// scripts count as not running.
bool CameraPaneController::astapAssistConditionsHold() const {
    if (!_tracking->astapAssistArmed() || !_shown || _pointing->isViewerMode() || PlateSolveAssist::isCentering())
        return false;
    const VantrelState* device = state();
    return !device || (!device->guidingActive() && !device->captureActive() && !device->scriptRunning());
}

// The reply is taken by value because the coroutine outlives the call that started it; a reference
// could dangle after the first suspension.
QCoro::Task<> CameraPaneController::runAstapAssistAfterGoto(TargetGotoReply reply) {
    AliveGuard alive(this);
    try {
        if (!astapAssistConditionsHold()) co_return;
        // A negative slew time counts as 0. For a slew of 12 seconds the wait is 12000 ms plus the
        // settling time.
        co_await sleepFor(std::max(0, reply.slewSeconds) * 1000 + PlateSolveAssist::kSettleMs);
        // The pane may be gone after the wait, so alive must be tested before the conditions,
        // which read its members. Guiding, a capture or a script may also have started meanwhile.
        if (!alive || !astapAssistConditionsHold()) co_return;
        if (!_pointing->requireSlewControl(QStringLiteral("Centering the target"))) co_return;
        showDisplaySnackBar(QStringLiteral("Solving…"));
        const PlateSolveAssist::Progress progress = [this, alive](const QString& text, std::optional<bool>) {
            if (alive) showDisplaySnackBar(text);
        };
        // Ends the centering when the pane goes away, is hidden or has the assist disarmed.
        // astapAssistConditionsHold would not serve here, since it also fails while isCentering()
        // is true.
        const PlateSolveAssist::Cancelled cancelled = [this, alive] {
            return !alive || !_shown || !_tracking->astapAssistArmed();
        };
        const PlateSolveCenterResult result =
            co_await PlateSolveAssist::center(_pointing, progress, PlateSolveCenterStop::inFrame, cancelled);
        if (!alive || !_shown) co_return;
        addDebugMessage((result.ok ? QStringLiteral("🎯 ASTAP assist: ") : QStringLiteral("⚠️ ASTAP assist: ")) +
                        result.message);
    } catch (const std::exception& error) {
        // The caller does not await this task, so a failure is logged here instead of being passed
        // on.
        addDebugMessage(QStringLiteral("⚠️ ASTAP assist: ") + exceptionText(error));
    }
}

// Repeats the moon steps of updateCelestialPositions without copying new positions, since the
// mount side can change between two snapshots.
void CameraPaneController::onMountSideChangedForMoon() {
    if (!_shown) return;
    guarded("following the mount side", [this] {
        rebuild();
        _watchdog->publishMoonIlluminationAngle();
        _watchdog->refreshMoonDiscDryRun();
    });
}
