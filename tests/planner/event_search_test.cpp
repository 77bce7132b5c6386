// The event searches against the Swiss Ephemeris (tests/planner/event_search_reference.h) and the
// rules that pick which event counts.
#include "astronomy/site_clock.h"
#include "planner/conjunction_search.h"
#include "planner/eclipse_search.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_routines.h"
#include "planner/event_search_reference.h"
#include "planner/lunar_phase_search.h"
#include "platform/device_time_zone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

using M = EventFinderMath;
using std::chrono::hours;
using std::chrono::minutes;

// Seconds between an instant and a Julian date of UT.
double searchSecondsFrom(const DateTime& t, double jd) {
    return (M::julianDateOf(t) - jd) * 86400.0;
}

DateTime searchSiteInstant(double jd) {
    return M::siteInstantOfJulianDate(jd);
}

template <typename Search> void searchRunToEnd(Search& search) {
    for (int i = 0; i < 10000 && !search.step(); ++i) {
    }
}

class EventSearchTest : public ::testing::Test {
protected:
    EventSearchTest() {
        DeviceTimeZone::set(QTimeZone::utc());
        SiteClock::setOffsetHours(std::nullopt);
    }
    ~EventSearchTest() override {
        SiteClock::setOffsetHours(std::nullopt);
        DeviceTimeZone::reset();
    }
    EventSearchSite site(double longitude = 10, double latitude = 50, double elevation = 200) const {
        return {&sky, latitude, longitude, elevation};
    }
    CoreEphemerisSky sky;
};

// Tolerance 60 s: the Moon's 60 + 60 term series is good to some 10″, 20 s of its motion against
// the Sun; the Sun's short series adds up to 15″.
TEST_F(EventSearchTest, NewAndFullMoonsOf2024To2030AreWithinAMinuteOfTheSwissEphemeris) {
    for (bool full : {false, true}) {
        const auto& rows = full ? kReferenceFullMoons2024To2030Jd : kReferenceNewMoons2024To2030Jd;
        for (double jd : rows) {
            const DateTime start = searchSiteInstant(jd - 3.0);
            const DateTime found =
                full ? LunarPhaseSearch::nextFullMoon(site(), start) : LunarPhaseSearch::nextNewMoon(site(), start);
            EXPECT_NEAR(searchSecondsFrom(found, jd), 0.0, 60.0)
                << (full ? "full" : "new") << " moon, expected JD " << std::fixed << jd << ", got JD "
                << M::julianDateOf(found);
        }
    }
}

TEST_F(EventSearchTest, NextNewMoonIsTheFirstAfterTheStartNeverTheOneALunationLater) {
    const double newMoon = kReferenceNewMoons2024To2030Jd[4];
    struct Case {
        double startOffsetHours;
        double expectedDaysFromReference;
    };
    // Just before it, half a day before, and just after it (the next one then comes a lunation on).
    for (const Case& c : {Case{-0.2, 0}, Case{-12, 0}, Case{-0.01, 0}, Case{0.2, 29.53}}) {
        const DateTime start = searchSiteInstant(newMoon + c.startOffsetHours / 24);
        const DateTime found = LunarPhaseSearch::nextNewMoon(site(), start);
        EXPECT_NEAR(searchSecondsFrom(found, newMoon) / 86400.0, c.expectedDaysFromReference, 0.6)
            << "start " << c.startOffsetHours << " h from the new moon";
        EXPECT_GE(found, start);
        EXPECT_EQ(LunarPhaseSearch::findNextCLosestElongation(site(), start), found - minutes(30));
    }
}

// Tolerance 120 s: contacts on the minute grid (up to 60 s) plus the Moon's series; the penumbra
// is the 1.02-enlarged geometric one, within a few arc-seconds of the Swiss Ephemeris's.
TEST_F(EventSearchTest, LunarEclipsesOf2024To2030MatchTheSwissEphemerisContacts) {
    for (const ReferenceLunarEclipse& row : kReferenceLunarEclipses) {
        EclipseSearch search(site(), EclipseSearch::Kind::lunar, searchSiteInstant(row.maxJd - 20));
        searchRunToEnd(search);
        ASSERT_TRUE(search.contacts()) << "no lunar eclipse found before JD " << std::fixed << row.maxJd;
        const EclipseSearch::Contacts& c = *search.contacts();
        EXPECT_NEAR(searchSecondsFrom(c.peak, row.maxJd), 0, 120) << "peak of JD " << std::fixed << row.maxJd;
        EXPECT_NEAR(searchSecondsFrom(c.firstContact, row.penumbralFirstJd), 0, 120)
            << "P1 of JD " << std::fixed << row.maxJd;
        EXPECT_NEAR(searchSecondsFrom(c.lastContact, row.penumbralLastJd), 0, 120)
            << "P4 of JD " << std::fixed << row.maxJd;
        EXPECT_EQ(search.result(), c.firstContact - minutes(30));
    }
}

TEST_F(EventSearchTest, SolarEclipsesOf2024To2030SeenFromSitesEastAndWestMatchTheSwissEphemeris) {
    for (const ReferenceSolarEclipse& row : kReferenceSolarEclipses) {
        EclipseSearch search(site(row.longitude, row.latitude, row.elevation), EclipseSearch::Kind::solar,
                             searchSiteInstant(row.maxJd - 10));
        searchRunToEnd(search);
        ASSERT_TRUE(search.contacts()) << "no solar eclipse at " << row.longitude << ", " << row.latitude;
        const EclipseSearch::Contacts& c = *search.contacts();
        const auto where = [&] {
            return testing::Message() << "eclipse of JD " << std::fixed << row.maxJd << " at " << row.longitude << ", "
                                      << row.latitude;
        };
        // With the Sun below the horizon at a contact, the Swiss Ephemeris gives no contact and its
        // maximum is the greatest phase seen above the horizon; the planner ignores the horizon.
        if (row.firstContactJd > 0) {
            EXPECT_NEAR(searchSecondsFrom(c.firstContact, row.firstContactJd), 0, 120) << where();
        }
        if (row.lastContactJd > 0) {
            EXPECT_NEAR(searchSecondsFrom(c.lastContact, row.lastContactJd), 0, 120) << where();
        }
        if (row.firstContactJd > 0 && row.lastContactJd > 0) {
            EXPECT_NEAR(searchSecondsFrom(c.peak, row.maxJd), 0, 120) << where();
        }
    }
}

// Tolerance 5 min: the closest approach is taken on a 5-minute grid.
TEST_F(EventSearchTest, ConjunctionsMatchTheSwissEphemerisByTheSameDefinition) {
    for (const ReferenceConjunction& row : kReferenceConjunctions) {
        const bool moon = row.secondBody == TrackedObject::none;
        ConjunctionSearch search(site(),
                                 moon ? ConjunctionSearch::Kind::moonPlanet : ConjunctionSearch::Kind::planetPlanet,
                                 searchSiteInstant(row.startJd));
        searchRunToEnd(search);
        ASSERT_TRUE(search.conjunction()) << "none after JD " << std::fixed << row.startJd;
        const ConjunctionSearch::Conjunction& c = *search.conjunction();
        const auto where = [&] { return testing::Message() << "start JD " << std::fixed << row.startJd; };
        EXPECT_EQ(c.body, row.body) << where() << ": " << EphemerisPlanets::logName(c.body).toStdString();
        EXPECT_EQ(c.secondBody.value_or(TrackedObject::none), row.secondBody) << where();
        EXPECT_NEAR(searchSecondsFrom(c.time, row.timeJd), 0, 300) << where();
        EXPECT_NEAR(c.separation, row.separationDeg, 0.05) << where();
        EXPECT_EQ(search.result(), c.time - minutes(30));
    }
}

// 2025 March 29, 10:58 UT: at 120° E (UTC+8) that day's sunset comes before the new moon, so the
// young crescent is the next evening's; at 120° W (UTC−8) it is the same site date's evening,
// already the 30th in UT. The old crescent mirrors it: the morning of the 29th east, of the 28th west.
TEST_F(EventSearchTest, CrescentsAreSeenAtTheRightSiteDateEastAndWestOfGreenwich) {
    const double newMoonJd = 2460763.95683021;
    struct Case {
        double longitude, latitude, offsetHours;
        bool sunset;
        int siteDay;
    };
    for (const Case& c : {Case{120, 30, 8, true, 30}, Case{-120, 35, -8, true, 29}, Case{120, 30, 8, false, 29},
                          Case{-120, 35, -8, false, 28}}) {
        SCOPED_TRACE(testing::Message() << c.longitude << "°, " << (c.sunset ? "sunset" : "sunrise"));
        SiteClock::setOffsetHours(c.offsetHours);
        const EventSearchSite here = site(c.longitude, c.latitude, 0);
        const DateTime start = searchSiteInstant(newMoonJd - 2);
        const DateTime found = c.sunset ? LunarPhaseSearch::findNextNewMoonBeforeSunset(here, start)
                                        : LunarPhaseSearch::findNextNewMoonAfterSunrise(here, start);
        EXPECT_NEAR(LunarPhaseSearch::sunAltitudeAt(here, found), c.sunset ? 4.0 : -7.0, 0.3);

        // The horizon crossing that follows, minute by minute.
        DateTime event = found;
        while (c.sunset ? LunarPhaseSearch::sunAltitudeAt(here, event) > -0.833
                        : LunarPhaseSearch::sunAltitudeAt(here, event) < -0.833)
            event += minutes(1);
        EXPECT_LT(event - found, hours(c.sunset ? 2 : 3));
        EXPECT_EQ(event.fields().day, c.siteDay);
        EXPECT_EQ(event.fields().month, 3);
        EXPECT_GT(LunarPhaseSearch::moonAltitudeAt(here, event), 0.0);
        const DateTime newMoon = searchSiteInstant(newMoonJd);
        if (c.sunset) {
            EXPECT_GT(event, newMoon);
        } else {
            EXPECT_LT(event, newMoon);
        }
    }
}

TEST_F(EventSearchTest, FullMoonSetAfterItsMoonsetHasPassedIsTheNextFullMoons) {
    const double fullMoonJd = kReferenceFullMoons2024To2030Jd[5];
    const EventSearchSite here = site();
    const std::optional<DateTime> nearest =
        LunarPhaseSearch::fullMoonHorizonEventNear(here, searchSiteInstant(fullMoonJd), false);
    ASSERT_TRUE(nearest);
    EXPECT_LT(std::chrono::abs(*nearest - searchSiteInstant(fullMoonJd)), hours(13));
    // Before that moonset: it is the answer even once the full moon itself has passed.
    const DateTime justBefore = *nearest - minutes(5);
    EXPECT_EQ(LunarPhaseSearch::findNextFullMoonSet(here, justBefore), *nearest - minutes(30));
    // After it: the next full moon's moonset, a lunation on.
    const DateTime after = LunarPhaseSearch::findNextFullMoonSet(here, *nearest + minutes(5));
    EXPECT_NEAR(double((after - *nearest).count()) / 86400e6, 29.5, 1.0);
}

} // namespace
