#include "ephemeris_fixture.h"

#include "astronomy/rise_set_dso.h"
#include "astronomy/time_scales.h"
#include "planner/ephemeris_routines.h"

namespace {

using R = EphemerisRoutines;

TrackedObjectUpdate trackingStar(std::optional<QString> name, double ra, double dec) {
    TrackedObjectUpdate change;
    change.trackedObject = TrackedObject::star;
    change.starName = std::move(name);
    change.starRA = ra;
    change.starDec = dec;
    return change;
}

} // namespace

using FixedObjectsTest = EphemerisFixture;

TEST_F(FixedObjectsTest, ACircumpolarStarHasItsEventsComputedOnEveryTick) {
    EphemerisScreenState& engine = initializedEngine();
    // Polaris never sets at 50° N: its set is absent, so the events are always due.
    engine.updateTrackedObject(trackingStar(QStringLiteral("Polaris"), 3.0, 89.26));
    clock.advance(1350);
    for (int second = 0; second < 3; ++second) {
        clock.advance(1000);
        ASSERT_TRUE(engine.star().refreshedAt);
        EXPECT_EQ(*engine.star().refreshedAt, DateTime::now());
        EXPECT_FALSE(engine.star().setTime);
    }
    const double lst = engine.lst();
    EXPECT_NEAR(*engine.star().ha, floorMod(lst - 3.0, 24.0), 1e-12);
    const Horizontal h =
        R::calculateHorizontalCoordinates(3.0, 89.26, R::calculateJulianDate(engine.currentTime()), 50, 10);
    EXPECT_DOUBLE_EQ(*engine.star().alt, h.altDeg);
    EXPECT_EQ(published.back()->starAlt, engine.star().alt);
}

TEST_F(FixedObjectsTest, AStarThatRisesAndSetsWaitsForTheRefreshPolicyAndAStarWithoutANameIsIgnored) {
    EphemerisScreenState& engine = initializedEngine();
    engine.updateTrackedObject(trackingStar(QStringLiteral("Sirius"), 6.7525, -16.7161));
    ASSERT_TRUE(engine.star().riseTime && engine.star().setTime && engine.star().transitTime);
    const DateTime refreshed = *engine.star().refreshedAt;
    clock.advance(3000);
    EXPECT_EQ(*engine.star().refreshedAt, refreshed);
    const DSOEvents direct = RiseSetDSO::calculateDSOEvents(DateTime::nowUtc(), 6.7525, -16.7161, 50, 10);
    EXPECT_EQ(engine.star().riseTime, direct.rise);
    EXPECT_EQ(engine.star().setAz, direct.setAz);
    EXPECT_GE(*engine.star().ha, 0.0);
    EXPECT_LT(*engine.star().ha, 24.0);

    EphemerisScreenState& other = initializedEngine();
    other.updateTrackedObject(trackingStar(std::nullopt, 1.0, 20.0));
    clock.advance(2000);
    EXPECT_FALSE(other.star().alt);
    EXPECT_FALSE(other.star().riseTime);
}
