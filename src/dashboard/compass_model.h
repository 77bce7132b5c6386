#pragma once

#include "dashboard/camera_preview.h"
#include "dashboard/motion_sensors.h"
#include "platform/date_time.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Timer;

// Pitch and roll in radians of a reading that includes gravity.
std::pair<double, double> tiltOf(const MotionSample& sample);
// Magnetic heading in degrees, 0 to below 360, of a magnetometer reading.
double headingOf(const MotionSample& sample);
// (heading + declination) brought into 0 to below 360.
double trueBearing(double heading, double declination);

// The compass page's logic: heading and field strength from the magnetometer, the declination
// for the place, the interference and calibration checks, the tilt averages and the camera under
// it. Every change of what the page shows is one changed().
class CompassModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kHistoryLength = 10;
    static constexpr int kTiltSamples = 20;
    static constexpr int kCheckPeriodMs = 2000;
    static constexpr int kAveragePeriodMs = 100;

    // Declination in degrees for a time and place; throws when none can be had.
    using DeclinationSource = std::function<QCoro::Task<double>(DateTime, double, double, double)>;

    CompassModel(double latitude, double longitude, double altitude, std::shared_ptr<MotionSensors> sensors,
                 std::shared_ptr<CameraPreview> camera, DeclinationSource declination = {}, QObject* parent = nullptr);
    ~CompassModel() override;

    // Starts the compass, the camera and the accelerometer.
    void start();
    // Ends both subscriptions and timers, puts a lit torch out and releases the camera.
    void dispose();

    void dismissError();
    void toggleFlashlight();

    double latitude() const { return _lat; }
    double heading() const { return _heading; }
    double fieldStrength() const { return _field; }
    double declination() const { return _declination; }
    // False while no declination service answered: the bearing is then the magnetic heading.
    bool declinationKnown() const { return _declinationKnown; }
    double trueBearing() const { return ::trueBearing(_heading, _declination); }
    bool warningShown() const { return _warning; }
    bool needsCalibration() const { return _calibration; }
    const QString& message() const { return _message; }
    double pitch() const { return _pitch; }
    double roll() const { return _roll; }
    bool cameraReady() const { return _cameraReady; }
    bool backLens() const { return _backLens; }
    bool torchOn() const { return _torchOn; }
    CameraPreview* camera() const { return _camera.get(); }
    const QList<double>& headingHistory() const { return _headingHistory; }

    // Public for tests: one magnetometer reading and one error check.
    QCoro::Task<> onMagnetometer(MotionSample sample);
    void checkCompassErrors(double field, double heading);
    void performPeriodicErrorCheck();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> initCamera();
    void onAccelerometer(const MotionSample& sample);
    void averageTilt();

    double _lat, _lon, _alt;
    std::shared_ptr<MotionSensors> _sensors;
    std::shared_ptr<CameraPreview> _camera;
    DeclinationSource _declinationSource;
    std::unique_ptr<MotionSensorStream> _magnetometer;
    std::unique_ptr<MotionSensorStream> _accelerometer;
    Timer* _checkTimer;
    Timer* _averageTimer;
    bool _disposed = false;
    bool _declinationMissingLogged = false;
    bool _declinationKnown = false;

    double _heading = 0, _field = 0, _declination = 0;
    bool _warning = false, _calibration = false;
    QString _message;
    QList<double> _fieldHistory, _headingHistory;
    QList<double> _pitchSamples, _rollSamples;
    double _pitch = 0, _roll = 0;
    bool _cameraReady = false, _backLens = false, _torchOn = false;
};

// The level page's logic: pitch and roll averaged over the last 50 readings, once a second.
class LevelModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kTiltSamples = 50;
    static constexpr int kAveragePeriodMs = 1000;

    LevelModel(double latitude, double altitude, std::shared_ptr<MotionSensors> sensors, QObject* parent = nullptr);
    ~LevelModel() override;

    void start();
    void dispose();

    double latitude() const { return _lat; }
    double pitch() const { return _pitch; }
    double roll() const { return _roll; }
    void onAccelerometer(const MotionSample& sample);

Q_SIGNALS:
    void changed();

private:
    double _lat, _alt;
    std::shared_ptr<MotionSensors> _sensors;
    std::unique_ptr<MotionSensorStream> _accelerometer;
    Timer* _averageTimer;
    QList<double> _pitchSamples, _rollSamples;
    double _pitch = 0, _roll = 0;
};
