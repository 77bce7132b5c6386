// The scan panel's texts, scope context, start hint, sync and centring over a recording device
// with the real plate-solve assist.

#include "pointing/scan_model.h"

#include "camera_pane/scan_messages.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "pointing/plate_solve_assist.h"
#include "shell/celestial_positions_notifier.h"
#include "support/fake_pointing_device.h"
#include "support/manual_clock.h"
#include "support/status_line_recorder.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives a ScanModel over a recording device that shares one VantrelState with the fixture: a test
// writes a mount position or a solve result into the state, then reads back the texts, tones and
// enabled flags the model derives from it. Scan, Sync and Center are coroutines, so they go
// through the task runner, and the manual clock replaces the waits of a centring. The device needs
// its state before a ScanModel is built, because the constructor already seeds scope parameters
// and sends requests. PlateSolveAssist is shared by the whole process, so it is reset on both
// sides of a test.
class ScanModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        PlateSolveAssist::resetForTests();
        // The device is handed the address of a fixture member. Members are destroyed in reverse
        // order, so the fixture lets go of the device before the state disappears.
        device->deviceState = &state;
    }
    void TearDown() override {
        // A test that fails halfway through a centring would otherwise leave the assist marked as
        // busy, and the next test's Center would be refused as already running.
        PlateSolveAssist::resetForTests();
        resetMountNotifiersForTests();
    }

    QStringList log() const { return *debugMessages().value(); }
    // Writes a successful solve (code 0) at RA 5.5755 h, Dec -0.5° with rotation 12.34°. Of the
    // two field sizes at the end, the last, 1.25, is the one the panel's FOV row shows.
    void solved(bool synced = false) { state.updatePlateSolveResult("ok", 0, synced, 5.5755, -0.5, 12.34, 1.3, 1.25); }

    TemporaryPreferences prefs;
    ManualClock clock;
    StatusLineRecorder statusLine;
    VantrelState state;
    std::shared_ptr<FakePointingDevice> device = std::make_shared<FakePointingDevice>();
};

// Runs the same number through both formatters, once as hours and once as degrees. For 5.5755 the
// fraction is 34.53 minutes, so the rest is 31.8 seconds: RA keeps the tenth, Dec rounds to 32″.
TEST_F(ScanModelTest, Formats) {
    struct Row {
        double value;
        const char* ra;
        const char* dec;
    };
    const Row rows[] = {
        {5.5755, "05h 34m 31.8s", "+05° 34′ 32″"},
        {-0.5, "00h 00m 00.0s", "-00° 30′ 00″"},
        // Rounded first, then carried: never "60.0s" or "60″".
        {5.999999, "06h 00m 00.0s", "+06° 00′ 00″"},
        {0.9999999, "01h 00m 00.0s", "+01° 00′ 00″"},
        {23.99999999, "00h 00m 00.0s", "+24° 00′ 00″"},
        {12.0, "12h 00m 00.0s", "+12° 00′ 00″"},
    };
    // The rows also fix the edges: -0.5 prints as zero in RA but keeps its minus sign in Dec
    // although the whole degrees are 0, and 23.99999999 wraps to 00h in RA while Dec carries on to
    // +24°.
    for (const Row& row : rows) {
        EXPECT_EQ(ScanModel::formatRaHours(row.value), row.ra) << row.value;
        EXPECT_EQ(ScanModel::formatDecDeg(row.value), row.dec) << row.value;
    }
    EXPECT_EQ(ScanModel::formatFov(1.234), "1.23°");
    // A field of zero means that none is known, so a dash is shown instead of "0.00°".
    EXPECT_EQ(ScanModel::formatFov(0), "—");
    EXPECT_EQ(ScanModel::formatRotation(-12.34), "-12.3°");
}

// One model serves all rows, so the loop also proves that texts and tones are derived from the
// current state and not kept from construction. The message text matters for code 1, where it
// replaces "Solve failed" unless it is empty; with code 0 the "ok" is not shown.
TEST_F(ScanModelTest, StatusLineAndHeaderTone) {
    ScanModel scan(device);
    struct Row {
        qint64 code;
        bool synced;
        const char* message;
        const char* status;
        PanelHeaderTone tone;
    };
    const Row rows[] = {
        {-1, false, "", "Ready", PanelHeaderTone::dim},
        {0, false, "ok", "Solved — press Sync to apply", PanelHeaderTone::dim},
        {0, true, "ok", "Solved and synced", PanelHeaderTone::dim},
        {2, false, "", "ASTAP missing on Pi", PanelHeaderTone::failed},
        {3, false, "", "No guider frame", PanelHeaderTone::failed},
        {1, false, "", "Solve failed", PanelHeaderTone::failed},
        {1, false, "timeout", "timeout", PanelHeaderTone::failed},
    };
    for (const Row& row : rows) {
        state.updatePlateSolveResult(row.message, row.code, row.synced, 5.5755, -0.5, 12.34, 1.3, 1.25);
        EXPECT_EQ(scan.statusHint(), row.status) << row.code;
        EXPECT_EQ(scan.headerTone(), row.tone) << row.code;
        // A solution that is already synced leaves Sync enabled: the code alone decides, not the
        // synced flag.
        EXPECT_EQ(scan.syncEnabled(), row.code == 0);
    }
    // A running solve takes precedence over the failure left by the last row, and it blocks a
    // second Scan until a result arrives.
    state.setPlateSolveInProgress();
    EXPECT_EQ(scan.statusHint(), "Solving guider frame…");
    EXPECT_EQ(scan.headerTone(), PanelHeaderTone::busy);
    EXPECT_TRUE(scan.scanSpinning());
    EXPECT_FALSE(scan.scanEnabled());
}

// Walks the left column through its two layouts: position and field of the mount, or coordinates
// and offset of the target. The right column shows the solution and stays on dashes until there is
// one.
TEST_F(ScanModelTest, ColumnsShowTheTargetOrTheMountBesideTheSolution) {
    state.updateMountStatus(5.5, 22.0);
    state.updateScopeParams({{"aperture", 35}, {"focal", 140}});
    ScanModel scan(device);
    EXPECT_EQ(scan.title(), "Scan");
    EXPECT_EQ(scan.leftColumn(), ScanModel::Rows({{"Pos", "05h 30m 00.0s"}, {"", "+22° 00′ 00″"}, {"FOV", "0.74°"}}));
    EXPECT_EQ(scan.rightColumn(), ScanModel::Rows({{"Pos", "—"}, {"", "—"}, {"FOV", "—"}}));

    // A target without known coordinates keeps the mount's layout under its name.
    device->target = TrackedTarget{"Jupiter", TrackedObject::jupiter, 0.0, 0.0};
    EXPECT_EQ(scan.title(), "Scan — Jupiter");
    EXPECT_EQ(scan.leftColumn()[0].first, "Pos");

    device->target = TrackedTarget{"M1", TrackedObject::dso, 5.575, 22.0145};
    // The offset is measured between target and solution, so it remains a dash while nothing has
    // been solved.
    EXPECT_EQ(scan.leftColumn()[2], (QPair<QString, QString>{"Off", "—"}));
    // The solution has the target's RA and lies 22.5145 - 22.0145 = 0.5° north of it, which the
    // Off row gives as 30.0′.
    state.updatePlateSolveResult("ok", 0, false, 5.575, 22.5145, 12.34, 1.3, 1.25);
    EXPECT_EQ(scan.leftColumn(),
              ScanModel::Rows({{"Tgt", "05h 34m 30.0s"}, {"", "+22° 00′ 52″"}, {"Off", "30.0′"}}));
    EXPECT_EQ(scan.rightColumn(),
              ScanModel::Rows({{"Pos", "05h 34m 30.0s"}, {"", "+22° 30′ 52″"}, {"FOV", "1.25° / 12.3°"}}));
}

TEST_F(ScanModelTest, ScopeParametersAreSeededFromThePreferences) {
    {
        // Never set: 35 mm and 140 mm stand in until the device answers.
        ScanModel scan(device);
        EXPECT_EQ(state.scopeParams(), (QMap<QString, qint64>{{"aperture", 35}, {"focal", 140}}));
        // Construction while connected asks once for the scope parameters and once for the mount
        // status; the seeded values bridge the time until the answers.
        EXPECT_EQ(device->scopeParamRequests, 1);
        EXPECT_EQ(device->mountStatusRequests, 1);
    }
    // Zeros count as not known. Without them the 35 and 140 seeded above would still be in the
    // shared state and the preferences would not be consulted.
    state.updateScopeParams({{"aperture", 0}, {"focal", 0}});
    prefs.store().setInt(ScanModel::kApertureKey, 60);
    prefs.store().setInt(ScanModel::kFocalLengthKey, 360);
    device->connected = false;
    {
        ScanModel scan(device);
        EXPECT_EQ(state.scopeParams(), (QMap<QString, qint64>{{"aperture", 60}, {"focal", 360}}));
        EXPECT_EQ(device->scopeParamRequests, 1) << "nothing asked while not connected";
    }
    // The device's own values stay.
    state.updateScopeParams({{"aperture", 80}, {"focal", 500}});
    ScanModel scan(device);
    // Values other than zero in the state win over the preferences, which still hold 360 here.
    EXPECT_EQ(state.scopeParams().value("focal"), 500);
}

TEST_F(ScanModelTest, StartHint) {
    device->target = TrackedTarget{"M1", TrackedObject::dso, 5.575, 22.0145};
    ScanModel withTarget(device);
    // The ScanMessages object is attached before the hint is requested, so that the model's
    // announcement reaches the status line recorder.
    ScanMessages withTargetWords(withTarget);
    withTarget.showStartHint();
    ASSERT_EQ(statusLine.shown.size(), 1);
    EXPECT_EQ(statusLine.shown[0].text, "Press Center to plate-solve onto M1");
    EXPECT_EQ(statusLine.shown[0].durationMs, 6000);

    device->target.reset();
    ScanModel without(device);
    ScanMessages withoutWords(without);
    without.showStartHint();
    EXPECT_EQ(statusLine.texts().last(), "Press Scan to solve, then Sync to apply");

    state.updatePlateSolveResult("timeout", 1, false, 0, 0, 0, 0, 0);
    ScanModel afterASolve(device);
    ScanMessages afterASolveWords(afterASolve);
    afterASolve.showStartHint();
    // The count stays at the two hints shown above. The result here is a failed solve, so a
    // failure suppresses the hint as well as a success would.
    EXPECT_EQ(statusLine.shown.size(), 2) << "no hint once a result is there";
}

// Takes Scan and Sync through their refusals in the order they are checked: connection first, then
// the control guard, then the device's answer. Sync additionally needs a solution in the state.
TEST_F(ScanModelTest, ScanAndSync) {
    ScanModel scan(device);
    device->connected = false;
    testing_support::runTask(scan.runScan());
    EXPECT_EQ(device->solves, 0);
    EXPECT_TRUE(log().contains("ScanView: not connected"));
    device->connected = true;
    device->viewer = true;
    testing_support::runTask(scan.runScan());
    // The guard is asked before the solve and recorded by the device even when it refuses a
    // viewer, so the label can be checked although nothing was solved.
    EXPECT_EQ(device->guards.last(), "mount:Plate solving");
    EXPECT_EQ(device->solves, 0) << "the control gate refused";

    device->viewer = false;
    device->solveAnswers = {true};
    testing_support::runTask(scan.runScan());
    EXPECT_EQ(device->solves, 1);
    EXPECT_TRUE(log().contains("ScanView: solve OK"));

    // The recording device answers true without writing a result into the state. Sync goes by the
    // state, so it still refuses after a scan that reported success.
    testing_support::runTask(scan.runSync());
    EXPECT_TRUE(log().contains("ScanView: sync needs a successful Scan first"));
    EXPECT_TRUE(device->sent.empty());

    solved();
    testing_support::runTask(scan.runSync());
    ASSERT_EQ(device->sent.size(), 1u);
    EXPECT_EQ(device->sent[0].name, "sync:ASTAP");
    EXPECT_EQ(scan.statusHint(), "Solved and synced");
    EXPECT_TRUE(scan.justSynced());
    EXPECT_TRUE(scan.syncHighlighted());
    // Two flags follow a sync: justSynced lapses after kJustSyncedMs, while the highlight rests on
    // the synced mark of the solve and outlasts it.
    clock.advance(ScanModel::kJustSyncedMs);
    testing_support::processEvents();
    EXPECT_FALSE(scan.justSynced());
    EXPECT_TRUE(scan.syncHighlighted()) << "the solve is marked synced";
}

TEST_F(ScanModelTest, CenterRefusalsAndACancelMidway) {
    ScanModel scan(device);
    ScanMessages words(scan);
    EXPECT_FALSE(scan.centerEnabled());
    // No target of this application's own, as after a script's GoTo: greyed, and saying why.
    EXPECT_EQ(scan.centerDisabledReason(), "GoTo a target first, then Center");
    EXPECT_EQ(scan.syncDisabledReason(), "Scan first: Sync applies a solution");
    // The guard is passed before the missing target is noticed, hence the recorded "slew" entry.
    // The panel gets a short text and the status line the longer one with its "Scan:" prefix.
    testing_support::runTask(scan.runCenter());
    EXPECT_EQ(device->guards.last(), "slew:Centering the target");
    ASSERT_TRUE(scan.message());
    EXPECT_EQ(scan.message()->text, "No GoTo target");
    EXPECT_EQ(scan.message()->tone, PanelMessageTone::failed);
    EXPECT_EQ(statusLine.texts().last(), "Scan: GoTo a target first, then Center");

    device->target = TrackedTarget{"M1", TrackedObject::dso, 5.575, 22.0145};
    solved();
    EXPECT_EQ(scan.centerDisabledReason(), std::nullopt);
    EXPECT_EQ(scan.syncDisabledReason(), std::nullopt);
    // Each pass: a solve 1.4° off, a corrective GoTo with a 5 s slew, then 9 s of waiting.
    device->solveAnswers = {true, true, true, true};
    device->forcedAnswers = {TargetGotoReply{true, 5.575, 22.0145, 5, "Slewing"},
                             TargetGotoReply{true, 5.575, 22.0145, 5, "Slewing"}};
    // startTask returns with the run suspended in its first wait: the first solve and the
    // corrective GoTo are done by then, so the status already names pass 1 and the 5 s slew.
    auto run = testing_support::startTask(scan.runCenter());
    EXPECT_TRUE(scan.centring());
    EXPECT_EQ(scan.statusHint(), "Pass 1/3: slewing 5s…");
    EXPECT_TRUE(device->paused) << "the polling is paused for the run";

    // A second Center anywhere in the app is refused.
    ScanModel other(device);
    ScanMessages otherWords(other);
    // The refusal crosses models because the running mark belongs to PlateSolveAssist and not to
    // the ScanModel that started the run.
    testing_support::runTask(other.runCenter());
    EXPECT_EQ(statusLine.texts().last(), "Center already running");

    // Cancelling just leaves a request. The run notices it after the current wait, so the clock
    // has to be advanced before the task can finish.
    scan.cancelCentering();
    EXPECT_EQ(scan.statusHint(), "Cancelling after current step…");
    EXPECT_FALSE(scan.centerEnabled()) << "Stop has no action once cancel was asked";
    EXPECT_EQ(scan.centerDisabledReason(), "Stopping the centring");
    clock.advance(9000);
    ASSERT_TRUE(testing_support::waitUntil([&] { return run->done; }));
    EXPECT_EQ(scan.statusHint(), "Center cancelled");
    EXPECT_EQ(scan.headerTone(), PanelHeaderTone::failed);
    EXPECT_FALSE(scan.centring());
    EXPECT_EQ(device->solves, 1) << "no second pass after the cancel";
    // A cancelled run must undo what it took at the start, the paused polling and the process-wide
    // running mark, or position updates and later centrings would stay blocked.
    EXPECT_FALSE(device->paused);
    EXPECT_FALSE(PlateSolveAssist::isCentering());
}

TEST_F(ScanModelTest, CenterSucceedsOnAZeroSlewAndAClosedPanelStopsIt) {
    device->target = TrackedTarget{"M1", TrackedObject::dso, 5.575, 22.0145};
    state.updatePlateSolveResult("ok", 0, false, 5.575, 22.1, 0, 1.3, 1.25);
    // One solve and one GoTo answer are enough: a reply with a slew of 0 s means the mount is
    // already there, so the run ends as a success without waiting. The offset is 22.1 - 22.0145 =
    // 0.0855°, or 5.1′.
    device->solveAnswers = {true};
    device->forcedAnswers = {TargetGotoReply{true, 5.575, 22.0145, 0, "Already there"}};
    {
        ScanModel scan(device);
        testing_support::runTask(scan.runCenter());
        ASSERT_TRUE(scan.message());
        EXPECT_EQ(scan.message()->text, "Centered on M1 (5.1′ off)");
        EXPECT_EQ(scan.message()->tone, PanelMessageTone::ok);
        EXPECT_EQ(scan.headerTone(), PanelHeaderTone::ok);
    }

    device->solveAnswers = {true, true};
    device->forcedAnswers = {TargetGotoReply{true, 5.575, 22.0145, 5, "Slewing"}};
    auto scan = std::make_unique<ScanModel>(device);
    // The run is held apart from the model, which is closed and destroyed while the task still
    // waits. The task must therefore finish without touching the model, and without an error.
    auto run = testing_support::startTask(scan->runCenter());
    scan->close();
    scan.reset();
    clock.advance(9000);
    ASSERT_TRUE(testing_support::waitUntil([&] { return run->done; }));
    EXPECT_FALSE(run->error);
    // Counts one solve from the block above and one from this run; the second queued answer is
    // left unused.
    EXPECT_EQ(device->solves, 2) << "the closed panel's centring ends at its next check";
    EXPECT_FALSE(PlateSolveAssist::isCentering());
    EXPECT_FALSE(device->paused);
}

} // namespace
