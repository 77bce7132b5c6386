#pragma once

#include "camera_pane/camera_pane_capture.h"

#include <memory>

// The pane's capture view of the process-wide device client.
std::shared_ptr<CameraPaneCapture> appCameraPaneCapture();
// Stands in for a missing capture service: every operation fails as without a device client.
std::shared_ptr<CameraPaneCapture> absentCameraPaneCapture();
