// Polar alignment: end to end through the real device client against a simulated mount with a
// known axis error, and the panel's gates, stops, retries and texts over a recording device.

#include "pointing/polar_align_model.h"

#include "camera_pane/polar_align_messages.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "pointing/pointing_device.h"
#include "shell/celestial_positions_notifier.h"
#include "support/fake_pointing_device.h"
#include "support/manual_clock.h"
#include "support/role_link_fixture.h"
#include "support/simulated_polar_mount.h"
#include "support/status_line_recorder.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks polar alignment at two levels. The end-to-end tests run the panel model through the
// device client against a simulated mount whose axis error is known, so the measured angles can be
// compared with the true ones. The model tests use a recording device with scripted answers and a
// manual clock, which makes waits, retries and stops exact. Both share process-wide state, namely
// the observer's site, the mount notifiers and the alignment kept by the session, so the fixtures
// reset it around each test. This helper publishes the site, without which a measurement is
// refused.
void polarAlignSite(double latitude, double longitude) {
    CelestialPositions sky;
    sky.currentLatitude = latitude;
    sky.currentLongitude = longitude;
    celestialPositionsNotifier().setValue(CelestialPositions::make(std::move(sky)));
}

class PolarAlignEndToEndTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        resetMountNotifiersForTests();
        PolarAlignSession::resetForTests();
        // Comes after the resets and matches the latitude and longitude given to the simulated
        // mount. A different site here would show up as a false axis error.
        polarAlignSite(50.0, 10.0);
    }
    void TearDown() override {
        PolarAlignSession::resetForTests();
        resetCelestialPositionsNotifierForTests();
        resetMountNotifiersForTests();
        RoleLinkFixture::TearDown();
    }

    std::shared_ptr<PointingDevice> device = appPointingDevice();
};

TEST_F(PolarAlignEndToEndTest, MeasureRecoversTheAxisErrorAndAdjustFollowsTheKnobs) {
    connectAsMaster();
    // The axis 30′ too high and 18′ west of the pole; the first point 45° east of the meridian.
    SimulatedPolarMount mount(50.0, 10.0, 0.5, -0.3, -45.0, 20.0);
    mount.attach(vantrel);
    PolarAlignModel panel(device);

    auto measure = testing_support::startTask(panel.runMeasure());
    EXPECT_TRUE(client->pointing().positionPollingPaused());
    ASSERT_TRUE(drive([&] { return measure->done; }, 120000));
    EXPECT_FALSE(measure->error);
    EXPECT_FALSE(client->pointing().positionPollingPaused());
    // Three points need two turns. Starting at -45° they lie at -45°, -30° and -15°, all on the
    // east side, so the run never crosses the meridian.
    EXPECT_EQ(mount.rotations, QList<double>({15.0, 15.0})) << "both turns west, away from the east";
    ASSERT_TRUE(PolarAlignSession::alignment().has_value()) << panel.statusHint().toStdString();
    const PolarAlignError measured = PolarAlignSession::alignment()->error;
    // The errors are held in degrees: 0.5° is 30′ and -0.3° is -18′. Positive altitude means the
    // axis is too high, negative azimuth that it lies west, hence the hints to lower it and move
    // it east.
    EXPECT_NEAR(measured.altitudeDeg * 60.0, 30.0, 1.0);
    EXPECT_NEAR(measured.azimuthDeg * 60.0, -18.0, 1.0);
    EXPECT_FALSE(panel.message().has_value());
    EXPECT_TRUE(panel.statusHint().startsWith("Lower alt ")) << panel.statusHint().toStdString();
    EXPECT_TRUE(panel.statusHint().contains(" · move az E ")) << panel.statusHint().toStdString();
    EXPECT_TRUE(panel.leftColumn()[0].second.startsWith("↓ "));
    EXPECT_TRUE(panel.leftColumn()[1].second.startsWith("E "));
    EXPECT_EQ(panel.rightColumn()[0].second, "3/3");
    // The altitude error of 30′ alone exceeds the limit, whatever the azimuth adds.
    EXPECT_EQ(panel.headerTone(), PanelHeaderTone::failed) << "over 10′ reads orange";
    const PolarAlignOverlayPtr overlay = polarAlignOverlayNotifier().value();
    ASSERT_TRUE(overlay);
    EXPECT_NEAR(overlay->totalDeg, measured.totalDeg, 1e-12);
    EXPECT_TRUE(mountSideNotifier().value().has_value());

    // The observer brings the axis onto the meridian with the azimuth knob.
    mount.turnKnobs(mount.azimuthTurnToMeridianDeg(), 0.0);
    auto adjust = testing_support::startTask(panel.runAdjust());
    EXPECT_TRUE(client->pointing().positionPollingPaused());
    ASSERT_TRUE(drive([&] { return panel.statusHint().startsWith("Lower alt "); }, 30000));
    const PolarAlignError followed = PolarAlignSession::alignment()->error;
    EXPECT_NEAR(followed.azimuthDeg * 60.0, 0.0, 1.0);
    EXPECT_NEAR(followed.altitudeDeg * 60.0, 30.0, 1.0);
    // Adjust goes on solving until it is told to stop, and stop() only asks for that, so the task
    // still has to be driven to its end.
    panel.stop();
    ASSERT_TRUE(drive([&] { return adjust->done; }, 30000));
    EXPECT_FALSE(panel.adjusting());
    EXPECT_FALSE(panel.message().has_value()) << "a stopped adjust clears its message";
    EXPECT_FALSE(client->pointing().positionPollingPaused());
}

TEST_F(PolarAlignEndToEndTest, ALostLinkMidRunEndsItWithAClearStatus) {
    connectAsMaster();
    SimulatedPolarMount mount(50.0, 10.0, 0.5, -0.3, -45.0, 20.0);
    mount.attach(vantrel);
    PolarAlignModel panel(device);
    auto measure = testing_support::startTask(panel.runMeasure());
    // Cuts the link during the first turn, when one point is taken. The status must then name
    // point 2, and no alignment may be stored from an incomplete set.
    ASSERT_TRUE(drive([&] { return panel.statusHint().startsWith("Point 2/3: slewing"); }, 30000));
    vantrel.closeConnections(FakeVantrelAccessServer::kMain);
    ASSERT_TRUE(drive([&] { return measure->done; }, 60000));
    EXPECT_EQ(panel.statusHint(), "Point 2/3 failed: not connected");
    EXPECT_EQ(panel.headerTone(), PanelHeaderTone::failed);
    EXPECT_FALSE(panel.measuring());
    EXPECT_FALSE(client->pointing().positionPollingPaused());
    EXPECT_FALSE(PolarAlignSession::alignment().has_value());
}

class PolarAlignModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetMountNotifiersForTests();
        PolarAlignSession::resetForTests();
        polarAlignSite(50.0, 10.0);
        // The device keeps a plain pointer to the state, which is declared before it and so is
        // destroyed after it.
        device->deviceState = &state;
        // The one solution every solve of the recording device leaves.
        state.updatePlateSolveResult("ok", 0, false, 6.0, 40.0, 12.0, 1.3, 1.2, 1.8e9);
    }
    void TearDown() override {
        PolarAlignSession::resetForTests();
        resetCelestialPositionsNotifierForTests();
        resetMountNotifiersForTests();
    }

    // Runs the clock in 100 ms steps until the task ends.
    template <typename Outcome>
    bool runUntilDone(const Outcome& outcome, int limitMs = 120000) {
        // Events run before each advance so that a resumed task can set its next timer before the
        // clock moves on. The last call after the loop delivers whatever the final step released.
        // The limit counts manual clock time, not real time.
        for (int t = 0; t < limitMs && !outcome->done; t += 100) {
            testing_support::processEvents();
            clock.advance(100);
        }
        testing_support::processEvents();
        return outcome->done;
    }

    // The total is passed in separately and need not match the two components, whose own total
    // would be about 0.14°. Tests can thus pick the value that decides the tone and text.
    static PolarAlignment someAlignment(double totalDeg = 0.2) {
        return {northCelestialPole(50.0), Vec3(0.5, -0.6, 0.6).normalized(), 1.8e9, {0.1, -0.1, totalDeg}, 40.0, false};
    }

    ManualClock clock;
    StatusLineRecorder statusLine;
    VantrelState state;
    std::shared_ptr<FakePointingDevice> device = std::make_shared<FakePointingDevice>();
};

TEST_F(PolarAlignModelTest, Texts) {
    struct AngleRow {
        double degrees;
        const char* text;
    };
    // The unit is chosen after rounding, and the sign is dropped. 0.99999° is 59.9994′, which
    // would print as 60.0′, so it becomes 1.00°; 0.016663° is 59.99″, which would print as 60″, so
    // it becomes 1.0′.
    for (const AngleRow& row : {AngleRow{0.5, "30.0′"}, AngleRow{0.0125, "45″"}, AngleRow{1.5, "1.50°"},
                                AngleRow{-0.015, "54″"}, AngleRow{0.99999, "1.00°"}, AngleRow{0.016663, "1.0′"}})
        EXPECT_EQ(PolarAlignModel::formatAngle(row.degrees), row.text) << row.degrees;

    // The values are altitude, azimuth and total. A total of 0.9′ counts as aligned, while exactly
    // 1.0′ no longer does and gives knob directions; 0.01° is 36″.
    EXPECT_EQ(PolarAlignModel::knobHint({0.01, 0.005, 0.9 / 60.0}), "Polar aligned (54″)");
    EXPECT_EQ(PolarAlignModel::knobHint({-0.01, 0.01, 1.0 / 60.0}), "Raise alt 36″ · move az W 36″");
    EXPECT_EQ(PolarAlignModel::knobHint({0.5, -0.3, 0.58}), "Lower alt 30.0′ · move az E 18.0′");
    EXPECT_EQ(PolarAlignModel::formatLatitude(-33.456), "-33.46°");
    EXPECT_EQ(PolarAlignModel::formatLatitude(0.0), "+0.00°");

    struct DirectionRow {
        double haDeg;
        int direction;
    };
    // Positive is west. Up to 35° from the meridian the turns lead away from it, beyond that back
    // towards it. Two turns of 15° make 30°, so from 35.1° the run ends at 5.1° and from -35.1° at
    // -5.1°, without crossing. Both limits belong to the inner range, and the meridian itself
    // counts as west.
    for (const DirectionRow& row : {DirectionRow{35.0, 1}, DirectionRow{35.1, -1}, DirectionRow{-35.0, -1},
                                    DirectionRow{-35.1, 1}, DirectionRow{0.0, 1}, DirectionRow{-0.1, -1}})
        EXPECT_EQ(PolarAlignModel::rotationDirection(row.haDeg), row.direction) << row.haDeg;
}

TEST_F(PolarAlignModelTest, StartGateAndTheStartHint) {
    // A latitude and longitude of exactly 0, 0 is taken as no site set.
    polarAlignSite(0.0, 0.0); // no site
    {
        PolarAlignModel panel(device);
        PolarAlignMessages words(panel);
        panel.panelShown();
        EXPECT_TRUE(statusLine.shown.isEmpty()) << "no start hint without a site";
        EXPECT_EQ(panel.statusHint(), "Set observer location first");
        EXPECT_EQ(panel.rightColumn()[2].second, "—");
        testing_support::runTask(panel.runMeasure());
        // The guard was asked even though the run was then refused for want of a site, and no
        // solve was spent.
        EXPECT_EQ(device->guards.last(), "slew:Polar alignment");
        EXPECT_EQ(panel.message()->text, "Set observer location first");
        EXPECT_EQ(panel.message()->tone, PanelMessageTone::failed);
        EXPECT_EQ(device->solves, 0);
    }
    polarAlignSite(50.0, 10.0);
    // The start hint depends on the site and not on the link, so it still appears here; only
    // Measure is refused.
    device->connected = false;
    PolarAlignModel panel(device);
    PolarAlignMessages words(panel);
    panel.panelShown();
    ASSERT_EQ(statusLine.shown.size(), 1);
    EXPECT_TRUE(statusLine.shown[0].text.startsWith("Start near Dec +")) << statusLine.shown[0].text.toStdString();
    EXPECT_TRUE(statusLine.shown[0].text.endsWith("°, ~2.5h from meridian, then Measure"));
    EXPECT_EQ(statusLine.shown[0].durationMs, 6000);
    EXPECT_EQ(panel.statusHint(), "Ready");
    EXPECT_EQ(panel.rightColumn(), PolarAlignModel::Rows({{"Pts", "0/3"}, {"Step", "15° RA"}, {"Lat", "+50.00°"}}));
    testing_support::runTask(panel.runMeasure());
    EXPECT_EQ(panel.statusHint(), "Not connected");
    EXPECT_FALSE(panel.adjustEnabled()) << "no alignment yet";
    EXPECT_FALSE(device->paused);
}

TEST_F(PolarAlignModelTest, StopDuringTheSlewWaitCancelsAfterIt) {
    device->solveAnswers = {true, true, true};
    device->rotationAnswers = {PolarAlignRotation{"rotating", true, 20}};
    PolarAlignModel panel(device);
    // The recording device answers without delay, so the task has already taken point 1 and asked
    // for the turn when startTask() returns. It is suspended in the slew wait, with no clock step
    // needed.
    auto measure = testing_support::startTask(panel.runMeasure());
    EXPECT_TRUE(device->paused);
    EXPECT_EQ(panel.statusHint(), "Point 2/3: slewing 20s…");
    EXPECT_EQ(panel.rightColumn()[0].second, "1/3");
    panel.stop();
    EXPECT_EQ(panel.statusHint(), "Stopping after current step…");
    EXPECT_FALSE(panel.measureEnabled()) << "Stop has no action once asked";
    // The wait is longer than the 20 s slew the mount announced: after 23.9 s it is still running,
    // and the stop takes effect only once it is over.
    clock.advance(23900);
    testing_support::processEvents();
    EXPECT_FALSE(measure->done) << "the step under way is not interrupted";
    ASSERT_TRUE(runUntilDone(measure));
    EXPECT_EQ(panel.statusHint(), "Measure cancelled");
    EXPECT_EQ(device->solves, 1) << "no further point";
    EXPECT_EQ(device->rotations.size(), 1u);
    EXPECT_FALSE(device->paused);
    EXPECT_FALSE(panel.measuring());

    // A failed rotation ends the run with the client's reason.
    device->solveAnswers = {true};
    device->rotationAnswers = {PolarAlignRotation{"rotation already pending", false, 0}};
    testing_support::runTask(panel.runMeasure());
    EXPECT_EQ(panel.statusHint(), "Rotation failed: rotation already pending");
    EXPECT_FALSE(device->paused);
}

TEST_F(PolarAlignModelTest, ClosingThePanelEndsTheRunAtItsNextStep) {
    device->solveAnswers = {true, true, true};
    device->rotationAnswers = {PolarAlignRotation{"rotating", true, 20}};
    auto panel = std::make_unique<PolarAlignModel>(device);
    auto measure = testing_support::startTask(panel->runMeasure());
    // The model is closed and then destroyed while its task is still suspended. The task must end
    // without an error, release the polling pause and store no alignment, although its panel is
    // gone.
    panel->close();
    panel.reset();
    ASSERT_TRUE(runUntilDone(measure));
    EXPECT_FALSE(measure->error);
    EXPECT_EQ(device->solves, 1);
    EXPECT_FALSE(device->paused);
    EXPECT_FALSE(PolarAlignSession::alignment().has_value());
}

TEST_F(PolarAlignModelTest, AdjustRetriesSolvesAndStopsAtTheThirdFailureInARow) {
    // Adjust starts from an existing alignment; with none stored the panel does not offer it.
    PolarAlignSession::setAlignment(someAlignment());
    // Two failures count to 2/3, the good solve clears the count, and the next three failures
    // reach the limit, so all six answers are used and 1/3 shows up twice.
    device->solveAnswers = {false, false, true, false, false, false};
    PolarAlignModel panel(device);
    QStringList seen;
    QObject::connect(&panel, &ChangeNotifier::changed, &panel, [&] {
        // A change signal can arrive with the hint unaltered, so repeats in a row are dropped;
        // otherwise the count of 1/3 hints below would be too high.
        if (seen.isEmpty() || seen.last() != panel.statusHint()) seen << panel.statusHint();
    });
    auto adjust = testing_support::startTask(panel.runAdjust());
    // Adjust asks the mount guard, whereas Measure asks the slew guard.
    EXPECT_EQ(device->guards.last(), "mount:Polar alignment");
    EXPECT_TRUE(device->paused);
    ASSERT_TRUE(runUntilDone(adjust));
    EXPECT_EQ(device->solves, 6);
    EXPECT_EQ(panel.statusHint(), "Adjust stopped: solve failed");
    EXPECT_TRUE(seen.contains("Solve failed (2/3), retrying…"));
    EXPECT_EQ(seen.count("Solve failed (1/3), retrying…"), 2) << "a good solve starts the count again";
    EXPECT_FALSE(device->paused);
    EXPECT_FALSE(panel.adjusting());
    ASSERT_TRUE(polarAlignOverlayNotifier().value()) << "the good solve published the overlay";
}

TEST_F(PolarAlignModelTest, TheAlignmentOutlivesThePanelUntilReset) {
    // The alignment is held by the session, not by a panel, so a model built afterwards shows all
    // three points at once. A total of 1.5′ still reads as ok.
    PolarAlignSession::setAlignment(someAlignment(1.5 / 60.0));
    PolarAlignModel reopened(device);
    PolarAlignMessages words(reopened);
    EXPECT_EQ(reopened.rightColumn()[0].second, "3/3");
    EXPECT_EQ(reopened.leftColumn()[2].second, "1.5′");
    EXPECT_EQ(reopened.headerTone(), PanelHeaderTone::ok);
    reopened.panelShown();
    EXPECT_TRUE(statusLine.shown.isEmpty()) << "no start hint with an alignment";
    ASSERT_TRUE(reopened.resetEnabled());
    // Clears the session's alignment too, which is why the points fall back to 0/3 and Reset
    // itself is no longer offered.
    reopened.reset();
    EXPECT_EQ(reopened.statusHint(), "Ready");
    EXPECT_EQ(reopened.rightColumn()[0].second, "0/3");
    EXPECT_EQ(reopened.headerTone(), PanelHeaderTone::dim);
    EXPECT_EQ(statusLine.shown.size(), 1) << "Reset shows the start hint";
    EXPECT_FALSE(reopened.resetEnabled());
}

} // namespace
