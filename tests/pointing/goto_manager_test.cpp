// The GoTo manager's checks, sends, reply handling and tracking limit, over a recording device.

#include "pointing/goto_manager.h"

#include "camera_pane/pointing_messages.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "support/fake_pointing_device.h"
#include "support/manual_clock.h"
#include "support/status_line_recorder.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The manager runs over a fake device that records gate checks and sends and lets the test deliver
// replies by hand. The sky's answers are fixed in each test, so the altitude, sidereal time and
// set time that the rules see are exactly those written in the call. A GoTo passes through begin,
// which checks and arms, then sendGoto, which asks the device, and last the reply, which confirms
// or rolls back.
class GotoManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        // The notifiers are reached through free functions and outlive the fixture, so values from
        // an earlier test have to be cleared.
        resetMountNotifiersForTests();
    }

    // A sky with fixed answers: the altitude, the RA of kinds given without one, the set time
    // in hours from now, the floor.
    GotoSkyContext sky(std::optional<double> lst, std::optional<MountSide> side, std::optional<double> alt,
                       std::optional<double> setInHours = std::nullopt, double floor = -0.5667,
                       std::optional<double> kindRa = std::nullopt) {
        // The lambdas below capture by value because the context outlives this call and its
        // parameters.
        GotoSkyContext context;
        context.lst = lst;
        context.side = side;
        context.altitude = [alt](TrackedObject, std::optional<double>, std::optional<double>) { return alt; };
        context.rightAscension = [kindRa](TrackedObject) { return kindRa; };
        context.setTime = [setInHours](TrackedObject, std::optional<double>,
                                       std::optional<double>) -> std::optional<DateTime> {
            if (!setInHours) return std::nullopt;
            // Hours become microseconds: -0.5 gives -1.8e9, half an hour ago. The time is worked
            // out at each call, so it keeps its distance from the current time.
            return DateTime::now().add(DateTime::Duration(qint64(*setInHours * 3600e6)));
        };
        context.horizonFloor = [floor](TrackedObject) { return floor; };
        return context;
    }

    QStringList log() const { return *debugMessages().value(); }

    ManualClock clock;
    StatusLineRecorder statusLine;
    PointingMessages messages;
    std::shared_ptr<FakePointingDevice> device = std::make_shared<FakePointingDevice>();
    // Declared after the device because its initializer uses it.
    GotoManager manager{device};
};

TEST_F(GotoManagerTest, RefusalRulesInTheirOrder) {
    // The last figure is the sidereal time in hours, carried by the target as well as by the sky
    // context.
    const GotoTarget vega{TrackedObject::star, "vega", 18.6, 38.8, 3.0};
    struct Row {
        const char* what;
        GotoTarget target;
        GotoSkyContext context;
        // Empty means the GoTo is allowed; otherwise the whole text must match.
        std::optional<QString> reason;
    };
    const Row rows[] = {
        {"below the floor", vega, sky(3.0, std::nullopt, -1.04),
         "Vega is below the horizon (Alt -1.0°) — GoTo not allowed"},
        {"exactly on the floor is allowed", vega, sky(3.0, std::nullopt, -0.5667), std::nullopt},
        {"home is never refused",
         {TrackedObject::home, "home", 9.0, 0, 3.0},
         sky(3.0, MountSide::west, -40, -1),
         std::nullopt},
        // LST 3, RA 18.6: HA 8.4 h, west.
        {"against the latched east side", vega, sky(3.0, MountSide::east, 20),
         "GoTo would cross meridian/LST — stay on the same east or west side"},
        {"same side", vega, sky(3.0, MountSide::west, 20), std::nullopt},
        {"no latched side", vega, sky(3.0, std::nullopt, 20), std::nullopt},
        {"within 0.02 h of the meridian",
         {TrackedObject::star, "x", 3.01, 0, 3.0},
         sky(3.0, MountSide::east, 20),
         std::nullopt},
        {"a sidereal time of 0 is absent", vega, sky(0.0, MountSide::east, 20, -1), std::nullopt},
        {"set, west of the meridian", vega, sky(3.0, std::nullopt, 20, -0.5),
         "Vega has already set — GoTo not allowed"},
        {"set but still east (rising)",
         {TrackedObject::star, "capella", 5.3, 46, 3.0},
         sky(3.0, std::nullopt, 20, -0.5),
         std::nullopt},
        {"set time ahead", vega, sky(3.0, std::nullopt, 20, 2), std::nullopt},
        {"a lower floor ignores the set time",
         {TrackedObject::moon, "moon", std::nullopt, std::nullopt, 3.0},
         sky(3.0, std::nullopt, -5, -1, -10, 20.0),
         std::nullopt},
        {"the RA of the kind stands in",
         {TrackedObject::moon, "moon", std::nullopt, std::nullopt, 3.0},
         sky(3.0, MountSide::east, 10, std::nullopt, -0.5667, 20.0),
         "GoTo would cross meridian/LST — stay on the same east or west side"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(manager.limiterReason(row.target, row.context), row.reason) << row.what;
}

TEST_F(GotoManagerTest, ABeginRefusedByTheRulesShowsWhyAndChangesNothing) {
    int snapshots = 0;
    // The callbacks are, in order, take a snapshot, report a successful reply, and restore the
    // snapshot.
    manager.attach([&] { ++snapshots; }, [](const TargetGotoReply&) {}, [] {});
    // The value is compared with what it was before, so the test does not depend on where the
    // counter starts.
    const qint64 slews = gotoSlewExpectedNotifier().value();
    EXPECT_FALSE(manager.begin({TrackedObject::star, "vega", 18.6, 38.8, 3.0}, sky(3.0, std::nullopt, -3)));
    EXPECT_EQ(statusLine.texts(), QStringList{"Vega is below the horizon (Alt -3.0°) — GoTo not allowed"});
    EXPECT_TRUE(log().contains("⚠️ GoTo blocked: Vega is below the horizon (Alt -3.0°) — GoTo not allowed"));
    // A refusal must come before the snapshot, the slew announcement and the arming, or there
    // would be something to undo.
    EXPECT_EQ(snapshots, 0);
    EXPECT_EQ(gotoSlewExpectedNotifier().value(), slews);
    EXPECT_EQ(manager.phase(), TrackingLimitPhase::idle);

    // This target passes the rules with an altitude of 20°, so the refusal now comes from the
    // device's gate.
    device->mountIdle = false;
    statusLine.clear();
    EXPECT_FALSE(manager.begin({TrackedObject::sun, "sun", {}, {}, 3.0}, sky(3.0, std::nullopt, 20)));
    EXPECT_EQ(device->guards.last(), "slew:GoTo");
    EXPECT_TRUE(statusLine.texts().isEmpty()) << "the guard shows its own notice";
}

TEST_F(GotoManagerTest, OneSnapshotForOverlappingGotosAndTheReplyDecides) {
    int snapshots = 0;
    int restores = 0;
    std::vector<TargetGotoReply> successes;
    manager.attach([&] { ++snapshots; }, [&](const TargetGotoReply& r) { successes.push_back(r); },
                   [&] { ++restores; });
    const qint64 slews = gotoSlewExpectedNotifier().value();
    ASSERT_TRUE(manager.begin({TrackedObject::star, "vega", 18.6, 38.8, 20.0}, sky(20.0, std::nullopt, 50)));
    ASSERT_TRUE(manager.begin({TrackedObject::star, "deneb", 20.7, 45.3, 20.0}, sky(20.0, std::nullopt, 50)));
    // The one snapshot dates from before the first GoTo, so a restore goes back past both of them.
    // A second snapshot would have recorded the state the first GoTo had already changed.
    EXPECT_EQ(snapshots, 1);
    // Unlike the snapshot, the slew announcement is made for each begin.
    EXPECT_EQ(gotoSlewExpectedNotifier().value(), slews + 2);
    EXPECT_EQ(manager.limitName(), "deneb");

    // The fields are success, RA, Dec, slew seconds and the device's text. This one reply settles
    // both overlapping begins.
    device->reply({false, 0, 0, 0, "Mount busy"});
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(manager.phase(), TrackingLimitPhase::idle) << "a refused GoTo disarms the limit";
    // The refusal has already used up the snapshot, so a late success is not reported to the pane.
    device->reply({true, 18.6, 38.8, 12, "slewing"});
    EXPECT_TRUE(successes.empty()) << "no begin awaits this reply";

    ASSERT_TRUE(manager.begin({TrackedObject::star, "vega", 18.6, 38.8, 20.0}, sky(20.0, std::nullopt, 50)));
    device->reply({true, 18.6, 38.8, 12, "slewing"});
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0].slewSeconds, 12);
    EXPECT_EQ(manager.phase(), TrackingLimitPhase::armed) << "success keeps the limit";

    manager.detach();
    // A begin still works without callbacks, and the refusal that follows finds none to run.
    ASSERT_TRUE(manager.begin({TrackedObject::star, "vega", 18.6, 38.8, 20.0}, sky(20.0, std::nullopt, 50)));
    device->reply({false, 0, 0, 0, "Mount busy"});
    EXPECT_EQ(restores, 1) << "a detached manager calls nobody";
}

TEST_F(GotoManagerTest, SendingPassesItsGateAndRollsBackAFailedSend) {
    int restores = 0;
    manager.attach([] {}, [](const TargetGotoReply&) {}, [&] { ++restores; });
    // begin only checks and arms; nothing reaches the device until sendGoto is called.
    ASSERT_TRUE(manager.begin({TrackedObject::star, "vega", 18.6, 38.8, 20.0}, sky(20.0, std::nullopt, 50)));
    EXPECT_TRUE(testing_support::runTask(manager.sendGoto({TrackedObject::star, "vega", 18.6, 38.8, 20.0})));
    ASSERT_EQ(device->sent.size(), 1u);
    EXPECT_EQ(device->sent[0].send.kind, TrackedObject::star);
    EXPECT_FALSE(device->sent[0].send.forceGoto);
    EXPECT_EQ(device->sent[0].send.lst, 20.0);
    EXPECT_TRUE(log().contains("Requested position calculation for vega (RA=18.6, Dec=38.8)"));

    EXPECT_TRUE(testing_support::runTask(manager.sendGoto({TrackedObject::jupiter, "jupiter", {}, {}, 20.0})));
    // Without coordinates the request carries 0 as a filler, and the log line says that the server
    // works them out.
    EXPECT_EQ(device->sent[1].ra, 0.0);
    EXPECT_TRUE(log().contains("Requested position calculation for jupiter (server will calculate coordinates)"));
    EXPECT_EQ(manager.phase(), TrackingLimitPhase::armed);

    // A safety park asks only for the mount; guiding may run.
    device->guidingStopped = false;
    // The second argument marks a safety park, which goes through the mount gate instead of the
    // slew gate. With guiding still running, the slew gate would refuse it.
    EXPECT_TRUE(testing_support::runTask(manager.sendGoto({TrackedObject::home, "home", 9.0, 0.0, 3.0}, true)));
    EXPECT_EQ(device->guards.last(), "mount:GoTo");
    EXPECT_EQ(manager.phase(), TrackingLimitPhase::idle) << "a GoTo home clears the limit";
    // The same target without the flag meets the slew gate and is stopped, so the number of sends
    // stays at three.
    EXPECT_FALSE(testing_support::runTask(manager.sendGoto({TrackedObject::home, "home", 9.0, 0.0, 3.0})));
    EXPECT_EQ(device->sent.size(), 3u) << "the slew gate refused the plain one";
    // The begin above has had no reply yet, but a refused gate does not count as a failed send and
    // leaves it alone.
    EXPECT_EQ(restores, 0) << "a refused gate rolls nothing back";
    device->guidingStopped = true;

    // A new begin gives the failing send below something to roll back.
    ASSERT_TRUE(manager.begin({TrackedObject::star, "vega", 18.6, 38.8, 20.0}, sky(20.0, std::nullopt, 50)));
    device->sendSucceeds = false;
    EXPECT_FALSE(testing_support::runTask(manager.sendGoto({TrackedObject::star, "vega", 18.6, 38.8, 20.0})));
    EXPECT_TRUE(log().contains("Failed to request position calculation for vega"));
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(manager.snapshotPending());
    // A thrown error is caught inside sendGoto and ends like a plain failure: false, a log line
    // and a restore.
    device->sendThrows = true;
    EXPECT_FALSE(testing_support::runTask(manager.sendGoto({TrackedObject::star, "vega", 18.6, 38.8, 20.0})));
    EXPECT_TRUE(log().contains("Error requesting tracked object calculation: link down"));
    // No snapshot was pending before this send, yet the restore callback ran again, so it must
    // cope with being called without one.
    EXPECT_EQ(restores, 2);
}

TEST_F(GotoManagerTest, AGotoBeforeTheSiderealTimeIsKnownIsSaidAndNeverSentAsAPositionRequest) {
    int snapshots = 0;
    int restores = 0;
    manager.attach([&] { ++snapshots; }, [](const TargetGotoReply&) {}, [&] { ++restores; });
    // A missing sidereal time and a value of 0 are both taken as unknown.
    for (const std::optional<double> lst : {std::optional<double>(), std::optional<double>(0.0)}) {
        statusLine.clear();
        EXPECT_FALSE(manager.begin({TrackedObject::star, "vega", 18.6, 38.8, lst}, sky(lst, std::nullopt, 50)));
        EXPECT_EQ(statusLine.texts(), QStringList{PointingMessages::gotoNeedsSiderealTimeText()});
        EXPECT_EQ(snapshots, 0);
        EXPECT_EQ(manager.phase(), TrackingLimitPhase::idle);
    }
    // A send that lost its sidereal time after the begin rolls the begin back.
    ASSERT_TRUE(manager.begin({TrackedObject::star, "vega", 18.6, 38.8, 20.0}, sky(20.0, std::nullopt, 50)));
    // The rollback covers the pending begin for Vega even though this send names another object.
    EXPECT_FALSE(testing_support::runTask(manager.sendGoto({TrackedObject::jupiter, "jupiter", {}, {}, {}})));
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(manager.snapshotPending());
    EXPECT_TRUE(device->sent.empty());
    EXPECT_TRUE(log().contains("⚠️ GoTo to jupiter not sent: the sidereal time is not known yet"));
}

TEST_F(GotoManagerTest, TheLimitWarnsRemindsAndParksOnce) {
    struct Row {
        const char* what;
        bool controller;
        bool inControl;
        // The phase to be reached before the tick under test; after is the phase it must leave
        // behind.
        TrackingLimitPhase before;
        GotoSkyContext context;
        std::optional<TrackingLimitAction> action;
        TrackingLimitPhase after;
    };
    // RA 18.6 at LST 20: 1.4 h west of the meridian; at LST 17: rising in the east.
    const Row rows[] = {
        {"controller below the floor, west", true, true, TrackingLimitPhase::armed, sky(20, {}, -1),
         TrackingLimitAction::parkNow, TrackingLimitPhase::parking},
        {"controller below the floor from a warning", true, false, TrackingLimitPhase::warning, sky(20, {}, -1),
         TrackingLimitAction::parkNow, TrackingLimitPhase::parking},
        {"below the floor but rising", true, true, TrackingLimitPhase::armed, sky(17, {}, -1), std::nullopt,
         TrackingLimitPhase::armed},
        {"viewer below the floor, every tick", false, false, TrackingLimitPhase::warning, sky(20, {}, -1),
         TrackingLimitAction::remindViewer, TrackingLimitPhase::warning},
        {"no sidereal time", true, true, TrackingLimitPhase::armed, sky(0, {}, -1), std::nullopt,
         TrackingLimitPhase::armed},
        {"controller past the set time", true, true, TrackingLimitPhase::armed, sky(20, {}, std::nullopt, -0.1),
         TrackingLimitAction::warnMaster, TrackingLimitPhase::warning},
        {"warned once only", true, true, TrackingLimitPhase::warning, sky(20, {}, std::nullopt, -0.1), std::nullopt,
         TrackingLimitPhase::warning},
        {"not in control", true, false, TrackingLimitPhase::armed, sky(20, {}, std::nullopt, -0.1), std::nullopt,
         TrackingLimitPhase::armed},
        {"viewer past the set time", false, false, TrackingLimitPhase::armed, sky(20, {}, std::nullopt, -0.1),
         TrackingLimitAction::remindViewer, TrackingLimitPhase::warning},
        {"set time passed but still above the floor", true, true, TrackingLimitPhase::armed, sky(20, {}, 5, -0.1),
         std::nullopt, TrackingLimitPhase::armed},
        {"a lower floor has no set-time warning", true, true, TrackingLimitPhase::armed,
         sky(20, {}, std::nullopt, -0.1, -10), std::nullopt, TrackingLimitPhase::armed},
    };
    for (const Row& row : rows) {
        // A fresh manager for each row keeps one row's phase from reaching the next.
        GotoManager limit(device);
        limit.armLimit({TrackedObject::star, "vega", 18.6, 38.8, 20.0}, row.context);
        if (row.before == TrackingLimitPhase::warning) {
            // One tick as a viewer, six minutes after the set time, is the way into the warning
            // phase; armLimit alone gives only armed.
            ASSERT_TRUE(limit.watch(false, false, sky(20, {}, std::nullopt, -0.1)).has_value()) << row.what;
        }
        EXPECT_EQ(limit.watch(row.controller, row.inControl, row.context), row.action) << row.what;
        EXPECT_EQ(limit.phase(), row.after) << row.what;
    }

    manager.armLimit({TrackedObject::star, "vega", 18.6, 38.8, 20.0}, sky(20, {}, -1));
    EXPECT_EQ(manager.limitDisplayName(), "Vega");
    // This tick moves the limit to parking, and later ticks stay silent, so the park is asked for
    // once and not at every tick.
    EXPECT_EQ(manager.watch(true, true, sky(20, {}, -1)), TrackingLimitAction::parkNow);
    EXPECT_EQ(manager.watch(true, true, sky(20, {}, -1)), std::nullopt) << "parking answers nothing more";
    // Accepting a new object here would leave the parking phase, and the next tick below the floor
    // could ask for a second park.
    manager.armLimit({TrackedObject::star, "deneb", 20.7, 45.3, 20.0}, sky(20, {}, -1));
    EXPECT_EQ(manager.phase(), TrackingLimitPhase::parking) << "arming waits until the park clears the limit";
    // Clearing is the way out of parking. It also forgets the object, so the display name falls
    // back to a general word.
    manager.clearLimit();
    EXPECT_EQ(manager.limitDisplayName(), "Object");

    manager.armLimit({TrackedObject::star, "vega", 18.6, 38.8, 20.0}, sky(20, {}, std::nullopt, -0.1));
    ASSERT_EQ(manager.watch(true, true, sky(20, {}, std::nullopt, -0.1)), TrackingLimitAction::warnMaster);
    // If re-arming went back to armed, the next tick would repeat a warning already given.
    manager.armLimit({TrackedObject::star, "vega", 18.6, 38.8, 20.0}, sky(20, {}, std::nullopt, -0.1));
    EXPECT_EQ(manager.phase(), TrackingLimitPhase::warning) << "re-arming the same object keeps its warning";
    // A different object starts without a warning, since the earlier one was not about it.
    manager.armLimit({TrackedObject::star, "deneb", 20.7, 45.3, 20.0}, sky(20, {}, std::nullopt, -0.1));
    EXPECT_EQ(manager.phase(), TrackingLimitPhase::armed);
    // Home has no limit to watch, so arming with it clears the one in place.
    manager.armLimit({TrackedObject::home, "home", 9, 0, 20.0}, sky(20, {}, std::nullopt));
    EXPECT_EQ(manager.phase(), TrackingLimitPhase::idle);
}

} // namespace
