// The compass and level pages' logic with scripted sensor samples on the manual clock.

#include "dashboard/compass_model.h"
#include "dashboard/magnetic_declination.h"
#include "platform/debug_log.h"
#include "platform/native_channels.h"
#include "support/event_loop.h"
#include "support/fake_camera_preview.h"
#include "support/fake_motion_sensors.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kRad = std::numbers::pi / 180;

// The coroutine reads degrees from the lambda object, so the returned function must live until its
// task has finished.
CompassModel::DeclinationSource fixedDeclination(double degrees) {
    return [degrees](DateTime, double, double, double) -> QCoro::Task<double> { co_return degrees; };
}

// The fakes are shared with the models, so a test can script samples or a camera and later see
// what the model did with them.
class CompassTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        NativeChannels::resetForTests();
        sensors = std::make_shared<FakeMotionSensors>();
        camera = std::make_shared<FakeCameraPreview>();
    }
    // Handlers set by a test may refer to its locals, so none may stay installed after it.
    void TearDown() override { NativeChannels::resetForTests(); }

    // Returns a model that is already started, so samples and the camera must be scripted before
    // this call. An empty source makes the model ask the native channel.
    std::unique_ptr<CompassModel> compass(CompassModel::DeclinationSource declination = fixedDeclination(0)) {
        auto model = std::make_unique<CompassModel>(48, 11, 500, sensors, camera, std::move(declination));
        model->start();
        return model;
    }
    // Hands one sample straight to the model, past the sensor stream, and waits for its task, so
    // the results can be checked at once.
    void read(CompassModel& model, MotionSample sample) { testing_support::runTask(model.onMagnetometer(sample)); }
    static QStringList log() { return *debugMessages().value(); }

    ManualClock clock;
    std::shared_ptr<FakeMotionSensors> sensors;
    std::shared_ptr<FakeCameraPreview> camera;
};

TEST_F(CompassTest, HeadingsAndTrueBearings) {
    // The heading is atan2(y, x) minus 90 degrees, brought into 0 to 360: (-30, 0) gives 180 - 90
    // = 90, and (30, 0) gives 0 - 90, hence 270. The last row shows that z adds to the strength,
    // the root of 9 + 16 + 144 being 13, but not to the heading.
    const struct {
        MotionSample sample;
        double field, heading;
    } rows[] = {{{0, 30, 0}, 30, 0},
                {{-30, 0, 0}, 30, 90},
                {{0, -30, 0}, 30, 180},
                {{30, 0, 0}, 30, 270},
                {{3, 4, 12}, 13, std::atan2(4.0, 3.0) / kRad - 90 + 360}};
    auto model = compass();
    for (const auto& row : rows) {
        read(*model, row.sample);
        EXPECT_NEAR(model->fieldStrength(), row.field, 1e-9);
        EXPECT_NEAR(model->heading(), row.heading, 1e-9);
        EXPECT_NEAR(headingOf(row.sample), row.heading, 1e-9);
    }
    // Heading plus declination, wrapped both ways: 365 becomes 5, -3 becomes 357, and a full 360
    // becomes 0.
    EXPECT_NEAR(trueBearing(350, 15), 5, 1e-9);
    EXPECT_NEAR(trueBearing(2, -5), 357, 1e-9);
    EXPECT_NEAR(trueBearing(359.9999, 0.0001), 0, 1e-9);

    auto declined = compass(fixedDeclination(15));
    // Reverses the heading formula: a field pointing at heading + 90 degrees in the x-y plane
    // reads as that heading.
    read(*declined, {10 * std::cos((350 + 90) * kRad), 10 * std::sin((350 + 90) * kRad), 0});
    EXPECT_NEAR(declined->heading(), 350, 1e-9);
    EXPECT_NEAR(declined->trueBearing(), 5, 1e-9);
    EXPECT_EQ(declined->declination(), 15);
}

TEST_F(CompassTest, FieldStrengthMessages) {
    const struct {
        double field;
        bool warning;
        const char* message;
    } rows[] = {{19.9, true, "Weak magnetic field. Move away from metal objects."},
                {20, false, ""},
                {80, false, ""},
                {80.1, true, "Strong magnetic interference detected."}};
    // A fresh model for each row, so that no warning or heading carries over. Both limits, 20 and
    // 80, still count as normal.
    for (const auto& row : rows) {
        auto model = compass();
        read(*model, {0, row.field, 0});
        EXPECT_EQ(model->warningShown(), row.warning) << row.field;
        EXPECT_EQ(model->message(), row.message) << row.field;
        EXPECT_FALSE(model->needsCalibration());
    }
}

TEST_F(CompassTest, HeadingSpreadAsksForCalibrationAcrossNorthOnlyWhenWide) {
    // Feeds ten evenly spaced headings at a normal field strength. Adding 360 before fmod keeps
    // the result positive: -10 becomes 350.
    auto spreadOf = [&](double from, double to) {
        auto model = compass();
        for (int i = 0; i < 10; ++i)
            model->checkCompassErrors(40, std::fmod(from + (to - from) * i / 9 + 360, 360));
        return model;
    };
    EXPECT_FALSE(spreadOf(-10, 10)->needsCalibration()) << "350..10 spreads 340, taken as 20";
    auto wide = spreadOf(0, 50);
    EXPECT_TRUE(wide->needsCalibration());
    EXPECT_EQ(wide->message(), "Compass needs calibration. Move in figure-8 pattern.");

    auto nine = compass();
    // These span 80 degrees, more than the 50 that sufficed above, so only their number holds the
    // request back.
    for (int i = 0; i < 9; ++i)
        nine->checkCompassErrors(40, i * 10);
    EXPECT_FALSE(nine->needsCalibration()) << "nine headings cannot ask for calibration";
    nine->checkCompassErrors(90, 0); // the tenth: spread 80, field too strong
    EXPECT_EQ(nine->message(), "Magnetic interference detected. Calibration needed.");

    nine->dismissError();
    EXPECT_FALSE(nine->warningShown());
    // Dismissing also empties the history, so old headings cannot bring the request straight back.
    EXPECT_TRUE(nine->headingHistory().isEmpty());
}

TEST_F(CompassTest, AReadingThatChangesNoFlagCausesOneUpdateOnly) {
    auto model = compass();
    // Attached after the start, so it counts only the updates caused by the readings.
    QSignalSpy updates(model.get(), &CompassModel::changed);
    read(*model, {0, 10, 0});
    EXPECT_EQ(updates.count(), 2) << "the new warning, then the heading";
    read(*model, {0, 11, 0});
    EXPECT_EQ(updates.count(), 3) << "same flags and message: only the heading";
}

TEST_F(CompassTest, APeriodicCheckWarnsWhenTheFieldMovesAwayFromItsMean) {
    auto model = compass();
    for (double f : {40.0, 40.0, 40.0})
        read(*model, {0, f, 0});
    // The mean is (3 * 40 + 70) / 4 = 47.5. A field of 70 lies within 20 to 80, so the reading
    // itself raises no warning; only the timed check compares it with the mean.
    read(*model, {0, 70, 0}); // mean 47.5, now 70
    ASSERT_FALSE(model->warningShown());
    clock.advance(CompassModel::kCheckPeriodMs);
    EXPECT_TRUE(model->warningShown());
    EXPECT_TRUE(model->needsCalibration());
    EXPECT_EQ(model->message(), "Magnetic field changed. Recalibration recommended.");
}

TEST_F(CompassTest, WithoutADeclinationServiceTheMagneticHeadingIsShownAndLoggedOnce) {
    auto model = compass({}); // the native channel, which no host answers here
    read(*model, {-30, 0, 0});
    read(*model, {0, -30, 0});
    EXPECT_NEAR(model->heading(), 180, 1e-9) << "readings are not dropped";
    EXPECT_EQ(model->declination(), 0);
    EXPECT_NEAR(model->trueBearing(), 180, 1e-9);
    int lines = 0;
    for (const QString& line : log())
        lines += line.startsWith("Compass: no magnetic declination");
    // Both readings went without a declination, but only the first is logged.
    EXPECT_EQ(lines, 1);

    // A native side that answers: its number, and 0 for its platform error.
    QVariantMap asked;
    NativeChannels::instance().setMethodCallHandler(MagneticDeclination::kChannel, [&](const MethodCall& call) {
        asked = call.argument.toMap();
        return MethodResult::success(2.5);
    });
    auto answered = compass({});
    read(*answered, {0, 30, 0});
    EXPECT_EQ(answered->declination(), 2.5);
    EXPECT_EQ(asked.value("latitude").toDouble(), 48);
    // The channel gets the time in whole seconds, not in the clock's microseconds.
    EXPECT_EQ(asked.value("timestamp").toLongLong(), clock.nowUtcMicros() / 1'000'000);
    NativeChannels::instance().setMethodCallHandler(MagneticDeclination::kChannel, [](const MethodCall&) {
        return MethodResult::error("UNAVAILABLE", "no model");
    });
    EXPECT_EQ(testing_support::runTask(MagneticDeclination::calculateDeclination(DateTime::now(), 1, 2, 3)), 0.0);
}

TEST_F(CompassTest, ADeclinationOutOfRangeIsNoDeclination) {
    const double inf = std::numeric_limits<double>::infinity();
    // Besides the extremes and the non-numbers, the values just past 180 on either side show where
    // the range ends.
    for (const double answer : {1e300, -1e300, inf, -inf, std::nan(""), 180.000001, -180.000001}) {
        NativeChannels::instance().setMethodCallHandler(
            MagneticDeclination::kChannel, [answer](const MethodCall&) { return MethodResult::success(answer); });
        EXPECT_THROW(testing_support::runTask(MagneticDeclination::calculateDeclination(DateTime::now(), 1, 2, 3)),
                     MagneticDeclination::Unavailable)
            << answer;
    }
    int lines = 0;
    for (const QString& line : log())
        lines += line.startsWith("Magnetic declination: declination ");
    // One line for each of the seven refused answers; SetUp has cleared the log before.
    EXPECT_EQ(lines, 7);
    // The compass then shows the magnetic heading.
    auto model = compass({});
    // The handler from the loop's last turn is still installed, so the model too is answered with
    // -180.000001 and falls back to 0.
    read(*model, {0, 30, 0});
    EXPECT_EQ(model->declination(), 0);
    NativeChannels::instance().setMethodCallHandler(MagneticDeclination::kChannel,
                                                    [](const MethodCall&) { return MethodResult::success(-0.0); });
    // Negative zero is within the range and compares equal to 0.
    EXPECT_EQ(testing_support::runTask(MagneticDeclination::calculateDeclination(DateTime::now(), 1, 2, 3)), 0.0);
}

TEST_F(CompassTest, ScriptedSamplesDriveHeadingAndTiltAndNoSensorLeavesZeros) {
    sensors->magnetometerSamples = {{0, 30, 0}, {-30, 0, 0}};
    // The second sample is gravity turned by 10 degrees towards x, which is read as pitch and
    // leaves the roll at 0.
    sensors->accelerometerSamples = {{0, 0, 9.81}, {9.81 * std::sin(10 * kRad), 0, 9.81 * std::cos(10 * kRad)}};
    auto model = compass();
    // One sample arrives per period, so two periods deliver both; settle() then lets the pending
    // tasks finish.
    clock.advance(2 * MotionSensors::kSamplingPeriodMs);
    testing_support::settle();
    EXPECT_NEAR(model->heading(), 90, 1e-9);
    EXPECT_NEAR(model->pitch(), 5 * kRad, 1e-9) << "the mean of 0 and 10 degrees";
    EXPECT_NEAR(model->roll(), 0, 1e-9);

    // Sensors that are missing give no readings and no error, so the new model keeps its initial
    // zeros.
    sensors->hasMagnetometer = sensors->hasAccelerometer = false;
    auto none = compass();
    clock.advance(5000);
    EXPECT_EQ(none->heading(), 0);
    EXPECT_EQ(none->fieldStrength(), 0);
    EXPECT_EQ(none->pitch(), 0);
    none->dispose();
    EXPECT_TRUE(sensors->lastMagnetometer.isNull()) << "the subscription ended";
}

TEST_F(CompassTest, CameraStartUpTorchAndRelease) {
    auto without = compass();
    testing_support::settle();
    EXPECT_FALSE(without->cameraReady());
    // Without an open camera the torch switch does nothing: the only call recorded is the search
    // for cameras.
    without->toggleFlashlight();
    EXPECT_EQ(camera->calls, QStringList{"cameras"});

    camera->calls.clear();
    camera->camera = FakeCameraPreview::backCamera();
    auto model = compass();
    // The camera opens in the background, so the event loop has to run before cameraReady() can be
    // true.
    testing_support::settle();
    ASSERT_TRUE(model->cameraReady());
    EXPECT_TRUE(model->backLens());
    model->toggleFlashlight();
    EXPECT_TRUE(model->torchOn());
    // Leaving with the torch on switches it off first and only then releases the camera, as the
    // recorded calls show.
    model->dispose();
    EXPECT_EQ(camera->calls, (QStringList{"cameras", "open cam0", "torch on", "torch off", "release"}));

    camera->failOpen = true;
    resetDebugLogForTests();
    auto failing = compass();
    testing_support::settle();
    EXPECT_FALSE(failing->cameraReady());
    EXPECT_TRUE(log().contains("Error initializing camera: camera busy"));
}

TEST_F(CompassTest, TheLevelAveragesTheNewestFiftyReadingsEverySecond) {
    EXPECT_NEAR(tiltOf({0, 0, 9.81}).first, 0, 1e-12);
    EXPECT_NEAR(tiltOf({0, 0, 9.81}).second, 0, 1e-12);
    // Ten readings on the side come before fifty lying flat, so the newest fifty are all flat.
    for (int i = 0; i < 10; ++i)
        sensors->accelerometerSamples << MotionSample{9.81, 0, 0};
    for (int i = 0; i < 50; ++i)
        sensors->accelerometerSamples << MotionSample{0, 0, 9.81};
    LevelModel level(48, 500, sensors);
    level.start();
    clock.advance(LevelModel::kAveragePeriodMs);
    EXPECT_NEAR(level.pitch(), 90 * kRad, 1e-9) << "five readings of a phone on its side";
    // If all sixty readings counted, the ten on the side would keep the mean well above 0.
    clock.advance(60 * MotionSensors::kSamplingPeriodMs);
    EXPECT_NEAR(level.pitch(), 0, 1e-9) << "after 60 readings only the newest 50 count";
    level.dispose();
    EXPECT_TRUE(sensors->lastAccelerometer.isNull()) << "the subscription ended";
}

} // namespace
