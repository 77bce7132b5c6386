// The dashboard's texts, thresholds and sky-camera tiles, and its value lists, as tables.

#include "dashboard/cam_value_list.h"
#include "dashboard/dashboard_readouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The mount status goes through describeMountStatus as a word and a colour role together, so a
// changed text or a changed colour both fail. A number without a word of its own, such as 5, has
// to come out as a dim Unknown and not as an alarm.
TEST(DashboardReadouts, StatusWordsAndThrottleFlags) {
    EXPECT_EQ(describeMountStatus(0), (DashWord{"Idle", DashRole::good}));
    EXPECT_EQ(describeMountStatus(1), (DashWord{"Tracking", DashRole::good}));
    EXPECT_EQ(describeMountStatus(2), (DashWord{"Slewing", DashRole::warning}));
    EXPECT_EQ(describeMountStatus(3), (DashWord{"Error", DashRole::alarm}));
    EXPECT_EQ(describeMountStatus(5), (DashWord{"Unknown", DashRole::dim}));
    // The flags are bits, and the order in which they are tested matters. 5 is 0x1 plus 0x4 and
    // must read Under-volt, so the 0x1 bit wins over the throttle bit. 0x50000 is 0x10000 plus
    // 0x40000, and since 0x40000 alone reads OK, the earlier low voltage comes from 0x10000.
    const struct {
        qint64 flags;
        const char* text;
        DashRole role;
    } throttles[] = {
        {0, "OK", DashRole::good},
        {5, "Under-volt", DashRole::alarm},
        {0x2, "Throttled", DashRole::warning},
        {0x4, "Throttled", DashRole::warning},
        {0x8, "Temp limit", DashRole::warning},
        {0x50000, "Low V earlier", DashRole::warning},
        {0x40000, "OK", DashRole::good},
    };
    for (const auto& row : throttles)
        EXPECT_EQ(describeThrottle(row.flags), (DashWord{row.text, row.role})) << row.flags;
}

TEST(DashboardReadouts, RatesRightAscensionAndDeclination) {
    // The unit is picked from the raw byte count before rounding. 1048575 is one byte short of
    // 1024 * 1024, so it stays in KB and rounds up to 1024 KB, while the next byte switches to MB
    // with one decimal.
    EXPECT_EQ(formatRate(1023), "1023 B/s");
    EXPECT_EQ(formatRate(1024), "1 KB/s");
    EXPECT_EQ(formatRate(1048575), "1024 KB/s");
    EXPECT_EQ(formatRate(1048576), "1.0 MB/s");
    // Hours wrap into one day after rounding to whole seconds. 23.99999 h is 0.036 s short of
    // midnight, so it rounds to 24 h and must show 00h, not 24h. 5.5125 h is 5 h and 30.75 min,
    // which gives the 45 s.
    const struct {
        double hours;
        const char *first, *second;
    } ras[] = {
        {-1.5, "22h 30m", "00s"}, {23.99999, "00h 00m", "00s"}, {5.5125, "05h 30m", "45s"}, {48, "00h 00m", "00s"}};
    for (const auto& row : ras) {
        EXPECT_EQ(splitRa(row.hours).first, row.first) << row.hours;
        EXPECT_EQ(splitRa(row.hours).second, row.second) << row.hours;
    }
    // The sign has to be kept apart from the whole degrees: -0.5 has 0 degrees and would otherwise
    // lose its minus. Negative zero and NaN both read as plus zero. 89.99 is 89° and 59.4′, hence
    // 24″, and -123.5 shows that the value is not held to 90.
    const struct {
        double degrees;
        const char *first, *second;
    } decs[] = {{-0.5, "-00° 30′", "00″"},
                {-0.0, "+00° 00′", "00″"},
                {std::numeric_limits<double>::quiet_NaN(), "+00° 00′", "00″"},
                {89.99, "+89° 59′", "24″"},
                {-123.5, "-123° 30′", "00″"}};
    for (const auto& row : decs) {
        EXPECT_EQ(splitDec(row.degrees).first, row.first) << row.degrees;
        EXPECT_EQ(splitDec(row.degrees).second, row.second) << row.degrees;
    }
}

// Baseline with the freshness flags set and mild readings, so that a test can change one field and
// read the effect off one tile. The memory is 1 of 4, a quarter full, and the battery of 80 lies
// above its amber limit of 50.
DashboardSnapshot freshSnapshot() {
    DashboardSnapshot s;
    s.connected = s.weatherFresh = s.computerFresh = s.mountValid = s.mountHardwarePresent = true;
    s.temperature = 12.5;
    s.humidity = 50;
    s.wind = 5;
    s.gust = 5;
    s.cloudLow = s.cloudMid = s.cloudHigh = 10;
    s.precipitation = 0;
    s.cpuPercent = 10;
    s.cpuTemperature = 40;
    s.ramUsed = 1;
    s.ramTotal = 4;
    s.battery = 80;
    return s;
}

TEST(DashboardReadouts, RainTextAndColourFollowThePrecipitation) {
    // The number of decimals follows the unrounded amount: 9.96 is below 10 and keeps one decimal,
    // giving 10.0, while 12.6 is shown whole as 13. The colour also looks at the raw value, so
    // 2.44 is still good and 2.5 already warns.
    const struct {
        double mm;
        const char* text;
        DashRole role;
    } rows[] = {{0.04, "0 mm", DashRole::good},
                {2.44, "2.4 mm", DashRole::good},
                {2.5, "2.5 mm", DashRole::warning},
                {9.96, "10.0 mm", DashRole::warning},
                {12.6, "13 mm", DashRole::alarm}};
    for (const auto& row : rows) {
        DashboardSnapshot s = freshSnapshot();
        s.precipitation = row.mm;
        // The tile is copied because the rows returned here are a temporary; a reference into its
        // list would dangle after this statement.
        const DashTile rain = buildDashboardRows(s).wx[1];
        EXPECT_EQ(rain.text, row.text) << row.mm;
        EXPECT_EQ(rain.role, row.role) << row.mm;
    }
}

TEST(DashboardReadouts, ThresholdsAndRingFractions) {
    // Limits belong to the worse side: a battery of 50 is amber and 50.1 is good. Ring fractions
    // are left unclamped here, as an air temperature of 45 on a ring of 50 degrees from -10 gives
    // 55 / 50 = 1.1. A fraction of -1 marks a tile whose ring is not checked.
    const struct {
        const char* what;
        void (*set)(DashboardSnapshot&);
        int row, tile;
        DashRole role;
        double fraction;
    } rows[] = {
        {"battery 50", [](DashboardSnapshot& s) { s.battery = 50; }, 2, 1, DashRole::warning, 0.5},
        {"battery 50.1", [](DashboardSnapshot& s) { s.battery = 50.1; }, 2, 1, DashRole::good, 0.501},
        {"battery 20", [](DashboardSnapshot& s) { s.battery = 20; }, 2, 1, DashRole::alarm, 0.2},
        {"cpu 60", [](DashboardSnapshot& s) { s.cpuPercent = 60; }, 1, 0, DashRole::warning, 0.6},
        {"cpu 85", [](DashboardSnapshot& s) { s.cpuPercent = 85; }, 1, 0, DashRole::alarm, 0.85},
        {"ram 70", [](DashboardSnapshot& s) { s.ramUsed = 7, s.ramTotal = 10; }, 1, 1, DashRole::warning, 0.7},
        {"cpu temp 75", [](DashboardSnapshot& s) { s.cpuTemperature = 75; }, 1, 2, DashRole::alarm, 55.0 / 65},
        {"humidity 95", [](DashboardSnapshot& s) { s.humidity = 95; }, 0, 3, DashRole::alarm, 0.95},
        {"air temp -10", [](DashboardSnapshot& s) { s.temperature = -10; }, 0, 2, DashRole::neutral, 0},
        {"air temp 45 over the ring", [](DashboardSnapshot& s) { s.temperature = 45; }, 0, 2, DashRole::neutral, 1.1},
        {"wind 20", [](DashboardSnapshot& s) { s.wind = 20; }, 0, 4, DashRole::warning, -1},
        {"gust 50", [](DashboardSnapshot& s) { s.gust = 50; }, 0, 5, DashRole::alarm, -1},
    };
    for (const auto& row : rows) {
        DashboardSnapshot s = freshSnapshot();
        row.set(s);
        const DashboardRows built = buildDashboardRows(s);
        // The order of this array gives the table's row numbers their meaning: 0 is weather, 1 is
        // the computer and 2 is the mount.
        const QList<DashTile>* lists[] = {&built.wx, &built.cpu, &built.mount};
        const DashTile& tile = (*lists[row.row])[row.tile];
        EXPECT_EQ(tile.role, row.role) << row.what;
        if (row.fraction >= 0) {
            // An ASSERT is needed since the next line dereferences the optional.
            ASSERT_TRUE(tile.fraction) << row.what;
            EXPECT_NEAR(*tile.fraction, row.fraction, 1e-9) << row.what;
        }
    }
}

TEST(DashboardReadouts, StaleRowsShowDashesInTheInactiveColour) {
    DashboardSnapshot s = freshSnapshot();
    // The connected flag stays true from the baseline. That is why the offline mount is an alarm
    // further down, where a dashboard without a link would show it in the inactive colour.
    s.weatherFresh = s.computerFresh = s.mountValid = false;
    s.rxHistory = {1, 2, 3};
    const DashboardRows rows = buildDashboardRows(s);
    for (const DashTile& tile : rows.wx)
        EXPECT_FALSE(tile.hasValue) << qPrintable(tile.label);
    EXPECT_FALSE(rows.wx[0].covers[0]);
    EXPECT_EQ(rows.cpu[3].rxHistory.size(), 3) << "the histories stay drawn";
    EXPECT_EQ(rows.cpu[3].rxRole, DashRole::inactive);
    EXPECT_EQ(rows.mount[0].text, "Offline");
    EXPECT_EQ(rows.mount[0].role, DashRole::alarm) << "while connected";
    EXPECT_EQ(rows.mount[1].text, "--");
    EXPECT_EQ(rows.mount[1].role, DashRole::inactive);
}

TEST(DashboardReadouts, CameraTilesFollowLiveEditableAndMode) {
    DashboardSnapshot s;
    s.connected = true;
    DashboardRows rows = buildDashboardRows(s);
    EXPECT_EQ(rows.cam[0].text, "--");
    EXPECT_EQ(rows.cam[1].role, DashRole::inactive);
    EXPECT_EQ(rows.cam[3].opacity, 1);

    s.camLive = s.camCanEdit = true;
    // The values are mode, gain, gamma and exposure. Gain 40 fills 0.4 of its ring, and gamma 1000
    // lies past the end of its range, so its ring stops at 1.
    s.cam = SkyCamValues{3, 40, 1000, 625};
    rows = buildDashboardRows(s);
    EXPECT_EQ(rows.cam[0].bigText, "A");
    EXPECT_EQ(rows.cam[0].text, "AUTO");
    EXPECT_DOUBLE_EQ(*rows.cam[1].fraction, 0.4);
    EXPECT_DOUBLE_EQ(*rows.cam[2].fraction, 1) << "gamma clamped";
    EXPECT_EQ(rows.cam[3].role, DashRole::inactive) << "exposure is automatic";
    EXPECT_EQ(rows.cam[3].opacity, 0.35);
    s.cam->mode = 1;
    rows = buildDashboardRows(s);
    EXPECT_EQ(rows.cam[0].bigText, "M");
    EXPECT_EQ(rows.cam[0].text, "MAN");
    EXPECT_EQ(rows.cam[3].role, DashRole::neutral);
    EXPECT_EQ(rows.cam[3].opacity, 1);
}

TEST(CamValueListTest, ListsStartOnTheNearestValueInTheSecondRow) {
    using namespace CamValueList;
    EXPECT_EQ(gainValues().size(), 101);
    EXPECT_EQ(gammaValues().size(), 41);
    EXPECT_EQ(exposureValues().size(), 30);
    // Values between or beyond the entries land on the closest one: 700 goes to 625, and gamma
    // 1000 goes to the last entry, 300.
    const struct {
        QList<int> values;
        int current, expected;
    } rows[] = {
        {gammaValues(), 112, 110},  {exposureValues(), 700, 625}, {exposureValues(), 4, 3},
        {gammaValues(), 1000, 300}, {gainValues(), 0, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.values[nearestIndex(row.values, row.current)], row.expected) << row.current;
    EXPECT_EQ(startOffset(0), 0);
    EXPECT_EQ(startOffset(1), 0);
    // A row is 36 high and the chosen value sits in the second row, so index 10 scrolls by (10 -
    // 1) * 36 = 324. Indexes 0 and 1 both start at the top because the offset may not go negative.
    EXPECT_EQ(startOffset(10), 324);
    EXPECT_EQ(clampedIndex(40, 30), 29);
    EXPECT_EQ(clampedIndex(-2, 30), 0);
}

} // namespace
