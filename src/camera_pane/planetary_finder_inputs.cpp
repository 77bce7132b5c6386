#include "camera_pane/planetary_finder_inputs.h"

#include "camera_pane/camera_pane_controller.h"
#include "pointing/pointing_device.h"

PlanetaryFinderInputs planetaryFinderInputs(CameraPaneController& pane) {
    PlanetaryFinderInputs inputs;
    inputs.onPlanetChosen = [&pane](TrackedObject planet) { pane.planetarySelected(planet); };
    inputs.onStartTracking = [&pane] { return pane.planetaryStart(); };
    inputs.onStopTracking = [&pane] { pane.planetaryStop(); };
    inputs.isTrackingActive = pane.tracked().isTrackingPlanet;
    inputs.trackedObject = pane.planetarySelection();
    return inputs;
}

PlanetaryFinderGuards planetaryFinderGuards(CameraPaneController& pane) {
    PlanetaryFinderGuards guards;
    guards.requireSlewControl = [&pane](const QString& reason) {
        return pane.pointing()->requireSlewControl(reason);
    };
    guards.requireMountIdle = [&pane](const QString& reason) { return pane.pointing()->requireMountIdle(reason); };
    return guards;
}
