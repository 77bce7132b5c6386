#pragma once

#include "models/celestial_positions.h"
#include "platform/value_notifier.h"

// The one process-wide latest snapshot of the ephemeris engine, none until the first one. The
// engine publishes through it once a second and the camera pane writes changed copies; every
// reader listens to it. Setting the snapshot it already holds notifies nobody.
ValueNotifier<CelestialPositionsPtr>& celestialPositionsNotifier();

// Back to none, for tests.
void resetCelestialPositionsNotifierForTests();
