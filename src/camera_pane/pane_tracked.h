#pragma once

#include "camera_pane/camera_pane_panels.h"
#include "models/tracked_object.h"

#include <QString>

#include <optional>

// What the pane follows: the object, how it tracks it and the fixed object's figures. A GoTo keeps
// a copy to put back when it fails.
struct PaneTracked {
    TrackedObject trackedObject = TrackedObject::none;
    bool isHomeMode = false;
    bool isTrackingSun = false;
    bool isTrackingMoon = false;
    bool isTrackingPlanet = false;
    std::optional<TrackedObject> trackedPlanet;
    bool isTrackingStar = false;
    std::optional<QString> starName;
    std::optional<double> starRA;
    std::optional<double> starDec;
    bool isTrackingDso = false;
    std::optional<QString> dsoName;
    std::optional<double> dsoRA;
    std::optional<double> dsoDec;
    std::optional<QString> dsoType;
    std::optional<double> dsoSize;
    ActiveButton activeButton = ActiveButton::none;
};
