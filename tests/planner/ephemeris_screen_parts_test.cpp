// Parts of the ephemeris page built alone on a context of their own, without the page: the Sun and
// the Moon, and the event finder, against the Swiss Ephemeris.
#include "ephemeris_fixture.h"

#include "planner/ephemeris_screen_events.h"
#include "planner/ephemeris_screen_sun_moon.h"
#include "planner/ephemeris_screen_values.h"
#include "planner/event_finder_math.h"
#include "planner/swiss_horizon_events.h"

#include <cmath>
#include <limits>

namespace {

// The page's side of a part: its rebuild requests and publications, counted.
class CountingOutlet final : public EphemerisScreenOutlet {
public:
    void pageChanged() override { ++changes; }
    void publishSnapshot() override { ++publications; }
    int changes = 0;
    int publications = 0;
};

// The page's side of the event finder: what it asked, and the simulated clock when it asked.
class CountingFinderPage final : public EphemerisEventFinderPage {
public:
    explicit CountingFinderPage(const EphemerisScreenContext& context) : _context(context) {}
    void computeAtEventInstant() override {
        ++computed;
        instantComputed = _context.eventSimulationTime;
    }
    void startClock() override { ++clockStarts; }
    int computed = 0;
    int clockStarts = 0;
    std::optional<DateTime> instantComputed;

private:
    const EphemerisScreenContext& _context;
};

// The seconds from a site-local instant to a Julian date of UT.
double partsSecondsFrom(const DateTime& siteLocal, double jd) {
    return (EventFinderMath::julianDateOf(siteLocal) - jd) * 86400.0;
}

// The Swiss Ephemeris's event of a type nearest a site-local instant, in seconds from it.
double nearestSwissEventSeconds(TrackedObject body, HorizonEventType type, const DateTime& siteLocal, double latitude,
                                double longitude) {
    const double jd = EventFinderMath::julianDateOf(siteLocal);
    double nearest = std::numeric_limits<double>::infinity();
    for (const SwissEphemeris::Event& event : SwissEphemeris::horizonEvents(body, jd - 1, jd + 1, latitude, longitude))
        if (event.type == type && std::abs(jd - event.jd) * 86400.0 < std::abs(nearest))
            nearest = (jd - event.jd) * 86400.0;
    return nearest;
}

// A site at 10° E, 50° N, 200 m on the manual clock, the device and the site on UTC.
class EphemerisScreenPartsTest : public ::testing::Test {
protected:
    explicit EphemerisScreenPartsTest(DateTime start = DateTime::utc(2025, 3, 14, 12))
        : clock(start.microsecondsSinceEpoch()) {
        clock.install();
        DeviceTimeZone::set(QTimeZone::utc());
        SiteClock::setOffsetHours(std::nullopt);
        context.sky = &sky;
        context.outlet = &outlet;
        context.mounted = true;
        context.isInitialized = true;
        context.longitude = 10;
        context.latitude = 50;
        context.elevation = 200;
        context.currentTime = DateTime::nowUtc();
        context.lst = ephemerisLstOf(context.currentTime, context.longitude);
    }
    ~EphemerisScreenPartsTest() override {
        SiteClock::setOffsetHours(std::nullopt);
        DeviceTimeZone::reset();
    }

    ManualClock clock;
    CountingSky sky;
    CountingOutlet outlet;
    EphemerisScreenContext context;
};

TEST_F(EphemerisScreenPartsTest, SunAndMoonAloneStandWhereTheSwissEphemerisPutsThemWithTheirEvents) {
    EphemerisScreenSunMoon sunMoon(context);
    sunMoon.updatePositions();

    const double jd = EventFinderMath::julianDateOf(context.currentTime);
    const SwissEphemeris::Place sun = SwissEphemeris::place(TrackedObject::sun, jd, true);
    ASSERT_TRUE(sunMoon.sun().ra && sunMoon.sun().dec && sunMoon.sun().alt);
    EXPECT_NEAR(*sunMoon.sun().ra * 15, sun.first, 0.01);
    EXPECT_NEAR(*sunMoon.sun().dec, sun.second, 0.01);
    EXPECT_NEAR(*sunMoon.sun().alt, SwissEphemeris::altitude(jd, 10, 50, sun), 0.05);
    SwissEphemeris::setTopocentricSite(10, 50, 200);
    const SwissEphemeris::Place moon = SwissEphemeris::place(TrackedObject::moon, jd, true, true);
    ASSERT_TRUE(sunMoon.moon().ra && sunMoon.moon().dec);
    EXPECT_NEAR(*sunMoon.moon().ra * 15, moon.first, 0.02);
    EXPECT_NEAR(*sunMoon.moon().dec, moon.second, 0.02);

    ASSERT_TRUE(sunMoon.sun().riseTime && sunMoon.sun().setTime);
    EXPECT_NEAR(nearestSwissEventSeconds(TrackedObject::sun, HorizonEventType::rise, *sunMoon.sun().riseTime, 50, 10),
                0, 60);
    EXPECT_NEAR(nearestSwissEventSeconds(TrackedObject::sun, HorizonEventType::set, *sunMoon.sun().setTime, 50, 10), 0,
                60);
    ASSERT_TRUE(sunMoon.moon().riseTime && sunMoon.moon().setTime);
    EXPECT_NEAR(nearestSwissEventSeconds(TrackedObject::moon, HorizonEventType::rise, *sunMoon.moon().riseTime, 50, 10),
                0, 60);
    EXPECT_NEAR(nearestSwissEventSeconds(TrackedObject::moon, HorizonEventType::set, *sunMoon.moon().setTime, 50, 10),
                0, 60);
    // Each body's found events are published once.
    EXPECT_EQ(outlet.publications, 2);
    EXPECT_GT(outlet.changes, 0);

    // A second update at once computes the places again, but not the events: they are not due.
    const int sunEvaluations = sky.sunEvaluations;
    sunMoon.updatePositions();
    EXPECT_EQ(outlet.publications, 2);
    EXPECT_LT(sky.sunEvaluations - sunEvaluations, 5);

    // Cleared events go; the places stay until they are computed again.
    const double sunRA = *sunMoon.sun().ra;
    sunMoon.clearEvents();
    EXPECT_FALSE(sunMoon.sun().riseTime || sunMoon.moon().setTime || sunMoon.moon().lastRefresh);
    EXPECT_EQ(sunMoon.sun().ra, sunRA);
}

TEST_F(EphemerisScreenPartsTest, SunAndMoonOfAnUnmountedPageChangeNothing) {
    EphemerisScreenSunMoon sunMoon(context);
    context.mounted = false;
    sunMoon.updatePositions();
    EXPECT_EQ(sunMoon.sun().ra, 0.0);
    EXPECT_EQ(sunMoon.moon().dec, 0.0);
    EXPECT_FALSE(sunMoon.sun().alt || sunMoon.moon().riseTime);
    EXPECT_EQ(outlet.changes, 0);
    EXPECT_EQ(outlet.publications, 0);
}

class EphemerisEventFinderPartTest : public EphemerisScreenPartsTest {
protected:
    EphemerisEventFinderPartTest() : EphemerisScreenPartsTest(DateTime::utc(2025, 3, 1)) {
        context.isEventSimulation = true;
        context.searchMode = SearchMode::solarEclipse;
    }
    // The Swiss Ephemeris's next solar eclipse seen from the site after the clock's start: its local
    // maximum, JD of UT. From March 1 the search looks at the new moon of February 28 first, before
    // its start: it needs more than one slice.
    double swissSolarEclipseMaximum() const {
        double swiss[10] = {}, attributes[20] = {};
        double site[3] = {context.longitude, context.latitude, context.elevation};
        char error[AS_MAXCH] = {};
        const double from = EventFinderMath::julianDateOf(SiteClock::now());
        EXPECT_GT(swe_sol_eclipse_when_loc(from, SEFLG_MOSEPH, site, swiss, attributes, 0, error), 0) << error;
        return swiss[0];
    }

    CountingFinderPage page{context};
    EphemerisScreenEvents events{context, page};
};

TEST_F(EphemerisEventFinderPartTest, ASolarEclipseIsFoundInSlicesAndItsInstantHandedToThePage) {
    const double maximum = swissSolarEclipseMaximum();
    events.run();
    EXPECT_TRUE(events.isFindingEvent());
    EXPECT_EQ(page.computed, 0);

    clock.advance(0);
    EXPECT_FALSE(events.isFindingEvent());
    EXPECT_GT(events.slices(), 1);
    ASSERT_TRUE(events.eclipsePeak() && events.eclipseFirstContact() && events.eclipseLastContact());
    EXPECT_NEAR(partsSecondsFrom(*events.eclipsePeak(), maximum), 0, 120);
    EXPECT_LT(*events.eclipseFirstContact(), *events.eclipsePeak());
    EXPECT_LT(*events.eclipsePeak(), *events.eclipseLastContact());
    // The simulated clock starts before the first contact; the page computes for it once, then
    // publishes and starts its tick.
    ASSERT_TRUE(context.eventSimulationTime);
    EXPECT_LT(*context.eventSimulationTime, *events.eclipseFirstContact());
    EXPECT_EQ(page.computed, 1);
    EXPECT_EQ(page.instantComputed, context.eventSimulationTime);
    EXPECT_EQ(page.clockStarts, 1);
    EXPECT_EQ(outlet.publications, 1);
    EXPECT_FALSE(events.conjunctionBody() || events.conjunctionLabel());

    // A further request while the clock is set searches nothing.
    events.run();
    EXPECT_FALSE(events.isFindingEvent());
    EXPECT_EQ(page.computed, 1);
}

// A search superseded while it runs gives up at its next slice: after a stop it applies nothing;
// after a mode change the request in force gets its own search.
TEST_F(EphemerisEventFinderPartTest, ASupersededSearchGivesUpAtItsNextSlice) {
    struct Case {
        const char* name;
        bool simulationGoesOn;
        SearchMode next;
    };
    for (const Case& c : {Case{"stop", false, SearchMode::none}, Case{"mode change", true, SearchMode::fullMoonRise}}) {
        SCOPED_TRACE(c.name);
        context.isEventSimulation = true;
        context.searchMode = SearchMode::solarEclipse;
        context.eventSimulationTime.reset();
        events.clearResults();
        page.computed = 0;
        events.run();
        ASSERT_TRUE(events.isFindingEvent());

        context.isEventSimulation = c.simulationGoesOn;
        context.searchMode = c.next;
        events.supersede();
        clock.advance(0);
        EXPECT_FALSE(events.isFindingEvent());
        EXPECT_FALSE(events.eclipsePeak());
        EXPECT_EQ(context.eventSimulationTime.has_value(), c.simulationGoesOn);
        EXPECT_EQ(page.computed, c.simulationGoesOn ? 1 : 0);
    }
}

} // namespace
