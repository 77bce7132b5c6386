/*
 * Checks the mount's shared state and the small rules around it: which side of the meridian the
 * mount is on, where home lies for that side, how long a slew still runs and when a GoTo reply
 * counts as success. The state lives in notifiers reached through free functions and announces
 * changes by a signal. Setting the side moves the home position with it.
 */
#include "models/mount_notifiers.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

namespace {
// The notifiers outlive a single test. Resetting them before and after keeps a side or slew set
// here from becoming another test's start value.
class MountNotifiers : public ::testing::Test {
protected:
    void SetUp() override { resetMountNotifiersForTests(); }
    void TearDown() override { resetMountNotifiersForTests(); }
};
} // namespace

TEST(TrackedObject, TextForms) {
    EXPECT_EQ(trackedObjectName(TrackedObject::dso), "dso");
    EXPECT_EQ(trackedObjectText(TrackedObject::star), "TrackedObject.star");
    EXPECT_EQ(int(TrackedObject::dso), 13);
}

TEST(MountSideRule, MeridianBoundsBelongToTheMeridian) {
    struct Case {
        double hourAngle;
        std::optional<MountSide> side;
    };
    // Within 0.02 h of the meridian, bounds included, there is no side. Beyond that a positive
    // hour angle is west and a negative one east; NaN falls to east.
    const Case cases[] = {
        {0.02, std::nullopt},   {-0.02, std::nullopt}, {0.0201, MountSide::west},
        {-0.0201, MountSide::east}, {0.01, std::nullopt},  {std::nan(""), MountSide::east},
    };
    for (const Case& c : cases) EXPECT_EQ(mountSideForHourAngle(c.hourAngle), c.side) << c.hourAngle;
}

TEST_F(MountNotifiers, StartValuesAndSameValueSilence) {
    EXPECT_EQ(mountSideNotifier().value(), MountSide::east);
    EXPECT_EQ(mountSlewNotifier().value(), nullptr);
    EXPECT_EQ(serverTrackingStateNotifier().value(), nullptr);
    EXPECT_EQ(gotoSlewExpectedNotifier().value(), 0);

    QSignalSpy side(&mountSideNotifier(), &ChangeNotifier::changed);
    mountSideNotifier().setValue(MountSide::east);
    mountSideNotifier().setValue(std::nullopt);
    mountSideNotifier().setValue(std::nullopt);
    // East was already the value and the second nullopt repeats the first, so one real change
    // remains.
    EXPECT_EQ(side.count(), 1);

    // Records have no equality: a new record with the same contents notifies, the same object does not.
    QSignalSpy slews(&mountSlewNotifier(), &ChangeNotifier::changed);
    const auto slew = std::make_shared<const MountSlew>();
    mountSlewNotifier().setValue(slew);
    mountSlewNotifier().setValue(slew);
    mountSlewNotifier().setValue(std::make_shared<const MountSlew>(*slew));
    mountSlewNotifier().setValue(nullptr);
    mountSlewNotifier().setValue(nullptr);
    // Counted are the first record, its copy at a new address and the return to null.
    EXPECT_EQ(slews.count(), 3);

    QSignalSpy expected(&gotoSlewExpectedNotifier(), &ChangeNotifier::changed);
    // The value is a counter rather than a flag, so a second request is a new value and is not
    // swallowed as a repeat.
    signalGotoSlewExpected();
    signalGotoSlewExpected();
    EXPECT_EQ(gotoSlewExpectedNotifier().value(), 2);
    EXPECT_EQ(expected.count(), 2);
}

TEST_F(MountNotifiers, HomeFollowsTheLatchedSide) {
    struct Case {
        std::optional<MountSide> side;
        double lst, ha, ra, az;
        bool west;
    };
    // Right ascension is sidereal time minus hour angle, brought into 0 to 24: 3 - 6 gives 21, and
    // 23 + 6 gives 5. No side counts as east.
    const Case cases[] = {
        {MountSide::west, 3.0, 6.0, 21.0, 270.0, true},
        {MountSide::east, 3.0, -6.0, 9.0, 90.0, false},
        {std::nullopt, 3.0, -6.0, 9.0, 90.0, false},
        {MountSide::east, 23.0, -6.0, 5.0, 90.0, false},
        {MountSide::west, 6.0, 6.0, 0.0, 270.0, true},
    };
    for (const Case& c : cases) {
        mountSideNotifier().setValue(c.side);
        EXPECT_EQ(homeHaHours(), c.ha);
        EXPECT_EQ(homeRaFromLst(c.lst), c.ra) << c.lst;
        EXPECT_EQ(homeAzimuthDegrees(), c.az);
        EXPECT_EQ(homeIsWestOfMeridian(), c.west);
    }
}

TEST(MountSlew, RemainingSecondsRoundUpAndStopAtZero) {
    const DateTime start = DateTime::local(2025, 3, 1, 21, 0, 0);
    const MountSlew slew{start, std::chrono::seconds(10)};
    struct Case {
        qint64 afterMs;
        int remaining;
    };
    // After 2500 ms, 7.5 s remain and show as 8. A single millisecond left still shows as 1.
    for (const Case c : {Case{0, 10}, Case{2500, 8}, Case{9000, 1}, Case{9999, 1}, Case{10000, 0}, Case{11000, 0}})
        EXPECT_EQ(slew.remainingSecondsAt(start + std::chrono::milliseconds(c.afterMs)), c.remaining) << c.afterMs;
    // Less than a millisecond left counts as none.
    EXPECT_EQ(slew.remainingSecondsAt(start + std::chrono::microseconds(9'999'500)), 0);

    ManualClock clock;
    // Must come before the slew is made, because its start is taken from the clock.
    clock.install();
    const MountSlew announced{DateTime::now(), std::chrono::seconds(10)};
    clock.advance(2500);
    EXPECT_EQ(announced.remainingSeconds(), 8);
    // Together 11 s have passed, one more than the slew lasts, and the result stays at 0 instead
    // of going negative.
    clock.advance(8500);
    EXPECT_EQ(announced.remainingSeconds(), 0);
}

TEST(TargetGotoReply, SuccessRule) {
    EXPECT_TRUE(TargetGotoReply::okFor(3, ""));
    // With 0 as the first argument the message decides, and its case matters: "already tracking"
    // below fails.
    EXPECT_TRUE(TargetGotoReply::okFor(0, "Already tracking"));
    EXPECT_TRUE(TargetGotoReply::okFor(0, "slew skipped"));
    EXPECT_FALSE(TargetGotoReply::okFor(0, "already tracking"));
    EXPECT_FALSE(TargetGotoReply::okFor(0, "Below horizon"));
    EXPECT_FALSE(TargetGotoReply::rejected().ok);
    EXPECT_EQ(TargetGotoReply::rejected().message, "Server rejected GoTo");
}
