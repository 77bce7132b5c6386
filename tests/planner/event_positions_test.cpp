#include "ephemeris_fixture.h"

#include "astronomy/rise_set_dso.h"
#include "astronomy/time_scales.h"
#include "elongation_reference.h"
#include "planner/ephemeris_event_geometry.h"
#include "planner/ephemeris_routines.h"

#include <cmath>

namespace {

using R = EphemerisRoutines;
using G = EphemerisEventGeometry;
using namespace std::chrono_literals;

DateTime fromJulianDate(double jd) {
    return DateTime::fromMillisecondsSinceEpoch(qint64(std::llround((jd - 2440587.5) * 86'400'000.0)), true);
}

} // namespace

TEST(EphemerisEventGeometry, NearerEventAndDateAlignment) {
    const DateTime now = DateTime::utc(2025, 3, 29, 12);
    struct Case {
        const char* name;
        std::optional<DateTime> rise, set;
        bool riseNearer;
    };
    const Case cases[] = {
        {"moonrise in 2 h, moonset in 9 h", now + 2h, now + 9h, true},
        {"set nearer", now - 5h, now + 3h, false},
        {"a tie counts as the set", now - 4h, now + 4h, false},
        {"no set", now + 1h, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(G::riseIsNearer(c.rise, c.set, now), c.riseNearer) << c.name;

    // A sunset of the 28th moved onto the moonset's date, the 29th, keeping its clock time.
    const DateTime sunset = DateTime::utc(2025, 3, 28, 18, 41, 7, 250);
    const DateTime moved = G::onDateOf(sunset, DateTime::utc(2025, 3, 29, 19, 2));
    EXPECT_EQ(moved, DateTime::utc(2025, 3, 29, 18, 41, 7));
    EXPECT_TRUE(moved.isUtc());
    EXPECT_EQ(G::onDateOf(sunset, DateTime::utc(2025, 3, 27, 1)), DateTime::utc(2025, 3, 27, 18, 41, 7));
}

TEST(EphemerisEventGeometry, SeparationOnTheSkyIsANumberForEqualPlaces) {
    EXPECT_EQ(G::calculateElongation(123.4, -0.833, 123.4, -0.833), 0.0);
    EXPECT_NEAR(G::calculateElongation(90, 0, 180, 0), 90, 1e-12);
    EXPECT_NEAR(G::calculateElongation(10, 89.9999999, 190, 89.9999999), 0, 1e-5);
    EXPECT_NEAR(G::calculateElongation(0, 30, 0, -20), 50, 1e-12);
}

TEST(EphemerisEventGeometry, LeastElongationAveragesTheSamplesNearTheRunningLeast) {
    const DateTime base = DateTime::utc(2025, 3, 29, 22, 30);
    const auto at = [&](int minutes) { return base + std::chrono::minutes(minutes); };
    // Three equal values at 22:55, 23:00 and 23:05 give 23:00.
    QList<G::ElongationSample> flat;
    for (int m = 0; m <= 60; m += 5) {
        const double v = m >= 25 && m <= 35 ? 1.0 : 1.0 + 0.5 * std::min(std::abs(m - 25), std::abs(m - 35));
        flat.append({at(m), v});
    }
    EXPECT_EQ(G::leastElongationTime(flat, base), DateTime::utc(2025, 3, 29, 23));

    // The Moon gaining 0.508° an hour with the new moon exactly at a sample: the samples kept are
    // that one and the two after it.
    QList<G::ElongationSample> vee;
    for (int m = -60; m <= 60; m += 5)
        vee.append({at(30 + m), 0.508 / 60 * std::abs(m)});
    EXPECT_EQ(G::leastElongationTime(vee, base), at(35));
    EXPECT_EQ(G::leastElongationTime({}, base), std::nullopt);

    // On the clock of the time given.
    const DateTime local = base.toLocal();
    const std::optional<DateTime> onLocal = G::leastElongationTime(flat, local);
    ASSERT_TRUE(onLocal);
    EXPECT_FALSE(onLocal->isUtc());
}

class EventPositionsTest : public EphemerisFixture {
protected:
    explicit EventPositionsTest(DateTime start = DateTime::utc(2025, 3, 14, 12)) : EphemerisFixture(start) {
        EphemerisScreenState::clearSharedEventPositionCaches();
    }
    ~EventPositionsTest() override { EphemerisScreenState::clearSharedEventPositionCaches(); }

    EphemerisScreenState& trackingEngine(TrackedObject tracked) {
        EphemerisScreenState& engine = initializedEngine();
        engine.updateTrackedObject(tracking(tracked));
        clock.advance(1350);
        return engine;
    }
};

// The reference instants are those of the Swiss Ephemeris (tools/gen_elongation_reference.py). One
// minute is the tolerance: the Moon moves 0.5" a second on the Sun, and the page's series and the
// longitudes' frames agree with the reference to a few tens of arc-seconds.
TEST_F(EventPositionsTest, LeastElongationFindsTheNewMoonOfTheReferenceWithinAMinute) {
    EphemerisScreenState& engine = initializedEngine();
    for (double jd : kReferenceNewMoonsJd) {
        const DateTime newMoon = fromJulianDate(jd);
        for (const auto offset : {-11h, -4h, 0h, 3h, 11h}) {
            const DateTime asked = (newMoon + std::chrono::duration_cast<std::chrono::microseconds>(offset)).toLocal();
            const std::optional<DateTime> found = engine.eventPositions().findClosestElongationEvent(asked);
            ASSERT_TRUE(found);
            const double errorSeconds = std::chrono::duration<double>(*found - newMoon).count();
            EXPECT_LT(std::abs(errorSeconds), 60.0)
                << "new moon " << newMoon.toIso8601String().toStdString() << " asked at "
                << asked.toIso8601String().toStdString() << ": found " << found->toIso8601String().toStdString()
                << ", off by " << errorSeconds << " s";
            EXPECT_FALSE(found->isUtc());
        }
    }
}

TEST_F(EventPositionsTest, AwayFromNewMoonTheLeastElongationLiesAtTheWindowsEnd) {
    EphemerisScreenState& engine = initializedEngine();
    // 14 March 2025 is a full moon: the elongation shrinks through the whole window either way but
    // one, so the result stands within the last hour of the window on one side.
    const DateTime asked = DateTime::nowUtc().toLocal();
    const std::optional<DateTime> found = engine.eventPositions().findClosestElongationEvent(asked);
    ASSERT_TRUE(found);
    EXPECT_GT(std::chrono::abs(*found - asked), 11h);
}

class NewMoonEventPositionsTest : public EventPositionsTest {
protected:
    // Three hours before the new moon of 29 March 2025 (10:58 UT).
    NewMoonEventPositionsTest() : EventPositionsTest(DateTime::utc(2025, 3, 29, 8)) {}
};

TEST_F(NewMoonEventPositionsTest, ElongationEventPositionsAreThoseOfTheNewMoonAndKeptForAnHour) {
    EphemerisScreenState& engine = trackingEngine(TrackedObject::moon);
    const std::optional<EphemerisScreenState::ElongationEventPositions> event =
        engine.calculatePositionsAtElongationEvent();
    ASSERT_TRUE(event);
    EXPECT_LT(event->elongationEvent, 0.02);
    EXPECT_NEAR(
        std::chrono::duration<double>(event->elongationEventTime - fromJulianDate(kReferenceNewMoonsJd[2])).count(), 0,
        60);
    const double lst = R::localSiderealTime(R::calculateJulianDate(event->elongationEventTime.toUtc()), 10);
    EXPECT_NEAR(event->lstAtEvent, lst, 1e-9);
    EXPECT_GE(event->moonHAAtEvent, -12);
    EXPECT_LE(event->moonHAAtEvent, 12);
    // At new moon the two hour angles nearly agree.
    EXPECT_LT(std::abs(R::wrapHours(event->moonHAAtEvent - event->sunHAAtEvent)), 0.2);

    // Kept for an hour of engine time.
    const int moons = sky.moonEvaluations;
    EXPECT_EQ(engine.calculatePositionsAtElongationEvent(), event);
    EXPECT_EQ(sky.moonEvaluations, moons);
    clock.advance(60'000);
    EXPECT_EQ(engine.calculatePositionsAtElongationEvent(), event);
}

TEST_F(EventPositionsTest, MoonTrackedPlacesTheMoonAtTheSunsNearerEvent) {
    EphemerisScreenState& engine = trackingEngine(TrackedObject::moon);
    const EphemerisScreenState::MoonState& moon = engine.sunMoon().moon();
    const EphemerisScreenState::SunState& sun = engine.sunMoon().sun();
    ASSERT_TRUE(moon.riseTime && moon.setTime && sun.riseTime && sun.setTime);
    const std::optional<EphemerisScreenState::CompanionPositions> result = engine.calculateCompanionPositionsAtEvent();
    ASSERT_TRUE(result);
    const bool riseNearer = G::riseIsNearer(moon.riseTime, moon.setTime, DateTime::now());
    const DateTime sunEvent = riseNearer ? *sun.riseTime : *sun.setTime;
    EXPECT_EQ(result->sunAltAtEvent, -0.833);
    EXPECT_EQ(result->sunAzAtEvent, riseNearer ? *sun.riseAz : *sun.setAz);

    // The Moon where the topocentric Moon stands at that instant, but for the change of its
    // parallax since now, which the carried offset leaves out (under its 0.95° at most).
    const DateTime utc = sunEvent.toUtc();
    const double jd = R::calculateJulianDate(utc);
    const MoonPosition there = EphemerisCalculator::_computeMoonPosition(jd, 50, 10, 0.2);
    const Horizontal h = R::calculateSunAltAz(there.raHours, there.decDeg, R::localSiderealTime(jd, 10), 50);
    EXPECT_NEAR(result->moonAltAtEvent, h.altDeg, 1.0);
    EXPECT_NEAR(R::foldDegrees(result->moonAzAtEvent - h.azDeg), 0, 1.0);
    const double separation = G::calculateElongation(result->moonAzAtEvent, result->moonAltAtEvent,
                                                     result->sunAzAtEvent, result->sunAltAtEvent);
    EXPECT_DOUBLE_EQ(result->moonElongationAtEvent, separation);
    EXPECT_NEAR(result->illuminationAtEvent, (1 - std::cos(separation * kDegreesToRadians)) / 2, 1e-12);
    // Near full moon (14 March 2025) the two stand far apart.
    EXPECT_GT(result->moonElongationAtEvent, 150);
}

TEST_F(EventPositionsTest, TheCompanionCacheNeverServesTheOtherBody) {
    EphemerisScreenState& engine = trackingEngine(TrackedObject::moon);
    const auto moonCase = engine.calculateCompanionPositionsAtEvent();
    ASSERT_TRUE(moonCase);
    EXPECT_EQ(engine.calculateCompanionPositionsAtEvent(), moonCase);

    engine.updateTrackedObject(tracking(TrackedObject::sun));
    const auto sunCase = engine.calculateCompanionPositionsAtEvent();
    ASSERT_TRUE(sunCase);
    EXPECT_EQ(sunCase->moonAltAtEvent, -0.583);
    const EphemerisScreenState::MoonState& moon = engine.sunMoon().moon();
    const bool riseNearer =
        G::riseIsNearer(engine.sunMoon().sun().riseTime, engine.sunMoon().sun().setTime, DateTime::now());
    EXPECT_EQ(sunCase->moonAzAtEvent, riseNearer ? *moon.riseAz : *moon.setAz);
    // The Sun where it stands at the Moon's event.
    const DateTime moonEvent = (riseNearer ? *moon.riseTime : *moon.setTime).toUtc();
    const double jd = R::calculateJulianDate(moonEvent);
    const SunPosition sun = EphemerisCalculator::calculateSunPosition(jd);
    const Horizontal h = R::calculateSunAltAz(sun.raHours, sun.decDeg, R::localSiderealTime(jd, 10), 50);
    EXPECT_NEAR(sunCase->sunAltAtEvent, h.altDeg, 1e-9);
    EXPECT_NEAR(sunCase->sunAzAtEvent, h.azDeg, 1e-9);

    // Another page within the same engine time gets the same result; past 6 s it is built again.
    EXPECT_EQ(engine.calculateCompanionPositionsAtEvent(), sunCase);
    const int suns = sky.sunEvaluations;
    clock.advance(7000);
    const int ticksSuns = sky.sunEvaluations;
    engine.calculateCompanionPositionsAtEvent();
    EXPECT_GT(sky.sunEvaluations, ticksSuns);
    EXPECT_GE(ticksSuns, suns);
}

TEST_F(NewMoonEventPositionsTest, NearNewMoonTheSunsEventsMoveOntoTheDateOfTheMoonsNearerEvent) {
    EphemerisScreenState& engine = trackingEngine(TrackedObject::moon);
    ASSERT_TRUE(engine.sunMoon().moon().elongation);
    ASSERT_LT(*engine.sunMoon().moon().elongation, 10);
    const DateTime sunRiseBefore = *engine.sunMoon().sun().riseTime, sunSetBefore = *engine.sunMoon().sun().setTime;
    ASSERT_TRUE(engine.calculateCompanionPositionsAtEvent());
    const EphemerisScreenState::MoonState& moon = engine.sunMoon().moon();
    const bool riseNearer = G::riseIsNearer(moon.riseTime, moon.setTime, DateTime::now());
    const DateTime own = riseNearer ? *moon.riseTime : *moon.setTime;
    const DateTime companion = riseNearer ? *engine.sunMoon().sun().riseTime : *engine.sunMoon().sun().setTime;
    EXPECT_TRUE(G::sameCalendarDate(own, companion));
    // Whole days only: each keeps its clock time.
    EXPECT_EQ((*engine.sunMoon().sun().riseTime - sunRiseBefore) % std::chrono::hours(24),
              std::chrono::microseconds(0));
    EXPECT_EQ((*engine.sunMoon().sun().setTime - sunSetBefore) % std::chrono::hours(24), std::chrono::microseconds(0));
}
