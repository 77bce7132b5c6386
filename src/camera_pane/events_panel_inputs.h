#pragma once

#include "planner/events_panel_model.h"

class CameraPaneController;

// The pane's actions and values, with the site and results of its latest snapshot.
EventsPanelInputs eventsPanelInputsOf(CameraPaneController& pane);
