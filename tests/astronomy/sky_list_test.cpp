/*
 * Checks which objects make a list of what is up now, how they are ordered and how they are
 * labelled. An object is listed if its hour angle is within 6 h, its culmination clears the
 * horizon and its present altitude is not too low. The hour angle, sidereal time minus right
 * ascension, is positive to the west, so ascending order runs from east to west.
 */
#include "astronomy/sky_list.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SkyList, MembershipEdges) {
    struct Case {
        const char* what;
        double dec, lat, lst, ra;
        bool onList;
    };
    // The wrapped case is 23.5 - 0.5 = 23 h, read as -1 h. From the equator each pole stands at
    // altitude 0, above the limit tested below, so it is the culmination rule that rejects it.
    const Case cases[] = {
        {"hour angle exactly +6 h, high", 60.0, 50.0, 6.0, 0.0, true},
        {"hour angle exactly -6 h, high", 60.0, 50.0, 0.0, 6.0, true},
        {"hour angle 6.01 h", 60.0, 50.0, 6.01, 0.0, false},
        {"from the equator, the north pole", 90.0, 0.0, 0.0, 0.0, false},
        {"from the equator, the south pole", -90.0, 0.0, 0.0, 0.0, false},
        {"on the meridian, overhead", 50.0, 50.0, 12.0, 12.0, true},
        {"wrapped across 0 h", 20.0, 50.0, 23.5, 0.5, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOnSkyList(c.dec, c.lat, c.lst, c.ra), c.onList) << c.what;

    // At hour angle 6 h from latitude 30, sin(altitude) = sin(dec) / 2: -0.5 and -0.6 degrees high.
    const double decAtMinus05 = std::asin(2 * std::sin(-0.5 * M_PI / 180)) * 180 / M_PI;
    const double decAtMinus06 = std::asin(2 * std::sin(-0.6 * M_PI / 180)) * 180 / M_PI;
    EXPECT_NEAR(geometricAltitudeDeg(decAtMinus05, 30.0, 6.0, 0.0), -0.5, 1e-9);
    // Both declinations, near -1.0 and -1.2, culminate about 59 degrees high, so only the present
    // altitude separates them: the cut lies between -0.5 and -0.6.
    EXPECT_TRUE(isOnSkyList(decAtMinus05, 30.0, 6.0, 0.0));
    EXPECT_FALSE(isOnSkyList(decAtMinus06, 30.0, 6.0, 0.0));
    // Upper culmination exactly on the horizon (|lat - dec| = 90) is out, above it is in.
    EXPECT_FALSE(canClearHorizon(30.0, -60.0));
    EXPECT_TRUE(canClearHorizon(30.0, -59.9));

    // The range excludes -12 and includes +12: 0 - 12 comes back as +12.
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
    // At sidereal time 4 h the hour angles are +2, -16 (wrapped to +8), -2 and 0, so "set" is past
    // 6 h and drops out.
    const QList<Item> items = {{"west", 2.0, 40.0}, {"set", 20.0, 40.0}, {"east", 6.0, 40.0}, {"meridian", 4.0, 40.0}};
    const QList<Item> before = items;
    const auto listed = skyListEastToWest(
        items, [](const Item& i) { return i.dec; }, 50.0, 4.0, [](const Item& i) { return i.ra; });
    QStringList names;
    for (const Item& i : listed)
        names << i.name;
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
    // Items without a key follow the keyed ones; their mutual order is left open.
    EXPECT_EQ(sorted.mid(0, 3), (QList<int>{1, 3, 7}));
    EXPECT_LT(sorted[3], 0);
    EXPECT_LT(sorted[4], 0);
}

TEST(SkyList, Labels) {
    struct Case {
        double h;
        const char* label;
    };
    // The sign is that of the value before rounding, so -0.03 keeps its minus, while negative zero
    // gets a plus.
    for (const Case c : {Case{0.0, "+0.0h"}, Case{1.5, "+1.5h"}, Case{-0.3, "-0.3h"}, Case{-0.03, "-0.0h"},
                         Case{-0.0, "+0.0h"}, Case{5.96, "+6.0h"}})
        EXPECT_EQ(skyListHaLabel(c.h), c.label) << c.h;
}

// The side label follows the mount-side rule: its bounds belong to the meridian.
TEST(SkyList, SideLabels) {
    struct Case {
        double h;
        const char* label;
    };
    // Both bounds, 0.02 h either way, still read as the meridian; NaN comes out as East.
    for (const Case c : {Case{0.02, "Meridian"}, Case{-0.02, "Meridian"}, Case{0.0201, "West"}, Case{-0.0201, "East"},
                         Case{0.01, "Meridian"}, Case{std::nan(""), "East"}})
        EXPECT_EQ(skyListSideLabel(c.h), c.label) << c.h;
}
