#include "camera_pane/events_panel_inputs.h"

#include "camera_pane/camera_pane_controller.h"

EventsPanelInputs eventsPanelInputsOf(CameraPaneController& pane) {
    EventsPanelInputs in;
    in.onSearchModeSelected = [&pane](SearchMode mode) { pane.setSearchMode(mode); };
    in.onStartSearch = [&pane] { pane.startEventSimulation(); };
    in.onStopSearch = [&pane] { pane.stopEventSimulation(); };
    in.isEventSimulationRunning = pane.isEventSimulation();
    in.searchMode = pane.searchMode();
    if (const CelestialPositionsPtr latest = pane.latestPositions()) {
        in.latitude = latest->currentLatitude;
        in.longitude = latest->currentLongitude;
        in.eclipseFirstContact = latest->eclipseBegin;
        in.eclipsePeak = latest->eclipsePeak;
        in.eclipseLastContact = latest->eclipseEnd;
        in.conjunctionLabel = latest->conjunctionLabel;
        in.conjunctionTime = latest->conjunctionTime;
        in.conjunctionSeparation = latest->conjunctionSeparation;
    }
    return in;
}
