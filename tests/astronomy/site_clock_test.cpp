#include "astronomy/ephemeris_calculator.h"
#include "astronomy/script_horizon.h"
#include "astronomy/site_clock.h"
#include "astronomy_test_zone.h"

#include <gtest/gtest.h>

class SiteClockTest : public AstronomyZoneTest {
protected:
    void SetUp() override { setZone("Europe/Berlin"); }
    void TearDown() override {
        SiteClock::setOffsetHours(std::nullopt);
        AstronomyZoneTest::TearDown();
    }
};

TEST_F(SiteClockTest, WithoutOffsetItIsTheDeviceZone) {
    const DateTime utc = DateTime::utc(2025, 3, 1, 12);
    EXPECT_EQ(SiteClock::toLocal(utc).hour(), 13);
    EXPECT_FALSE(SiteClock::toLocal(utc).isUtc());
    EXPECT_EQ(SiteClock::toLocal(utc), utc);
    const DateTime local = DateTime::local(2025, 7, 1, 9);
    EXPECT_EQ(SiteClock::toUtc(local).hour(), 7);
    EXPECT_TRUE(SiteClock::toUtc(local).isUtc());
    EXPECT_FALSE(SiteClock::now().isUtc());
}

TEST_F(SiteClockTest, OffsetShiftsWallClockFieldsInWholeMinutes) {
    SiteClock::setOffsetHours(5.75);
    const DateTime utc = DateTime::utc(2025, 3, 1, 12);
    const DateTime site = SiteClock::toLocal(utc);
    EXPECT_FALSE(site.isUtc());
    EXPECT_EQ(site.hour(), 17);
    EXPECT_EQ(site.minute(), 45);
    EXPECT_EQ(site.day(), 1);
    EXPECT_EQ(SiteClock::toUtc(site), utc);
    EXPECT_TRUE(SiteClock::toUtc(site).isUtc());

    struct Row {
        double hours;
        qint64 minutes;
    };
    for (const Row& row : {Row{-3.5, -210}, Row{5.508, 330}, Row{0.0125, 1}, Row{-0.0125, -1}, Row{14, 840}}) {
        SiteClock::setOffsetHours(row.hours);
        EXPECT_EQ(SiteClock::offsetMinutes(), row.minutes) << row.hours;
    }
}

// Site values were built from the site's fields in the device's zone: their instant was off by
// the site's offset less the device's, and a site time in the device's daylight-saving gap
// moved by an hour and did not come back. They now carry their instant and the site's offset.
TEST_F(SiteClockTest, SiteValuesKeepTheirInstantWhateverTheDeviceZone) {
    SiteClock::setOffsetHours(9);
    // Berlin springs forward at 02:00 on 2025 March 30; 17:30 UTC the day before is 02:30 at +9.
    const DateTime inGap = DateTime::utc(2025, 3, 29, 17, 30);
    const DateTime site = SiteClock::toLocal(inGap);
    EXPECT_EQ(site.day(), 30);
    EXPECT_EQ(site.hour(), 2);
    EXPECT_EQ(site.minute(), 30);
    EXPECT_EQ(site, inGap);
    EXPECT_EQ(SiteClock::toUtc(site), inGap);
    EXPECT_EQ(site.timeZoneOffset(), std::chrono::hours(9));

    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        setZone(zone);
        for (double offset : {9.0, -3.5, 14.0, -11.0, 5.75}) {
            SiteClock::setOffsetHours(offset);
            for (DateTime t = DateTime::utc(2025, 3, 8); t < DateTime::utc(2025, 3, 12);
                 t += std::chrono::minutes(97)) {
                const DateTime local = SiteClock::toLocal(t);
                EXPECT_EQ(local, t) << zone << " " << offset;
                EXPECT_EQ(SiteClock::toUtc(local), t);
                EXPECT_TRUE(SiteClock::toUtc(local).isUtc());
                const DateTime::Fields wall = (t + std::chrono::minutes(SiteClock::offsetMinutes())).fields();
                EXPECT_EQ(local.hour(), wall.hour);
                EXPECT_EQ(local.day(), wall.day);
            }
        }
    }

    // Across the date line, values order by instant, not by their fields: 10:00 UTC at +14 reads
    // the next day, 10:30 UTC at -11 the day before, and the first still comes first.
    SiteClock::setOffsetHours(14);
    const DateTime east = SiteClock::toLocal(DateTime::utc(2025, 6, 1, 10));
    SiteClock::setOffsetHours(-11);
    const DateTime west = SiteClock::toLocal(DateTime::utc(2025, 6, 1, 10, 30));
    EXPECT_EQ(east.day(), 2);
    EXPECT_EQ(west.day(), 31);
    EXPECT_LT(east, west);
    EXPECT_EQ(west - east, std::chrono::minutes(30));
}

TEST_F(SiteClockTest, ValuesAlreadyInTheTargetFormPassUnchanged) {
    SiteClock::setOffsetHours(-3.5);
    const DateTime local = DateTime::local(2025, 3, 1, 8, 30);
    EXPECT_EQ(SiteClock::toLocal(local), local);
    EXPECT_FALSE(SiteClock::toLocal(local).isUtc());
    const DateTime utc = DateTime::utc(2025, 3, 1, 8, 30);
    EXPECT_EQ(SiteClock::toUtc(utc), utc);
    // Fields down to the microsecond survive the round trip.
    const DateTime fine = DateTime::utc(2025, 12, 31, 23, 59, 59, 999, 999);
    EXPECT_EQ(SiteClock::toUtc(SiteClock::toLocal(fine)), fine);
}

TEST(ScriptHorizonTest, SolarNames) {
    EXPECT_EQ(ScriptHorizon::solarFromName(QString("  Jupiter ")), TrackedObject::jupiter);
    EXPECT_EQ(ScriptHorizon::solarFromName(QString("MOON")), TrackedObject::moon);
    for (const char* refused : {"earth", "Sol", "", "home", "star", "dso"})
        EXPECT_EQ(ScriptHorizon::solarFromName(QString(refused)), std::nullopt) << refused;
    EXPECT_EQ(ScriptHorizon::solarFromName(std::nullopt), std::nullopt);
}

TEST(ScriptHorizonTest, PositionsOfBodiesAndFixedPoints) {
    const DateTime t = DateTime::utc(1987, 4, 10, 0);
    // Sidereal time of Meeus example 12.a at Greenwich, and 6 h further east at 90°.
    EXPECT_NEAR(ScriptHorizon::lstHours(t, 0), 13 + 10 / 60.0 + 46.3668 / 3600, 1e-6);
    EXPECT_NEAR(ScriptHorizon::lstHours(t, 90), 19 + 10 / 60.0 + 46.3668 / 3600, 1e-6);

    EXPECT_EQ(ScriptHorizon::horizontal(t, std::nullopt, std::nullopt, std::nullopt, 50, 10), std::nullopt);
    EXPECT_EQ(ScriptHorizon::horizontal(t, 5.0, std::nullopt, std::nullopt, 50, 10), std::nullopt);
    EXPECT_EQ(ScriptHorizon::horizontal(t, 5.0, 20.0, TrackedObject::star, 50, 10), std::nullopt);
    const auto fixed = ScriptHorizon::equatorial(t, std::nullopt, 50, 10, 5.0, 20.0);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->raHours, 5.0);
    EXPECT_EQ(fixed->decDeg, 20.0);

    // The Moon is placed geocentrically although a site is known.
    const double jd = 2446895.5;
    const auto moon = ScriptHorizon::equatorial(t, TrackedObject::moon, 50, 10);
    const MoonPosition geocentric = EphemerisCalculator::calculateMoonPosition(jd);
    ASSERT_TRUE(moon);
    EXPECT_EQ(moon->raHours, geocentric.raHours);
    const auto jupiter = ScriptHorizon::horizontal(t, std::nullopt, std::nullopt, TrackedObject::jupiter, 50, 10);
    ASSERT_TRUE(jupiter);
    const auto place = ScriptHorizon::equatorial(t, TrackedObject::jupiter, 50, 10);
    const Horizontal altAz =
        EphemerisCalculator::calculateAltAz(place->raHours, place->decDeg, ScriptHorizon::lstHours(t, 10), 50);
    EXPECT_EQ(*jupiter, altAz);
}

// A site-local value handed to the script horizon read as the device's wall clock, off by the
// site's offset; it now names its own instant.
TEST_F(SiteClockTest, ScriptHorizonTakesSiteValuesAtTheirInstant) {
    setZone("UTC");
    SiteClock::setOffsetHours(9);
    const DateTime t = DateTime::utc(2025, 1, 10, 20, 15);
    const DateTime site = SiteClock::toLocal(t);
    EXPECT_EQ(ScriptHorizon::lstHours(site, 139.7), ScriptHorizon::lstHours(t, 139.7));
    EXPECT_EQ(ScriptHorizon::horizontal(site, std::nullopt, std::nullopt, TrackedObject::jupiter, 35.7, 139.7),
              ScriptHorizon::horizontal(t, std::nullopt, std::nullopt, TrackedObject::jupiter, 35.7, 139.7));
}
