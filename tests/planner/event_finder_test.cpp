// The engine's event finder on the manual clock: simulation requests through the published
// snapshot, one search at a time, sliced searches that give up when their request is gone, and
// the simulated clock.
#include "ephemeris_fixture.h"

#include "planner/conjunction_search.h"
#include "planner/ephemeris_planets.h"
#include "planner/event_finder_math.h"
#include "planner/event_search_reference.h"
#include "support/log_lines.h"

#include <chrono>
#include <cmath>

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// 2025 March 14: the total lunar eclipse (Swiss Ephemeris maximum, JD of UT).
constexpr double kFinderLunarEclipseMaxJd = 2460748.79081100;
// 2025 March 29: the new moon, and the local maximum of the partial solar eclipse seen from the
// engine's site, 10° E, 50° N (Swiss Ephemeris). From March 1 the solar eclipse search looks at the
// new moon of February 28 first, before its start: it needs more than one slice.
constexpr double kFinderNewMoonJd = 2460763.95683021;
// The local maximum comes 0.01017779 day, some 879 s, after the new moon. That is far beyond the
// 120 s allowed below, so a search that returned the new moon itself as the peak would fail.
constexpr double kFinderSolarEclipseMaxJd = 2460763.96700800;

// Signed: positive when t is later than jd. An instant 1/1440 day after jd gives 60. Doubles near
// JD 2460000 are about 40 µs apart, far finer than the tolerances used here.
double finderSecondsFrom(const DateTime& t, double jd) {
    return (EventFinderMath::julianDateOf(t) - jd) * 86400.0;
}

// Tests act as the camera pane does: they publish a changed snapshot into positions, then read the
// reaction from the engine's context, its event finder and the next snapshot. Time moves only
// through clock.advance, so a test decides when a pending slice or tick runs.
class EventFinderTest : public EphemerisFixture {
protected:
    // The expected instants depend on this start: the lunar eclipse, the new moon and the solar
    // eclipse named above must all lie ahead of it.
    EventFinderTest() : EphemerisFixture(DateTime::utc(2025, 3, 1)) {}

    // An engine whose tick runs, with the Sun and the Moon published.
    EphemerisScreenState& runningEngine() {
        EphemerisScreenState& engine = initializedEngine();
        clock.advance(1350);
        return engine;
    }

    // What the camera pane publishes to start and to stop.
    void publishStart(SearchMode mode) {
        // Works on a copy of the current snapshot, so fields such as the Sun's and Moon's places
        // survive the request. Something must have been published already, hence runningEngine()
        // first.
        CelestialPositions p = *positions.value();
        p.isEventSimulation = true;
        p.isEventSimulationResult = false;
        // A request carries no time of its own. A time found in the snapshot during a simulation
        // can be taken for another writer's and adopted, as the last test shows.
        p.eventSimulationTime.reset();
        p.searchMode = mode;
        // Any mode but these two, including none, tracks the Moon. Jupiter is only a starting
        // value: a pair search replaces it with the first planet it finds.
        p.trackedObject = mode == SearchMode::solarEclipse        ? TrackedObject::sun
                          : mode == SearchMode::planetConjunction ? TrackedObject::jupiter
                                                                  : TrackedObject::moon;
        positions.setValue(CelestialPositions::make(std::move(p)));
    }
    // Changes the mode alone: the simulation flag stays set and the tracked object remains that of
    // the earlier request, as when the user switches modes in mid-search.
    void publishMode(SearchMode mode) {
        CelestialPositions p = *positions.value();
        p.searchMode = mode;
        positions.setValue(CelestialPositions::make(std::move(p)));
    }
    // The simulated time is left in the copy on purpose of the request: the cleared flag alone
    // must make the engine drop it.
    void publishStop(TrackedObject before = TrackedObject::home) {
        CelestialPositions p = *positions.value();
        p.isEventSimulation = false;
        p.isEventSimulationResult = false;
        p.searchMode = SearchMode::none;
        p.trackedObject = before;
        positions.setValue(CelestialPositions::make(std::move(p)));
    }
    // The reference points into the snapshot held at the time of the call, and a later publish
    // replaces that snapshot. Call it again after publishing, or copy the values needed.
    const CelestialPositions& latest() const { return *positions.value(); }
};

TEST_F(EventFinderTest, NewMoonSearchStartsTheSimulatedClockAtOnceAndStepsItBy15Seconds) {
    EphemerisScreenState& engine = runningEngine();
    publishStart(SearchMode::closestElongation);

    // No clock advance comes before this check: the new moon search has to finish inside the
    // publish itself.
    ASSERT_TRUE(engine.context().eventSimulationTime);
    EXPECT_FALSE(engine.events().isFindingEvent());
    // The simulation opens half an hour before the event, so the lead is added back. The new moon
    // falls at about 10:57:50 UT, which puts the start near 10:27:50.
    EXPECT_NEAR(finderSecondsFrom(*engine.context().eventSimulationTime + minutes(30), kFinderNewMoonJd), 0, 60);
    EXPECT_TRUE(latest().isEventSimulationResult);
    EXPECT_EQ(latest().eventSimulationTime, engine.context().eventSimulationTime);
    EXPECT_EQ(latest().currentTime, SiteClock::toUtc(*engine.context().eventSimulationTime));

    const DateTime simulated = *engine.context().eventSimulationTime;
    // One device second moves the simulation by 15 s, so the half-hour lead passes in 1800 / 15 =
    // 120 device seconds.
    clock.advance(1000);
    EXPECT_EQ(*engine.context().eventSimulationTime, simulated + seconds(15));
    EXPECT_EQ(latest().currentTime, SiteClock::toUtc(simulated + seconds(15)));
}

TEST_F(EventFinderTest, StopReturnsTheEngineToTheDeviceClock) {
    EphemerisScreenState& engine = runningEngine();
    publishStart(SearchMode::fullMoonRise);
    // Without a simulated time to lose, the checks after the stop would pass even if stopping did
    // nothing.
    ASSERT_TRUE(engine.context().eventSimulationTime);
    publishStop(TrackedObject::home);

    EXPECT_FALSE(engine.context().isEventSimulation);
    EXPECT_FALSE(engine.context().eventSimulationTime);
    EXPECT_EQ(engine.context().trackedObject, TrackedObject::home);
    EXPECT_FALSE(latest().isEventSimulationResult);
    clock.advance(1000);
    EXPECT_EQ(latest().currentTime, DateTime::nowUtc());
    EXPECT_NE(latest().sunRA, 0.0);
}

TEST_F(EventFinderTest, EclipseSearchRunsInSlicesKeepingTheSunAndMoonUntilItsResultStartsAMinuteStep) {
    EphemerisScreenState& engine = runningEngine();
    // Copied before the request, so the later comparison shows that a tick in mid-search neither
    // blanks nor displaces the two bodies.
    const double sunRA = latest().sunRA, moonRA = latest().moonRA;
    publishStart(SearchMode::solarEclipse);

    EXPECT_TRUE(engine.events().isFindingEvent());
    EXPECT_FALSE(engine.context().eventSimulationTime);
    engine.tick(); // a tick while the search waits for its next slice
    EXPECT_FALSE(latest().isEventSimulationResult);
    EXPECT_NEAR(latest().sunRA, sunRA, 0.01);
    EXPECT_NEAR(latest().moonRA, moonRA, 0.1);

    // Advancing by zero runs what is already due. The remaining slices all complete here while
    // engine time stands still.
    clock.advance(0);
    EXPECT_FALSE(engine.events().isFindingEvent());
    EXPECT_GT(engine.events().slices(), 1);
    ASSERT_TRUE(engine.events().eclipsePeak() && engine.events().eclipseFirstContact() &&
                engine.events().eclipseLastContact());
    EXPECT_NEAR(finderSecondsFrom(*engine.events().eclipsePeak(), kFinderSolarEclipseMaxJd), 0, 120);
    // For an eclipse the half-hour lead counts from the first contact, not from the peak.
    EXPECT_EQ(*engine.context().eventSimulationTime, *engine.events().eclipseFirstContact() - minutes(30));
    EXPECT_EQ(latest().eclipseBegin, engine.events().eclipseFirstContact());
    EXPECT_EQ(latest().eclipseEnd, engine.events().eclipseLastContact());
    EXPECT_TRUE(latest().isEventSimulationResult);

    const DateTime simulated = *engine.context().eventSimulationTime;
    clock.advance(1000);
    EXPECT_EQ(*engine.context().eventSimulationTime, simulated + seconds(60));
}

// The old search must not apply its result to the new mode; the new mode's search runs instead.
TEST_F(EventFinderTest, ModeChangeDuringASearchDropsTheOldResultAndRunsTheNewSearch) {
    for (SearchMode next : {SearchMode::closestElongation, SearchMode::moonConjunction}) {
        SCOPED_TRACE(int(next));
        // Destroys the previous round's engine, so that only the new one answers what this round
        // publishes.
        pages.clear();
        EphemerisScreenState& engine = runningEngine();
        publishStart(SearchMode::solarEclipse);
        ASSERT_TRUE(engine.events().isFindingEvent());
        publishMode(next);
        clock.advance(0);

        EXPECT_EQ(engine.context().searchMode, next);
        EXPECT_FALSE(engine.events().isFindingEvent());
        // An eclipse contact here would mean that the abandoned solar search had still stored its
        // result.
        EXPECT_FALSE(engine.events().eclipseFirstContact());
        EXPECT_FALSE(latest().eclipseBegin);
        ASSERT_TRUE(engine.context().eventSimulationTime);
        if (next == SearchMode::closestElongation) {
            EXPECT_NEAR(finderSecondsFrom(*engine.context().eventSimulationTime + minutes(30), kFinderNewMoonJd), 0,
                        60);
        } else {
            ASSERT_TRUE(engine.events().conjunctionTime());
            EXPECT_EQ(*engine.context().eventSimulationTime, *engine.events().conjunctionTime() - minutes(30));
            EXPECT_LE(*engine.events().conjunctionSeparation(), 10.0);
            EXPECT_EQ(latest().conjunctionLabel, EphemerisPlanets::displayName(*engine.events().conjunctionBody()));
        }
        // The snapshot outlives the round, so the request is withdrawn before the next engine
        // starts from it.
        publishStop();
    }
}

TEST_F(EventFinderTest, RestartDuringASearchRunsOnlyTheNewRequest) {
    EphemerisScreenState& engine = runningEngine();
    publishStart(SearchMode::solarEclipse);
    ASSERT_TRUE(engine.events().isFindingEvent());
    // Stop and start follow with no clock advance between them, so the solar search's slice is
    // still pending when the lunar request arrives. The two peaks lie some 15 days apart, so the
    // 120 s tolerance tells which search answered.
    publishStop();
    publishStart(SearchMode::lunarEclipse);
    clock.advance(0);

    ASSERT_TRUE(engine.events().eclipsePeak());
    EXPECT_NEAR(finderSecondsFrom(*engine.events().eclipsePeak(), kFinderLunarEclipseMaxJd), 0, 120);
    EXPECT_EQ(engine.context().searchMode, SearchMode::lunarEclipse);
}

TEST_F(EventFinderTest, APageGoneDuringASearchAppliesNothing) {
    EphemerisScreenState& engine = runningEngine();
    publishStart(SearchMode::solarEclipse);
    ASSERT_TRUE(engine.events().isFindingEvent());
    engine.remove();
    // Counted after the removal, so that only what the leftover slice might publish shows up as a
    // difference.
    const std::size_t publishedBefore = published.size();
    clock.advance(0);
    EXPECT_FALSE(engine.context().eventSimulationTime);
    EXPECT_FALSE(engine.events().eclipsePeak());
    EXPECT_FALSE(engine.events().isFindingEvent());
    EXPECT_EQ(published.size(), publishedBefore);

    // Destroyed while its next slice is pending: the slice never runs.
    EphemerisScreenState& second = runningEngine();
    publishStart(SearchMode::solarEclipse);
    ASSERT_TRUE(second.events().isFindingEvent());
    pages.clear();
    // Nothing is left to compare: the test passes if running the due work does not reach the
    // destroyed engine.
    clock.advance(0);
}

TEST_F(EventFinderTest, ASimulationWithoutAModeSearchesNothing) {
    EphemerisScreenState& engine = runningEngine();
    publishStart(SearchMode::none);
    // A full second rather than zero, so that a tick publishes the time again and shows it still
    // follows the device clock.
    clock.advance(1000);
    EXPECT_TRUE(engine.context().isEventSimulation);
    EXPECT_FALSE(engine.events().isFindingEvent());
    EXPECT_FALSE(engine.context().eventSimulationTime);
    EXPECT_FALSE(latest().isEventSimulationResult);
    EXPECT_EQ(latest().currentTime, DateTime::nowUtc());
}

TEST_F(EventFinderTest, AConjunctionSearchThatFindsNothingRunsFromNowAndSaysSo) {
    // With empty series tables no planet can be placed, so the search runs through its whole span
    // without a candidate.
    sky.tables = VSOP87CoefficientMap({});
    EphemerisScreenState& engine = runningEngine();
    const DateTime now = SiteClock::now();
    publishStart(SearchMode::moonConjunction);
    clock.advance(0);

    ASSERT_TRUE(engine.context().eventSimulationTime);
    // The fallback has no half-hour lead. Equality is exact because the zero advance leaves the
    // clock where it stood when now was read.
    EXPECT_EQ(*engine.context().eventSimulationTime, now);
    EXPECT_FALSE(engine.events().conjunctionBody());
    EXPECT_FALSE(latest().conjunctionLabel);
    EXPECT_EQ(loggedLines(QStringLiteral("Event finder: no conjunction")).size(), 1);
    EXPECT_TRUE(loggedLines(QStringLiteral("Event finder: no conjunction")).last().endsWith("46 days"));
}

TEST_F(EventFinderTest, APlanetPairMakesTheFirstPlanetTheTrackedObject) {
    EphemerisScreenState& engine = runningEngine();
    publishStart(SearchMode::planetConjunction);
    clock.advance(0);
    ASSERT_TRUE(engine.events().conjunctionBody() && engine.events().conjunctionSecondBody());
    EXPECT_EQ(engine.context().trackedObject, *engine.events().conjunctionBody());
    EXPECT_EQ(latest().conjunctionLabel, EphemerisPlanets::conjunctionLabel(engine.events().conjunctionBody(),
                                                                            engine.events().conjunctionSecondBody()));
    // The planets are placed at the simulated instant.
    const double jd = EventFinderMath::julianDateOf(*engine.context().eventSimulationTime);
    // Latitude comes before longitude here: 50° N, 10° E, 200 m, the engine's own site.
    const EventSearchSite site{&sky, 50, 10, 200};
    const auto place = ConjunctionSearch::cheapPlanetEquatorial(site, *engine.events().conjunctionBody(), jd);
    ASSERT_TRUE(place);
    // The tolerance is tight enough to reject places computed for the device's time instead of the
    // simulated one.
    EXPECT_NEAR(*engine.planets().ra().value(*engine.events().conjunctionBody()), place->ra, 1e-9);
}

TEST_F(EventFinderTest, AnotherWritersSimulationTimeIsAdoptedAndTheEventStampsCleared) {
    EphemerisScreenState& engine = runningEngine();
    publishStart(SearchMode::closestElongation);
    ASSERT_TRUE(engine.context().eventSimulationTime);
    const DateTime other = *engine.context().eventSimulationTime + std::chrono::hours(5);
    CelestialPositions p = latest();
    // Only the time differs from the engine's own result, so the five-hour jump alone has to
    // reveal the other writer.
    p.eventSimulationTime = other;
    positions.setValue(CelestialPositions::make(std::move(p)));
    EXPECT_EQ(engine.context().eventSimulationTime, other);
    EXPECT_FALSE(engine.sunMoon().sun().lastRefresh);
    EXPECT_FALSE(engine.sunMoon().moon().lastRefresh);
    clock.advance(1000);
    // The mode is still the new moon's, so the 15 s step carries on from the adopted time.
    EXPECT_EQ(engine.context().eventSimulationTime, other + seconds(15));
}

} // namespace
