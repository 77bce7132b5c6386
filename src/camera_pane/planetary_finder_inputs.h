#pragma once

#include "planner/planetary_finder_model.h"

class CameraPaneController;
class PaneObjectPanels;
struct PaneTracked;

// What the pane hands its planetary finder: the object panels' planet actions with the tracking
// state, and the device client's guards as the pane reaches them.
PlanetaryFinderInputs planetaryFinderInputs(PaneObjectPanels& panels, const PaneTracked& tracked);
PlanetaryFinderGuards planetaryFinderGuards(CameraPaneController& pane);
