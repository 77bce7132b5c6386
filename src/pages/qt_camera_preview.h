#pragma once

#include "dashboard/camera_preview.h"

#include <memory>

// The camera preview over Qt Multimedia: the machine's video inputs, frames through a video sink.
std::shared_ptr<CameraPreview> qtCameraPreview();
