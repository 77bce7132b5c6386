#include "pages/qt_motion_sensors.h"
#include "platform/app_modules.h"
#include "platform/debug_log.h"
#include "support/build_paths.h"
#include "support/log_lines.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Points the module folder somewhere for one test and back to the default afterwards.
class MotionSensorsModuleTest : public ::testing::Test {
protected:
    void SetUp() override { resetDebugLogForTests(); }
    void TearDown() override { AppModules::setFolder({}); }
};

bool motionSensorsModuleMaps(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

// A data folder without the module: both streams exist and never read, and the log says once, for
// every stream asked for, which module is missing.
TEST_F(MotionSensorsModuleTest, WithoutTheModuleTheStreamsNeverReadAndTheLogSaysWhyOnce) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    AppModules::setFolder(empty.path());
    const std::shared_ptr<MotionSensors> sensors = qtMotionSensors();

    std::unique_ptr<MotionSensorStream> magnetometer = sensors->magnetometer();
    std::unique_ptr<MotionSensorStream> accelerometer = sensors->accelerometer();
    std::unique_ptr<MotionSensorStream> again = sensors->magnetometer();
    ASSERT_TRUE(magnetometer && accelerometer && again);
    QSignalSpy magnetometerReadings(magnetometer.get(), &MotionSensorStream::reading);
    QSignalSpy accelerometerReadings(accelerometer.get(), &MotionSensorStream::reading);
    QCoreApplication::processEvents();
    EXPECT_EQ(magnetometerReadings.count(), 0);
    EXPECT_EQ(accelerometerReadings.count(), 0);
    magnetometer->cancel();
    accelerometer->cancel();

    const QStringList lines = loggedLines(QStringLiteral("Motion sensors:"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("motion_sensors.so"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("cannot be loaded"))) << lines[0].toStdString();
}

// The built module beside the app module: it loads Qt Sensors on the first stream asked for. This
// machine has no magnetometer, and the stream says so as it starts; its accelerometer, where Qt's
// stand-in backend is installed, reads gravity in m/s² through the module.
TEST_F(MotionSensorsModuleTest, TheBuiltModuleLoadsOnFirstStreamAndReportsTheMachinesSensors) {
    AppModules::setFolder(testing_support::buildPath(QStringLiteral("data")));
    const std::shared_ptr<MotionSensors> sensors = qtMotionSensors();

    std::unique_ptr<MotionSensorStream> magnetometer = sensors->magnetometer();
    EXPECT_TRUE(motionSensorsModuleMaps("libQt6Sensors"));
    std::unique_ptr<MotionSensorStream> accelerometer = sensors->accelerometer();
    ASSERT_TRUE(magnetometer && accelerometer);
    QSignalSpy readings(accelerometer.get(), &MotionSensorStream::reading);
    const QString noAccelerometer = QStringLiteral("Motion sensors: no accelerometer on this machine");
    const bool hasAccelerometer = loggedLines(noAccelerometer).isEmpty();
    if (!hasAccelerometer) {
        QCoreApplication::processEvents();
        EXPECT_EQ(readings.count(), 0);
    } else {
        ASSERT_TRUE(readings.wait(5000));
        const auto sample = readings.first().first().value<MotionSample>();
        EXPECT_NEAR(std::hypot(sample.x, sample.y, sample.z), 9.8, 0.5);
    }
    magnetometer->cancel();
    accelerometer->cancel();
    accelerometer.reset();

    QStringList expected{QStringLiteral("Motion sensors: no magnetometer on this machine")};
    if (!hasAccelerometer) expected << noAccelerometer;
    EXPECT_EQ(loggedLines(QStringLiteral("Motion sensors:")).join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
}
