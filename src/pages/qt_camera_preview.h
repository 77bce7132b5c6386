#pragma once

#include "dashboard/camera_preview.h"

#include <memory>

// The camera preview over Qt Multimedia: the machine's video inputs, frames through a video sink.
// Qt Multimedia is in the camera preview module, loaded when a camera is first asked for.
std::shared_ptr<CameraPreview> qtCameraPreview();
