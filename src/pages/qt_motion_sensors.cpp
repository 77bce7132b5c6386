#include "pages/qt_motion_sensors.h"

#include "pages/qt_motion_sensors_backend.h"
#include "platform/app_modules.h"
#include "platform/debug_log.h"

#include <QPointer>

namespace {

// A stream over one of the module's sensors; without a sensor it never reads. It keeps the backend
// that made its sensor alive for as long as the sensor runs.
class ModuleMotionSensorStream : public MotionSensorStream {
public:
    ModuleMotionSensorStream(std::shared_ptr<MotionSensorsBackend> backend, MotionSensorsBackend::Sensor sensor,
                             const char* name)
        : _backend(std::move(backend)) {
        if (!_backend) return;
        QPointer<ModuleMotionSensorStream> self(this);
        _sensor = _backend->start(sensor, [self](const MotionSample& sample) {
            if (self) Q_EMIT self->reading(sample);
        });
        if (!_sensor)
            addDebugMessage(QStringLiteral("Motion sensors: no ") + QLatin1String(name) +
                            QStringLiteral(" on this machine"));
    }
    ~ModuleMotionSensorStream() override {
        // The sensor goes before the backend that made it.
        _sensor.reset();
    }
    void cancel() override {
        if (_sensor) _sensor->cancel();
    }

private:
    std::shared_ptr<MotionSensorsBackend> _backend;
    std::unique_ptr<MotionSensorBackendStream> _sensor;
};

// The sensors the compass and level pages hold: the motion sensors module's backend, loaded when a
// stream is first asked for. Without the module every stream never reads, and the log says why.
class ModuleMotionSensors : public MotionSensors {
public:
    std::unique_ptr<MotionSensorStream> magnetometer() override {
        return std::make_unique<ModuleMotionSensorStream>(backend(), MotionSensorsBackend::Sensor::magnetometer,
                                                          "magnetometer");
    }
    std::unique_ptr<MotionSensorStream> accelerometer() override {
        return std::make_unique<ModuleMotionSensorStream>(backend(), MotionSensorsBackend::Sensor::accelerometer,
                                                          "accelerometer");
    }

private:
    std::shared_ptr<MotionSensorsBackend> backend() {
        if (_backend || _missing) return _backend;
        QString error;
        const auto create = reinterpret_cast<KorvoMotionSensorsCreateFn>(
            AppModules::resolve(QString::fromLatin1(kMotionSensorsModuleName), kMotionSensorsModuleEntry, &error));
        if (create) _backend.reset(create());
        if (!_backend) {
            _missing = true;
            addDebugMessage(QStringLiteral("Motion sensors: no motion sensors: ") +
                            (error.isEmpty() ? QStringLiteral("the motion sensors module made no sensors") : error));
        }
        return _backend;
    }

    std::shared_ptr<MotionSensorsBackend> _backend;
    // Loading the module failed; it is not tried again.
    bool _missing = false;
};

} // namespace

std::shared_ptr<MotionSensors> qtMotionSensors() {
    return std::make_shared<ModuleMotionSensors>();
}
