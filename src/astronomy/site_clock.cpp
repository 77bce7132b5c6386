#include "astronomy/site_clock.h"

#include <chrono>
#include <cmath>

namespace {

std::optional<double>& siteOffset() {
    static std::optional<double> offset;
    return offset;
}

std::chrono::minutes offsetDuration() {
    return std::chrono::minutes(SiteClock::offsetMinutes());
}

} // namespace

std::optional<double> SiteClock::offsetHours() {
    return siteOffset();
}

void SiteClock::setOffsetHours(std::optional<double> hours) {
    siteOffset() = hours;
}

qint64 SiteClock::offsetMinutes() {
    return siteOffset() ? std::llround(*siteOffset() * 60.0) : 0;
}

DateTime SiteClock::toLocal(const DateTime& t) {
    if (!siteOffset()) return t.toLocal();
    if (!t.isUtc()) return t;
    // The site's wall clock as a value that keeps its instant: built from fields in the device's
    // zone it compared a site-minus-device offset off, and a site time in the device's
    // daylight-saving gap moved by an hour.
    return t.toFixedOffset(offsetDuration());
}

DateTime SiteClock::toUtc(const DateTime& t) {
    if (!siteOffset()) return t.toUtc();
    if (t.isUtc()) return t;
    if (t.fixedOffset()) return t.toUtc();
    // Any other non-UTC value holds the site's wall-clock fields.
    const DateTime::Fields f = t.fields();
    return DateTime::utc(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond, f.microsecond) -
           offsetDuration();
}

DateTime SiteClock::now() {
    return siteOffset() ? toLocal(DateTime::nowUtc()) : DateTime::now();
}
