/*
 * Turns raw motion readings into the state behind the compass and level pages. Magnetometer
 * readings pass through a coroutine that awaits the declination, then update the warning state and
 * the shown heading; accelerometer readings just fill bounded lists, which a timer averages. Both
 * models run from start() to dispose(), which their destructors call as well. Coroutines can
 * outlast a model, so after each wait they test that it is alive and not disposed before touching
 * members.
 */
#include "dashboard/compass_model.h"

#include "astronomy/angle_reduction.h"
#include "dashboard/magnetic_declination.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/timer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>

namespace {

constexpr double kCompassDegreesPerRadian = 57.29577951308232;

// An empty list would give 0.0 / 0, which is NaN, so the callers check for emptiness first. The
// 0.0 start value makes the sum run in double.
double compassMean(const QList<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

void compassAppendBounded(QList<double>& list, double value, int limit) {
    list << value;
    while (list.size() > limit) list.removeFirst();
}

// Both lists grow and shrink together, so testing the size of one is enough to bound both at the
// limit.
void appendTilt(QList<double>& pitchSamples, QList<double>& rollSamples, const MotionSample& sample, int limit) {
    const auto [pitch, roll] = tiltOf(sample);
    pitchSamples << pitch;
    rollSamples << roll;
    if (pitchSamples.size() > limit) {
        pitchSamples.removeFirst();
        rollSamples.removeFirst();
    }
}

} // namespace

std::pair<double, double> tiltOf(const MotionSample& s) {
    // Each axis is measured against the length of the other two, so the scale of the reading
    // cancels out. A reading of (0, 0, 9.8) gives 0 for both angles; (9.8, 0, 0) gives a pitch of
    // pi/2.
    return {std::atan2(s.x, std::sqrt(s.y * s.y + s.z * s.z)), std::atan2(s.y, std::sqrt(s.x * s.x + s.z * s.z))};
}

double headingOf(const MotionSample& s) {
    // Subtracting 90 makes the y axis the zero direction: x = 0, y = 30 gives 90 - 90 = 0, while x
    // = 30, y = 0 gives -90, which reduces to 270.
    return reduceDegrees(std::atan2(s.y, s.x) * kCompassDegreesPerRadian - 90);
}

double trueBearing(double heading, double declination) {
    // The sum can leave the circle: 350 + 15 = 365 reduces to 5.
    return reduceDegrees(heading + declination);
}

// ---- compass ------------------------------------------------------------------------------

CompassModel::CompassModel(double latitude, double longitude, double altitude, std::shared_ptr<MotionSensors> sensors,
                           std::shared_ptr<CameraPreview> camera, DeclinationSource declination, QObject* parent)
    : QObject(parent), _lat(latitude), _lon(longitude), _alt(altitude), _sensors(std::move(sensors)),
      _camera(std::move(camera)),
      _declinationSource(declination ? std::move(declination)
                                     : DeclinationSource(&MagneticDeclination::calculateDeclination)),
      _checkTimer(new Timer(this)), _averageTimer(new Timer(this)) {
    connect(_checkTimer, &Timer::timeout, this, &CompassModel::performPeriodicErrorCheck);
    connect(_averageTimer, &Timer::timeout, this, &CompassModel::averageTilt);
}

CompassModel::~CompassModel() {
    dispose();
}

// The sensors and the camera are both optional; without them the timers still run, and their
// handlers return early while no samples exist.
void CompassModel::start() {
    if (_sensors) {
        _magnetometer = _sensors->magnetometer();
        // The lambda drops the task that onMagnetometer returns; the coroutine finishes by itself,
        // which is why it handles its own errors and lifetime.
        connect(_magnetometer.get(), &MotionSensorStream::reading, this,
                [this](const MotionSample& sample) { onMagnetometer(sample); });
    }
    _checkTimer->startPeriodic(kCheckPeriodMs);
    initCamera();
    if (_sensors) {
        _accelerometer = _sensors->accelerometer();
        connect(_accelerometer.get(), &MotionSensorStream::reading, this, &CompassModel::onAccelerometer);
    }
    _averageTimer->startPeriodic(kAveragePeriodMs);
}

void CompassModel::dispose() {
    if (_disposed) return;
    // Set before anything is torn down, so that a coroutine resuming later sees it and leaves the
    // state alone. It also makes the destructor's call harmless after an explicit dispose().
    _disposed = true;
    if (_magnetometer) _magnetometer->cancel();
    if (_accelerometer) _accelerometer->cancel();
    _magnetometer.reset();
    _accelerometer.reset();
    _checkTimer->stop();
    _averageTimer->stop();
    if (_camera) {
        try {
            // The torch goes out while the camera is still held; a failure here is logged and must
            // not keep release() from running.
            if (_torchOn) _camera->setTorch(false);
        } catch (const std::exception& error) {
            addDebugMessage(QStringLiteral("Error toggling flashlight: ") + exceptionText(error));
        }
        _torchOn = false;
        _camera->release();
    }
}

// The sample is taken by value because a reference could dangle once the coroutine suspends.
QCoro::Task<> CompassModel::onMagnetometer(MotionSample sample) {
    const AliveGuard alive(this);
    const double field = std::sqrt(sample.x * sample.x + sample.y * sample.y + sample.z * sample.z);
    const double heading = headingOf(sample);
    double declination = 0;
    bool known = true;
    try {
        const DateTime now = DateTime::now();
        declination = co_await _declinationSource(now, _lat, _lon, _alt);
    } catch (const std::exception& error) {
        // Without a declination the page still works: it shows the magnetic heading.
        if (alive && !_declinationMissingLogged) {
            _declinationMissingLogged = true;
            addDebugMessage(QStringLiteral("Compass: no magnetic declination (") + exceptionText(error) +
                            QStringLiteral("); showing the magnetic heading"));
        }
        declination = 0;
        known = false;
    }
    if (!alive || _disposed) co_return;
    _declination = declination;
    _declinationKnown = known;
    // From here on nothing suspends, so the histories and _field advance together, and the
    // periodic check compares matching data.
    checkCompassErrors(field, heading);
    _heading = heading;
    _field = field;
    Q_EMIT changed();
}

void CompassModel::checkCompassErrors(double f, double h) {
    compassAppendBounded(_fieldHistory, f, kHistoryLength);
    compassAppendBounded(_headingHistory, h, kHistoryLength);
    // The limits themselves pass: 20 and 80 are accepted, 19.9 and 80.1 are not.
    const bool fieldBad = f < 20 || f > 80;
    bool spreadBad = false;
    // The spread is judged once ten headings are held; until then just the field strength can
    // raise a warning here.
    if (_headingHistory.size() >= kHistoryLength) {
        const auto [lo, hi] = std::minmax_element(_headingHistory.begin(), _headingHistory.end());
        double spread = *hi - *lo;
        // Headings wrap at 360: 350 and 10 differ by 340, which becomes 20 and passes, whereas 10
        // and 80 differ by 70 and count as bad.
        if (spread > 180) spread = 360 - spread;
        spreadBad = spread > 45;
    }
    const bool warning = fieldBad || spreadBad;
    QString message;
    if (fieldBad && spreadBad)
        message = QStringLiteral("Magnetic interference detected. Calibration needed.");
    else if (fieldBad)
        message = f >= 20 ? QStringLiteral("Strong magnetic interference detected.")
                          : QStringLiteral("Weak magnetic field. Move away from metal objects.");
    else if (spreadBad)
        message = QStringLiteral("Compass needs calibration. Move in figure-8 pattern.");
    // Listeners are told when the outcome differs from the state held, not for each reading that
    // confirms it.
    if (warning == _warning && spreadBad == _calibration && message == _message) return;
    _warning = warning;
    _calibration = spreadBad;
    _message = message;
    Q_EMIT changed();
}

void CompassModel::performPeriodicErrorCheck() {
    if (_fieldHistory.isEmpty()) return;
    // Catches a jump that stays within 20 to 80. Nine readings of 40 and a latest of 60 average
    // 42; the difference of 18 exceeds 15. A warning already showing is left as it is.
    if (std::fabs(_field - compassMean(_fieldHistory)) > 15 && !_warning) {
        _warning = true;
        _calibration = true;
        _message = QStringLiteral("Magnetic field changed. Recalibration recommended.");
        Q_EMIT changed();
    }
}

void CompassModel::dismissError() {
    _warning = false;
    _calibration = false;
    _message.clear();
    // With the histories gone, the spread check needs ten new headings before it can warn again,
    // and the periodic check skips until a reading arrives.
    _fieldHistory.clear();
    _headingHistory.clear();
    Q_EMIT changed();
}

void CompassModel::onAccelerometer(const MotionSample& sample) {
    appendTilt(_pitchSamples, _rollSamples, sample, kTiltSamples);
}

void CompassModel::averageTilt() {
    if (_pitchSamples.isEmpty() || _rollSamples.isEmpty()) return;
    _pitch = compassMean(_pitchSamples);
    _roll = compassMean(_rollSamples);
    Q_EMIT changed();
}

QCoro::Task<> CompassModel::initCamera() {
    if (!_camera) co_return;
    const AliveGuard alive(this);
    // This copy keeps the camera object alive across the wait even if the model is destroyed
    // meanwhile.
    std::shared_ptr<CameraPreview> camera = _camera;
    try {
        const QList<CameraDescription> cameras = camera->cameras();
        if (cameras.isEmpty()) co_return;
        const CameraDescription first = cameras.first();
        co_await camera->open(first);
        if (!alive || _disposed) co_return;
        // The lens side is recorded together with readiness, because toggleFlashlight() requires
        // both.
        _backLens = first.lens == CameraLens::back;
        _cameraReady = true;
        Q_EMIT changed();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error initializing camera: ") + exceptionText(error));
    }
}

void CompassModel::toggleFlashlight() {
    if (!_camera || !_cameraReady || !_backLens) return;
    try {
        _camera->setTorch(!_torchOn);
        // Flipped after setTorch() returns, so a throw leaves the flag matching the last accepted
        // state.
        _torchOn = !_torchOn;
        Q_EMIT changed();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error toggling flashlight: ") + exceptionText(error));
    }
}

// ---- level --------------------------------------------------------------------------------

LevelModel::LevelModel(double latitude, double altitude, std::shared_ptr<MotionSensors> sensors, QObject* parent)
    : QObject(parent), _lat(latitude), _alt(altitude), _sensors(std::move(sensors)), _averageTimer(new Timer(this)) {
    // The page is refreshed from this timer rather than per reading; before the first sample it
    // keeps the old angles and emits nothing.
    connect(_averageTimer, &Timer::timeout, this, [this] {
        if (_pitchSamples.isEmpty() || _rollSamples.isEmpty()) return;
        _pitch = compassMean(_pitchSamples);
        _roll = compassMean(_rollSamples);
        Q_EMIT changed();
    });
}

LevelModel::~LevelModel() {
    dispose();
}

void LevelModel::start() {
    if (_sensors) {
        _accelerometer = _sensors->accelerometer();
        connect(_accelerometer.get(), &MotionSensorStream::reading, this, &LevelModel::onAccelerometer);
    }
    _averageTimer->startPeriodic(kAveragePeriodMs);
}

// Needs no disposed flag: the pointer is null after the first call, so the destructor can repeat
// this.
void LevelModel::dispose() {
    if (_accelerometer) _accelerometer->cancel();
    _accelerometer.reset();
    _averageTimer->stop();
}

void LevelModel::onAccelerometer(const MotionSample& sample) {
    appendTilt(_pitchSamples, _rollSamples, sample, kTiltSamples);
}
