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
    _tracking->clearAstapAssist();
    if (goHome) {
        // Sent below, once the pane shows home mode: the caller's beginHome took the state from
        // before, which a refusal puts back over it.
    } else if (syncMount) {
        _homeSync->syncHomePositionToMount(); // not awaited
    } else {
        guarded("stopping the position polling", [this] { _polling->stopPositionPolling(); });
    }
    PaneTracked& t = _tracking->tracked();
    t.isTrackingSun = t.isTrackingMoon = t.isTrackingPlanet = t.isTrackingStar = t.isTrackingDso = false;
    _tracking->forgetTrackedObjects();
    _panePanels->closeObjectPanels();
    t.isHomeMode = true;
    t.activeButton = ActiveButton::home;
    t.trackedObject = TrackedObject::home;
    if (const CelestialPositionsPtr input = inputPositions()) {
        CelestialPositionsChanges changes;
        changes.trackedObject = TrackedObject::home;
        changes.isEventSimulation = false;
        changes.isEventSimulationResult = false;
        _tracking->publish(input, changes);
        _tracking->notifyTrackedObjectChanged(PaneTracking::trackedUpdate(TrackedObject::home));
    }
    if (goHome) _homeSync->sendMountToHomePosition(safetyPark); // not awaited
}
