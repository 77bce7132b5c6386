#pragma once

#include "planner/planetary_finder_model.h"

class CameraPaneController;

// What the pane hands its planetary finder: its planet actions and tracking state, and the device
// client's guards as the pane reaches them.
PlanetaryFinderInputs planetaryFinderInputs(CameraPaneController& pane);
PlanetaryFinderGuards planetaryFinderGuards(CameraPaneController& pane);
