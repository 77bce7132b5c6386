#include "models/mount_notifiers.h"
#include "models/sky_list.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

namespace {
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
    EXPECT_EQ(mountSideText(MountSide::west), "MountSide.west");
}

TEST(MountSideRule, MeridianBoundsBelongToTheMeridian) {
    struct Case {
        double hourAngle;
        std::optional<MountSide> side;
        const char* label;
    };
    const Case cases[] = {
        {0.02, std::nullopt, "Meridian"},   {-0.02, std::nullopt, "Meridian"}, {0.0201, MountSide::west, "West"},
        {-0.0201, MountSide::east, "East"}, {0.01, std::nullopt, "Meridian"},  {std::nan(""), MountSide::east, "East"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mountSideForHourAngle(c.hourAngle), c.side) << c.hourAngle;
        EXPECT_EQ(skyListSideLabel(c.hourAngle), c.label) << c.hourAngle;
    }
}

TEST_F(MountNotifiers, StartValuesAndSameValueSilence) {
    EXPECT_EQ(mountSideNotifier().value(), MountSide::east);
    EXPECT_EQ(mountSlewNotifier().value(), nullptr);
    EXPECT_EQ(serverTrackingStateNotifier().value(), nullptr);
    EXPECT_EQ(gotoRequestNotifier().value(), nullptr);
    EXPECT_EQ(gotoSlewExpectedNotifier().value(), 0);

    QSignalSpy side(&mountSideNotifier(), &ChangeNotifier::changed);
    mountSideNotifier().setValue(MountSide::east);
    mountSideNotifier().setValue(std::nullopt);
    mountSideNotifier().setValue(std::nullopt);
    EXPECT_EQ(side.count(), 1);

    // Records have no equality: a new record with the same contents notifies, the same object does not.
    QSignalSpy requests(&gotoRequestNotifier(), &ChangeNotifier::changed);
    const auto request = std::make_shared<const GotoRequest>(GotoRequest{"M 31", 0.71, 41.27, false, "G", 5.0, {}});
    gotoRequestNotifier().setValue(request);
    gotoRequestNotifier().setValue(request);
    gotoRequestNotifier().setValue(std::make_shared<const GotoRequest>(*request));
    gotoRequestNotifier().setValue(nullptr);
    gotoRequestNotifier().setValue(nullptr);
    EXPECT_EQ(requests.count(), 3);

    QSignalSpy expected(&gotoSlewExpectedNotifier(), &ChangeNotifier::changed);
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
    for (const Case c : {Case{0, 10}, Case{2500, 8}, Case{9000, 1}, Case{9999, 1}, Case{10000, 0}, Case{11000, 0}})
        EXPECT_EQ(slew.remainingSecondsAt(start + std::chrono::milliseconds(c.afterMs)), c.remaining) << c.afterMs;
    // Less than a millisecond left counts as none.
    EXPECT_EQ(slew.remainingSecondsAt(start + std::chrono::microseconds(9'999'500)), 0);

    ManualClock clock;
    clock.install();
    const MountSlew announced{DateTime::now(), std::chrono::seconds(10)};
    clock.advance(2500);
    EXPECT_EQ(announced.remainingSeconds(), 8);
    clock.advance(8500);
    EXPECT_EQ(announced.remainingSeconds(), 0);
}

TEST(TargetGotoReply, SuccessRule) {
    EXPECT_TRUE(TargetGotoReply::okFor(3, ""));
    EXPECT_TRUE(TargetGotoReply::okFor(0, "Already tracking"));
    EXPECT_TRUE(TargetGotoReply::okFor(0, "slew skipped"));
    EXPECT_FALSE(TargetGotoReply::okFor(0, "already tracking"));
    EXPECT_FALSE(TargetGotoReply::okFor(0, "Below horizon"));
    EXPECT_FALSE(TargetGotoReply::rejected().ok);
    EXPECT_EQ(TargetGotoReply::rejected().message, "Server rejected GoTo");
}

TEST(SkyList, MembershipEdges) {
    struct Case {
        const char* what;
        double dec, lat, lst, ra;
        bool onList;
    };
    const Case cases[] = {
        {"hour angle exactly +6 h, high", 60.0, 50.0, 6.0, 0.0, true},
        {"hour angle exactly -6 h, high", 60.0, 50.0, 0.0, 6.0, true},
        {"hour angle 6.01 h", 60.0, 50.0, 6.01, 0.0, false},
        {"from the equator, the north pole", 90.0, 0.0, 0.0, 0.0, false},
        {"from the equator, the south pole", -90.0, 0.0, 0.0, 0.0, false},
        {"on the meridian, overhead", 50.0, 50.0, 12.0, 12.0, true},
        {"wrapped across 0 h", 20.0, 50.0, 23.5, 0.5, true},
    };
    for (const Case& c : cases) EXPECT_EQ(isOnSkyList(c.dec, c.lat, c.lst, c.ra), c.onList) << c.what;

    // At hour angle 6 h from latitude 30, sin(altitude) = sin(dec) / 2: -0.5 and -0.6 degrees high.
    const double decAtMinus05 = std::asin(2 * std::sin(-0.5 * M_PI / 180)) * 180 / M_PI;
    const double decAtMinus06 = std::asin(2 * std::sin(-0.6 * M_PI / 180)) * 180 / M_PI;
    EXPECT_NEAR(geometricAltitudeDeg(decAtMinus05, 30.0, 6.0, 0.0), -0.5, 1e-9);
    EXPECT_TRUE(isOnSkyList(decAtMinus05, 30.0, 6.0, 0.0));
    EXPECT_FALSE(isOnSkyList(decAtMinus06, 30.0, 6.0, 0.0));
    // Upper culmination exactly on the horizon (|lat - dec| = 90) is out, above it is in.
    EXPECT_FALSE(canClearHorizon(30.0, -60.0));
    EXPECT_TRUE(canClearHorizon(30.0, -59.9));

    EXPECT_EQ(reducedHourAngle(12.0, 0.0), 12.0);
    EXPECT_EQ(reducedHourAngle(0.0, 12.0), 12.0);
    EXPECT_TRUE(std::isnan(reducedHourAngle(INFINITY, 0.0)));
    EXPECT_FALSE(isOnSkyList(10.0, 50.0, INFINITY, 0.0));
}

TEST(SkyList, OrderingEastToWest) {
    struct Item {
        QString name;
        double ra, dec;
    };
    const QList<Item> items = {{"west", 2.0, 40.0}, {"set", 20.0, 40.0}, {"east", 6.0, 40.0}, {"meridian", 4.0, 40.0}};
    const QList<Item> before = items;
    const auto listed = skyListEastToWest(
        items, [](const Item& i) { return i.dec; }, 50.0, 4.0, [](const Item& i) { return i.ra; });
    QStringList names;
    for (const Item& i : listed) names << i.name;
    EXPECT_EQ(names, (QStringList{"east", "meridian", "west"}));
    EXPECT_EQ(items.size(), before.size());
    EXPECT_EQ(items.first().name, "west");
    EXPECT_TRUE(skyListEastToWest(
                    QList<Item>{}, [](const Item& i) { return i.dec; }, 50.0, 4.0, [](const Item& i) { return i.ra; })
                    .isEmpty());

    const QList<int> keys = {3, -1, 7, -2, 1};
    const auto sorted = sortEastToWest(keys, [](int k) -> std::optional<double> {
        if (k < 0) return std::nullopt;
        return double(k);
    });
    EXPECT_EQ(sorted.mid(0, 3), (QList<int>{1, 3, 7}));
    EXPECT_LT(sorted[3], 0);
    EXPECT_LT(sorted[4], 0);
}

TEST(SkyList, Labels) {
    struct Case {
        double h;
        const char* label;
    };
    for (const Case c : {Case{0.0, "+0.0h"}, Case{1.5, "+1.5h"}, Case{-0.3, "-0.3h"}, Case{-0.03, "-0.0h"},
                         Case{-0.0, "+0.0h"}, Case{5.96, "+6.0h"}})
        EXPECT_EQ(skyListHaLabel(c.h), c.label) << c.h;
}
