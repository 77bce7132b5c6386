/*
 * Gathers what the events panel needs: callbacks that act on the pane's object panels, and values
 * copied from the panels and the latest snapshot when called.
 */
#include "camera_pane/events_panel_inputs.h"

#include "camera_pane/pane_object_panels.h"

EventsPanelInputs eventsPanelInputsOf(PaneObjectPanels& panels, const CelestialPositionsPtr& latest) {
    EventsPanelInputs in;
    // The callbacks hold panels by reference, so it must outlive the returned inputs.
    in.onSearchModeSelected = [&panels](SearchMode mode) { panels.setSearchMode(mode); };
    in.onStartSearch = [&panels] { panels.startEventSimulation(); };
    in.onStopSearch = [&panels] { panels.stopEventSimulation(); };
    in.isEventSimulationRunning = panels.isEventSimulation();
    in.searchMode = panels.searchMode();
    // Without a snapshot, the site and event fields keep the defaults of EventsPanelInputs.
    if (latest) {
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
