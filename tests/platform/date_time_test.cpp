/*
 * Checks a date-time value that pairs a microsecond count since the epoch with a flag, or a fixed
 * offset, deciding how its calendar fields are read. The cases build values from fields, epoch
 * counts or ISO text, then compare instants, fields and text. Local readings depend on one
 * process-wide device zone, which the fixture sets to UTC before a test and resets afterwards. A
 * test that needs another zone must switch it before building local values, because the conversion
 * to an instant uses the zone in force.
 */
#include "platform/date_time.h"
#include "platform/device_time_zone.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;

namespace {

// Without a call to useZone, local values here have a zero offset but still report isUtc() as
// false.
class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override { DeviceTimeZone::set(QTimeZone::utc()); }
    void TearDown() override { DeviceTimeZone::reset(); }

    // ASSERT_TRUE only returns from this helper, so with an unknown zone id the calling test is
    // marked failed yet runs on in the previous zone.
    static void useZone(const char* ianaId) {
        const QTimeZone zone(ianaId);
        ASSERT_TRUE(zone.isValid()) << ianaId;
        DeviceTimeZone::set(zone);
    }
};

// Expected instants for the local-time tests come from the UTC path, so a fault in utc() shows up
// there as well.
qint64 utcMs(int y, int mo, int d, int h = 0, int mi = 0) { return DateTime::utc(y, mo, d, h, mi).millisecondsSinceEpoch(); }

}  // namespace

TEST_F(DateTimeTest, UtcFieldsWeekdayDayOfYearAndText) {
    struct Case {
        DateTime value;
        // Ordered from year down to microsecond, matching the array built from fields() in the
        // loop.
        int fields[8];
        // Monday is 1 and Sunday is 7: Friday 2024-03-01 gives 5, Sunday 2023-12-31 gives 7.
        int weekday;
        // Counted from 1, so 2024-03-01 is 31 + 29 + 1 = 61 in a leap year.
        int dayOfYear;
        const char* iso;
    };
    // The text carries three fraction digits when the microsecond field is zero and six otherwise.
    // Years outside 0 to 9999 take a sign and six digits, and year 0 exists, so year -1 comes
    // directly before it. The count -1 must borrow through each field and land on the last
    // microsecond of 1969.
    const Case cases[] = {
        {DateTime::utc(2024, 3, 1, 12, 34, 56, 789), {2024, 3, 1, 12, 34, 56, 789, 0}, 5, 61, "2024-03-01T12:34:56.789Z"},
        {DateTime::utc(2024, 2, 29, 0, 0, 0, 0, 5), {2024, 2, 29, 0, 0, 0, 0, 5}, 4, 60, "2024-02-29T00:00:00.000005Z"},
        {DateTime::utc(2023, 12, 31, 23, 59, 59, 999, 999), {2023, 12, 31, 23, 59, 59, 999, 999}, 7, 365,
         "2023-12-31T23:59:59.999999Z"},
        {DateTime(), {1970, 1, 1, 0, 0, 0, 0, 0}, 4, 1, "1970-01-01T00:00:00.000Z"},
        {DateTime::fromMicrosecondsSinceEpoch(-1, true), {1969, 12, 31, 23, 59, 59, 999, 999}, 3, 365,
         "1969-12-31T23:59:59.999999Z"},
        {DateTime::utc(0, 1, 1), {0, 1, 1, 0, 0, 0, 0, 0}, 6, 1, "0000-01-01T00:00:00.000Z"},
        {DateTime::utc(-1, 12, 31), {-1, 12, 31, 0, 0, 0, 0, 0}, 5, 365, "-000001-12-31T00:00:00.000Z"},
        {DateTime::utc(10000, 1, 1), {10000, 1, 1, 0, 0, 0, 0, 0}, 6, 1, "+010000-01-01T00:00:00.000Z"},
        {DateTime::fromMillisecondsSinceEpoch(DateTime::kMaxMillisecondsSinceEpoch, true),
         {275760, 9, 13, 0, 0, 0, 0, 0}, 6, 257, "+275760-09-13T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iso);
        const DateTime::Fields f = c.value.fields();
        const int actual[8] = {f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond, f.microsecond};
        // The eight fields are compared in one go; the trace names the failing row but not the
        // field.
        EXPECT_TRUE(std::equal(std::begin(actual), std::end(actual), std::begin(c.fields)));
        EXPECT_EQ(c.value.weekday(), c.weekday);
        EXPECT_EQ(c.value.dayOfYear(), c.dayOfYear);
        EXPECT_EQ(c.value.toIso8601String(), QString::fromLatin1(c.iso));
        EXPECT_EQ(DateTime::tryParse(c.value.toIso8601String()), c.value);
    }
}

// The builder normalises instead of refusing: month 0 is December of the year before, and day 0 is
// the last day of the month before, here 29 February. The parser is stricter and rejects such
// fields.
TEST_F(DateTimeTest, FieldsOutOfRangeCarry) {
    EXPECT_EQ(DateTime::utc(2024, 13, 1), DateTime::utc(2025, 1, 1));
    EXPECT_EQ(DateTime::utc(2024, 0, 1), DateTime::utc(2023, 12, 1));
    EXPECT_EQ(DateTime::utc(2024, 3, 0), DateTime::utc(2024, 2, 29));
    // Minute -1 borrows through hour, day, month and year at once.
    EXPECT_EQ(DateTime::utc(2024, 1, 1, 0, -1), DateTime::utc(2023, 12, 31, 23, 59));
    EXPECT_EQ(DateTime::utc(2024, 1, 1, 25), DateTime::utc(2024, 1, 2, 1));
    EXPECT_EQ(DateTime::utc(2024, 1, 1, 0, 0, 0, 1500), DateTime::utc(2024, 1, 1, 0, 0, 1, 500));
}

TEST_F(DateTimeTest, EpochConversionsRoundDownBeforeTheEpoch) {
    // Plain integer division would truncate -1 / 1000 to 0 and move the instant past the epoch;
    // rounding down gives -1.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).millisecondsSinceEpoch(), -1);
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(1999, true).millisecondsSinceEpoch(), 1);
    EXPECT_EQ(DateTime::fromMillisecondsSinceEpoch(1709296496789, true), DateTime::utc(2024, 3, 1, 12, 34, 56, 789));
    EXPECT_EQ(DateTime::fromMillisecondsSinceEpoch(-1000, false).microsecondsSinceEpoch(), -1'000'000);
    EXPECT_FALSE(DateTime::fromMillisecondsSinceEpoch(1000, false).isUtc());
}

TEST_F(DateTimeTest, EqualityAndOrderFollowTheInstantOnly) {
    const DateTime a = DateTime::utc(2024, 3, 1, 12);
    useZone("Europe/Berlin");
    // Berlin is one hour ahead in winter, so 12:00 UTC reads as 13:00 while the stored instant
    // stays the same. The texts differ in both the hour and the trailing Z.
    const DateTime sameInstantLocal = a.toLocal();
    EXPECT_EQ(a, sameInstantLocal);
    EXPECT_EQ(a <=> sameInstantLocal, std::strong_ordering::equal);
    EXPECT_NE(a.toIso8601String(), sameInstantLocal.toIso8601String());
    EXPECT_EQ(sameInstantLocal.hour(), 13);
    EXPECT_LT(a, a + 1us);
    EXPECT_GT(a, a - 1us);
}

TEST_F(DateTimeTest, ArithmeticKeepsTheFlagAndSaturates) {
    const DateTime start = DateTime::utc(2024, 2, 28, 23, 30);
    const DateTime later = start + 1h;
    EXPECT_EQ(later, DateTime::utc(2024, 2, 29, 0, 30));
    EXPECT_TRUE(later.isUtc());
    EXPECT_EQ(later - start, 1h);
    // The result is the receiver minus the argument: 23:30 less 00:30 on the next day is minus one
    // hour.
    EXPECT_EQ(start.difference(later), -1h);
    EXPECT_EQ(later.subtract(90min), DateTime::utc(2024, 2, 28, 23));
    DateTime moving = start.toLocal();
    moving += 24h;
    // Equality ignores the flag, so it needs a check of its own after the in-place addition.
    EXPECT_FALSE(moving.isUtc());
    EXPECT_EQ(moving - start, 24h);

    // These are the ends of the 64-bit microsecond count, where a plain addition would be signed
    // overflow. Results must stick at the end instead of wrapping.
    const auto top = DateTime::fromMicrosecondsSinceEpoch(std::numeric_limits<qint64>::max(), true);
    const auto bottom = DateTime::fromMicrosecondsSinceEpoch(std::numeric_limits<qint64>::min(), true);
    EXPECT_EQ(top + 1us, top);
    EXPECT_EQ(bottom - 1us, bottom);
    // The smallest duration has no positive counterpart in 64 bits, so subtracting cannot be done
    // by negating and adding. The exact answer is -2^63 + 2^63 = 0, the epoch, and the right side
    // reaches it in two steps that both fit.
    EXPECT_EQ(bottom - DateTime::Duration::min(), bottom + DateTime::Duration::max() + 1us);
    // The true distance is 2^64 - 1, about twice what the count can hold, so it is clamped.
    EXPECT_EQ((top - bottom).count(), std::numeric_limits<qint64>::max());
    // Being representable is not enough: the supported range ends earlier than the 64-bit count
    // does.
    EXPECT_FALSE(top.isInRange());
    EXPECT_EQ(DateTime::utc(2'000'000'000, 1, 1).microsecondsSinceEpoch(), std::numeric_limits<qint64>::max());
}

TEST_F(DateTimeTest, LocalFieldsFollowTheDeviceZone) {
    useZone("Europe/Berlin");
    const DateTime winter = DateTime::local(2024, 1, 15, 12);
    EXPECT_EQ(winter.millisecondsSinceEpoch(), utcMs(2024, 1, 15, 11));
    EXPECT_EQ(winter.timeZoneOffset(), 1h);
    EXPECT_EQ(winter.toUtc().hour(), 11);
    EXPECT_EQ(winter.toUtc().timeZoneOffset(), 0s);
    EXPECT_EQ(winter.toIso8601String(), "2024-01-15T12:00:00.000");

    const DateTime summer = DateTime::local(2024, 7, 1, 0, 15);
    // Summer time is two hours ahead, so 00:15 on 1 July is 22:15 UTC on 30 June; day and month
    // differ between the two readings.
    EXPECT_EQ(summer.millisecondsSinceEpoch(), utcMs(2024, 6, 30, 22, 15));
    EXPECT_EQ(summer.timeZoneOffset(), 2h);
    EXPECT_EQ(summer.day(), 1);
    EXPECT_EQ(summer.toUtc().day(), 30);

    useZone("Asia/Kolkata");
    const DateTime newYear = DateTime::local(2024, 1, 1);
    EXPECT_EQ(newYear.millisecondsSinceEpoch(), utcMs(2023, 12, 31, 18, 30));
    EXPECT_EQ(newYear.timeZoneOffset(), 5h + 30min);
    // The weekday follows the local date, Monday 1 January, although the instant still falls on
    // Sunday in UTC.
    EXPECT_EQ(newYear.weekday(), 1);
    EXPECT_EQ(DateTime::utc(2024, 1, 1).toLocal().toIso8601String(), "2024-01-01T05:30:00.000");
}

TEST_F(DateTimeTest, WallClockGapMovesForwardAndRepeatTakesTheEarlierInstant) {
    useZone("Europe/Berlin");
    // 2024-03-31: 02:00 CET jumps to 03:00 CEST (01:00 UTC).
    const DateTime inGap = DateTime::local(2024, 3, 31, 2, 30);
    // 02:30 does not exist that night. It is read with the offset before the jump, 02:30 - 1h =
    // 01:30 UTC, which the clock then shows as 03:30 at +2h.
    EXPECT_EQ(inGap.millisecondsSinceEpoch(), utcMs(2024, 3, 31, 1, 30));
    EXPECT_EQ(inGap.hour(), 3);
    EXPECT_EQ(inGap.minute(), 30);
    // The minutes on both sides of the gap, 01:59 and 03:00, are one minute apart as instants.
    EXPECT_EQ(DateTime::local(2024, 3, 31, 1, 59).millisecondsSinceEpoch(), utcMs(2024, 3, 31, 0, 59));
    EXPECT_EQ(DateTime::local(2024, 3, 31, 3, 0).millisecondsSinceEpoch(), utcMs(2024, 3, 31, 1, 0));

    // 2024-10-27: 03:00 CEST falls back to 02:00 CET (01:00 UTC); 02:30 happens twice.
    const DateTime repeated = DateTime::local(2024, 10, 27, 2, 30);
    // The first pass is still at +2h, giving 00:30 UTC; the second pass would give 01:30 UTC.
    EXPECT_EQ(repeated.millisecondsSinceEpoch(), utcMs(2024, 10, 27, 0, 30));
    EXPECT_EQ(repeated.timeZoneOffset(), 2h);
    // Adding an hour moves the instant, not the wall clock, so the reading is 02:30 again with the
    // smaller offset.
    const DateTime secondPass = repeated + 1h;
    EXPECT_EQ(secondPass.hour(), 2);
    EXPECT_EQ(secondPass.minute(), 30);
    EXPECT_EQ(secondPass.timeZoneOffset(), 1h);
    EXPECT_EQ(DateTime::local(2024, 10, 27, 3, 0).millisecondsSinceEpoch(), utcMs(2024, 10, 27, 2, 0));
}

TEST_F(DateTimeTest, ParsesTheIsoFormsTheSystemReads) {
    useZone("Europe/Berlin");
    struct Case {
        const char* text;
        DateTime expected;
        bool isUtc;
    };
    // Text without a zone mark is local; Z or a numeric offset gives a UTC value, with the offset
    // subtracted: 07:00 at -0530 is 12:30 UTC. Fraction digits beyond the sixth are cut off, not
    // rounded, and a comma works as the decimal mark. The last row falls in the spring gap and
    // must move forward just as local() does.
    const Case cases[] = {
        {"2025-03-14T21:00:00.000", DateTime::local(2025, 3, 14, 21), false},
        {"2025-03-14T21:00:00.000Z", DateTime::utc(2025, 3, 14, 21), true},
        {"2024-03-01T12:34:56.789012Z", DateTime::utc(2024, 3, 1, 12, 34, 56, 789, 12), true},
        {"2024-03-01 12:34:56,5z", DateTime::utc(2024, 3, 1, 12, 34, 56, 500), true},
        {"2024-03-01T12:34:56.123456789Z", DateTime::utc(2024, 3, 1, 12, 34, 56, 123, 456), true},
        {"2024-03-01", DateTime::local(2024, 3, 1), false},
        {"20240301T1234Z", DateTime::utc(2024, 3, 1, 12, 34), true},
        {"2024-03-01T14+02:00", DateTime::utc(2024, 3, 1, 12), true},
        {"2024-03-01T07:00:00-0530", DateTime::utc(2024, 3, 1, 12, 30), true},
        {"2024-03-01T12:00:00 Z", DateTime::utc(2024, 3, 1, 12), true},
        {"-000001-12-31T00:00:00.000Z", DateTime::utc(-1, 12, 31), true},
        {"+275760-09-13T00:00:00.000Z",
         DateTime::fromMillisecondsSinceEpoch(DateTime::kMaxMillisecondsSinceEpoch, true), true},
        {"2024-03-31T02:30:00", DateTime::local(2024, 3, 31, 3, 30), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = DateTime::tryParse(QString::fromLatin1(c.text));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
        EXPECT_EQ(parsed->isUtc(), c.isUtc);
    }
}

TEST_F(DateTimeTest, RefusesMalformedAndOutOfRangeText) {
    // Impossible dates are refused here, not carried over. Hour 24, second 60 and a trailing line
    // break fail too, and so does an instant one millisecond past the maximum.
    const char* const texts[] = {
        "",
        "2024",
        "2024-3-01",
        "2024-13-01",
        "2024-00-10",
        "2023-02-29",
        "2024-04-31",
        "2024-03-01T24:00:00Z",
        "2024-03-01T12:60Z",
        "2024-03-01T12:00:60Z",
        "2024-03-01T12:00:00+24:00",
        "2024-03-01T12:00:00+02:60",
        "2024-03-01T12:00:00.Z",
        "2024-03-01T12:00:00ZZ",
        " 2024-03-01",
        "2024-03-01T",
        "+275760-09-13T00:00:00.001Z",
        "-271821-04-19T23:59:59.999Z",
        "2024-03-01T12:00:00 UTC",
        "2024-03-01T12:00:00Z\n",
        "2024-03-01\r\n",
        "2024-03-01T12:00:00+01:00\n",
    };
    for (const char* text : texts) {
        EXPECT_FALSE(DateTime::tryParse(QString::fromLatin1(text)).has_value()) << text;
    }
}

TEST_F(DateTimeTest, AFarYearWithANegativeZoneOffsetDoesNotOverflow) {
    // A negative offset pushes the instant later, by nearly a day for -23:59, so the range check
    // has to cope with a year already far outside it.
    for (const char* text : {"+300000-01-01T00:00-23:59", "+999999-12-31T23:59:59-23:59", "-999999-01-01T00:00+23:59",
                             "+300000-01-01T00:00"}) {
        EXPECT_FALSE(DateTime::tryParse(QString::fromLatin1(text)).has_value()) << text;
    }
    // 23:00 at -01:00 is midnight UTC on the 13th, exactly the maximum, so the limit applies after
    // the offset and is inclusive.
    EXPECT_EQ(DateTime::tryParse(u"+275760-09-12T23:00-01:00"), DateTime::utc(275760, 9, 13));
}

TEST_F(DateTimeTest, LocalTextRoundTripsInAZoneWithDaylightSaving) {
    useZone("Europe/Berlin");
    // Local text carries no offset. The repeated 02:30 survives only because it holds the earlier
    // instant, which parsing also picks; the later one would come back an hour early.
    for (const DateTime& value : {DateTime::local(2024, 7, 1, 23, 59, 59, 999, 1), DateTime::local(2024, 12, 24, 18),
                                  DateTime::local(2024, 10, 27, 2, 30)}) {
        const QString text = value.toIso8601String();
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.endsWith(u'Z'));
        const auto back = DateTime::tryParse(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, value);
        EXPECT_FALSE(back->isUtc());
    }
}

TEST_F(DateTimeTest, FixedOffsetReadsItsOwnWallClockAndKeepsItsInstant) {
    useZone("Europe/Berlin");
    const DateTime utc = DateTime::utc(2025, 3, 29, 17, 30, 15, 250);
    const DateTime site = utc.toFixedOffset(std::chrono::minutes(9 * 60 + 30));
    EXPECT_EQ(site, utc);
    EXPECT_FALSE(site.isUtc());
    EXPECT_EQ(site.fixedOffset(), std::chrono::minutes(570));
    EXPECT_EQ(site.timeZoneOffset(), std::chrono::minutes(570));
    // 17:30 plus 9h30 crosses midnight to 03:00 on the 30th. The text shows neither Z nor offset,
    // so parsing it would take it as device-local time.
    EXPECT_EQ(site.toIso8601String(), "2025-03-30T03:00:15.250");
    // Arithmetic keeps the offset; the platform's conversions drop it.
    const DateTime later = site + std::chrono::hours(30);
    EXPECT_EQ(later.fixedOffset(), site.fixedOffset());
    // 03:00 plus 30 hours is 09:00, unaffected by Berlin changing to summer time in between.
    EXPECT_EQ(later.hour(), 9);
    EXPECT_EQ((later - std::chrono::hours(30)).minute(), 0);
    EXPECT_EQ(site.toUtc().fixedOffset(), std::nullopt);
    EXPECT_EQ(site.toLocal().fixedOffset(), std::nullopt);
    EXPECT_EQ(site.toLocal().hour(), 18);
    EXPECT_EQ(utc.fixedOffset(), std::nullopt);
    // Midnight less 3h30 is 20:30 on 31 December.
    EXPECT_EQ(DateTime::utc(2024, 1, 1).toFixedOffset(std::chrono::minutes(-210)).fields().day, 31);
}

TEST_F(DateTimeTest, NowReadsTheProcessClock) {
    ManualClock clock;
    // The clock must be installed before the first reading; it starts at 2025-01-01 UTC and moves
    // only when advanced.
    clock.install();
    useZone("Asia/Kolkata");
    EXPECT_EQ(DateTime::nowUtc(), DateTime::utc(2025, 1, 1));
    EXPECT_TRUE(DateTime::nowUtc().isUtc());
    clock.advance(1500);
    const DateTime now = DateTime::now();
    EXPECT_FALSE(now.isUtc());
    EXPECT_EQ(now, DateTime::utc(2025, 1, 1, 0, 0, 1, 500));
    // One and a half seconds past midnight UTC, read at +5h30.
    EXPECT_EQ(now.toIso8601String(), "2025-01-01T05:30:01.500");
}
