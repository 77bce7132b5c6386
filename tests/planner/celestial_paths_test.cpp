/*
 * Checks the short tracks of the Sun and Moon that a page builds for its rise-and-set charts. The
 * tests start a page on the manual clock, choose the chart with cycleViewSet or through the
 * inputs, and compare the sample lists with the displayed discs or with positions computed afresh
 * by the astronomy core. One sample of a list has to coincide with the displayed body, so the
 * discs must be up to date when the lists are built. Further steps move the chart, the clock or
 * the published instant to show when the lists are rebuilt and when they are kept.
 */
#include "ephemeris_fixture.h"

#include "astronomy/time_scales.h"
#include "planner/ephemeris_routines.h"

#include <cmath>

namespace {

using R = EphemerisRoutines;
using namespace std::chrono_literals;

} // namespace

class CelestialPathsTest : public EphemerisFixture {
protected:
    explicit CelestialPathsTest(DateTime start = DateTime::utc(2025, 3, 14, 12)) : EphemerisFixture(start) {}
    // An engine following the Sun, its timer running.
    EphemerisScreenState& sunEngine(double longitude = 10, double latitude = 50) {
        EphemerisScreenState& engine = initializedEngine(longitude, latitude);
        engine.updateTrackedObject(tracking(TrackedObject::sun));
        // 350 ms for the page to settle and 1000 ms for the first tick, so one full tick has run
        // with the Sun tracked.
        clock.advance(1350);
        return engine;
    }
};

TEST_F(CelestialPathsTest, HorizontalPathsPassThroughTheDisplayedDiscsAndEmptyTheEquatorialOnes) {
    EphemerisScreenState& engine = sunEngine();
    engine.cycleViewSet();
    ASSERT_EQ(engine.viewSet(), EphemerisViewSet::horizontalRiseSet);
    const EphemerisScreenState::CelestialPaths& paths = engine.paths().paths();
    // Index 3 is now and index 12 is 135 minutes ahead, so nine steps of 15 minutes lie between
    // them, and index 0 falls 45 minutes back.
    ASSERT_EQ(paths.sunAzimuths.size(), 13);
    ASSERT_EQ(paths.sunAltitudes.size(), 13);
    ASSERT_EQ(paths.moonAzimuths.size(), 13);
    ASSERT_EQ(paths.moonAltitudes.size(), 13);
    EXPECT_TRUE(paths.sunRA.isEmpty() && paths.sunDec.isEmpty() && paths.moonRA.isEmpty() && paths.moonDec.isEmpty());
    // The fourth sample is now.
    EXPECT_NEAR(paths.sunAltitudes[3], *engine.sunMoon().sun().alt, 1e-9);
    // The azimuths in the path are kept continuous and may leave [0, 360), so they are folded back
    // before being compared with the disc.
    EXPECT_NEAR(floorMod(paths.sunAzimuths[3], 360.0), *engine.sunMoon().sun().az, 1e-9);
    EXPECT_NEAR(paths.moonAltitudes[3], *engine.sunMoon().moon().alt, 1e-9);
    EXPECT_NEAR(floorMod(paths.moonAzimuths[3], 360.0), *engine.sunMoon().moon().az, 1e-9);
    // The last sample is 135 minutes ahead: the Sun (at noon, 14 March) moves west and down.
    const DateTime later = engine.context().currentTime + 135min;
    const SunPosition sun = EphemerisCalculator::calculateSunPosition(R::calculateJulianDate(later));
    const Horizontal there =
        R::calculateSunAltAz(sun.raHours, sun.decDeg, R::localSiderealTime(R::calculateJulianDate(later), 10), 50);
    EXPECT_NEAR(paths.sunAltitudes[12], there.altDeg, 0.02);
    // A plain comparison works because the path does not wrap: moving west, the azimuth simply
    // grows.
    EXPECT_GT(paths.sunAzimuths[12], paths.sunAzimuths[3]);

    // Within the hour a second build does nothing; ticks keep the lists.
    const QList<double> before = paths.sunAltitudes;
    const int suns = sky.sunEvaluations;
    clock.advance(5000);
    EXPECT_EQ(engine.paths().paths().sunAltitudes, before);
    // Five ticks that each rebuilt the path would cost at least 5 × 13 = 65 evaluations of the
    // Sun. Staying below that still leaves room for the place each tick computes for the disc.
    EXPECT_LT(sky.sunEvaluations - suns, 5 * 13);
}

TEST_F(CelestialPathsTest, EquatorialPathsSpanSixDaysForTheSunAndADayForTheMoon) {
    EphemerisScreenState& engine = sunEngine();
    engine.cycleViewSet();
    engine.cycleViewSet();
    ASSERT_EQ(engine.viewSet(), EphemerisViewSet::equatorialRiseSet);
    const EphemerisScreenState::CelestialPaths& paths = engine.paths().paths();
    // Index 5 is the middle and stands for now. The ends lie 144 hours away for the Sun and 12
    // hours for the Moon, which makes steps of 28.8 and 2.4 hours.
    ASSERT_EQ(paths.sunRA.size(), 11);
    ASSERT_EQ(paths.moonDec.size(), 11);
    EXPECT_TRUE(paths.sunAzimuths.isEmpty() && paths.moonAzimuths.isEmpty() && paths.sunAltitudes.isEmpty());
    EXPECT_NEAR(paths.sunRA[5], *engine.sunMoon().sun().ra, 1e-9);
    EXPECT_NEAR(paths.sunDec[5], *engine.sunMoon().sun().dec, 1e-9);
    EXPECT_NEAR(paths.moonRA[5], *engine.sunMoon().moon().ra, 1e-9);
    EXPECT_NEAR(paths.moonDec[5], *engine.sunMoon().moon().dec, 1e-9);

    // The ends: the Sun 144 hours each way, the Moon 12 hours, each shifted by today's offset.
    const double jd = R::calculateJulianDate(engine.context().currentTime);
    // The difference between the displayed place and this fresh one is the offset added to every
    // sample. It makes the middle sample hit the disc exactly, and for the Moon it also takes up
    // whatever the site changes, since no site is passed here.
    const SunPosition sunNow = EphemerisCalculator::calculateSunPosition(jd);
    const MoonPosition moonNow = EphemerisCalculator::calculateMoonPosition(jd);
    struct End {
        int index;
        double hours;
    };
    for (const End end : {End{0, -144}, End{10, 144}}) {
        // Julian dates count days, so -144 hours becomes -6 days.
        const SunPosition s = EphemerisCalculator::calculateSunPosition(jd + end.hours / 24);
        EXPECT_NEAR(paths.sunDec[end.index], s.decDeg + (*engine.sunMoon().sun().dec - sunNow.decDeg), 1e-9);
    }
    for (const End end : {End{0, -12}, End{10, 12}}) {
        const MoonPosition m = EphemerisCalculator::calculateMoonPosition(jd + end.hours / 24);
        EXPECT_NEAR(paths.moonDec[end.index], m.decDeg + (*engine.sunMoon().moon().dec - moonNow.decDeg), 1e-9);
    }
    // The last sample falls on 20 March, the day of the equinox, where right ascension steps from
    // 24 h back to 0 h. Unlike the azimuths, these values must stay wrapped.
    for (double ra : paths.sunRA) {
        EXPECT_GE(ra, 0.0);
        EXPECT_LT(ra, 24.0);
    }

    // Back to the horizontal kind: rebuilt at once, the equatorial lists emptied.
    engine.cycleViewSet();
    // The view sets form a cycle of three: one step from the start gives the horizontal chart, two
    // the equatorial one, and four the horizontal one again.
    engine.cycleViewSet();
    EXPECT_EQ(engine.paths().paths().sunAzimuths.size(), 13);
    EXPECT_TRUE(engine.paths().paths().sunRA.isEmpty());
}

// At 75° N the midsummer Sun passes north at local midnight, well above the horizon.
class MidnightSunPathsTest : public CelestialPathsTest {
protected:
    // On the Greenwich meridian a start at 23:30 UTC spreads the samples from about 22:45 to
    // 01:45, on both sides of local midnight.
    MidnightSunPathsTest() : CelestialPathsTest(DateTime::utc(2025, 6, 21, 23, 30)) {}
};

TEST_F(MidnightSunPathsTest, TheSunCrossingNorthKeepsItsPathContinuous) {
    EphemerisScreenState& engine = sunEngine(0, 75);
    engine.cycleViewSet();
    const QList<double>& az = engine.paths().paths().sunAzimuths;
    ASSERT_EQ(az.size(), 13);
    bool crossed = false;
    for (qsizetype i = 1; i < az.size(); ++i) {
        // Near north the Sun moves about 14° of azimuth an hour here, some 3.5° per sample, while
        // a wrap at 0° would show as a jump of nearly 360°.
        EXPECT_LT(std::abs(az[i] - az[i - 1]), 10.0) << i;
        // The path may run past 360° or below 0°, depending on where it starts; either proves that
        // north was crossed.
        crossed = crossed || az[i] >= 360.0 || az[i] < 0.0;
    }
    EXPECT_TRUE(crossed);
    // At its lowest the Sun stands near 23.4° - (90° - 75°) = 8.4°.
    for (double alt : engine.paths().paths().sunAltitudes)
        EXPECT_GT(alt, 0.0); // the midnight sun
}

TEST_F(CelestialPathsTest, AnEngineInstantThatMovedOverFifteenMinutesRebuildsThePaths) {
    EphemerisScreenInputs inputs;
    inputs.displayMode = EphemerisDisplayMode::altAzAndRiseSet;
    EphemerisScreenState& display = startPage(std::move(inputs));
    clock.advance(0);
    const DateTime start = DateTime::nowUtc();
    positions.setValue(CelestialPositions::make(snapshotAt(start, TrackedObject::sun)));
    ASSERT_EQ(display.paths().paths().sunAltitudes.size(), 13);
    const double first = display.paths().paths().sunAltitudes[3];
    EXPECT_NEAR(first, display.sunMoon().sun().alt.value(), 1e-9);

    // A simulated clock a few minutes on: the same paths.
    positions.setValue(CelestialPositions::make(snapshotAt(start + 5min, TrackedObject::sun)));
    // The disc has moved by now, so exact equality with the first value shows that the old list
    // was kept.
    EXPECT_EQ(display.paths().paths().sunAltitudes[3], first);
    // Over fifteen minutes on, although the device clock stood still: rebuilt through the new disc.
    positions.setValue(CelestialPositions::make(snapshotAt(start + 20min, TrackedObject::sun)));
    EXPECT_NEAR(display.paths().paths().sunAltitudes[3], display.sunMoon().sun().alt.value(), 1e-9);
    EXPECT_NE(display.paths().paths().sunAltitudes[3], first);
}
