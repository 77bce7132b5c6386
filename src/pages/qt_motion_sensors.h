#pragma once

#include "dashboard/motion_sensors.h"

#include <memory>

// The motion sensors over Qt Sensors; a machine without them gives streams that never read.
std::shared_ptr<MotionSensors> qtMotionSensors();
