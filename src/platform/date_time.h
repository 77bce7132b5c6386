#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <chrono>
#include <compare>
#include <optional>

// The one date-time value: an instant in microseconds since 1970-01-01 00:00:00 UTC and how its
// fields read: as UTC, as wall-clock time of the device time zone (DeviceTimeZone), or as
// wall-clock time at a fixed offset from UTC (a telescope site's clock, toFixedOffset). The reading
// changes only how fields and text read, never the instant.
//
// Equality and ordering compare the instant alone: a UTC value and a local value of the same
// instant are equal (compare isUtc() as well where the reading matters). This keeps == and <=>
// consistent, so values order and deduplicate the same way in every container.
//
// Local fields to an instant: a wall-clock time that occurs twice (clocks set back) takes the
// earlier instant; one that does not occur (clocks set forward) takes the offset from before the
// change, so it reads back moved forward by the gap (02:30 on a spring-forward night in Berlin
// reads 03:30).
//
// Field constructors normalise out-of-range fields by carrying (month 13 is January of the next
// year, day 0 the last day of the month before, minute -1 a minute earlier). Arithmetic saturates
// at the ends of the 64-bit microsecond range instead of wrapping. The range the system's records
// accept is narrower: isInRange(), and tryParse() refuses instants outside it.
class DateTime {
public:
    using Duration = std::chrono::microseconds;

    // +-100,000,000 days around the epoch.
    static constexpr qint64 kMaxMillisecondsSinceEpoch = 8'640'000'000'000'000;

    // The epoch, as UTC.
    DateTime() = default;

    static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0, int microsecond = 0);
    static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
                          int millisecond = 0, int microsecond = 0);
    static DateTime fromMicrosecondsSinceEpoch(qint64 microseconds, bool isUtc);
    static DateTime fromMillisecondsSinceEpoch(qint64 milliseconds, bool isUtc);

    // The process clock's present instant (Clock), as a UTC and as a local value.
    static DateTime nowUtc();
    static DateTime now();

    // Extended or basic ISO 8601 as the system writes and reads it: a date (year of 4 to 6 digits,
    // optionally signed, month, day, with or without "-"), optionally " " or "T" and a time
    // (hours, optional minutes, optional seconds, optional fraction after "." or ","; digits past
    // microseconds are dropped) and a zone ("Z", "z" or +-HH[[:]MM], optionally after one space).
    // A text with a zone gives a UTC value, one without a local value. Fields out of range
    // (month 13, 31 February, hour 24, minute 60) and instants outside isInRange() give nothing.
    static std::optional<DateTime> tryParse(QStringView text);

    static bool isInRange(qint64 millisecondsSinceEpoch) {
        return millisecondsSinceEpoch >= -kMaxMillisecondsSinceEpoch &&
               millisecondsSinceEpoch <= kMaxMillisecondsSinceEpoch;
    }
    bool isInRange() const { return isInRange(millisecondsSinceEpoch()); }
    // The same range in whole Unix seconds, for the times servers and stored records give as numbers:
    // any two such values subtract without overflowing.
    static constexpr qint64 kMaxSecondsSinceEpoch = kMaxMillisecondsSinceEpoch / 1000;
    static bool isUnixSecondsInRange(qint64 seconds) {
        return seconds >= -kMaxSecondsSinceEpoch && seconds <= kMaxSecondsSinceEpoch;
    }

    bool isUtc() const { return _isUtc; }
    qint64 microsecondsSinceEpoch() const { return _us; }
    // Rounded down to the millisecond that holds the instant, also before the epoch.
    qint64 millisecondsSinceEpoch() const;

    int year() const { return fields().year; }
    int month() const { return fields().month; }
    int day() const { return fields().day; }
    int hour() const { return fields().hour; }
    int minute() const { return fields().minute; }
    int second() const { return fields().second; }
    int millisecond() const { return fields().millisecond; }
    int microsecond() const { return fields().microsecond; }
    // 1 = Monday ... 7 = Sunday.
    int weekday() const { return fields().weekday; }
    // 1 = 1 January.
    int dayOfYear() const { return fields().dayOfYear; }

    // Zero for UTC values; the device zone's offset at this instant for local ones; the fixed
    // offset for values that carry one.
    std::chrono::seconds timeZoneOffset() const;

    DateTime toUtc() const { return {_us, true}; }
    DateTime toLocal() const { return {_us, false}; }
    // The same instant read at a fixed offset from UTC whatever the device zone: isUtc() is
    // false, fields and text show that wall clock, timeZoneOffset() is the offset, and arithmetic
    // keeps it. Text carries no zone, as for device-local values.
    DateTime toFixedOffset(std::chrono::minutes offset) const;
    // The offset of a value made by toFixedOffset; none for UTC and device-local values.
    std::optional<std::chrono::minutes> fixedOffset() const;

    DateTime add(Duration d) const;
    DateTime subtract(Duration d) const;
    // this - other.
    Duration difference(const DateTime& other) const;

    DateTime operator+(Duration d) const { return add(d); }
    DateTime operator-(Duration d) const { return subtract(d); }
    Duration operator-(const DateTime& other) const { return difference(other); }
    DateTime& operator+=(Duration d) { return *this = add(d); }
    DateTime& operator-=(Duration d) { return *this = subtract(d); }

    bool operator==(const DateTime& other) const { return _us == other._us; }
    std::strong_ordering operator<=>(const DateTime& other) const { return _us <=> other._us; }

    // YYYY-MM-DDTHH:MM:SS.mmm, three more digits of microseconds only when they are not zero, and
    // "Z" for UTC values; local values carry no zone. A year outside 0..9999 is written with its
    // sign and at least six digits ("-000001", "+010000").
    QString toIso8601String() const;

    struct Fields {
        int year = 1970;
        int month = 1;
        int day = 1;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int millisecond = 0;
        int microsecond = 0;
        int weekday = 4;
        int dayOfYear = 1;
    };
    // All fields at once, with one time-zone look-up.
    Fields fields() const;

private:
    DateTime(qint64 us, bool isUtc) : _us(us), _isUtc(isUtc) {}
    // This value's reading at another instant.
    DateTime atInstant(qint64 us) const {
        DateTime copy = *this;
        copy._us = us;
        return copy;
    }
    qint64 wallClockMicros() const;

    qint64 _us = 0;
    bool _isUtc = true;
    bool _hasFixedOffset = false;
    qint32 _fixedOffsetMinutes = 0;
};
