#include "pages/qt_motion_sensors.h"

#include "platform/debug_log.h"

#include <QAccelerometer>
#include <QMagnetometer>

namespace {

template <typename Sensor, typename Reading> class QtSensorStream : public MotionSensorStream {
public:
    explicit QtSensorStream(const char* name) {
        _sensor.setDataRate(1000 / MotionSensors::kSamplingPeriodMs);
        connect(&_sensor, &QSensor::readingChanged, this, [this] {
            if (const Reading* r = _sensor.reading()) Q_EMIT reading(MotionSample{r->x(), r->y(), r->z()});
        });
        if (!_sensor.connectToBackend() || !_sensor.start())
            addDebugMessage(QStringLiteral("Motion sensors: no ") + QLatin1String(name) +
                            QStringLiteral(" on this machine"));
    }
    ~QtSensorStream() override { _sensor.stop(); }
    void cancel() override {
        _sensor.stop();
        disconnect(&_sensor, nullptr, this, nullptr);
    }

protected:
    Sensor _sensor;
};

class QtMagnetometerStream : public QtSensorStream<QMagnetometer, QMagnetometerReading> {
public:
    QtMagnetometerStream() : QtSensorStream("magnetometer") {
        // Qt reports tesla; the compass works in microtesla.
        disconnect(&_sensor, nullptr, this, nullptr);
        connect(&_sensor, &QSensor::readingChanged, this, [this] {
            if (const QMagnetometerReading* r = _sensor.reading())
                Q_EMIT reading(MotionSample{r->x() * 1e6, r->y() * 1e6, r->z() * 1e6});
        });
    }
};

class QtMotionSensors : public MotionSensors {
public:
    std::unique_ptr<MotionSensorStream> magnetometer() override { return std::make_unique<QtMagnetometerStream>(); }
    std::unique_ptr<MotionSensorStream> accelerometer() override {
        return std::make_unique<QtSensorStream<QAccelerometer, QAccelerometerReading>>("accelerometer");
    }
};

} // namespace

std::shared_ptr<MotionSensors> qtMotionSensors() {
    return std::make_shared<QtMotionSensors>();
}
