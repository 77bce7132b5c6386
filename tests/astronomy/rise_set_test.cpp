#include "astronomy/ephemeris_calculator.h"
#include "astronomy/rise_set_dso.h"
#include "astronomy/rise_set_planetary.h"
#include "astronomy/site_clock.h"
#include "astronomy/tables/jupiter_vsop87.h"
#include "astronomy/tables/mars_vsop87.h"
#include "astronomy/tables/saturn_vsop87.h"
#include "astronomy/tables/uranus_vsop87.h"
#include "astronomy/vsop87.h"
#include "astronomy_test_zone.h"
#include "planet_events_reference.h"
#include "support/hang_watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kStandardAltitude = -0.5667;

double hoursBetween(const DateTime& a, const DateTime& b) {
    return std::chrono::duration<double, std::ratio<3600>>(b - a).count();
}

// Geometric altitude of a fixed point at an instant.
double altitudeAt(const DateTime& when, double ra, double dec, double latitude, double longitude) {
    const double jd = EphemerisCalculator::calculateJulianDate(SiteClock::toUtc(when));
    return EphemerisCalculator::calculateAltAz(ra, dec, EphemerisCalculator::calculateLST(jd, longitude), latitude)
        .altDeg;
}

class RiseSetTest : public AstronomyZoneTest {
protected:
    void SetUp() override { setZone("UTC"); }
    void TearDown() override {
        SiteClock::setOffsetHours(std::nullopt);
        AstronomyZoneTest::TearDown();
    }
};

} // namespace

TEST_F(RiseSetTest, JulianDayConversions) {
    EXPECT_EQ(RiseSetDSO::_dateToJulianDate(DateTime::utc(2000, 1, 1, 12)), 2451545.0);
    EXPECT_EQ(RiseSetDSO::_julianDateToDateTime(2451545.0), DateTime::utc(2000, 1, 1, 12));
    EXPECT_EQ(RiseSetDSO::_julianDateToDateTime(2451544.5), DateTime::utc(2000, 1, 1));
    EXPECT_EQ(RiseSetDSO::_julianDateToDateTime(std::nullopt), std::nullopt);
    EXPECT_FALSE(RiseSetDSO::_julianDateToDateTime(2451545.0)->isUtc());
    // Seconds are truncated, not rounded.
    EXPECT_EQ(RiseSetDSO::_julianDateToDateTime(2451545.0 + 59.9 / 86400)->second(), 59);
    SiteClock::setOffsetHours(5.75);
    const std::optional<DateTime> site = RiseSetDSO::_julianDateToDateTime(2451545.0);
    EXPECT_EQ(site->hour(), 17);
    EXPECT_EQ(site->minute(), 45);
    EXPECT_EQ(RiseSetDSO::_julianDateToDateTime(1e12), std::nullopt);
}

// Rows: one fixed point per case; each time found must put the point at the standard altitude.
// A rise or set wrapped into the day by a whole solar day came out 3.9 minutes (about 1°) off
// (within 0.01°: one second of truncation is 0.004° of hour angle, and the sidereal-to-solar
// factor 0.9972695663 errs by under a second a day).
TEST_F(RiseSetTest, FixedObjectEventsAcrossCases) {
    struct Row {
        const char* name;
        DateTime when;
        double ra, dec, latitude, longitude;
        bool rises, transits;
    };
    const Row rows[] = {
        {"Betelgeuse from London", DateTime::utc(2024, 1, 15, 3), 5.919529, 7.407064, 51.48, -0.0, true, true},
        {"equator, declination 0", DateTime::utc(2024, 3, 20, 18), 6.0, 0.0, 0.0, 0.0, true, true},
        {"Antares from Sydney, far east", DateTime::utc(2024, 6, 21, 12), 16.49, -26.43, -33.9, 151.2, true, true},
        {"α Centauri circumpolar from Sydney", DateTime::utc(2024, 6, 21, 12), 14.66, -60.83, -33.9, 151.2, false,
         true},
        {"high latitude, low point", DateTime::utc(2024, 12, 1, 20), 16.49, -20.0, 65.0, 25.0, true, true},
        {"a set just after midnight UT", DateTime::utc(2024, 3, 20, 23), 0.2, 0.0, 0.0, 0.0, true, true},
        {"Polaris, circumpolar", DateTime::utc(2024, 5, 5, 13), 2.53, 89.26, 50.0, 10.0, false, true},
        {"never rising", DateTime::utc(2024, 5, 5, 13), 12.0, -80.0, 50.0, 10.0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DSOEvents events = RiseSetDSO::calculateDSOEvents(row.when, row.ra, row.dec, row.latitude, row.longitude);
        EXPECT_EQ(events.rise.has_value(), row.rises);
        EXPECT_EQ(events.set.has_value(), row.rises);
        EXPECT_EQ(events.riseAz.has_value(), row.rises);
        EXPECT_EQ(events.setAz.has_value(), row.rises);
        EXPECT_EQ(events.transit.has_value(), row.transits);
        if (events.transit) {
            EXPECT_GE(*events.transit, row.when - std::chrono::seconds(1));
            EXPECT_LT(hoursBetween(row.when, *events.transit), 24.0);
        }
        if (!row.rises) continue;
        for (const DateTime& event : {*events.rise, *events.set}) {
            EXPECT_GE(event, row.when - std::chrono::seconds(1));
            EXPECT_LT(hoursBetween(row.when, event), 24.0);
            EXPECT_NEAR(altitudeAt(event, row.ra, row.dec, row.latitude, row.longitude), kStandardAltitude, 0.01);
        }
        EXPECT_LT(*events.riseAz, 180.0);
        EXPECT_GT(*events.setAz, 180.0);
        EXPECT_GE(*events.setAz, 0.0);
        EXPECT_LT(*events.setAz, 360.0);
    }
}

// At 12:00 UT or later the events were taken from the UT day after, so a set between the instant
// and midnight UT was skipped for one a sidereal day later; the GoTo check of when a target sets
// relies on the coming one.
TEST_F(RiseSetTest, SetJustAfterNoonUtcIsTheNextSet) {
    const DateTime when = DateTime::utc(2024, 3, 20, 12);
    const double jdSet = EphemerisCalculator::calculateJulianDate(when) + 0.5 / 24;
    const double h0 = std::acos(std::sin(kStandardAltitude * kDegreesToRadians)) * kRadiansToDegrees;
    const double ra = EphemerisCalculator::calculateLST(jdSet, 0) - h0 / 15; // sets at 12:30 UT
    for (int minutes : {0, 1, 29}) {
        const DateTime instant = when + std::chrono::minutes(minutes);
        const DSOEvents events = RiseSetDSO::calculateDSOEvents(instant, ra, 0, 0, 0);
        ASSERT_TRUE(events.set);
        EXPECT_NEAR(hoursBetween(when, *events.set), 0.5, 10.0 / 3600) << minutes;
        EXPECT_GE(*events.set, instant);
    }
}

TEST_F(RiseSetTest, EquatorialPointAtTheEquatorIsUpSlightlyOverHalfASiderealDay) {
    const DSOEvents events = RiseSetDSO::calculateDSOEvents(DateTime::utc(2024, 3, 20, 1), 12.0, 0, 0, 0);
    ASSERT_TRUE(events.rise && events.set);
    double up = hoursBetween(*events.rise, *events.set);
    if (up < 0) up += 24 * 0.9972695663;
    EXPECT_GT(up, 12 * 0.9972695663);
    EXPECT_LT(up, 12 * 0.9972695663 + 0.1);
}

TEST_F(RiseSetTest, PastEventsMoveOnBySiderealDaysAtMostFourTimes) {
    const RiseSetDays pushed = RiseSetDSO::_nextEventsAfter({2460000.1, std::nullopt, 2459990.0}, 2460001.0);
    EXPECT_DOUBLE_EQ(*pushed.rise, 2460000.1 + 0.9972695663);
    EXPECT_EQ(pushed.transit, std::nullopt);
    EXPECT_DOUBLE_EQ(*pushed.set, 2459990.0 + 4 * 0.9972695663);
}

// Planets: each rise and set found must put the planet (topocentric, at that instant) at the
// standard altitude; a planet that does not rise or does not set still has its coming transit.
TEST_F(RiseSetTest, PlanetEventsAcrossCases) {
    struct Row {
        const char* name;
        const VSOP87SeriesTable& table;
        DateTime when;
        double latitude, longitude;
        bool found;
        double minUpHours;
    };
    const Row rows[] = {
        {"Mars near opposition, up over 16 h at 50° N", marsCoefficients(), DateTime::utc(2022, 12, 8, 12), 50, 10,
         true, 15.5},
        {"Jupiter, mid latitude", jupiterCoefficients(), DateTime::utc(2024, 1, 10, 13, 30), 48.2, 16.4, true, 8},
        {"Saturn, southern site", saturnCoefficients(), DateTime::utc(2024, 8, 1, 2), -33.9, 151.2, true, 8},
        {"Uranus from Tromsø", uranusCoefficients(), DateTime::utc(2024, 11, 20, 18), 69.6, 18.9, true, 15},
        {"Mars circumpolar at 70° N", marsCoefficients(), DateTime::utc(2022, 12, 8, 12), 70, 10, false, 0},
        {"Saturn never rises at 70° N", saturnCoefficients(), DateTime::utc(2018, 6, 27, 12), 70, 10, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PlanetEvents events =
            RiseSetPlanetary::calculatePlanetEvents(row.table, row.when, row.latitude, row.longitude, 0);
        EXPECT_EQ(events.rise.has_value(), row.found);
        EXPECT_EQ(events.set.has_value(), row.found);
        ASSERT_TRUE(events.transit);
        EXPECT_GT(*events.transit, row.when);
        EXPECT_LT(hoursBetween(row.when, *events.transit), 24.0);
        if (!row.found) continue;
        for (const DateTime& event : {*events.rise, *events.set, *events.transit})
            EXPECT_GT(event, row.when);
        for (const DateTime& event : {*events.rise, *events.set}) {
            const double jd = EphemerisCalculator::calculateJulianDate(SiteClock::toUtc(event));
            const VSOP87::ApparentPlace p = VSOP87::calculatePosition(row.table, jd, row.latitude, row.longitude, 0);
            EXPECT_NEAR(altitudeAt(event, p.raHours, p.decDeg, row.latitude, row.longitude), kStandardAltitude, 0.01);
        }
        // The chain is consistent: rise, transit and set in one of the three cyclic orders.
        const double riseToTransit = hoursBetween(*events.rise, *events.transit);
        const double transitToSet = hoursBetween(*events.transit, *events.set);
        const double riseToSet = hoursBetween(*events.rise, *events.set);
        if (riseToTransit > 0 && transitToSet > 0) {
            EXPECT_GE(riseToSet, row.minUpHours);
        }
        EXPECT_LT(std::abs(riseToSet), 24.0);
    }
}

// A planet at +25° stays up about 16.5 h at 50° N: the former 4-to-14-hour filter threw its
// rise, transit and set away.
TEST_F(RiseSetTest, PlanetUpLongerThanFourteenHoursKeepsItsEvents) {
    const PlanetEvents events =
        RiseSetPlanetary::calculatePlanetEvents(marsCoefficients(), DateTime::utc(2022, 12, 8, 9), 50, 10, 0);
    ASSERT_TRUE(events.rise && events.transit && events.set);
    EXPECT_LT(*events.rise, *events.transit);
    EXPECT_LT(*events.transit, *events.set);
    EXPECT_NEAR(hoursBetween(*events.rise, *events.set), 16.5, 0.5);
}

// Past culmination at the instant: the coming set, then the rise after it, then that transit.
TEST_F(RiseSetTest, PlanetPastCulminationGivesSetThenRiseThenTransit) {
    const DateTime when = DateTime::utc(2024, 1, 10, 20); // Jupiter transits about 17:30 UT at 16° E
    const PlanetEvents events = RiseSetPlanetary::calculatePlanetEvents(jupiterCoefficients(), when, 48.2, 16.4, 0);
    ASSERT_TRUE(events.rise && events.transit && events.set);
    EXPECT_LT(*events.set, *events.rise);
    EXPECT_LT(*events.rise, *events.transit);
    EXPECT_LT(hoursBetween(when, *events.set), 12.0);
}

// A set that falls past the end of the day is brought back by one sidereal day, when the point
// stands at that hour angle again; brought back by a solar day it came out 3.9 minutes early.
TEST_F(RiseSetTest, EventWrappedIntoTheDayMovesBackBySiderealDay) {
    const double j0 = RiseSetDSO::_dateToJulianDate(DateTime::utc(2024, 3, 20));
    const RiseSetDays events = RiseSetDSO::_calculateEvents(6.0, 0.0, 0.0, 0.0, j0);
    ASSERT_TRUE(events.set && events.rise);
    EXPECT_LT(*events.set - j0, 0.01); // the set of the evening before, wrapped into the day
    for (double jd : {*events.rise, *events.set}) {
        const double lst = EphemerisCalculator::calculateLST(jd, 0);
        EXPECT_NEAR(EphemerisCalculator::calculateAltAz(6.0, 0.0, lst, 0).altDeg, kStandardAltitude, 0.001);
    }
}

// The place of 0 h UT served the whole day, an event h hours later seeing the planet h hours
// old, and a second light time on top of the position routine's own made it one light time
// older still: events came out up to 401 s early (Mars setting at 69.6° N). With the place at
// each event, every rise, transit and set lies within 15 s of the Swiss Ephemeris (JPL DE431),
// and the chain is the coming three events in time order. Instants every 5 h 7 min over three
// ten-day spans; Mars grazes the horizon at 69.6° N in the first and is always up there in the
// second.
TEST_F(RiseSetTest, PlanetEventsUseThePlaceAtEachEventAndMatchAnAccurateEphemeris) {
    struct Series {
        const char* name;
        const VSOP87SeriesTable& table;
    };
    constexpr double kTolerance = 15.0 / 86400;
    double worst = 0.0;
    for (const Series& planet : {Series{"mars", marsCoefficients()}, Series{"jupiter", jupiterCoefficients()}}) {
        for (const auto& [latitude, longitude] : {std::pair{52.5, 13.4}, std::pair{69.6, 18.9}}) {
            for (double spanStart : {2460370.5, 2460685.5, 2460857.5}) {
                std::vector<std::pair<std::string, double>> reference;
                for (const PlanetEventReference& row : kPlanetEventReference) {
                    if (std::string(row.planet) == planet.name && row.latitude == latitude &&
                        row.spanStart == spanStart)
                        reference.emplace_back(row.kind, row.jd);
                }
                ASSERT_FALSE(reference.empty());
                for (double jd = spanStart; jd < spanStart + kPlanetEventSpanDays; jd += 307.0 / 1440) {
                    const DateTime when = EphemerisCalculator::localDateTimeOf(jd).toUtc();
                    const PlanetEvents events =
                        RiseSetPlanetary::calculatePlanetEvents(planet.table, when, latitude, longitude, 0);
                    std::vector<std::pair<std::string, double>> chain;
                    for (const auto& [kind, time] :
                         {std::pair{"rise", events.rise}, {"transit", events.transit}, {"set", events.set}}) {
                        if (time) chain.emplace_back(kind, RiseSetDSO::_dateToJulianDate(time->toUtc()));
                    }
                    std::sort(chain.begin(), chain.end(),
                              [](const auto& a, const auto& b) { return a.second < b.second; });
                    std::vector<std::pair<std::string, double>> coming;
                    for (const auto& event : reference) {
                        if (event.second > jd) coming.push_back(event);
                    }
                    bool risesAndSets = false;
                    for (const auto& event : coming)
                        risesAndSets |= event.first != "transit" && event.second < jd + 1.2;
                    SCOPED_TRACE(std::string(planet.name) + " at " + std::to_string(latitude) + " from JD " +
                                 std::to_string(jd));
                    if (!risesAndSets) {
                        // Up (or down) for a day and more: the coming transit comes first.
                        ASSERT_FALSE(chain.empty());
                        EXPECT_EQ(chain[0].first, "transit");
                        const auto transit = std::find_if(coming.begin(), coming.end(),
                                                          [](const auto& event) { return event.first == "transit"; });
                        ASSERT_NE(transit, coming.end());
                        EXPECT_NEAR(chain[0].second, transit->second, kTolerance);
                        continue;
                    }
                    ASSERT_FALSE(chain.empty());
                    ASSERT_LE(chain.size(), coming.size());
                    for (std::size_t i = 0; i < chain.size(); ++i) {
                        EXPECT_EQ(chain[i].first, coming[i].first) << i;
                        EXPECT_NEAR(chain[i].second, coming[i].second, kTolerance) << chain[i].first;
                        worst = std::max(worst, std::abs(chain[i].second - coming[i].second));
                    }
                }
            }
        }
    }
    std::cout << "worst planet event against the reference: " << worst * 86400 << " s\n";
}

// Site-local values were built from the site's fields in the device's zone, shifting their
// instant by the site's offset less the device's: with the device on UTC and a site at +9 h,
// "coming" events lay up to 9 h in the past.
TEST_F(RiseSetTest, ComingEventsOnASiteClockAheadOfTheDeviceLieAhead) {
    SiteClock::setOffsetHours(9);
    for (int hour = 0; hour < 48; ++hour) {
        const DateTime when = DateTime::utc(2024, 1, 10, hour, 17);
        const PlanetEvents planet =
            RiseSetPlanetary::calculatePlanetEvents(jupiterCoefficients(), when, 35.7, 139.7, 0);
        const DSOEvents fixed = RiseSetDSO::calculateDSOEvents(when, 5.919529, 7.407064, 35.7, 139.7);
        SCOPED_TRACE(hour);
        ASSERT_TRUE(planet.rise && planet.transit && planet.set);
        for (const DateTime& event :
             {*planet.rise, *planet.transit, *planet.set, *fixed.rise, *fixed.transit, *fixed.set}) {
            EXPECT_GT(event, when);
            EXPECT_LT(hoursBetween(when, event), 26.0);
            EXPECT_EQ(event.fixedOffset(), std::chrono::minutes(540));
        }
    }
}

// A set in the last 3.9 minutes of the UT day (past one sidereal day from its start) also
// happens one sidereal day earlier, in the day's first minutes: asked at 00:00:40 UT, the set at
// 00:02 UT came out as the one at 23:58, 23.965 h later.
TEST_F(RiseSetTest, SetInTheFirstMinutesOfTheDayIsFoundJustAfterMidnight) {
    const DateTime midnight = DateTime::utc(2024, 3, 20);
    const double jdSet = EphemerisCalculator::calculateJulianDate(midnight) + 2.0 / 1440;
    const double h0 = std::acos(std::sin(kStandardAltitude * kDegreesToRadians)) * kRadiansToDegrees;
    const double ra = EphemerisCalculator::calculateLST(jdSet, 0) - h0 / 15;
    const DSOEvents early = RiseSetDSO::calculateDSOEvents(midnight + std::chrono::seconds(40), ra, 0, 0, 0);
    ASSERT_TRUE(early.set);
    EXPECT_NEAR(hoursBetween(midnight, *early.set), 2.0 / 60, 10.0 / 3600);
    // Once it has passed, the next one is the one a sidereal day later.
    const DSOEvents later = RiseSetDSO::calculateDSOEvents(midnight + std::chrono::minutes(3), ra, 0, 0, 0);
    ASSERT_TRUE(later.set);
    EXPECT_NEAR(hoursBetween(midnight, *later.set), 2.0 / 60 + 24 * 0.9972695663, 10.0 / 3600);
}

// A right ascension off the sky used to step the day fractions by whole turns for ever.
TEST_F(RiseSetTest, ARightAscensionOffTheSkyReturnsWithoutEvents) {
    HangWatchdog watchdog;
    for (const double ra : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::nan("")}) {
        const DSOEvents events = RiseSetDSO::calculateDSOEvents(DateTime::utc(2024, 3, 20, 1), ra, 20, 47, 8);
        EXPECT_FALSE(events.rise || events.set || events.transit) << ra;
    }
    // A finite one, however large, is some place on the sky.
    const DSOEvents far = RiseSetDSO::calculateDSOEvents(DateTime::utc(2024, 3, 20, 1), 1e300, 20, 47, 8);
    EXPECT_TRUE(far.transit.has_value());
}
