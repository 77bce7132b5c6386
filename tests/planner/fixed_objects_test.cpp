#include "ephemeris_fixture.h"

#include "astronomy/polar_align_math.h"
#include "astronomy/rise_set_dso.h"
#include "astronomy/time_scales.h"
#include "planner/ephemeris_routines.h"
#include "planner/swiss_ephemeris.h"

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
        ASSERT_TRUE(engine.fixedObjects().star().refreshedAt);
        EXPECT_EQ(*engine.fixedObjects().star().refreshedAt, DateTime::now());
        EXPECT_FALSE(engine.fixedObjects().star().setTime);
    }
    const double lst = engine.context().lst;
    const double jd = R::calculateJulianDate(engine.context().currentTime);
    const RaDec ofDate = precessJ2000ToDate(3.0, 89.26, jd);
    EXPECT_NEAR(*engine.fixedObjects().star().ha, floorMod(lst - ofDate.raHours, 24.0), 1e-12);
    const Horizontal h = R::calculateHorizontalCoordinates(ofDate.raHours, ofDate.decDeg, jd, 50, 10);
    EXPECT_DOUBLE_EQ(*engine.fixedObjects().star().alt, h.altDeg);
    EXPECT_EQ(published.back()->starAlt, engine.fixedObjects().star().alt);
}

TEST_F(FixedObjectsTest, AStarThatRisesAndSetsWaitsForTheRefreshPolicyAndAStarWithoutANameIsIgnored) {
    EphemerisScreenState& engine = initializedEngine();
    engine.updateTrackedObject(trackingStar(QStringLiteral("Sirius"), 6.7525, -16.7161));
    ASSERT_TRUE(engine.fixedObjects().star().riseTime && engine.fixedObjects().star().setTime &&
                engine.fixedObjects().star().transitTime);
    const DateTime refreshed = *engine.fixedObjects().star().refreshedAt;
    const RaDec ofDate =
        precessJ2000ToDate(6.7525, -16.7161, R::calculateJulianDate(engine.context().currentTime.toUtc()));
    clock.advance(3000);
    EXPECT_EQ(*engine.fixedObjects().star().refreshedAt, refreshed);
    const DSOEvents direct = RiseSetDSO::calculateDSOEvents(DateTime::nowUtc(), ofDate.raHours, ofDate.decDeg, 50, 10);
    EXPECT_EQ(engine.fixedObjects().star().riseTime, direct.rise);
    EXPECT_EQ(engine.fixedObjects().star().setAz, direct.setAz);
    EXPECT_GE(*engine.fixedObjects().star().ha, 0.0);
    EXPECT_LT(*engine.fixedObjects().star().ha, 24.0);

    EphemerisScreenState& other = initializedEngine();
    other.updateTrackedObject(trackingStar(std::nullopt, 1.0, 20.0));
    clock.advance(2000);
    EXPECT_FALSE(other.fixedObjects().star().alt);
    EXPECT_FALSE(other.fixedObjects().star().riseTime);
}

// Meeus, Astronomical Algorithms, example 21.b: θ Persei from J2000.0 to 2028 November 13.19 TD is
// α 2h46m11.331s, δ +49°20′54.54″ with its proper motion (0.988 s and −2.58″ over the 28.86
// years), so 2h46m10.343s, +49°20′57.12″ by precession alone. Tolerance 0.001°: the example's
// rounding; the catalogue place itself stands some 0.3° off.
class FixedObjectsOfDateTest : public EphemerisFixture {
protected:
    FixedObjectsOfDateTest() : EphemerisFixture(DateTime::utc(2028, 11, 13, 4, 33, 36)) {}
};

TEST_F(FixedObjectsOfDateTest, ATrackedCatalogueStarIsSeenAtItsPlaceOfDateAndShownAsCatalogued) {
    EphemerisScreenState& engine = initializedEngine();
    const double ra = 2 + 44.0 / 60 + 11.986 / 3600, dec = 49 + 13.0 / 60 + 42.48 / 3600;
    engine.updateTrackedObject(trackingStar(QStringLiteral("Theta Persei"), ra, dec));
    const double jd = R::calculateJulianDate(engine.context().currentTime);
    const double raOfDate = 2 + 46.0 / 60 + 10.343 / 3600, decOfDate = 49 + 20.0 / 60 + 57.12 / 3600;
    const Horizontal expected = R::calculateHorizontalCoordinates(raOfDate, decOfDate, jd, 50, 10);
    ASSERT_TRUE(engine.fixedObjects().star().alt && engine.fixedObjects().star().az && engine.fixedObjects().star().ha);
    EXPECT_NEAR(*engine.fixedObjects().star().alt, expected.altDeg, 0.001);
    EXPECT_NEAR(*engine.fixedObjects().star().az, expected.azDeg, 0.002);
    EXPECT_NEAR(*engine.fixedObjects().star().ha, floorMod(engine.context().lst - raOfDate, 24.0), 0.001 / 15);
    EXPECT_EQ(engine.fixedObjects().star().ra, ra);
    EXPECT_EQ(engine.fixedObjects().star().dec, dec);
}

// The Andromeda Galaxy as the data card shows it when tracked, against the Swiss Ephemeris's
// precession of its catalogue place, in 2026 and 2040 (its J2000 place stands 0.2° to 0.4° off by
// then). Tolerances: 0.0001 h in hour angle (the two precessions agree to a fraction of an arc
// second; both read the same sidereal time); 0.01° in altitude and azimuth, where the Swiss
// Ephemeris turns the place with the apparent sidereal time, up to 17″ from the mean one.
class FixedObjectsSwissTest : public EphemerisFixture, public ::testing::WithParamInterface<qint64> {
protected:
    FixedObjectsSwissTest() : EphemerisFixture(DateTime::fromMillisecondsSinceEpoch(GetParam(), true)) {}
};

TEST_P(FixedObjectsSwissTest, ATrackedGalaxyIsSeenAtTheSwissEphemerisPlaceOfDate) {
    EphemerisScreenState& engine = initializedEngine();
    const double ra = 0 + 42.0 / 60 + 44.3 / 3600, dec = 41 + 16.0 / 60 + 9.0 / 3600;
    TrackedObjectUpdate m31;
    m31.trackedObject = TrackedObject::dso;
    m31.dsoName = QStringLiteral("M31");
    m31.dsoRA = ra;
    m31.dsoDec = dec;
    m31.dsoType = QStringLiteral("G");
    engine.updateTrackedObject(m31);
    ASSERT_TRUE(engine.fixedObjects().dso().alt && engine.fixedObjects().dso().az && engine.fixedObjects().dso().ha);
    const double jd = R::calculateJulianDate(engine.context().currentTime);
    const SwissEphemeris::Place ofDate = SwissEphemeris::meanPlaceOfDate(ra, dec, jd);
    double geo[3] = {10, 50, 200};
    double place[3] = {ofDate.first, ofDate.second, 1};
    double horizontal[3] = {};
    swe_azalt(jd, SE_EQU2HOR, geo, 0, 0, place, horizontal);
    const double swissAz = floorMod(horizontal[0] + 180, 360.0); // the Swiss azimuth runs from the south
    EXPECT_NEAR(*engine.fixedObjects().dso().ha, floorMod(engine.context().lst - ofDate.first / 15, 24.0), 0.0001);
    EXPECT_NEAR(*engine.fixedObjects().dso().alt, horizontal[1], 0.01);
    EXPECT_NEAR(*engine.fixedObjects().dso().az, swissAz, 0.01 / std::cos(horizontal[1] * M_PI / 180));
    const Horizontal unprecessed = R::calculateHorizontalCoordinates(ra, dec, jd, 50, 10);
    EXPECT_GT(std::hypot(unprecessed.altDeg - horizontal[1], unprecessed.azDeg - swissAz), 0.1);
    EXPECT_EQ(engine.fixedObjects().dso().ra, ra) << "the card shows the catalogue's place";
}

// 2026 January 10, 20:00 UT and 2040 October 18, 21:00 UT: the galaxy high in the evening.
INSTANTIATE_TEST_SUITE_P(Evenings, FixedObjectsSwissTest, ::testing::Values(1768075200000LL, 2234206800000LL));
