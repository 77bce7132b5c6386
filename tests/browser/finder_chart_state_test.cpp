#include "browser/finder_celestial_object.h"
#include "browser/finder_chart_state.h"
#include "catalogues/bright_star.h"
#include "catalogues/messier_catalogue.h"
#include "support/manual_clock.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

BrightStar finderStateStar(double distance) {
    return BrightStar::fromJson(QJsonObject{{QStringLiteral("StarID"), 7},
                                            {QStringLiteral("RA"), 5.0},
                                            {QStringLiteral("Dec"), 10.0},
                                            {QStringLiteral("Mag"), 1.5},
                                            {QStringLiteral("Distance"), distance}});
}

MessierCatalogue finderStateMessier() {
    return MessierCatalogue(QStringLiteral("M31"), QStringLiteral("Andromeda"), QStringLiteral("Spiral Galaxy"),
                            QStringLiteral("00h 42.7m"), QStringLiteral("+41° 16'"), 190, 3.4);
}

} // namespace

TEST(CelestialObjectTest, TrackedObjectAndIsDsoFollowTheNameAndTheParts) {
    using Parts = CelestialObject::Parts;
    struct Row {
        CelestialObject object;
        TrackedObject tracked;
        bool isDso;
    };
    const Row rows[] = {
        {CelestialObject(QStringLiteral("Moon"), 1, 2), TrackedObject::moon, false},
        {CelestialObject(QStringLiteral("SUN"), 1, 2), TrackedObject::sun, false},
        {CelestialObject(QStringLiteral("Home"), 1, 2), TrackedObject::home, false},
        {CelestialObject(QStringLiteral("Vega"), 1, 2), TrackedObject::star, false},
        {CelestialObject(QStringLiteral("Jupiter"), 1, 2, Parts{std::nullopt, TrackedObject::jupiter, std::nullopt}),
         TrackedObject::jupiter, false},
        {CelestialObject(QStringLiteral("M31"), 1, 2, Parts{finderStateMessier(), std::nullopt, std::nullopt}),
         TrackedObject::dso, true},
        // A Messier part named like the Moon is still the Moon, and not a deep-sky object.
        {CelestialObject(QStringLiteral("moon"), 1, 2, Parts{finderStateMessier(), std::nullopt, std::nullopt}),
         TrackedObject::moon, false},
        {CelestialObject(QStringLiteral("M31"), 1, 2, Parts{finderStateMessier(), std::nullopt, finderStateStar(3)}),
         TrackedObject::dso, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.object.trackedObject(), row.tracked) << row.object.name().toStdString();
        EXPECT_EQ(row.object.isDSO(), row.isDso) << row.object.name().toStdString();
    }
}

TEST(CelestialObjectTest, CopiesTheMessierPositionAndTheStarDistance) {
    const CelestialObject messier(QStringLiteral("M31"), 0, 0,
                                  CelestialObject::Parts{finderStateMessier(), std::nullopt, std::nullopt});
    EXPECT_NEAR(*messier.messierRA(), 0 + 42.7 / 60, 1e-9);
    EXPECT_NEAR(*messier.messierDec(), 41 + 16.0 / 60, 1e-9);
    const CelestialObject star(QStringLiteral("Star"), 5, 10,
                               CelestialObject::Parts{std::nullopt, std::nullopt, finderStateStar(25.3)});
    EXPECT_DOUBLE_EQ(*star.starDistance(), 25.3);
    EXPECT_FALSE(CelestialObject(QStringLiteral("x"), 0, 0).starDistance());
}

class FinderChartStateTest : public ::testing::Test {
protected:
    void SetUp() override { clock.install(); }
    ManualClock clock;
};

TEST_F(FinderChartStateTest, StartsTrackingOrHorizonLockedAndOnlyTheLockedModeTurnsWithTheSky) {
    FinderChartState tracking({5, 20, 3, true, 0});
    EXPECT_EQ(tracking.mode(), StarChartViewMode::tracking);
    clock.advance(3'600'000);
    EXPECT_FALSE(tracking.tick());
    EXPECT_DOUBLE_EQ(tracking.centerRA(), 5);

    FinderChartState locked({5, 20, 3, false, 0});
    EXPECT_EQ(locked.mode(), StarChartViewMode::horizonLocked);
    EXPECT_DOUBLE_EQ(locked.lockedHa(), -2);
    clock.advance(3'600'000);
    EXPECT_TRUE(locked.tick());
    EXPECT_NEAR(locked.centerRA(), 5 + 1.0027379, 1e-6);
}

TEST_F(FinderChartStateTest, SmallMovesOfTheSkyWaitForTheNextVisibleStep) {
    FinderChartState locked({5, 20, 3, false, 0});
    clock.advance(500); // 0.5 s of sidereal time moves the centre by less than 0.0002 h
    EXPECT_FALSE(locked.tick());
    clock.advance(300);
    EXPECT_TRUE(locked.tick());
}

TEST_F(FinderChartStateTest, DragsMoveTheCentreAndStopAtThePoles) {
    FinderChartState state({5, 20, 3, false, 0});
    EXPECT_TRUE(state.beginDrag());
    EXPECT_EQ(state.mode(), StarChartViewMode::manualBrowse);
    state.dragHorizontal(40);
    EXPECT_DOUBLE_EQ(state.centerDec(), 30);
    state.dragVertical(40);
    EXPECT_NEAR(state.centerRA(), 5 - 0.6667, 1e-4);
    state.dragHorizontal(1000);
    EXPECT_DOUBLE_EQ(state.centerDec(), 90);
    state.endDrag();
    // The sky no longer turns the chart once the observer moved it.
    clock.advance(3'600'000);
    EXPECT_FALSE(state.tick());
    // Turning tracking off holds the dragged centre's hour angle; turning it on jumps.
    FinderChartState::Inputs in = state.inputs();
    in.isTracking = true;
    state.update(in);
    EXPECT_EQ(state.mode(), StarChartViewMode::tracking);
    EXPECT_DOUBLE_EQ(state.centerRA(), 5);
    EXPECT_DOUBLE_EQ(state.centerDec(), 20);
}

TEST_F(FinderChartStateTest, UpdateRulesApplyInOrder) {
    FinderChartState state({5, 20, 3, false, 0});
    // A re-centre with a new sidereal time: the chart re-centres and keeps its old anchor.
    state.update({7, -95, 4, true, 1});
    EXPECT_EQ(state.mode(), StarChartViewMode::tracking);
    EXPECT_DOUBLE_EQ(state.centerRA(), 7);
    EXPECT_DOUBLE_EQ(state.centerDec(), -90);
    EXPECT_DOUBLE_EQ(state.anchorLst(), 3);
    // The next lst change renews it.
    state.update({7, -95, 4.5, true, 1});
    EXPECT_DOUBLE_EQ(state.anchorLst(), 4.5);
    // In the locked mode a new lst turns the centre by the held hour angle.
    state.update({7, -95, 4.5, false, 1});
    state.update({7, -95, 5.5, false, 1});
    EXPECT_DOUBLE_EQ(state.centerRA(), 8);

    // Tracking on: the requested centre; a new requested centre is followed while tracking.
    state.update({8, 10, 4.5, true, 1});
    EXPECT_EQ(state.mode(), StarChartViewMode::tracking);
    EXPECT_DOUBLE_EQ(state.centerRA(), 8);
    state.update({25, 10, 4.5, true, 1});
    EXPECT_DOUBLE_EQ(state.centerRA(), 1);
    // Tracking off: the centre stays, its hour angle held.
    state.update({12, 0, 4.5, false, 1});
    EXPECT_DOUBLE_EQ(state.centerRA(), 1);
    EXPECT_DOUBLE_EQ(state.lockedHa(), 3.5);
    // A dragged chart ignores a requested centre while tracking stays on.
    state.update({12, 0, 4.5, true, 1});
    state.beginDrag();
    state.endDrag();
    state.update({14, 5, 4.6, true, 1});
    EXPECT_EQ(state.mode(), StarChartViewMode::manualBrowse);
    EXPECT_DOUBLE_EQ(state.centerRA(), 12);
}

TEST_F(FinderChartStateTest, HourWrapping) {
    EXPECT_DOUBLE_EQ(FinderChartState::normalizeHours(-1), 23);
    EXPECT_DOUBLE_EQ(FinderChartState::normalizeHours(24), 0);
    EXPECT_DOUBLE_EQ(FinderChartState::wrapHours(13), -11);
    EXPECT_DOUBLE_EQ(FinderChartState::wrapHours(-13), 11);
    // The locked hour angle across 0 h is the short way round.
    FinderChartState state({23.5, 0, 0.5, false, 0});
    EXPECT_DOUBLE_EQ(state.lockedHa(), 1);
}
