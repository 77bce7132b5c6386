#pragma once

#include "platform/date_time.h"

#include <QList>
#include <QString>

// One row of the sunset moon-phase table: a day of the site, its sunset, and where the Sun and the Moon
// stand at that sunset. Hour angles in hours (local sidereal time minus right ascension, not
// wrapped), altitudes in degrees (geocentric, no refraction), the Moon's illuminated fraction 0..1.
struct SunsetRow {
    int id = 0;          // 1 to 15
    QString date;        // "3 March"
    QString description; // "Moon phase data for 3 March"
    double sunHA = 0;
    double moonHA = 0;
    double sunAlt = 0;
    double moonAlt = 0;
    QString sunsetTime; // local "HH:mm"; "--:--" on a day without sunset
    double moonPhase = 0;
    bool isWaxing = false;
    bool hasSunset = false;
    // The row's instant: the sunset cut to the whole minute (UTC); local noon of the day when the
    // Sun does not set there that day.
    DateTime instant;
};

// The two tables differ only in the Sun position that seeds the sunset search: the calendar page
// takes it at 0h UT of the day, the events panel at the day with the present clock time.
enum class SunsetTableKind { calendar, dataset };

// The fifteen rows from the site's day of `now` on, for a site (degrees, east positive). Local
// means the site's clock (SiteClock), as the data card shows times: the days step by its calendar,
// and every shown time is its reading of the row's own instant; with no site offset that is the
// device's zone, so a daylight-saving change within the fortnight shows each day's sunset at that
// day's offset.
QList<SunsetRow> sunsetMoonPhaseRows(SunsetTableKind kind, const DateTime& now, double latitude, double longitude);

// The table's date text: the day without a leading zero and the English month name.
QString sunsetTableDateText(int day, int month);
