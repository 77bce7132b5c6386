#include "planner/sunset_moon_phase_table.h"

#include "astronomy/ephemeris_calculator.h"
#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "astronomy_test_zone.h"

#include <cmath>

namespace {

class SunsetTableTest : public AstronomyZoneTest {
protected:
    static int localMinutes(const SunsetRow& row) {
        const DateTime local = row.instant.toLocal();
        return local.hour() * 60 + local.minute();
    }
    static QString localDateText(const DateTime& instant) {
        const DateTime local = instant.toLocal();
        return sunsetTableDateText(local.day(), local.month());
    }
};

TEST_F(SunsetTableTest, FifteenRowsFromTodayWithTheSunsetCutToTheMinute) {
    setZone("Europe/London");
    const DateTime now = DateTime::local(2025, 1, 10, 15, 0);
    const QList<SunsetRow> rows = sunsetMoonPhaseRows(SunsetTableKind::calendar, now, 51.48, -0.0015);
    ASSERT_EQ(rows.size(), 15);
    EXPECT_EQ(rows.first().id, 1);
    EXPECT_EQ(rows.first().date, "10 January");
    EXPECT_EQ(rows.first().description, "Moon phase data for 10 January");
    EXPECT_EQ(rows.last().id, 15);
    EXPECT_EQ(rows.last().date, "24 January");

    // Near Greenwich the sunset is the one of the UT date itself, as 0h UT of the day gives it.
    const SunPosition sun =
        EphemerisCalculator::calculateSunPosition(EphemerisCalculator::calculateJulianDate(DateTime::utc(2025, 1, 10)));
    const double h = EphemerisCalculator::_calculateSunRiseSetTimes(DateTime::utc(2025, 1, 10), sun.raHours, sun.decDeg,
                                                                    51.48, -0.0015)
                         .set;
    const DateTime expected = DateTime::utc(2025, 1, 10, int(h), int(60 * (h - std::floor(h))));
    EXPECT_EQ(rows.first().instant, expected);

    for (const SunsetRow& row : rows) {
        SCOPED_TRACE(row.date.toStdString());
        ASSERT_TRUE(row.hasSunset);
        EXPECT_EQ(row.instant.second(), 0);
        EXPECT_EQ(row.instant.millisecond(), 0);
        EXPECT_EQ(localDateText(row.instant), row.date);
        const DateTime local = row.instant.toLocal();
        EXPECT_EQ(row.sunsetTime, QStringLiteral("%1:%2")
                                      .arg(local.hour(), 2, 10, QLatin1Char('0'))
                                      .arg(local.minute(), 2, 10, QLatin1Char('0')));
        // At sunset the Sun stands west of the meridian, at the horizon; the hour angle is not
        // wrapped, so it may read a day off.
        EXPECT_GT(floorMod(row.sunHA, 24.0), 3.5);
        EXPECT_LT(floorMod(row.sunHA, 24.0), 5.5);
        EXPECT_NEAR(row.sunAlt, -0.833, 0.5);
        EXPECT_GE(row.moonPhase, 0.0);
        EXPECT_LE(row.moonPhase, 1.0);
    }
    // Full Moon on 13 January 2025, new Moon on 29 January: waxing before, waning after.
    EXPECT_TRUE(rows[0].isWaxing);
    EXPECT_GT(rows[2].moonPhase, rows[0].moonPhase);
    EXPECT_FALSE(rows[6].isWaxing);
    EXPECT_LT(rows[10].moonPhase, rows[6].moonPhase);
}

// The sunset listed under a local day falls on another UT date far from Greenwich.
TEST_F(SunsetTableTest, SitesFarFromGreenwichGetTheSunsetOfTheirOwnLocalDay) {
    struct Case {
        const char* zone;
        double latitude, longitude;
    };
    for (const Case& c : {Case{"America/Los_Angeles", 37.0, -120.0}, Case{"Asia/Shanghai", 31.0, 120.0}}) {
        SCOPED_TRACE(c.zone);
        setZone(c.zone);
        for (const SunsetTableKind kind : {SunsetTableKind::calendar, SunsetTableKind::dataset}) {
            const QList<SunsetRow> rows =
                sunsetMoonPhaseRows(kind, DateTime::local(2025, 5, 1, 9, 30), c.latitude, c.longitude);
            ASSERT_EQ(rows.size(), 15);
            for (const SunsetRow& row : rows) {
                SCOPED_TRACE(row.date.toStdString());
                EXPECT_EQ(localDateText(row.instant), row.date);
                EXPECT_GE(localMinutes(row), 18 * 60);
                EXPECT_LE(localMinutes(row), 21 * 60);
                EXPECT_NEAR(row.sunAlt, -0.833, 0.5);
            }
        }
    }
    // In California the evening's sunset is on the next UT date.
    setZone("America/Los_Angeles");
    const SunsetRow first =
        sunsetMoonPhaseRows(SunsetTableKind::calendar, DateTime::local(2025, 5, 1, 9, 30), 37.0, -120.0).first();
    EXPECT_EQ(first.instant.toUtc().day(), 2);
}

// Berlin moves to summer time on 30 March 2025; both tables show each day at its own offset.
TEST_F(SunsetTableTest, DaylightSavingChangeInTheFortnightShowsEachDayAtItsOwnOffset) {
    setZone("Europe/Berlin");
    for (const SunsetTableKind kind : {SunsetTableKind::calendar, SunsetTableKind::dataset}) {
        const QList<SunsetRow> rows = sunsetMoonPhaseRows(kind, DateTime::local(2025, 3, 25, 10), 52.52, 13.40);
        ASSERT_EQ(rows.size(), 15);
        ASSERT_EQ(rows[4].date, "29 March");
        ASSERT_EQ(rows[5].date, "30 March");
        for (int i = 1; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].date.toStdString());
            const int step = localMinutes(rows[i]) - localMinutes(rows[i - 1]);
            if (i == 5) {
                EXPECT_NEAR(step, 62, 3);
                EXPECT_EQ(rows[i].sunsetTime.left(2), "19");
            } else {
                EXPECT_NEAR(step, 2, 2);
            }
        }
    }
}

// Fifteen days of one local calendar, also when today's clock time falls in the hour a change
// of offset repeats or skips.
TEST_F(SunsetTableTest, RowsStepByTheLocalCalendarAcrossAnOffsetChange) {
    setZone("Europe/Berlin");
    const QList<SunsetRow> rows =
        sunsetMoonPhaseRows(SunsetTableKind::calendar, DateTime::local(2025, 10, 25, 0, 30), 52.52, 13.40);
    QStringList dates;
    for (const SunsetRow& row : rows)
        dates << row.date;
    EXPECT_EQ(dates.mid(0, 4), (QStringList{"25 October", "26 October", "27 October", "28 October"}));
    EXPECT_EQ(dates.last(), "8 November");
}

TEST_F(SunsetTableTest, DayWithoutSunsetStillGivesARow) {
    setZone("Arctic/Longyearbyen");
    const QList<SunsetRow> rows =
        sunsetMoonPhaseRows(SunsetTableKind::calendar, DateTime::local(2025, 6, 10, 12), 78.22, 15.65);
    ASSERT_EQ(rows.size(), 15);
    for (const SunsetRow& row : rows) {
        EXPECT_FALSE(row.hasSunset);
        EXPECT_EQ(row.sunsetTime, "--:--");
        EXPECT_EQ(row.instant.toLocal().hour(), 12);
        EXPECT_GT(row.sunAlt, 0.0);
    }
}

} // namespace

// With the telescope's site clock set, the days and the sunset times are the site's, as the data
// card shows its times, whatever the computer's own zone.
TEST_F(SunsetTableTest, TheSitesClockGivesTheDaysAndTheSunsetTimes) {
    setZone("Europe/Berlin");
    SiteClock::setOffsetHours(-7.0); // California in summer
    // 9:30 on 1 May at the site is 18:30 in Berlin.
    const DateTime now = DateTime::utc(2025, 5, 1, 16, 30);
    const QList<SunsetRow> rows = sunsetMoonPhaseRows(SunsetTableKind::calendar, now, 37.0, -120.0);
    SiteClock::setOffsetHours(std::nullopt);
    ASSERT_EQ(rows.size(), 15);
    EXPECT_EQ(rows.first().date, "1 May");
    for (const SunsetRow& row : rows) {
        SCOPED_TRACE(row.date.toStdString());
        // The evening's sunset near 19:50 at the site, on the next UT date.
        const DateTime utc = row.instant.toUtc();
        const int siteMinutes = ((utc.hour() - 7 + 24) % 24) * 60 + utc.minute();
        EXPECT_GE(siteMinutes, 19 * 60);
        EXPECT_LE(siteMinutes, 21 * 60);
        EXPECT_EQ(row.sunsetTime, QStringLiteral("%1:%2")
                                      .arg(siteMinutes / 60, 2, 10, QLatin1Char('0'))
                                      .arg(siteMinutes % 60, 2, 10, QLatin1Char('0')));
        const DateTime siteDay = utc - std::chrono::hours(7);
        EXPECT_EQ(sunsetTableDateText(siteDay.day(), siteDay.month()), row.date);
    }
}
