#pragma once

#include "dashboard/motion_sensors.h"

#include <memory>

// The motion sensors over Qt Sensors; a machine without them gives streams that never read.
// Qt Sensors is in the motion sensors module, loaded when a sensor stream is first asked for.
std::shared_ptr<MotionSensors> qtMotionSensors();
