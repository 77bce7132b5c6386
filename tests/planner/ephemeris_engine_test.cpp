/*
 * Drives an engine page through its whole life on the manual clock: first frame, settling, ticks,
 * changes of target or site, and removal. The engine hands each snapshot to a callback that
 * records it in published and puts it into the shared notifier, and the tests compare those
 * snapshots and the page's state with the astronomy core. Time matters throughout: advance(0) runs
 * the first frame, which adopts the site, the page settles for 350 ms, and ticks follow every
 * second. Counters in the sky object show how much a tick computes.
 */
#include "ephemeris_fixture.h"

#include "astronomy/time_scales.h"
#include "planner/ephemeris_routines.h"
#include "shell/app_ephemeris_services.h"
#include "shell/celestial_positions_notifier.h"

#include <cmath>

namespace {

using R = EphemerisRoutines;
using namespace std::chrono_literals;

} // namespace

using EphemerisEngineTest = EphemerisFixture;

// Before dawn every event of the day lies ahead, so no event an hour past forces a refresh.
class EphemerisBeforeDawnTest : public EphemerisFixture {
protected:
    EphemerisBeforeDawnTest() : EphemerisFixture(DateTime::utc(2025, 3, 14, 3)) {}
};

TEST_F(EphemerisEngineTest, TrackingHomePublishesTheAllBodySnapshotAfterThePageSettles) {
    EphemerisScreenState& engine = startPage(engineInputs());
    clock.advance(0);
    EXPECT_TRUE(engine.context().isInitialized);
    EXPECT_DOUBLE_EQ(engine.context().longitude, 10);
    // One millisecond short of the 350 ms settling time nothing may be published; the next
    // millisecond completes it and brings the all-body snapshot, without waiting for a tick.
    clock.advance(349);
    EXPECT_TRUE(published.empty());
    clock.advance(1);
    ASSERT_FALSE(published.empty());
    const CelestialPositions& first = *published.back();
    EXPECT_EQ(first.trackedObject, TrackedObject::home);
    EXPECT_NE(first.sunRA, 0.0);
    EXPECT_TRUE(first.sunRiseTime && first.sunSetTime && first.moonRiseTime);
    EXPECT_EQ(positions.value(), published.back());
}

TEST_F(EphemerisEngineTest, TrackingNothingPublishesEverySecondWithTheSiderealTimeOfTheSite) {
    EphemerisScreenState& engine = initializedEngine(-75);
    engine.updateTrackedObject(tracking(TrackedObject::none));
    // With nothing tracked, settling publishes nothing by itself. The first snapshot comes one
    // full second later, at 1350 ms.
    clock.advance(350);
    EXPECT_TRUE(published.empty());
    clock.advance(999);
    EXPECT_TRUE(published.empty());
    clock.advance(1);
    ASSERT_EQ(published.size(), 1u);
    clock.advance(3000);
    ASSERT_EQ(published.size(), 4u);
    // Starts at 1 because each snapshot is compared with the one before it.
    for (std::size_t i = 1; i < published.size(); ++i) {
        const CelestialPositions& p = *published[i];
        EXPECT_EQ(p.currentTime - published[i - 1]->currentTime, std::chrono::seconds(1));
        // The sidereal time must belong to the snapshot's own instant and to the site's longitude,
        // not to Greenwich.
        EXPECT_NEAR(p.currentLst, R::localSiderealTime(R::calculateJulianDate(p.currentTime), -75), 1e-9);
        EXPECT_DOUBLE_EQ(p.currentLongitude, -75);
    }
    EXPECT_EQ(published.back()->currentTime, DateTime::nowUtc());
    // Nothing is recomputed while nothing is tracked.
    const int sunBefore = sky.sunEvaluations;
    clock.advance(2000);
    EXPECT_EQ(sky.sunEvaluations, sunBefore);
}

TEST_F(EphemerisEngineTest, WithoutPreInitializedValuesTheSiteIsZero) {
    EphemerisScreenInputs inputs = engineInputs(30, 40);
    // With this flag off, the longitude, latitude and elevation in the inputs are ignored and the
    // clock is read instead of the given time.
    inputs.hasPreInitializedValues = false;
    EphemerisScreenState& engine = startPage(std::move(inputs));
    clock.advance(0);
    EXPECT_EQ(engine.context().longitude, 0.0);
    EXPECT_EQ(engine.context().latitude, 0.0);
    EXPECT_EQ(engine.context().elevation, 0.0);
    EXPECT_EQ(engine.context().currentTime, DateTime::nowUtc());
}

TEST_F(EphemerisEngineTest, SunAndMoonTrackedPublishTheirEventsAndAValidMoonSequence) {
    EphemerisScreenState& engine = initializedEngine(0, 51.5);
    engine.updateTrackedObject(tracking(TrackedObject::sun));
    clock.advance(1350);
    ASSERT_FALSE(published.empty());
    const CelestialPositions& p = *published.back();
    ASSERT_TRUE(p.sunRiseTime && p.sunTransitTime && p.sunSetTime);
    // At Greenwich the events are those of the Sun's one-day routine of the core, but for the
    // page's small altitude offset.
    const DateTime today = DateTime::utc(2025, 3, 14);
    // The core returns hours of the day, while the page publishes instants, so the instants are
    // turned into hours since midnight: 3.6e9 microseconds make one hour.
    const SunEvents core = EphemerisCalculator::_calculateSunRiseSetTimes(today, *engine.sunMoon().sun().ra,
                                                                          *engine.sunMoon().sun().dec, 51.5, 0);
    const auto hourOf = [&](const DateTime& t) { return double((t - today).count()) / 3.6e9; };
    // Rise and set may differ by two minutes because of the altitude offset. The transit does not
    // depend on altitude, so ten seconds are enough there.
    EXPECT_NEAR(hourOf(*p.sunRiseTime), core.rise, 2.0 / 60);
    EXPECT_NEAR(hourOf(*p.sunSetTime), core.set, 2.0 / 60);
    EXPECT_NEAR(hourOf(*p.sunTransitTime), core.transit, 10.0 / 3600);
    EXPECT_NEAR(p.sunRiseAz, 93, 1.5); // a week before the equinox
    EXPECT_NEAR(p.sunSetAz, 267, 1.5);

    ASSERT_TRUE(p.moonRiseTime && p.moonTransitTime && p.moonSetTime);
    const DateTime now = DateTime::nowUtc();
    // All three lunar events must lie ahead of now, whatever their order.
    EXPECT_GT(*p.moonRiseTime, now);
    EXPECT_GT(*p.moonTransitTime, now);
    EXPECT_GT(*p.moonSetTime, now);
    const auto gapHours = [](const DateTime& a, const DateTime& b) {
        // The cast drops the fraction: a gap of 14 h 50 min counts as 14.
        return std::chrono::duration_cast<std::chrono::hours>(b - a).count();
    };
    // Only when the rise comes first do the two belong to the same passage of the Moon. Otherwise
    // the transit ends a passage already under way and the gap says nothing.
    if (*p.moonRiseTime < *p.moonTransitTime) {
        EXPECT_GE(gapHours(*p.moonRiseTime, *p.moonTransitTime), 4);
        EXPECT_LE(gapHours(*p.moonRiseTime, *p.moonTransitTime), 14);
    }
    EXPECT_GE(p.moonPhase, 0.0);
    EXPECT_LE(p.moonPhase, 1.0);
    EXPECT_FALSE(std::isnan(p.moonElongation) || std::isnan(p.moonWaxing) || std::isnan(p.moonAlt));
}

TEST_F(EphemerisBeforeDawnTest, ATickInsideTheRefreshIntervalRecomputesNoEvents) {
    EphemerisScreenState& engine = initializedEngine();
    engine.updateTrackedObject(tracking(TrackedObject::moon));
    clock.advance(1350);
    // The counts are taken after the first tick, when the events have already been computed, so
    // only the cost of later ticks is measured.
    const int sun = sky.sunEvaluations;
    const int moon = sky.moonEvaluations;
    const std::size_t count = published.size();
    clock.advance(1000);
    // The places of now, one each; no rise, transit or set.
    EXPECT_EQ(sky.sunEvaluations - sun, 1);
    EXPECT_EQ(sky.moonEvaluations - moon, 1);
    EXPECT_EQ(published.size(), count + 1);
    // Once the refresh interval has passed, the events are computed again.
    clock.advance(1200 * 1000);
    // The baseline predates the single tick above, so 1201 ticks have passed, each with one place
    // of the Moon. Reaching 1212 therefore takes at least 11 further evaluations, which only the
    // events can supply.
    EXPECT_GE(sky.moonEvaluations - moon, 1200 + 12);
}

// Far from Greenwich the Sun's events came from the wrong local day: at +120° the rise of the UT
// date fell on the next local day.
TEST_F(EphemerisEngineTest, SunEventsAreThoseOfTheSiteLocalDayAtAnyLongitude) {
    for (const double longitude : {-120.0, 0.0, 120.0}) {
        SCOPED_TRACE(longitude);
        // 15° of longitude make one hour, so ±120° give offsets of ±8 hours. Noon at +120° is then
        // 04:00 UTC and at -120° it is 20:00 UTC.
        SiteClock::setOffsetHours(longitude / 15);
        // Noon on the site's clock, 20 March 2025.
        clock.setNowUtcMicros(micros(DateTime::utc(2025, 3, 20, 12) - std::chrono::hours(int(longitude / 15))));
        // The previous round's engine must go before the next one starts, or its timer would keep
        // running on the same clock and notifier.
        pages.clear();
        published.clear();
        EphemerisScreenState& engine = initializedEngine(longitude, 35);
        engine.updateTrackedObject(tracking(TrackedObject::sun));
        const EphemerisScreenState::SunState& sun = engine.sunMoon().sun();
        ASSERT_TRUE(sun.riseTime && sun.transitTime && sun.setTime);
        for (const DateTime& event : {*sun.riseTime, *sun.transitTime, *sun.setTime})
            EXPECT_EQ(event.day(), 20) << event.toIso8601String().toStdString();
        const auto localHour = [](const DateTime& t) { return t.hour() + t.minute() / 60.0; };
        EXPECT_NEAR(localHour(*sun.riseTime), 6.1, 0.3);
        // In late March the Sun crosses the meridian about seven minutes after mean noon, and
        // 12.12 h is 12:07.
        EXPECT_NEAR(localHour(*sun.transitTime), 12.12, 0.1);
        EXPECT_NEAR(localHour(*sun.setTime), 18.2, 0.3);
    }
}

TEST_F(EphemerisEngineTest, TrackedObjectCoordinateRules) {
    EphemerisScreenState& engine = initializedEngine();
    TrackedObjectUpdate m42 = tracking(TrackedObject::dso);
    m42.dsoName = QStringLiteral("M42");
    m42.dsoRA = 5.588;
    m42.dsoDec = -5.39;
    m42.dsoType = QStringLiteral("NB");
    engine.updateTrackedObject(m42);
    ASSERT_TRUE(engine.fixedObjects().dso().riseTime && engine.fixedObjects().dso().setTime &&
                engine.fixedObjects().dso().transitTime);
    EXPECT_TRUE(engine.fixedObjects().dso().alt.has_value());
    const DateTime refreshed = *engine.fixedObjects().dso().refreshedAt;
    // Ten milliseconds are enough to give any recomputation a different refresh time, so the
    // equality below proves that none took place.
    clock.advance(10);

    // Both exactly 0 means no coordinates: the previous ones and their events stay.
    TrackedObjectUpdate none = tracking(TrackedObject::dso);
    none.dsoRA = 0.0;
    none.dsoDec = 0.0;
    engine.updateTrackedObject(none);
    EXPECT_DOUBLE_EQ(*engine.fixedObjects().dso().ra, 5.588);
    EXPECT_EQ(engine.fixedObjects().dso().refreshedAt, refreshed);
    EXPECT_EQ(engine.fixedObjects().dso().name, QStringLiteral("M42"));

    // A right ascension of 0 alone is a real place. Only the pair 0 and 0 is read as missing, so
    // this update must replace M42.
    TrackedObjectUpdate onTheEquinox = tracking(TrackedObject::dso);
    onTheEquinox.dsoRA = 0.0;
    onTheEquinox.dsoDec = 5.0;
    engine.updateTrackedObject(onTheEquinox);
    EXPECT_DOUBLE_EQ(*engine.fixedObjects().dso().ra, 0.0);
    EXPECT_DOUBLE_EQ(*engine.fixedObjects().dso().dec, 5.0);
    // An empty optional compares as less than any number, so this also proves that an hour angle
    // was computed.
    EXPECT_TRUE(engine.fixedObjects().dso().ha >= 0.0 && engine.fixedObjects().dso().ha < 24.0);

    // A star clears the object, and the home preview goes with leaving home.
    TrackedObjectUpdate vega = tracking(TrackedObject::star);
    vega.starName = QStringLiteral("Vega");
    vega.starRA = 18.6156;
    vega.starDec = 38.7837;
    engine.updateTrackedObject(vega);
    EXPECT_FALSE(engine.fixedObjects().dso().name || engine.fixedObjects().dso().ra);
    EXPECT_EQ(engine.fixedObjects().star().name, QStringLiteral("Vega"));
}

TEST_F(EphemerisEngineTest, HomePreviewIsClearedWhenTheTrackedObjectLeavesHome) {
    EphemerisScreenState& engine = initializedEngine();
    engine.onHomePreviewSelected(QStringLiteral("M42"), 5.59);
    EXPECT_EQ(engine.homeMessierPreviewName(), QStringLiteral("M42"));
    // Choosing home again must not drop the preview; only a change to another object does.
    engine.updateTrackedObject(tracking(TrackedObject::home));
    EXPECT_EQ(engine.homeMessierPreviewRA(), 5.59);
    engine.updateTrackedObject(tracking(TrackedObject::mars));
    EXPECT_FALSE(engine.homeMessierPreviewName() || engine.homeMessierPreviewRA());
}

TEST_F(EphemerisEngineTest, AServerTrackedTargetWrittenByThePaneSurvivesEveryEngineSnapshot) {
    EphemerisScreenState& engine = initializedEngine();
    clock.advance(1350);
    ASSERT_TRUE(positions.value());
    CelestialPositionsChanges target;
    target.serverTrackedObjectName = QStringLiteral("NGC 7000");
    target.serverTrackedObjectRA = 20.98;
    target.serverTrackedObjectIsTracking = true;
    // The pane writes straight into the notifier, not through the engine. The engine has to pick
    // the target up from there, or its next tick would overwrite it with a snapshot that lacks it.
    positions.setValue(positions.value()->copyWith(target));
    clock.advance(3000);
    EXPECT_EQ(published.back()->serverTrackedObjectName, QStringLiteral("NGC 7000"));
    EXPECT_EQ(engine.serverTracked().ra, 20.98);

    // The engine's own last snapshot back from the pane changes nothing but the server values.
    const TrackedObject before = engine.context().trackedObject;
    // The tracked object in this snapshot is the one the engine already follows, so taking it back
    // must not restart the tracking.
    engine.updateFromCamera(*published.back());
    EXPECT_EQ(engine.context().trackedObject, before);
    EXPECT_EQ(engine.serverTracked().name, QStringLiteral("NGC 7000"));
}

TEST_F(EphemerisEngineTest, UpdateFromCameraAdoptsAnotherTrackedObject) {
    EphemerisScreenState& engine = initializedEngine();
    CelestialPositions fromPane;
    fromPane.trackedObject = TrackedObject::star;
    fromPane.starName = QStringLiteral("Deneb");
    fromPane.starRA = 20.69;
    fromPane.starDec = 45.28;
    engine.updateFromCamera(fromPane);
    EXPECT_EQ(engine.context().trackedObject, TrackedObject::star);
    EXPECT_EQ(engine.fixedObjects().star().name, QStringLiteral("Deneb"));
    // Leaving home invalidates the all-body snapshot, so it has to be taken anew if home is
    // tracked again.
    EXPECT_FALSE(engine.context().homeSnapshotReady);
}

TEST_F(EphemerisEngineTest, RemovingTheEngineStopsItsTicksAndListeners) {
    EphemerisScreenState& engine = initializedEngine();
    // 350 ms of settling and two ticks, so the engine is certainly publishing before it is
    // removed.
    clock.advance(2350);
    ASSERT_FALSE(published.empty());
    engine.remove();
    const std::size_t count = published.size();
    clock.advance(5000);
    EXPECT_EQ(published.size(), count);
    EXPECT_FALSE(engine.isMounted());
    // The object still exists, since the fixture owns it, but after remove() an update must be
    // ignored and the tracked object stays at home.
    engine.updateTrackedObject(tracking(TrackedObject::sun));
    EXPECT_EQ(engine.context().trackedObject, TrackedObject::home);
    // No alarm may remain armed on the manual clock, because one that fired later would reach a
    // removed page.
    EXPECT_EQ(clock.armedAlarmCount(), 0);
}

// The application builds its pages on the shell's one snapshot notifier and the core's astronomy.
TEST_F(EphemerisEngineTest, AssemblyPublishesIntoTheProcessWideNotifier) {
    // The notifier is shared by the whole process, so it is emptied before and after to keep
    // values from leaking between tests.
    resetCelestialPositionsNotifierForTests();
    const EphemerisServices app = appEphemerisServices();
    EXPECT_EQ(app.positions, &celestialPositionsNotifier());
    ASSERT_NE(app.sky, nullptr);
    EphemerisScreenInputs inputs = engineInputs();
    // As the workspace frame's publisher does.
    inputs.onPositionsUpdate = [](const CelestialPositionsPtr& p) { celestialPositionsNotifier().setValue(p); };
    // This engine lives on the stack and not in the fixture's pages, so the test has to remove it
    // itself before it resets the notifier.
    EphemerisScreenState engine(std::move(inputs), app);
    int notified = 0;
    // Declared after the counter and so destroyed before it, which cuts the connection while the
    // captured reference is still valid.
    QObject receiver;
    QObject::connect(&celestialPositionsNotifier(), &ChangeNotifier::changed, &receiver, [&] { ++notified; });
    engine.start();
    clock.advance(1350);
    const CelestialPositionsPtr latest = celestialPositionsNotifier().value();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->trackedObject, TrackedObject::home);
    EXPECT_DOUBLE_EQ(latest->currentLatitude, 50);
    // The application's sky carries the planets' series.
    EXPECT_EQ(latest->planetaryRA.size(), 7);
    EXPECT_GT(notified, 0);
    engine.remove();
    resetCelestialPositionsNotifierForTests();
}

TEST_F(EphemerisEngineTest, ASiteThatArrivesAfterTheFirstFrameIsAdoptedThen) {
    EphemerisScreenInputs early = engineInputs(30, 40);
    early.hasPreInitializedValues = false;
    EphemerisScreenState& engine = startPage(std::move(early));
    // Lets the engine settle and tick at longitude and latitude 0, so a complete all-body snapshot
    // for the wrong site exists when the real one arrives.
    clock.advance(1350);
    ASSERT_TRUE(engine.context().homeSnapshotReady);
    EXPECT_EQ(engine.context().longitude, 0.0);
    const double sunAltAtZero = *engine.sunMoon().sun().alt;

    // The same page now gets inputs marked as initialized. The site, the sidereal time and the
    // altitudes must follow within this call, as the clock is not advanced before they are
    // checked.
    engine.updateInputs(engineInputs(30, 40));
    EXPECT_EQ(engine.context().longitude, 30.0);
    EXPECT_EQ(engine.context().latitude, 40.0);
    EXPECT_EQ(engine.context().elevation, 200.0);
    EXPECT_NEAR(engine.context().lst, R::localSiderealTime(R::calculateJulianDate(DateTime::nowUtc()), 30), 1e-9);
    // The all-body snapshot is taken again for the new site.
    ASSERT_TRUE(engine.context().homeSnapshotReady);
    // The altitude is derived again from the engine's own coordinates with the new sidereal time
    // and latitude 40, so a value left over from the old site would not match.
    EXPECT_DOUBLE_EQ(
        *engine.sunMoon().sun().alt,
        R::calculateSunAltAz(*engine.sunMoon().sun().ra, *engine.sunMoon().sun().dec, engine.context().lst, 40).altDeg);
    EXPECT_NE(*engine.sunMoon().sun().alt, sunAltAtZero);
    // The state changes at once, but the published snapshot is checked after the next tick.
    clock.advance(1000);
    EXPECT_EQ(published.back()->currentLongitude, 30.0);
    EXPECT_EQ(published.back()->currentLatitude, 40.0);
}
