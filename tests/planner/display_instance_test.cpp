/*
 * Checks how a display page, one that follows an engine instead of computing for others, takes
 * over the snapshots in the shared notifier. The tests put a snapshot into positions and read the
 * result back from the page's state, which is updated within that call once the page has had its
 * first frame. Rise, transit and set times follow a rule of their own: those in the snapshot are
 * used when present, otherwise the page computes and refreshes them itself. The snapshots built
 * here carry no event times unless a test fills them in.
 */
#include "ephemeris_fixture.h"

#include "astronomy/polar_align_math.h"
#include "astronomy/rise_set_dso.h"
#include "planner/ephemeris_routines.h"

#include <cmath>

namespace {

// A snapshot as the engine publishes it, at the fixture's instant. The deep-sky object stands one
// hour east of the meridian.
CelestialPositions engineSnapshot() {
    CelestialPositions p = EphemerisFixture::snapshotAt(DateTime::nowUtc(), TrackedObject::dso);
    p.moonPhase = 0.7;
    p.moonWaxing = 40;
    p.dsoName = QStringLiteral("M42");
    // The hour angle is sidereal time less right ascension, so adding one hour gives -1 h, or 23 h
    // once wrapped. The fmod keeps the sum below 24 when the sidereal time is past 23 h.
    p.dsoRA = std::fmod(p.currentLst + 1, 24);
    p.dsoDec = -5.39;
    return p;
}

} // namespace

using DisplayInstanceTest = EphemerisFixture;

TEST_F(DisplayInstanceTest, CopiesEachSnapshotAndNeverPublishes) {
    EphemerisScreenState& display = startPage(altAzDisplayInputs());
    clock.advance(0);
    EXPECT_FALSE(display.isMainDisplayLoading());
    // The pointer is kept so that the notifier can later be checked for holding this very object
    // and not an equal copy.
    const CelestialPositionsPtr snapshot = CelestialPositions::make(engineSnapshot());
    positions.setValue(snapshot);
    EXPECT_DOUBLE_EQ(display.context().lst, snapshot->currentLst);
    EXPECT_DOUBLE_EQ(display.context().latitude, 50);
    EXPECT_EQ(display.context().trackedObject, TrackedObject::dso);
    EXPECT_DOUBLE_EQ(*display.sunMoon().moon().phase, 0.7);
    EXPECT_DOUBLE_EQ(*display.sunMoon().moon().sunMoonLongitudeDifference, 40);
    // The deep-sky hour angle first lands in [−12, 12]; the object's own refresh then keeps it in
    // [0, 24): one hour east of the catalogue's place is 23 h, less the precession since J2000.
    const RaDec ofDate = precessJ2000ToDate(*snapshot->dsoRA, *snapshot->dsoDec,
                                            EphemerisRoutines::calculateJulianDate(display.context().currentTime));
    EXPECT_NEAR(*display.fixedObjects().dso().ha, floorMod(display.context().lst - ofDate.raHours, 24.0), 1e-9);
    // Precession since J2000 adds about 0.02 h to the right ascension, so the result lies slightly
    // below 23 h and well within the tolerance.
    EXPECT_NEAR(*display.fixedObjects().dso().ha, 23.0, 0.05);
    clock.advance(5000);
    // After five seconds of the page's own ticking the notifier still holds the same pointer, so
    // the display has not replaced it with a snapshot of its own.
    EXPECT_EQ(positions.value(), snapshot);
    EXPECT_TRUE(published.empty());
}

TEST_F(DisplayInstanceTest, AnOpeningDisplayCopiesTheSnapshotAlreadyPublished) {
    positions.setValue(CelestialPositions::make(engineSnapshot()));
    EphemerisScreenState& display = startPage(altAzDisplayInputs());
    // start() alone copies nothing; the page stays in its loading state until the first frame,
    // which advance(0) lets run. No change is signalled after the page opens, so it has to read
    // the current value by itself.
    EXPECT_TRUE(display.isMainDisplayLoading());
    clock.advance(0);
    EXPECT_FALSE(display.isMainDisplayLoading());
    EXPECT_EQ(display.context().trackedObject, TrackedObject::dso);
}

TEST_F(DisplayInstanceTest, KeepsItsOwnSunAndMoonEventsWhenASnapshotLacksThem) {
    EphemerisScreenState& display = startPage(altAzDisplayInputs());
    clock.advance(0);
    positions.setValue(CelestialPositions::make(engineSnapshot()));
    // The snapshot has no rise or set for the Sun, so these values can only be the display's own.
    // Copying the missing ones over them would leave the fields empty.
    ASSERT_TRUE(display.sunMoon().sun().riseTime && display.sunMoon().sun().setTime);
    const DateTime ownRise = *display.sunMoon().sun().riseTime;
    clock.advance(1000);
    CelestialPositions later = engineSnapshot();
    positions.setValue(CelestialPositions::make(later));
    // Its own, possibly refreshed a second later for the Sun's new place.
    ASSERT_TRUE(display.sunMoon().sun().riseTime);
    // The difference is in microseconds, so 60e6 allows one minute.
    EXPECT_LT(std::abs(double((*display.sunMoon().sun().riseTime - ownRise).count())), 60e6);
}

TEST_F(DisplayInstanceTest, ANewDeepSkyObjectWithoutARiseTimeGetsItsEventsComputedAtOnce) {
    EphemerisScreenState& display = startPage(altAzDisplayInputs());
    clock.advance(0);
    CelestialPositions first = engineSnapshot();
    positions.setValue(CelestialPositions::make(first));
    const std::optional<DateTime> refreshed = display.fixedObjects().dso().refreshedAt;
    ASSERT_TRUE(refreshed);

    // The same object with the engine's events: the engine's stay until the display's own policy
    // asks for a refresh.
    clock.advance(2000);
    // Five hours from now is an arbitrary time, so finding it in the page's state shows that it
    // was copied and not computed.
    const DateTime engineRise = DateTime::nowUtc() + std::chrono::hours(5);
    first.dsoRiseTime = engineRise;
    first.dsoSetTime = display.fixedObjects().dso().setTime;
    first.dsoTransitTime = display.fixedObjects().dso().transitTime;
    // The snapshot must carry all three events here, with set and transit borrowed from the
    // display's own first computation.
    ASSERT_TRUE(first.dsoSetTime && first.dsoTransitTime);
    positions.setValue(CelestialPositions::make(first));
    EXPECT_EQ(display.fixedObjects().dso().riseTime, engineRise);
    // Copying events from the engine is not a refresh, so the time stamp that drives the display's
    // own policy must not move.
    EXPECT_EQ(display.fixedObjects().dso().refreshedAt, refreshed);

    // Another object without a rise time: computed now, for its own place.
    CelestialPositions other = engineSnapshot();
    other.dsoName = QStringLiteral("M57");
    other.dsoRA = 18.893;
    other.dsoDec = 33.03;
    positions.setValue(CelestialPositions::make(other));
    const RaDec m57 =
        precessJ2000ToDate(18.893, 33.03, EphemerisRoutines::calculateJulianDate(display.context().currentTime));
    // The expected events use the coordinates of date, not the catalogue's J2000 ones, and the
    // snapshot's site at 50° N, 10° E.
    const DSOEvents expected = RiseSetDSO::calculateDSOEvents(other.currentTime, m57.raHours, m57.decDeg, 50, 10);
    // The manual clock stands still between the snapshot and this check, so a refresh made at once
    // bears exactly the present time.
    EXPECT_EQ(display.fixedObjects().dso().refreshedAt, SiteClock::now());
    EXPECT_EQ(display.fixedObjects().dso().riseTime, expected.rise);
    EXPECT_EQ(display.fixedObjects().dso().setTime, expected.set);
}

TEST_F(DisplayInstanceTest, ATrackedPlanetGetsItsRiseAndSetOnceAndTheirRefreshFollowsThePolicy) {
    EphemerisScreenState& display = startPage(altAzDisplayInputs());
    clock.advance(0);
    positions.setValue(CelestialPositions::make(snapshotAt(DateTime::nowUtc(), TrackedObject::jupiter)));
    // This is a copy, not a reference, so the later comparison still sees the first refresh time.
    const EphemerisScreenState::PlanetEventState first = display.planets().events(TrackedObject::jupiter);
    ASSERT_TRUE(first.riseTime && first.setTime && first.refreshedAt);
    ASSERT_TRUE(first.riseAz && first.setAz && first.riseRA && first.setDec);
    EXPECT_GT(*first.setAz, 180.0); // west
    EXPECT_LT(*first.riseAz, 180.0);
    // Only the tracked planet gets events; the others stay empty.
    EXPECT_FALSE(display.planets().events(TrackedObject::mars).riseTime);

    clock.advance(10'000);
    positions.setValue(CelestialPositions::make(snapshotAt(DateTime::nowUtc(), TrackedObject::jupiter)));
    // A new snapshot ten seconds later brings no event times for the planet either, yet the
    // display keeps its first ones until the refresh is due.
    EXPECT_EQ(display.planets().events(TrackedObject::jupiter).refreshedAt, first.refreshedAt);
}
