/*
 * Wires the planetary finder to the pane through callbacks, so the finder needs to know neither
 * the object panels nor the controller.
 */
#include "camera_pane/planetary_finder_inputs.h"

#include "camera_pane/camera_pane_controller.h"
#include "pointing/pointing_device.h"

PlanetaryFinderInputs planetaryFinderInputs(PaneObjectPanels& panels, const PaneTracked& tracked) {
    PlanetaryFinderInputs inputs;
    // The callbacks hold the panels by reference, so the panels must outlive the inputs.
    inputs.onPlanetChosen = [&panels](TrackedObject planet) { panels.planetarySelected(planet); };
    inputs.onStartTracking = [&panels] { return panels.planetaryStart(); };
    inputs.onStopTracking = [&panels] { panels.planetaryStop(); };
    inputs.isTrackingActive = tracked.isTrackingPlanet;
    inputs.trackedObject = panels.planetarySelection();
    return inputs;
}

PlanetaryFinderGuards planetaryFinderGuards(CameraPaneController& pane) {
    PlanetaryFinderGuards guards;
    // The pointing device is looked up at each call, not stored, so the guard uses whichever one
    // the pane then has; the pane must outlive the guards.
    guards.requireSlewControl = [&pane](const QString& reason) {
        return pane.pointing()->requireSlewControl(reason);
    };
    guards.requireMountIdle = [&pane](const QString& reason) { return pane.pointing()->requireMountIdle(reason); };
    return guards;
}
