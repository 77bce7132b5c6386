/*
 * Checks the rise, transit and set arithmetic on fixed inputs: the hour formulas for one place,
 * the choice of refresh interval, the decision to refresh, and the picking of the next Moon
 * events. The fixture puts device and site on UTC, and the event cases are offsets from one
 * constant instant, so results don't depend on the machine's clock or zone.
 */
#include "astronomy/site_clock.h"
#include "planner/ephemeris_rise_set.h"
#include "planner/ephemeris_routines.h"
#include "platform/device_time_zone.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using RiseSet = EphemerisRiseSet;
using Type = RiseSet::EventType;
using std::chrono::minutes;
using std::chrono::seconds;

class EphemerisRiseSetTest : public ::testing::Test {
protected:
    // Both settings outlive a test, so they are set before each one; TearDown gives the device
    // zone back.
    void SetUp() override {
        DeviceTimeZone::set(QTimeZone::utc());
        SiteClock::setOffsetHours(std::nullopt);
    }
    void TearDown() override { DeviceTimeZone::reset(); }

    const DateTime now = DateTime::utc(2025, 6, 1, 12);
};

// The instant is 0h UT, half a day before JD 2451545.0, hence 2451544.5.
double jd0Of2000() {
    return EphemerisRoutines::calculateJulianDate(DateTime::utc(2000, 1, 1));
}

} // namespace

TEST_F(EphemerisRiseSetTest, OneDayHoursOfAFixedPlace) {
    using C = EphemerisCalculator;
    // Sidereal time at Greenwich is about 6.6645 h at 0h, so right ascension 12 h crosses 5.3355
    // sidereal hours later, which is 5.3209 hours of clock time.
    EXPECT_NEAR(C::_calculateTransitHourWithPosition(12, 0, jd0Of2000()), 5.3209, 1e-4);
    const double jd0 = jd0Of2000();
    EXPECT_NEAR(C::_calculateRiseSetHourWithPosition(true, 18.75, -23, 50, 10, -0.833, jd0), 7.3168, 1e-4);
    EXPECT_NEAR(C::_calculateRiseSetHourWithPosition(false, 18.75, -23, 50, 10, -0.833, jd0), 15.4585, 1e-4);
    // Longitude 10° E brings the transit 40 sidereal minutes forward; it lies midway between the
    // rise at 7.3168 and the set at 15.4585.
    EXPECT_NEAR(C::_calculateTransitHourWithPosition(18.75, 10, jd0), 11.3876, 1e-4);
    // Circumpolar and never rising.
    EXPECT_TRUE(std::isnan(C::_calculateRiseSetHourWithPosition(true, 18.75, 60, 50, 10, -0.833, jd0)));
    // At latitude 50° a declination of -60° culminates at -20°, below the -0.833° horizon, while
    // +60° never sinks under +20°.
    EXPECT_TRUE(std::isnan(C::_calculateRiseSetHourWithPosition(false, 18.75, -60, 50, 10, -0.833, jd0)));
}

TEST_F(EphemerisRiseSetTest, RefreshIntervalByTheNearestEvent) {
    struct Case {
        QList<std::optional<DateTime>> events;
        seconds interval;
    };
    // A past event still counts 4 minutes on, but not 6 minutes on, when the event 180 minutes
    // ahead sets the interval instead. With no events at all it is 900 s.
    const Case cases[] = {
        {{now + minutes(20)}, seconds(45)},
        {{now + minutes(60)}, seconds(300)},
        {{now + minutes(120)}, seconds(300)},
        {{now + minutes(180)}, seconds(1200)},
        {{std::nullopt, std::nullopt}, seconds(900)},
        {{now - minutes(4), now + minutes(180)}, seconds(45)},
        {{now - minutes(6), now + minutes(180)}, seconds(1200)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RiseSet::adaptiveRiseSetInterval(now, c.events), c.interval) << c.interval.count();
}

TEST_F(EphemerisRiseSetTest, RefreshDecision) {
    const DateTime ahead = now + minutes(180);
    EXPECT_TRUE(RiseSet::shouldRefreshRiseSet({ahead}, now, true, now));
    EXPECT_TRUE(RiseSet::shouldRefreshRiseSet({ahead}, std::nullopt, false, now));
    // An event a full hour past forces a refresh even straight after the last one; one second less
    // does not.
    EXPECT_TRUE(RiseSet::shouldRefreshRiseSet({now - minutes(60), ahead}, now, false, now));
    EXPECT_FALSE(RiseSet::shouldRefreshRiseSet({now - minutes(60) + seconds(1), ahead}, now - seconds(10), false, now));
    EXPECT_FALSE(RiseSet::shouldRefreshRiseSet({ahead}, now - seconds(1199), false, now));
    // With the nearest event 180 minutes ahead the interval is 1200 s, and the limit is inclusive:
    // 1199 s is too soon.
    EXPECT_TRUE(RiseSet::shouldRefreshRiseSet({ahead}, now - seconds(1200), false, now));
}

TEST_F(EphemerisRiseSetTest, NextMoonSequence) {
    const auto at = [&](int hours, int mins = 0) { return now + std::chrono::hours(hours) + minutes(mins); };
    const auto rec = [](Type type, DateTime time) { return RiseSet::EventRecord{type, time}; };
    // After a set: rise, then transit, then set.
    const auto plain = RiseSet::nextSequence(
        {rec(Type::set, at(-2)), rec(Type::rise, at(3)), rec(Type::transit, at(9)), rec(Type::set, at(15))}, now);
    EXPECT_EQ(plain.rise, at(3));
    EXPECT_EQ(plain.transit, at(9));
    EXPECT_EQ(plain.set, at(15));
    // After a transit: the next set, the rise after it, the transit after that rise.
    const auto afterTransit =
        RiseSet::nextSequence({rec(Type::transit, at(-1)), rec(Type::set, at(5)), rec(Type::transit, at(11)),
                               rec(Type::rise, at(16)), rec(Type::transit, at(22)), rec(Type::set, at(28))},
                              now);
    EXPECT_EQ(afterTransit.set, at(5));
    EXPECT_EQ(afterTransit.rise, at(16));
    // The transit at +11 h is passed over because it comes before the rise at +16 h.
    EXPECT_EQ(afterTransit.transit, at(22));
    // Real events far apart, as the Moon's are far north, are kept: rise to transit 3 h 59 min or 15 h.
    for (const int gap : {3, 15}) {
        // For a gap of 3 the transit falls at +4 h 59 min and the set at +11 h 59 min.
        const auto far = RiseSet::nextSequence(
            {rec(Type::rise, at(1)), rec(Type::transit, at(1 + gap, 59)), rec(Type::set, at(8 + gap, 59))}, now);
        EXPECT_EQ(far.rise, at(1)) << gap;
        EXPECT_EQ(far.set, at(8 + gap, 59)) << gap;
    }
    // A Moon that does not rise in the span: no rise, and the chain goes on.
    const auto staysDown = RiseSet::nextSequence({rec(Type::set, at(-3)), rec(Type::transit, at(9))}, now);
    EXPECT_FALSE(staysDown.rise);
    EXPECT_EQ(staysDown.transit, at(9));
    EXPECT_FALSE(staysDown.set);
}
