#include "accounts/korvo_account.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "focus/autofocus_controller.h"
#include "focus/bahtinov_focus_controller.h"
#include "focus/focus_fixtures.h"
#include "focus/focuser_link.h"
#include "focus/moon_disc_simulator.h"
#include "main/app_main.h"
#include "platform/debug_log.h"
#include "shell/app_connect_screen_services.h"
#include "support/event_loop.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The focus pieces on the application as it starts: the services come from startKorvoApp and the
// device client from the connect screen's services, exactly as in the product; only the frames
// are synthetic and the clock is manual.
class FocusAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetDebugLogForTests();
        KorvoAccount::resetForTests();
        MoonDiscSimulator::resetForTests();
        startKorvoApp(&window);
        ASSERT_TRUE(testing_support::waitUntil([] { return KorvoAccount::instance().isLoaded(); }));
        services.initializeClient();
        clock.install();
    }
    void TearDown() override {
        MoonDiscSimulator::resetForTests();
        VantrelClient::resetInstanceForTests();
        KorvoAccount::resetForTests();
        resetDebugLogForTests();
    }

    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    QWidget window;
    AppConnectScreenServices services;
    ManualClock clock;
};

QCoro::Task<FocusReading> hfrAt(double hfr) { co_return FocusReading(HfrResult{hfr, 2 * hfr, false, QPointF(320, 240)}); }

} // namespace

// Without a link the client refuses every focuser code and says why; the run's timing and position
// count go on as if each pulse had been given, and it still ends at the best of the V-curve.
TEST_F(FocusAssemblyTest, AnAutofocusRunDrivesTheApplicationsDeviceClient) {
    prefs.store().setInt(QStringLiteral("korvo_settings_imager_slow_focus_speed"), 30);
    const TimedPulseFocuserDriver driver = focuserDriverFor(VantrelClient::instance(), FocuserCamera::imager);
    EXPECT_EQ(driver.stepDuration(), 30);
    EXPECT_EQ(&driver.clock(), &Clock::instance());

    AutoFocusController controller;
    const AutoFocusMeasure measure = [&controller](bool) {
        return hfrAt(std::hypot(1.8, 0.3 * (controller.position() - 21)));
    };
    ASSERT_TRUE(focus_test::runOnClock(clock, controller.run(driver, measure)));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::done) << controller.message().toStdString();
    EXPECT_NEAR(*controller.targetStep(), 21, 1);
    EXPECT_FALSE(loggedLines(QStringLiteral("Mount control: Not connected to server")).isEmpty());
}

TEST_F(FocusAssemblyTest, ABahtinovRunWithoutALinkCannotCalibrate) {
    const TimedPulseFocuserDriver driver = focuserDriverFor(VantrelClient::instance(), FocuserCamera::guider);
    BahtinovFocusController controller;
    // Nothing moves without a link, so calibration cannot see a shift.
    const BahtinovMeasure measure = [](bool) -> QCoro::Task<BahtinovResult> {
        co_return BahtinovResult(BahtinovFocusState::far, 2.0, 0.8, QPointF(320, 240), QStringLiteral("Guider live view"),
                                 QStringLiteral("Central spike offset − move toward Near"), {}, std::nullopt);
    };
    ASSERT_TRUE(focus_test::runOnClock(clock, controller.run(driver, measure)));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::failed);
    EXPECT_EQ(controller.message(), "Focuser move did not shift the spikes — check the focuser");
}

// The dry-run readout meters the placeholder picture built into the application.
TEST_F(FocusAssemblyTest, TheMoonDiscSimulatorMetersTheBuiltInPlaceholder) {
    MoonDiscSimulator& simulator = MoonDiscSimulator::instance();
    testing_support::runTask(simulator.ensureLoaded());
    ASSERT_TRUE(simulator.isLoaded()) << debugMessages().value()->join('\n').toStdString();
    CrescentScene crescent;
    crescent.profile = 1;
    crescent.moonPhase = 1;
    const std::optional<CrescentMeterResult> result = simulator.analyze(crescent);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mode, CrescentMeterMode::disk);
    EXPECT_TRUE(result->valid);
}
