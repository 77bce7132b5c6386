#pragma once

#include "dashboard/motion_sensors.h"

#include <functional>
#include <memory>

// What the motion sensors module gives the application: the sensors over Qt Sensors, in a module
// of its own so that Qt Sensors is loaded when a sensor stream is first asked for, not at start-up.
// The application and the module share only this header, Qt and the C++ runtime; no QObject of the
// application crosses into the module. The module is never unloaded.

// One running sensor; readings stop when it is cancelled or destroyed.
class MotionSensorBackendStream {
public:
    virtual ~MotionSensorBackendStream() = default;
    virtual void cancel() = 0;
};

class MotionSensorsBackend {
public:
    enum class Sensor { magnetometer, accelerometer };

    virtual ~MotionSensorsBackend() = default;
    // Starts the sensor at MotionSensors::kSamplingPeriodMs; onReading gets each sample in the
    // units of MotionSample, on the event-loop thread. Null when the machine lacks the sensor.
    virtual std::unique_ptr<MotionSensorBackendStream> start(Sensor sensor,
                                                             std::function<void(const MotionSample&)> onReading) = 0;
};

// The module's file name without its suffix, and its one entry: a new backend the caller owns.
inline constexpr char kMotionSensorsModuleName[] = "motion_sensors";
inline constexpr char kMotionSensorsModuleEntry[] = "korvo_motion_sensors_create";
extern "C" {
typedef MotionSensorsBackend* (*KorvoMotionSensorsCreateFn)();
}
