// The motion sensors module: the one user of Qt Sensors, built apart from the app module and
// loaded by it on first use (see qt_motion_sensors_backend.h).

#include "pages/qt_motion_sensors_backend.h"

#include <QAccelerometer>
#include <QMagnetometer>
#include <QObject>

namespace {

// Joins one Qt sensor to a callback. Reading must be the type that Sensor's reading() returns.
// startQtSensor hands out only streams whose sensor has started.
template <typename Sensor, typename Reading> class QtSensorBackendStream : public MotionSensorBackendStream {
public:
    // scale turns the reading's units into MotionSample's.
    QtSensorBackendStream(std::function<void(const MotionSample&)> onReading, double scale) {
        // Turns a period in milliseconds into a rate in hertz by integer division: a period of 20
        // would give 50.
        _sensor.setDataRate(1000 / MotionSensors::kSamplingPeriodMs);
        // The sensor is a member and also the context, so the connection cannot outlive the
        // captured this.
        QObject::connect(&_sensor, &QSensor::readingChanged, &_sensor, [this, onReading = std::move(onReading), scale] {
            if (const Reading* r = _sensor.reading())
                onReading(MotionSample{r->x() * scale, r->y() * scale, r->z() * scale});
        });
    }
    ~QtSensorBackendStream() override { _sensor.stop(); }

    // Without a backend for the sensor the first call fails and start is not tried.
    bool start() { return _sensor.connectToBackend() && _sensor.start(); }

    void cancel() override {
        _sensor.stop();
        // Dropping the connection makes cancelling final: onReading gets nothing more, even if the
        // sensor signals again.
        QObject::disconnect(&_sensor, nullptr, &_sensor, nullptr);
    }

private:
    Sensor _sensor;
};

template <typename Sensor, typename Reading>
std::unique_ptr<MotionSensorBackendStream> startQtSensor(std::function<void(const MotionSample&)> onReading,
                                                         double scale) {
    auto stream = std::make_unique<QtSensorBackendStream<Sensor, Reading>>(std::move(onReading), scale);
    // On failure the stream is destroyed here and the caller gets null, the sign that the machine
    // lacks the sensor.
    if (!stream->start()) return nullptr;
    return stream;
}

class QtMotionSensorsBackend : public MotionSensorsBackend {
public:
    std::unique_ptr<MotionSensorBackendStream> start(Sensor sensor,
                                                     std::function<void(const MotionSample&)> onReading) override {
        switch (sensor) {
        // A field of 0.00005 tesla times 1e6 is passed on as 50 microtesla.
        case Sensor::magnetometer:
            // Qt reports tesla; the compass works in microtesla.
            return startQtSensor<QMagnetometer, QMagnetometerReading>(std::move(onReading), 1e6);
        case Sensor::accelerometer:
            // A scale of 1.0 passes Qt's values on unchanged.
            return startQtSensor<QAccelerometer, QAccelerometerReading>(std::move(onReading), 1.0);
        }
        return nullptr;
    }
};

} // namespace

// The unmangled, exported name must match kMotionSensorsModuleEntry, by which the application
// looks it up.
extern "C" __attribute__((visibility("default"))) MotionSensorsBackend* korvo_motion_sensors_create() {
    return new QtMotionSensorsBackend;
}
