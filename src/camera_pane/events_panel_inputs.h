#pragma once

#include "models/celestial_positions.h"
#include "planner/events_panel_model.h"

class PaneObjectPanels;

// The object panels' event actions and values, with the site and results of the pane's latest snapshot.
EventsPanelInputs eventsPanelInputsOf(PaneObjectPanels& panels, const CelestialPositionsPtr& latest);
