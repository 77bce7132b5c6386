/*
 * Turns wall-clock fields and ISO 8601 text into instants in microseconds and back again. Going
 * in, fieldsToMicros() reads the fields as UTC, and for device-local values instantOfWallClock()
 * then finds the zone offset that fits. Going out, wallClockMicros() adds the offset in force and
 * fields() splits the sum into calendar parts, from which the text is built. Results that could
 * leave 64 bits are clamped through saturatingAdd() or a 128-bit intermediate.
 */
#include "platform/date_time.h"

#include "platform/clock.h"
#include "platform/device_time_zone.h"
#include "platform/formats.h"

#include <QRegularExpression>

#include <cstdlib>
#include <limits>

namespace {

constexpr qint64 kUsPerSecond = 1'000'000;
constexpr qint64 kUsPerDay = 86'400 * kUsPerSecond;
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
// A little beyond the years isInRange() reaches (100,000,000 days either side of 1970).
constexpr int kMaxParsedYear = 280'000;

// For positive b the result stays in 0..b-1 even when a is negative: floorMod(-1, 7) is 6, where %
// would give -1.
qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 r = 0;
    // A sum can only overflow in the direction of b, so the sign of b picks the end to clamp to.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
    return r;
}

qint64 saturate(__int128 v) {
    if (v > kMax) return kMax;
    if (v < kMin) return kMin;
    return static_cast<qint64>(v);
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of a year and lets one formula cover the month starts.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 moves day zero from 0000-03-01 to 1970-01-01. For
    // that date era is 4 and doe 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    qint64 year;
    int month;
    int day;
};

// Inverse of daysFromCivil(), working in the same years that start in March.
Civil civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // The corrections take out leap days before dividing, so the last day of a leap year stays in
    // its year: doe 1460 gives 1459 / 365 = 3, where a plain division would give 4.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
    // calendar year.
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool isLeapYear(qint64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12, as it indexes the table; tryParse() tests the month before calling.
int daysInMonth(qint64 y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Microseconds since the epoch of the fields read as UTC, carrying out-of-range fields.
qint64 fieldsToMicros(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second,
                      qint64 millisecond, qint64 microsecond) {
    // Month 0 gives a carry of -1 and becomes December of the year before.
    year += floorDiv(month - 1, 12);
    month = floorMod(month - 1, 12) + 1;
    // The day is added as a distance from the first of the month, so any day count carries across
    // months. The 128-bit type holds extreme int fields until the final clamp.
    const __int128 days = __int128(daysFromCivil(year, month, 1)) + (day - 1);
    const __int128 us = days * kUsPerDay + __int128(hour) * 3'600 * kUsPerSecond + __int128(minute) * 60 * kUsPerSecond +
                        __int128(second) * kUsPerSecond + __int128(millisecond) * 1'000 + microsecond;
    return saturate(us);
}

qint64 offsetMicrosAt(qint64 utcUs) { return qint64(DeviceTimeZone::offsetSecondsAt(utcUs)) * kUsPerSecond; }

// The instant at which the device zone's clock shows `wallUs` (wall-clock fields read as UTC):
// the earlier one when the wall time occurs twice, and the one reached with the offset from
// before the change when it falls into a gap.
qint64 instantOfWallClock(qint64 wallUs) {
    // The offsets a day either side of the wall time are the two candidates around a zone change.
    const qint64 before = offsetMicrosAt(saturatingAdd(wallUs, -kUsPerDay));
    const qint64 after = offsetMicrosAt(saturatingAdd(wallUs, kUsPerDay));
    // A larger offset means an earlier instant, so try it first.
    const qint64 first = std::max(before, after);
    const qint64 second = std::min(before, after);
    for (qint64 offset : {first, second}) {
        const qint64 instant = saturatingAdd(wallUs, -offset);
        // An offset counts only if the zone really has it at the instant it leads to. For 02:30 in
        // Berlin's spring gap, +2 h leads to 00:30 UTC, where +1 h applies, and +1 h leads to
        // 01:30 UTC, where +2 h applies, so neither passes.
        if (offsetMicrosAt(instant) == offset) return instant;
    }
    return saturatingAdd(wallUs, -before);
}

QString yearText(int year) {
    if (year >= 0 && year <= 9999) return zeroPadded(year, 4);
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + zeroPadded(std::abs(qint64(year)), 6);
}

}  // namespace

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       int microsecond) {
    return {fieldsToMicros(year, month, day, hour, minute, second, millisecond, microsecond), true};
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         int microsecond) {
    const qint64 wall = fieldsToMicros(year, month, day, hour, minute, second, millisecond, microsecond);
    return {instantOfWallClock(wall), false};
}

DateTime DateTime::fromMicrosecondsSinceEpoch(qint64 microseconds, bool isUtc) { return {microseconds, isUtc}; }

DateTime DateTime::fromMillisecondsSinceEpoch(qint64 milliseconds, bool isUtc) {
    // Multiplying in 128 bits lets a large count clamp rather than overflow.
    return {saturate(__int128(milliseconds) * 1'000), isUtc};
}

DateTime DateTime::nowUtc() { return {Clock::instance().nowUtcMicros(), true}; }

DateTime DateTime::now() { return {Clock::instance().nowUtcMicros(), false}; }

// Plain division would round toward zero and put -1 µs in millisecond 0 instead of -1.
qint64 DateTime::millisecondsSinceEpoch() const { return floorDiv(_us, 1'000); }

std::chrono::seconds DateTime::timeZoneOffset() const {
    if (_isUtc) return std::chrono::seconds(0);
    if (_hasFixedOffset) return std::chrono::minutes(_fixedOffsetMinutes);
    return std::chrono::seconds(DeviceTimeZone::offsetSecondsAt(_us));
}

DateTime DateTime::toFixedOffset(std::chrono::minutes offset) const {
    DateTime result{_us, false};
    // A flag of its own is needed because an offset of 0 minutes is a valid fixed offset.
    result._hasFixedOffset = true;
    result._fixedOffsetMinutes = static_cast<qint32>(offset.count());
    return result;
}

std::optional<std::chrono::minutes> DateTime::fixedOffset() const {
    if (!_hasFixedOffset) return std::nullopt;
    return std::chrono::minutes(_fixedOffsetMinutes);
}

// The result is only for splitting into fields and is no longer an instant. The zone is looked up
// at the true instant, so no ambiguity arises here.
qint64 DateTime::wallClockMicros() const {
    if (_isUtc) return _us;
    if (_hasFixedOffset) return saturatingAdd(_us, qint64(_fixedOffsetMinutes) * 60 * kUsPerSecond);
    return saturatingAdd(_us, offsetMicrosAt(_us));
}

DateTime::Fields DateTime::fields() const {
    const qint64 wall = wallClockMicros();
    const qint64 days = floorDiv(wall, kUsPerDay);
    // Flooring the day keeps this in 0 to one day less 1 µs: -1 µs is day -1 with 86,399,999,999
    // left, which reads 23:59:59.999999 on 31 December 1969.
    const qint64 inDay = wall - days * kUsPerDay;
    const Civil civil = civilFromDays(days);
    Fields f;
    f.year = static_cast<int>(civil.year);
    f.month = civil.month;
    f.day = civil.day;
    f.hour = static_cast<int>(inDay / (3'600 * kUsPerSecond));
    f.minute = static_cast<int>(inDay / (60 * kUsPerSecond) % 60);
    f.second = static_cast<int>(inDay / kUsPerSecond % 60);
    f.millisecond = static_cast<int>(inDay / 1'000 % 1'000);
    f.microsecond = static_cast<int>(inDay % 1'000);
    // 1970-01-01 was a Thursday.
    f.weekday = static_cast<int>(floorMod(days + 3, 7)) + 1;
    f.dayOfYear = static_cast<int>(days - daysFromCivil(civil.year, 1, 1)) + 1;
    return f;
}

DateTime DateTime::add(Duration d) const { return atInstant(saturatingAdd(_us, d.count())); }

DateTime DateTime::subtract(Duration d) const {
    const qint64 count = d.count();
    // The lowest count has no positive counterpart, so its negation is added as kMax and then 1.
    if (count == kMin) return atInstant(saturatingAdd(saturatingAdd(_us, kMax), 1));
    return atInstant(saturatingAdd(_us, -count));
}

DateTime::Duration DateTime::difference(const DateTime& other) const {
    return Duration(saturate(__int128(_us) - other._us));
}

QString DateTime::toIso8601String() const {
    const Fields f = fields();
    QString text = yearText(f.year) + u'-' + zeroPadded(f.month, 2) + u'-' + zeroPadded(f.day, 2) + u'T' +
                   zeroPadded(f.hour, 2) + u':' + zeroPadded(f.minute, 2) + u':' + zeroPadded(f.second, 2) + u'.' +
                   zeroPadded(f.millisecond, 3);
    if (f.microsecond != 0) text += zeroPadded(f.microsecond, 3);
    if (_isUtc) text += u'Z';
    return text;
}

std::optional<DateTime> DateTime::tryParse(QStringView text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                       // date
                       R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)" // time
                       R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?\z)"));          // zone
    // The year group is greedy but backtracks: in "20240115" it first takes six digits, then gives
    // two back so that month and day can match.
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;

    // Groups that did not take part count as 0, so a date alone means midnight.
    auto number = [&m](int group) { return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt(); };
    const int year = m.capturedView(1).toInt();
    const int month = number(2);
    const int day = number(3);
    const int hour = number(4);
    const int minute = number(5);
    const int second = number(6);
    // The first six digits of the fraction, padded to microseconds.
    const QString fraction = m.capturedView(7).left(6).toString().leftJustified(6, u'0');
    // ".5" becomes 500000, and a missing fraction becomes 0.
    const int micros = fraction.toInt();
    // Six-digit years reach past the accepted range; refusing them here keeps the arithmetic below
    // well inside 64 bits.
    if (std::abs(year) > kMaxParsedYear || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }

    DateTime result;
    if (m.capturedView(8).isEmpty()) {
        result = local(year, month, day, hour, minute, second, 0, micros);
    } else {
        qint64 offsetMinutes = 0;
        // Without a sign the zone is "Z", and the offset stays 0.
        if (!m.capturedView(9).isEmpty()) {
            const int offsetHours = number(10);
            const int offsetRest = number(11);
            if (offsetHours > 23 || offsetRest > 59) return std::nullopt;
            // The sign covers hours and minutes together: "-03:30" is -210.
            offsetMinutes = (offsetHours * 60 + offsetRest) * (m.capturedView(9) == u"-" ? -1 : 1);
        }
        const qint64 wall = fieldsToMicros(year, month, day, hour, minute, second, 0, micros);
        // Local time is UTC plus the offset, so the offset is taken away: 12:00+02:00 is 10:00
        // UTC.
        result = {saturatingAdd(wall, -offsetMinutes * 60 * kUsPerSecond), true};
    }
    // The year limit above is looser than the accepted range, so the finished instant is tested
    // too.
    if (!result.isInRange()) return std::nullopt;
    return result;
}
