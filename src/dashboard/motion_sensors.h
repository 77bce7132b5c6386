#pragma once

#include <QObject>

#include <memory>

// One motion-sensor reading: microtesla for the magnetometer, m/s² including gravity for the
// accelerometer.
struct MotionSample {
    double x = 0;
    double y = 0;
    double z = 0;
};

// A running subscription to one sensor; readings arrive as signals until it is cancelled or
// destroyed. A sensor the machine lacks gives a stream that never reads.
class MotionSensorStream : public QObject {
    Q_OBJECT
public:
    ~MotionSensorStream() override = default;
    virtual void cancel() = 0;

Q_SIGNALS:
    void reading(const MotionSample& sample);
};

// The platform's motion sensors, sampled at the normal period of 200 ms.
class MotionSensors {
public:
    static constexpr int kSamplingPeriodMs = 200;

    virtual ~MotionSensors() = default;
    virtual std::unique_ptr<MotionSensorStream> magnetometer() = 0;
    virtual std::unique_ptr<MotionSensorStream> accelerometer() = 0;
};
