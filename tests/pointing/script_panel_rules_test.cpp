// The script panel's decisions without its widgets: screen choice, who may stop, the editor's
// total duration, the position line, the days a start can be picked on, and the walking highlight
// on the manual clock.

#include "pointing/script_panel_rules.h"
#include "pointing/script_step_highlight_cycle.h"

#include "platform/device_time_zone.h"
#include "support/manual_clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(ScriptPanelRulesTest, EditorOnlyWhileEditingSignedInAndNothingRuns) {
    struct Row {
        bool editing, signedIn, running;
        ScriptPanelScreen screen;
    };
    const Row rows[] = {
        {true, true, false, ScriptPanelScreen::editor},
        {true, false, false, ScriptPanelScreen::list}, // signed out meanwhile
        {true, true, true, ScriptPanelScreen::list},   // the device started a script
        {false, true, false, ScriptPanelScreen::list},
        {false, false, true, ScriptPanelScreen::list},
    };
    for (const Row& row : rows)
        EXPECT_EQ(scriptPanelScreen(row.editing, row.signedIn, row.running), row.screen)
            << row.editing << row.signedIn << row.running;
}

TEST(ScriptPanelRulesTest, StopButtonOnlyInCaptureForAuthorAdminOrAdminClient) {
    struct Row {
        const char* what;
        bool signedIn;
        int step;
        const char* author;
        const char* account;
        bool admin;
        bool deviceAdmin;
        bool mayStop;
    };
    const Row rows[] = {
        {"the author, other letter case", true, 8, "Obs1", "obs1", false, false, true},
        {"another user", true, 8, "obs1", "obs2", false, false, false},
        {"an administrator account", true, 8, "obs1", "obs2", true, false, true},
        {"a client the device made administrator", true, 8, "obs1", "obs2", false, true, true},
        {"no author reported", true, 8, "", "obs2", false, false, true},
        {"the author while settling", true, 7, "obs1", "obs1", false, false, false},
        {"an administrator while parking", true, 9, "obs1", "obs2", true, true, false},
        {"signed out, no author", false, 8, "", "", false, false, false},
        {"signed out, device administrator", false, 8, "obs1", "", false, true, false},
    };
    for (const Row& row : rows) {
        ScriptStopFacts facts;
        facts.signedIn = row.signedIn;
        facts.running = true;
        facts.stepCode = row.step;
        facts.author = QString::fromUtf8(row.author);
        facts.accountName = QString::fromUtf8(row.account);
        facts.accountIsAdmin = row.admin;
        facts.deviceGrantedAdmin = row.deviceAdmin;
        EXPECT_EQ(scriptMayStop(facts), row.mayStop) << row.what;
    }
    ScriptStopFacts idle;
    idle.signedIn = true;
    idle.stepCode = 8;
    EXPECT_FALSE(scriptMayStop(idle)) << "nothing runs";
}

TEST(ScriptPanelRulesTest, TotalDurationIsOnePassTimesTheQueuedFilters) {
    EXPECT_EQ(scriptTotalDurationLabel(QStringLiteral("A"), 1500, 3), QStringLiteral("01:15:00"));
    EXPECT_EQ(scriptTotalDurationLabel(std::nullopt, 1500, 3), QStringLiteral("00:00:00")) << "no mode selected";
    EXPECT_EQ(scriptTotalDurationLabel(QStringLiteral("15"), 1500, 0), QStringLiteral("00:00:00")) << "no filters";
    EXPECT_EQ(scriptTotalDurationLabel(QStringLiteral("B"), 3900, 1), QStringLiteral("01:05:00"));
    EXPECT_EQ(scriptTotalDurationLabel(QStringLiteral("T"), -60, 2), QStringLiteral("00:00:00"));
    EXPECT_EQ(scriptTotalDurationLabel(QStringLiteral("A"), 90000, 5), QStringLiteral("125:00:00"));
}

class ScriptPanelTimesTest : public ::testing::Test {
protected:
    void SetUp() override { DeviceTimeZone::set(QTimeZone::utc()); }
    void TearDown() override { DeviceTimeZone::reset(); }
};

// Saturn from 50° N, 10° E at 2025-03-14 07:00 UT, from the Swiss Ephemeris:
//     swetest -p6 -b14.3.2025 -ut07:00 -topo10,50,0 -geopos10,50,0 -fhi -head
// gives altitude 10.99° and azimuth 291.36° from the south, so 111.36° from the north. Both lie
// well away from a half degree, so the whole degrees are exact whatever the series' error.
TEST_F(ScriptPanelTimesTest, PositionOfASolarBodyComesFromItsNameNotTheCoordinates) {
    const DateTime when = DateTime::local(2025, 3, 14, 7, 0);
    const QString expected = QStringLiteral("Position: Alt 11°, Az 111°");
    EXPECT_EQ(scriptPositionLabel(when, QStringLiteral("Saturn"), std::nullopt, std::nullopt, 50, 10), expected);
    EXPECT_EQ(scriptPositionLabel(when, QStringLiteral(" saturn "), 5.0, -60.0, 50, 10), expected);
    EXPECT_EQ(scriptPositionLabel(when, std::nullopt, std::nullopt, std::nullopt, 50, 10), std::nullopt);
    EXPECT_EQ(scriptPositionLabel(when, QStringLiteral("M31"), std::nullopt, std::nullopt, 50, 10), std::nullopt);
}

TEST_F(ScriptPanelTimesTest, PositionOfFixedCoordinates) {
    // A star by the celestial pole stands at the site's latitude, due north (0°, never 360°).
    const DateTime when = DateTime::local(2025, 3, 14, 21, 0);
    EXPECT_EQ(scriptPositionLabel(when, QStringLiteral("Near the pole"), 3.0, 89.9, 50, 10),
              QStringLiteral("Position: Alt 50°, Az 0°"));
}

TEST_F(ScriptPanelTimesTest, StartTextAsTheListShowsIt) {
    EXPECT_EQ(scriptWhenText(DateTime::local(2025, 3, 5, 21, 0)), QStringLiteral("5 Mar  21:00"));
    EXPECT_EQ(scriptWhenText(DateTime::local(2025, 12, 24, 7, 5)), QStringLiteral("24 Dec  07:05"));
}

TEST_F(ScriptPanelTimesTest, DaysRunFromTodayToAYearAhead) {
    const DateTime now = DateTime::local(2025, 3, 14, 22, 30);
    const ScriptDayChoice future = scriptDayChoice(now, DateTime::local(2025, 4, 2, 21, 0));
    EXPECT_EQ(future.first, QDate(2025, 3, 14));
    EXPECT_EQ(future.last, QDate(2026, 3, 14));
    EXPECT_EQ(future.initial, QDate(2025, 4, 2));
    EXPECT_EQ(scriptDayChoice(now, DateTime::local(2025, 3, 14, 21, 0)).initial, QDate(2025, 3, 14))
        << "a start already past opens on today";
    EXPECT_EQ(scriptDayChoice(now, DateTime::local(2024, 1, 1)).initial, QDate(2025, 3, 14));
    EXPECT_EQ(scriptDayChoice(now, DateTime::local(2027, 1, 1)).initial, QDate(2026, 3, 14))
        << "a start beyond the year opens on its last day";
    EXPECT_EQ(scriptStartAt(QDate(2025, 4, 2), 21, 30), DateTime::local(2025, 4, 2, 21, 30, 0));
}

TEST(ScriptStepHighlightCycleTest, EachLabelForASecondThenNoneForTwo) {
    ManualClock clock;
    clock.install();
    int redraws = 0;
    QObject owner;
    ScriptStepHighlightCycle cycle([&redraws] { ++redraws; }, &owner);
    cycle.start();
    EXPECT_EQ(cycle.index(), 0);
    EXPECT_EQ(redraws, 1);
    QList<int> seen;
    for (int second = 1; second <= 12; ++second) {
        clock.advance(1000);
        seen << cycle.index();
    }
    // 1..8 lit in turn, the pause at 9 and 10, the first label again at 11 s: an 11 s period.
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, -1, -1, 0, 1}));
    EXPECT_EQ(redraws, 1 + 11) << "one redraw per change, none during the pause";

    cycle.stop();
    EXPECT_EQ(cycle.index(), 0);
    EXPECT_FALSE(cycle.isRunning());
    clock.advance(5000);
    EXPECT_EQ(cycle.index(), 0);
    EXPECT_EQ(clock.armedAlarmCount(), 0);

    // Starting again while running begins at the first label without a second timer.
    cycle.start();
    clock.advance(3500);
    cycle.start();
    EXPECT_EQ(cycle.index(), 0);
    clock.advance(999);
    EXPECT_EQ(cycle.index(), 0);
    clock.advance(1);
    EXPECT_EQ(cycle.index(), 1);
}

} // namespace
