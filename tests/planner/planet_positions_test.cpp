/*
 * Checks when the page computes planet places, what it derives from them on each tick, and what it
 * keeps when a computation fails. The tests move the fixture's clock by hand and read the cost as
 * the difference of a running count of series evaluations, taken before and after a stretch of
 * time. A page has to be brought past its first all-body snapshot before such a count starts, or
 * the snapshot's own work is counted too. Failures are produced by swapping the planet tables of
 * the fixture's sky, and their log lines are read from a debug log that is emptied for each test.
 * The rest covers the planet helpers and sites at the poles.
 */
#include "ephemeris_fixture.h"

#include "astronomy/time_scales.h"
#include "astronomy/vsop87.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_routines.h"
#include "platform/debug_log.h"

#include <cmath>

namespace {

using R = EphemerisRoutines;
using namespace std::chrono_literals;

// A running total that is never reset here, so only the difference between two readings means
// anything.
std::uint64_t placesSoFar() {
    return VSOP87::apparentPlaceEvaluations();
}

// The planet tables of the core without the given bodies.
VSOP87CoefficientMap tablesWithout(QList<TrackedObject> left) {
    // Builds a filtered copy and leaves the shared core tables alone; a test assigns the result to
    // sky.tables to make chosen planets fail.
    QList<VSOP87CoefficientMap::Entry> entries;
    for (const auto& entry : EphemerisSky::corePlanetTables().entries())
        if (!left.contains(entry.first)) entries.append(entry);
    return VSOP87CoefficientMap(entries);
}

} // namespace

class PlanetPositionsTest : public EphemerisFixture {
protected:
    // GoogleTest makes a new fixture object for each test, so this empties the log each time.
    // Lines left by an earlier test would otherwise satisfy the searches below.
    PlanetPositionsTest() { resetDebugLogForTests(); }
    // Matches a whole log entry, not a part of one.
    static bool logHas(const QString& line) { return debugMessages().value()->contains(line); }
};

TEST_F(PlanetPositionsTest, HomeTicksEvaluateNoSeriesWhileEveryHourAngleFollowsTheSiderealTime) {
    EphemerisScreenState& engine = initializedEngine();
    // Brings the page to its first complete snapshot. The counters are read after it, so its
    // evaluations stay out of the comparison.
    clock.advance(350);
    ASSERT_TRUE(engine.context().homeSnapshotReady);
    ASSERT_EQ(engine.planets().ra().size(), 7);
    const PlanetValues raAtSnapshot = engine.planets().ra();

    const std::uint64_t places = placesSoFar();
    // Sun and Moon have counters of their own in the fixture's sky; with the planet count they
    // cover every body shown at home.
    const int suns = sky.sunEvaluations, moons = sky.moonEvaluations;
    clock.advance(5000);
    EXPECT_EQ(placesSoFar(), places);
    EXPECT_EQ(sky.sunEvaluations, suns);
    EXPECT_EQ(sky.moonEvaluations, moons);

    EXPECT_EQ(engine.planets().ra(), raAtSnapshot);
    const double lst = engine.context().lst;
    // Recomputed from the clock at the default site, 10° east and 50° north, to show that sidereal
    // time has moved on although no place was evaluated.
    EXPECT_NEAR(lst, R::localSiderealTime(R::calculateJulianDate(DateTime::nowUtc()), 10), 1e-9);
    for (TrackedObject planet : EphemerisPlanets::all) {
        SCOPED_TRACE(trackedObjectName(planet).toStdString());
        const double ra = *engine.planets().ra().value(planet);
        const double dec = *engine.planets().dec().value(planet);
        ASSERT_TRUE(engine.planets().hourAngle(planet));
        // The right ascension stays frozen and the hour angle moves with the sidereal time alone.
        // With a sidereal time of 1 h and a right ascension of 23 h the difference of -22 wraps to
        // 2.
        EXPECT_NEAR(*engine.planets().hourAngle(planet), R::wrapHours(lst - ra), 1e-12);
        EXPECT_GE(*engine.planets().hourAngle(planet), -12.0);
        EXPECT_LE(*engine.planets().hourAngle(planet), 12.0);
        // Background planets get their altitude from the stored place and the current sidereal
        // time, through the same routine as the Sun; the tracked planet goes another way, as the
        // next test shows.
        EXPECT_DOUBLE_EQ(*engine.planets().alt().value(planet), R::calculateSunAltAz(ra, dec, lst, 50).altDeg);
        // Two things can be absent here, the whole map and the planet's entry in it, and both are
        // checked.
        ASSERT_TRUE(engine.planets().semiDiameter() && engine.planets().semiDiameter()->value(planet));
    }
    EXPECT_NEAR(*engine.sunMoon().sun().ha, R::wrapHours(lst - *engine.sunMoon().sun().ra), 1e-12);
    EXPECT_NEAR(*engine.sunMoon().moon().ha, R::wrapHours(lst - *engine.sunMoon().moon().ra), 1e-12);
    EXPECT_EQ(published.back()->planetaryAlt, engine.planets().alt());
}

TEST_F(PlanetPositionsTest, ATrackedPlanetCostsOnePlaceATickAndItsEventsOnlyWhenTheRefreshPolicyAsks) {
    EphemerisScreenState& engine = initializedEngine();
    clock.advance(350);
    engine.updateTrackedObject(tracking(TrackedObject::mars));
    clock.advance(1000); // the first tick takes the snapshot again and the events of Mars
    ASSERT_TRUE(engine.context().homeSnapshotReady);
    const EphemerisScreenState::PlanetEventState first = engine.planets().events(TrackedObject::mars);
    ASSERT_TRUE(first.riseTime && first.setTime && first.riseAz && first.setAz && first.refreshedAt);
    const double jupiterRA = *engine.planets().ra().value(TrackedObject::jupiter);

    int refreshes = 0;
    std::optional<DateTime> refreshedAt = first.refreshedAt;
    // 1300 ticks of a second are 21 min 40 s, long enough for at least one refresh of the events
    // to fall inside, which is required after the loop.
    for (int second = 0; second < 1300; ++second) {
        const std::uint64_t before = placesSoFar();
        // Holding the pointer keeps the old snapshot readable after the tick has published a new
        // one, so its value can be compared with what it was.
        const CelestialPositionsPtr previous = published.back();
        const std::optional<double> previousMarsRA = previous->planetaryRA.value(TrackedObject::mars);
        clock.advance(1000);
        const std::optional<DateTime> now = engine.planets().events(TrackedObject::mars).refreshedAt;
        // A moved refresh time is the only sign that this tick recomputed the events. Such a tick
        // must cost more than one place, and every other tick exactly one, that of Mars itself.
        if (now != refreshedAt) {
            ++refreshes;
            EXPECT_GT(placesSoFar() - before, 1u);
        } else {
            ASSERT_EQ(placesSoFar() - before, 1u) << "tick " << second;
        }
        refreshedAt = now;
        // A published snapshot keeps the values it was published with.
        ASSERT_EQ(previous->planetaryRA.value(TrackedObject::mars), previousMarsRA);
    }
    // Without a refresh the loop would have tested only the cheap branch.
    EXPECT_GE(refreshes, 1);

    // The tracked planet's hour angle lies in [0, 24), the background ones in [−12, 12].
    const double lst = engine.context().lst;
    const double marsRA = *engine.planets().ra().value(TrackedObject::mars);
    // The two ranges differ for half of the sky: with a sidereal time of 20 h and a right
    // ascension of 5 h a tracked planet reads 15, a background one -9.
    EXPECT_NEAR(*engine.planets().hourAngle(TrackedObject::mars), floorMod(lst - marsRA, 24.0), 1e-12);
    EXPECT_NEAR(*engine.planets().hourAngle(TrackedObject::jupiter), R::wrapHours(lst - jupiterRA), 1e-12);
    // Exact equality: more than twenty minutes of ticks for Mars have not touched Jupiter's place.
    EXPECT_EQ(*engine.planets().ra().value(TrackedObject::jupiter), jupiterRA);
    // Geometric altitude for the tracked planet.
    const Horizontal h =
        R::calculateHorizontalCoordinates(marsRA, *engine.planets().dec().value(TrackedObject::mars),
                                          R::calculateJulianDate(engine.context().currentTime), 50, 10);
    EXPECT_DOUBLE_EQ(*engine.planets().alt().value(TrackedObject::mars), h.altDeg);
}

TEST_F(PlanetPositionsTest, TrackedEarthIsNeverStoredAsAPlanet) {
    EphemerisScreenState& engine = initializedEngine();
    clock.advance(350);
    engine.updateTrackedObject(tracking(TrackedObject::earth));
    // Lets the work caused by the change of object finish before the count is read.
    clock.advance(1000);
    const std::uint64_t before = placesSoFar();
    clock.advance(3000);
    // The Earth has no place in its own sky, so tracking it must cost no evaluation, unlike any of
    // the seven planets.
    EXPECT_EQ(placesSoFar(), before);
    EXPECT_FALSE(engine.planets().ra().contains(TrackedObject::earth));
    EXPECT_FALSE(engine.planets().hourAngle(TrackedObject::earth));
    EXPECT_EQ(engine.planets().ra().size(), 7);
}

TEST_F(PlanetPositionsTest, AllPlanetsUpdateIsThrottledForFifteenMinutesOnlyWhileNoPlanetIsTracked) {
    EphemerisScreenState& engine = initializedEngine();
    engine.updateTrackedObject(tracking(TrackedObject::none));
    engine.updatePlanetaryPositions();
    ASSERT_EQ(engine.planets().ra().size(), 7);
    const DateTime firstUpdate = *engine.planets().lastUpdate();

    // 899 s is one second short of the fifteen minutes, so this update must do nothing: no
    // evaluation, the same map, the same time.
    clock.advance(899'000);
    std::uint64_t before = placesSoFar();
    const PlanetValues ra = engine.planets().ra();
    engine.updatePlanetaryPositions();
    EXPECT_EQ(placesSoFar(), before);
    EXPECT_EQ(engine.planets().ra(), ra);
    EXPECT_EQ(*engine.planets().lastUpdate(), firstUpdate);

    // Now exactly 900 s have passed, and the update runs: the limit itself counts as elapsed.
    clock.advance(1000);
    engine.updatePlanetaryPositions();
    // A lower bound, one place for each planet at least.
    EXPECT_GE(placesSoFar() - before, 7u);
    EXPECT_NE(engine.planets().ra(), ra);
    EXPECT_EQ(*engine.planets().lastUpdate(), DateTime::now());

    // A planet tracked: every update recomputes all seven and leaves the throttle's time alone.
    engine.updateTrackedObject(tracking(TrackedObject::venus));
    clock.advance(1000); // the tick's all-body snapshot sets the time
    const DateTime stamp = *engine.planets().lastUpdate();
    // Only one second after the stamp, far inside the fifteen minutes, so seven new places can
    // only mean that the throttle is passed over.
    clock.advance(1000);
    before = placesSoFar();
    engine.updatePlanetaryPositions();
    EXPECT_GE(placesSoFar() - before, 7u);
    EXPECT_EQ(*engine.planets().lastUpdate(), stamp);
}

TEST_F(PlanetPositionsTest, AMissingTableLogsBothLinesAndKeepsThePreviousValues) {
    EphemerisScreenState& engine = initializedEngine();
    engine.updateTrackedObject(tracking(TrackedObject::saturn));
    clock.advance(1350); // the timer's first tick, with its all-body snapshot
    engine.updatePlanetaryPositions();
    // Altitudes follow the clock on every tick; the equatorial places are what an update replaces.
    const PlanetValues ra = engine.planets().ra(), dec = engine.planets().dec();
    ASSERT_EQ(ra.size(), 7);

    // The engine reads its tables through the fixture's sky, so the swap takes effect at its next
    // update.
    sky.tables = tablesWithout({TrackedObject::mars});
    // A minute is enough for Jupiter's right ascension to differ, which shows below that one
    // failing planet does not hold up the others.
    clock.advance(60'000);
    engine.updatePlanetaryPositions();
    const QStringList& log = *debugMessages().value();
    const qsizetype missing = log.indexOf(QStringLiteral("No VSOP87 coefficients found for TrackedObject.mars"));
    ASSERT_GE(missing, 0);
    // The warning must be the very next entry. value() with an index past the end returns a
    // default string, so a missing line fails the expectation without an invalid access.
    EXPECT_EQ(log.value(missing + 1), QStringLiteral("Warning: Invalid planet position data for TrackedObject.mars"));
    EXPECT_EQ(engine.planets().ra().value(TrackedObject::mars), ra.value(TrackedObject::mars));
    EXPECT_EQ(engine.planets().dec().value(TrackedObject::mars), dec.value(TrackedObject::mars));
    EXPECT_NE(engine.planets().ra().value(TrackedObject::jupiter), ra.value(TrackedObject::jupiter));

    // When every planet fails the previous maps stay whole.
    const PlanetValues before = engine.planets().ra();
    sky.tables = tablesWithout(QList<TrackedObject>(EphemerisPlanets::all.begin(), EphemerisPlanets::all.end()));
    clock.advance(60'000);
    engine.updatePlanetaryPositions();
    EXPECT_EQ(engine.planets().ra(), before);
    EXPECT_TRUE(logHas(QStringLiteral("Warning: Invalid planet position data for TrackedObject.neptune")));

    // The tracked planet's own update keeps its values too.
    clock.advance(1000);
    // A tick updates the tracked planet apart from the all-planet update, so the failure is tried
    // on that route too.
    EXPECT_EQ(engine.planets().ra().value(TrackedObject::saturn), before.value(TrackedObject::saturn));
}

TEST(EphemerisPlanets, SemiDiametersNamesAndConjunctionLabels) {
    // At 1 AU when the distance is missing, and never infinite for a zero one.
    EXPECT_NEAR(EphemerisPlanets::semiDiameter(TrackedObject::jupiter, std::nullopt), 0.027344, 1e-6);
    EXPECT_NEAR(EphemerisPlanets::semiDiameter(TrackedObject::jupiter, 0.0), 0.027344, 1e-6);
    // The semi-diameter in degrees is the planet's arc seconds at 1 AU divided by distance and by
    // 3600: 8.41 / (0.28 × 3600) is about 0.00834. A star, which has no size of its own, counts as
    // one arc second.
    EXPECT_NEAR(EphemerisPlanets::semiDiameter(TrackedObject::venus, 0.28), 8.41 / (0.28 * 3600), 1e-12);
    EXPECT_NEAR(EphemerisPlanets::semiDiameter(TrackedObject::star, 2.0), 1.0 / 7200, 1e-12);
    EXPECT_EQ(EphemerisPlanets::displayName(TrackedObject::mercury), QStringLiteral("Mercury"));
    // The first planet decides whether there is a label at all; a missing second one leaves the
    // first name alone.
    EXPECT_EQ(EphemerisPlanets::conjunctionLabel(std::nullopt, TrackedObject::mars), std::nullopt);
    EXPECT_EQ(EphemerisPlanets::conjunctionLabel(TrackedObject::mars, std::nullopt), QStringLiteral("Mars"));
    EXPECT_EQ(EphemerisPlanets::conjunctionLabel(TrackedObject::mars, TrackedObject::jupiter),
              QString::fromUtf8("Mars\u2013Jupiter"));
    EXPECT_FALSE(EphemerisPlanets::isPlanet(TrackedObject::earth));
}

// At the poles the cosine of the latitude all but vanishes, and a formula for azimuth that divides
// by it can yield NaN or infinity. This test looks for either in the places, the published
// snapshot, the paths and the companion.
TEST_F(PlanetPositionsTest, AtThePolesEveryPlaceHourAngleAndPathIsANumber) {
    const auto allFinite = [](const PlanetValues& values) {
        for (const std::optional<double>& v : values)
            if (!v || !std::isfinite(*v)) return false;
        // An empty map fails too, so a page that computed nothing cannot pass as finite.
        return !values.isEmpty();
    };
    const auto listFinite = [](const QList<double>& values) {
        for (double v : values)
            if (!std::isfinite(v)) return false;
        return !values.isEmpty();
    };
    for (double latitude : {90.0, -90.0}) {
        SCOPED_TRACE(latitude);
        pages.clear();
        EphemerisScreenState& engine = initializedEngine(0, latitude);
        clock.advance(350);
        engine.updateTrackedObject(tracking(TrackedObject::mars));
        clock.advance(1000);
        engine.updatePlanetaryPositions();
        EXPECT_TRUE(allFinite(engine.planets().alt()));
        EXPECT_TRUE(allFinite(engine.planets().az()));
        for (TrackedObject planet : EphemerisPlanets::all)
            EXPECT_TRUE(engine.planets().hourAngle(planet) && std::isfinite(*engine.planets().hourAngle(planet)));
        EXPECT_TRUE(allFinite(published.back()->planetaryAlt));
        EXPECT_TRUE(std::isfinite(published.back()->sunAz) && std::isfinite(published.back()->moonAz));

        // Each step of the view set fills other path lists, so they are read after the step that
        // needs them: the azimuths and altitudes after the first, the Moon's right ascension after
        // the second.
        engine.cycleViewSet();
        EXPECT_TRUE(listFinite(engine.paths().paths().sunAzimuths));
        EXPECT_TRUE(listFinite(engine.paths().paths().moonAltitudes));
        engine.cycleViewSet();
        EXPECT_TRUE(listFinite(engine.paths().paths().moonRA));
        engine.updateTrackedObject(tracking(TrackedObject::sun));
        // No result is accepted, but one that is given must hold finite numbers.
        if (const auto companion = engine.calculateCompanionPositionsAtEvent()) {
            EXPECT_TRUE(std::isfinite(companion->moonElongationAtEvent));
            EXPECT_TRUE(std::isfinite(companion->illuminationAtEvent));
        }
    }
}
