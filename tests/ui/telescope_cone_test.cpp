// The telescope cone through the real device client, its GoTo replies from the fake telescope on
// loopback, on the manual clock.

#include "charts/geocentric_painter.h"
#include "charts/grid_painter.h"
#include "charts/telescope_cone_animation.h"
#include "models/mount_notifiers.h"
#include "support/fake_vantrel_device_replies.h"
#include "support/role_link_fixture.h"

#include <cmath>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using Server = FakeVantrelAccessServer;

class TelescopeConeTest : public RoleLinkFixture {
protected:
    // The alarm count is read after the base set-up and the notifier reset, so a later difference
    // from it comes from the cone. Read earlier, it would miss timers the fixture itself arms.
    void SetUp() override {
        RoleLinkFixture::SetUp();
        resetMountNotifiersForTests();
        baselineAlarms = clock.armedAlarmCount();
    }
    void TearDown() override {
        // The cone goes before the notifiers are reset and the base fixture is torn down, so it
        // never sees either happen.
        cone.reset();
        resetMountNotifiersForTests();
        RoleLinkFixture::TearDown();
    }

    // Each call replaces the cone, which leaves references from earlier calls dangling. The
    // notification count is not reset, so a test with several cones reads it relative to an
    // earlier value.
    TelescopeConeAnimation& makeCone() {
        cone = std::make_unique<TelescopeConeAnimation>();
        QObject::connect(cone.get(), &ChangeNotifier::changed, &listener, [this] { ++notifications; });
        return *cone;
    }

    // Publishes a slew that starts at the clock's present time, as the client does for a real one.
    // Lengths are cut to whole seconds.
    static void announce(DateTime::Duration length) {
        mountSlewNotifier().setValue(std::make_shared<const MountSlew>(
            MountSlew{DateTime::now(), std::chrono::duration_cast<std::chrono::seconds>(length)}));
    }

    // A cone held at `from` while the page already shows the target.
    TelescopeConeAnimation& heldAt(double from, double target) {
        // The order matters: with no cone showing, the expected slew holds at the target known at
        // that moment, so `from` has to be set first. The second target then leaves the held cone
        // where it is and becomes the end of the coming slew.
        TelescopeConeAnimation& c = makeCone();
        c.setTarget(from);
        signalGotoSlewExpected();
        c.setTarget(target);
        return c;
    }

    std::unique_ptr<TelescopeConeAnimation> cone;
    QObject listener;
    int notifications = 0;
    int baselineAlarms = 0;
};

} // namespace

TEST_F(TelescopeConeTest, TargetsAreBroughtIntoTheSignedRange) {
    TelescopeConeAnimation& c = makeCone();
    // The kept range excludes -12 and includes 12, so -12 turns into 12 while 12 stays. 36.5 needs
    // the day taken off twice: 36.5 - 24 = 12.5, still too large, then -11.5.
    const std::pair<double, double> rows[] = {{13, -11}, {-12, 12}, {24, 0}, {12, 12}, {-0.5, -0.5}, {36.5, 12.5 - 24}};
    for (const auto& [given, kept] : rows) {
        c.setTarget(given);
        EXPECT_DOUBLE_EQ(*c.targetHA(), kept) << given;
    }
    c.setTarget(3);
    c.setTarget(std::nullopt);
    c.setTarget(std::nan(""));
    EXPECT_EQ(c.targetHA(), 3.0) << "none and a value that is not finite keep the target";
    EXPECT_EQ(c.coneHA(), std::nullopt) << "idle: no hour angle";
    EXPECT_EQ(notifications, 0) << "setting a target notifies nobody";
}

TEST_F(TelescopeConeTest, AnnouncedSlewRunsFromTheHeldPlaceAndThenStops) {
    TelescopeConeAnimation& c = heldAt(-3, 2);
    EXPECT_EQ(notifications, 1) << "the hold notifies at once";
    EXPECT_EQ(c.coneHA(), -3.0);
    announce(20s);
    EXPECT_EQ(c.coneHA(), -3.0);
    // 5 s of 20 s is a quarter of the 5 h from -3 to 2, so the cone stands at -3 + 1.25 = -1.75.
    // The same 5000 ms hold 100 ticks of 50 ms; the one extra notification is the hold's, so the
    // announcement adds none.
    clock.advance(5000);
    EXPECT_DOUBLE_EQ(*c.coneHA(), -1.75);
    EXPECT_EQ(notifications, 1 + 100) << "a notification on every 50 ms tick";
    clock.advance(15000);
    EXPECT_EQ(c.coneHA(), std::nullopt) << "the chart falls back to the tracked object's hour angle";
    // The hour angle is gone at exactly 20 s, but the ticker is given one more tick to notice the
    // end and stop.
    clock.advance(50);
    EXPECT_FALSE(c.isTicking());
    const int last = notifications;
    clock.advance(1000);
    EXPECT_EQ(notifications, last) << "the ticker stopped; the stopping tick still notified";
    EXPECT_EQ(clock.armedAlarmCount(), baselineAlarms) << "an idle animation keeps no timer";
}

TEST_F(TelescopeConeTest, InterpolationTable) {
    struct Row {
        const char* what;
        std::optional<double> held;
        double target;
        DateTime::Duration length;
        qint64 afterMs;
        std::optional<double> expected;
    };
    // In the second row the 23 h from 11.5 down to -11.5 are halved to reach 0. Going the short
    // way, 1 h across 12 h, would give 12 there instead.
    const Row rows[] = {
        {"no cone before: from the target itself", std::nullopt, 2, 20s, 10000, 2.0},
        {"across 12 h as plain numbers, down through 0", 11.5, -11.5, 10s, 5000, 0.0},
        {"a quarter of the way", -3, 2, 20s, 5000, -1.75},
        {"past the end", -3, 2, 20s, 20000, std::nullopt},
    };
    for (const Row& row : rows) {
        TelescopeConeAnimation& c = row.held ? heldAt(*row.held, row.target) : makeCone();
        if (!row.held) c.setTarget(row.target);
        announce(row.length);
        clock.advance(row.afterMs);
        EXPECT_EQ(c.coneHA(), row.expected) << row.what;
    }
}

TEST_F(TelescopeConeTest, AHoldWithoutAnnouncementRunsOutAfterThreeSeconds) {
    TelescopeConeAnimation& c = heldAt(1, 4);
    // The two steps look just before and just after the 3 s limit, at 2.95 s and 3.05 s.
    clock.advance(2950);
    EXPECT_EQ(c.coneHA(), 1.0);
    EXPECT_TRUE(c.isTicking());
    clock.advance(100);
    EXPECT_EQ(c.coneHA(), std::nullopt);
    EXPECT_FALSE(c.isTicking());
    // A further expected slew holds again, from the target now that the cone shows nothing.
    signalGotoSlewExpected();
    EXPECT_EQ(c.coneHA(), 4.0);
}

TEST_F(TelescopeConeTest, GotoRepliesFromTheTelescopeEndTheHoldOrStartTheSlew) {
    connectAsMaster();
    TelescopeConeAnimation& c = heldAt(-1, 1);
    // Making and holding the cone has already notified, so the end of the hold is counted from
    // here.
    const int held = notifications;
    // "Already there": a success with no slew ends the hold at once.
    vantrel.send(Server::kMain, code(C::TRACKED_OBJECT),
                 DeviceReplies::trackedObject(4, 5, 0, 0, 0, QByteArray("Already tracking M31")));
    ASSERT_TRUE(drive([&] { return client->pointing().lastGotoReply().value().has_value(); }, 5000, 1));
    EXPECT_EQ(c.coneHA(), std::nullopt);
    EXPECT_EQ(notifications, held + 1);

    // A slew of 12 s announced by the server: the client publishes the slew, then the reply.
    signalGotoSlewExpected();
    c.setTarget(3);
    vantrel.send(Server::kMain, code(C::TRACKED_OBJECT),
                 DeviceReplies::trackedObject(4, 5, 0, 0, 11.5, QByteArray("ann owns the slew")));
    ASSERT_TRUE(drive([&] { return mountSlewNotifier().value() != nullptr; }, 5000, 1));
    EXPECT_TRUE(c.isTicking());
    const double start = *c.coneHA();
    // 2 h in 12 s is a sixth of an hour each second, so the margin of 0.2 h allows for about 1.2 s
    // of clock time spent while waiting for the reply.
    EXPECT_NEAR(start, 1.0, 0.2) << "from the held place";
    clock.advance(6000);
    ASSERT_TRUE(c.coneHA());
    EXPECT_GT(*c.coneHA(), start);
    EXPECT_LT(*c.coneHA(), 3.0);

    // A failed reply changes nothing.
    TelescopeConeAnimation& other = heldAt(5, 6);
    vantrel.send(Server::kMain, code(C::TRACKED_OBJECT),
                 DeviceReplies::trackedObject(4, 5, 0, 0, 0, QByteArray("Mount busy")));
    // The reply can be read without a check for emptiness, because the first wait of this test
    // already saw one arrive.
    ASSERT_TRUE(drive([&] { return !client->pointing().lastGotoReply().value()->ok; }, 5000, 1));
    EXPECT_EQ(other.coneHA(), 5.0);
}

TEST_F(TelescopeConeTest, AdoptingASlewAlreadyUnderWay) {
    {
        TelescopeConeAnimation& c = makeCone();
        c.setTarget(2);
        // The arguments are the time left, the starting hour angle and the whole length. 50 - 30 =
        // 20 s have run, 0.4 of the 5 h from -3 to 2, which puts the cone at -1.
        c.adoptMidSlewIfNeeded(30s, -3, 50s);
        EXPECT_DOUBLE_EQ(*c.coneHA(), -3 + 5 * 0.4) << "20 s of 50 already run";
        EXPECT_EQ(notifications, 1);
        clock.advance(30000);
        EXPECT_EQ(c.coneHA(), std::nullopt);
    }
    {
        TelescopeConeAnimation& c = makeCone();
        c.setTarget(2);
        // With no total, the 30 s left count as the whole slew, so 15 s later the cone is halfway:
        // -3 + 2.5 = -0.5.
        c.adoptMidSlewIfNeeded(30s, -3);
        EXPECT_DOUBLE_EQ(*c.coneHA(), -3) << "without a total it starts now";
        clock.advance(15000);
        EXPECT_DOUBLE_EQ(*c.coneHA(), -0.5);
    }
    struct Row {
        const char* what;
        double start;
        bool adopts;
    };
    // The first two rows lie on either side of the 0.05 h within which a start counts as being at
    // the target.
    const Row rows[] = {{"0.04 h from the target", 2.04, false},
                        {"0.06 h from it", 2.06, true},
                        {"the same place a day on", 26.5, true}};
    for (const Row& row : rows) {
        TelescopeConeAnimation& c = makeCone();
        c.setTarget(2);
        c.adoptMidSlewIfNeeded(10s, row.start);
        EXPECT_EQ(c.isTicking(), row.adopts) << row.what;
    }
    {
        TelescopeConeAnimation& c = makeCone();
        c.setTarget(2);
        c.adoptMidSlewIfNeeded(0s, -3);
        EXPECT_FALSE(c.isTicking()) << "nothing remaining";
    }
    {
        // A real animation from -3 h to 2 h is running: adoption leaves it alone.
        TelescopeConeAnimation& c = heldAt(-3, 2);
        announce(20s);
        // 4 s of 20 s is a fifth of 5 h, so the cone is at -2. Had the adoption taken over, it
        // would read 0.
        clock.advance(4000);
        c.adoptMidSlewIfNeeded(10s, 0);
        EXPECT_DOUBLE_EQ(*c.coneHA(), -2.0);
    }
    {
        // An announced animation that starts within 0.05 h of the target is no real one: adopted.
        TelescopeConeAnimation& c = makeCone();
        c.setTarget(2);
        // There was no hold, so this slew runs from the target to itself and shows no movement
        // worth keeping.
        announce(20s);
        c.adoptMidSlewIfNeeded(10s, 0);
        EXPECT_DOUBLE_EQ(*c.coneHA(), 0.0);
    }
}

TEST_F(TelescopeConeTest, DisposeEndsEverythingAndTheChartReadsTheCone) {
    TelescopeConeAnimation& c = heldAt(-2, 1);
    ChartInputs in;
    in.displayMode = DisplayMode::geocentric;
    in.trackedObject = TrackedObject::sun;
    // The Sun's 4 h is what the chart falls back to, and it differs from the cone's -2 h so the
    // two sources can be told apart.
    in.sunHA = 4;
    in.telescopeCone = &c;
    EXPECT_EQ(GeocentricPainter(GridPainter::geocentricInputs(in)).telescopeHA(), -2.0) << "the cone wins";
    c.dispose();
    EXPECT_FALSE(c.isTicking());
    const int before = notifications;
    signalGotoSlewExpected();
    announce(10s);
    clock.advance(500);
    EXPECT_EQ(notifications, before) << "no subscription and no listener is left";
    EXPECT_EQ(clock.armedAlarmCount(), baselineAlarms);
    // 3.5 s after the announcement the 10 s slew would still be under way, so reading 4 h shows
    // that the disposed cone did not take it up.
    clock.advance(3000);
    EXPECT_EQ(GeocentricPainter(GridPainter::geocentricInputs(in)).telescopeHA(), 4.0) << "back to the Sun";
}

TEST(TelescopeConeWithoutClient, IsNotMadeBeforeTheClientExists) {
    // A plain TEST has no fixture to create the client, and the reset drops one that an earlier
    // test may have left in the process.
    VantrelClient::resetInstanceForTests();
    try {
        TelescopeConeAnimation cone;
        FAIL() << "made without a client";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "VantrelClient not initialized. Call initialize() first.");
    }
}
