#pragma once

#include "models/celestial_positions.h"
#include "models/tracked_object.h"

#include <QString>

#include <optional>

// A change of the camera pane's tracked object, with the object's values as the pane knows them
// (right ascensions in hours, declinations in degrees, sizes in arc minutes).
struct TrackedObjectUpdate {
    TrackedObject trackedObject = TrackedObject::none;
    std::optional<QString> dsoName;
    std::optional<double> dsoRA;
    std::optional<double> dsoDec;
    std::optional<QString> dsoType;
    std::optional<double> dsoSize;
    std::optional<QString> starName;
    std::optional<double> starRA;
    std::optional<double> starDec;
    std::optional<double> starDistance;
    bool shouldActivateTracking = false;
};

// How the workspace reaches the ephemeris page that runs the engine, while that page exists.
class EphemerisEngineLink {
public:
    virtual ~EphemerisEngineLink() = default;
    // The engine takes the pane's tracked object and refreshes what depends on it.
    virtual void updateTrackedObject(const TrackedObjectUpdate& update) = 0;
    // The engine adopts the tracked object and the device's target from a snapshot the pane wrote.
    virtual void updateFromCamera(const CelestialPositionsPtr& positions) = 0;
};
