// Home mode: the pane follows the mount's home place and forgets the objects it followed.

#include "camera_pane/camera_pane_controller.h"

#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "pointing/pointing_device.h"

#include <cmath>
#include <exception>

void CameraPaneController::activateHomeMode(bool goHome, bool safetyPark, bool syncMount) {
    _gotoManager->clearLimit();
    clearAstapAssist();
    if (goHome) {
        // Sent below, once the pane shows home mode: the caller's beginHome took the state from
        // before, which a refusal puts back over it.
    } else if (syncMount) {
        _homeSync->syncHomePositionToMount(); // not awaited
    } else {
        guarded("stopping the position polling", [this] { _polling->stopPositionPolling(); });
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
    if (goHome) _homeSync->sendMountToHomePosition(safetyPark); // not awaited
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
