#pragma once

#include "models/celestial_positions.h"
#include "models/tracked_object.h"

// How the workspace reaches the ephemeris page that runs the engine, while that page exists.
class EphemerisEngineLink {
public:
    virtual ~EphemerisEngineLink() = default;
    // The engine takes the pane's tracked object and refreshes what depends on it.
    virtual void updateTrackedObject(const TrackedObjectUpdate& update) = 0;
    // The engine adopts the tracked object and the device's target from a snapshot the pane wrote.
    virtual void updateFromCamera(const CelestialPositionsPtr& positions) = 0;
};
