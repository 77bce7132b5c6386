// The Moon's rise, transit and set and its new and full moons against the Swiss Ephemeris, with
// the astronomy core's own Moon and Sun.

#include "moon_events_reference.h"

#include "ephemeris_fixture.h"

#include "astronomy/site_clock.h"
#include "planner/ephemeris_rise_set.h"
#include "planner/ephemeris_routines.h"
#include "planner/sunset_moon_phase_table.h"
#include "planner/swiss_ephemeris.h"
#include "planner/swiss_horizon_events.h"
#include "platform/device_time_zone.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using RiseSet = EphemerisRiseSet;
using Type = RiseSet::EventType;

// One minute: the core's Moon is good to a few seconds in these events; refraction near the
// horizon and the difference between the two ephemerides' Moons take the rest.
constexpr double kMoonEventToleranceSeconds = 60;
// New and full moon: the two longitudes agree to a few arc seconds, the elongation moves 0.5″ a
// second.
constexpr double kMoonPhaseToleranceSeconds = 30;

class MoonEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceTimeZone::set(QTimeZone::utc());
        SiteClock::setOffsetHours(std::nullopt);
    }
    void TearDown() override { DeviceTimeZone::reset(); }
    const CoreEphemerisSky sky;
};

} // namespace

TEST_F(MoonEventsTest, EveryRiseTransitAndSetOfAMonthMatchesTheSwissEphemerisNoneMissingNoneInvented) {
    for (int span = 0; span < int(std::size(kMoonEventSpans)); ++span) {
        const MoonEventSpan& site = kMoonEventSpans[span];
        SCOPED_TRACE(testing::Message() << "latitude " << site.latitude << ", longitude " << site.longitude
                                        << ", from JD " << site.start);
        QList<MoonEventReference> expected;
        for (const MoonEventReference& row : kMoonEventReference)
            if (row.span == span) expected << row;
        const QList<RiseSet::Event> actual =
            RiseSet::moonEventsBetween(sky, site.start, site.start + site.days, site.latitude, site.longitude);
        // The reference's first and last samples bound the span; events within a minute of its
        // ends may fall on either side.
        const auto nearEnd = [&](double jd) {
            return jd - site.start < 60.0 / 86400 || site.start + site.days - jd < 60.0 / 86400;
        };
        QList<bool> matched(actual.size(), false);
        for (const MoonEventReference& row : expected) {
            qsizetype best = -1;
            for (qsizetype i = 0; i < actual.size(); ++i) {
                if (std::strcmp(SwissEphemeris::eventName(actual[i].type), row.kind) != 0) continue;
                if (best < 0 || std::abs(actual[i].jd - row.jd) < std::abs(actual[best].jd - row.jd)) best = i;
            }
            const double error = best < 0 ? INFINITY : (actual[best].jd - row.jd) * 86400;
            if (best >= 0 && std::abs(error) <= kMoonEventToleranceSeconds) {
                matched[best] = true;
            } else if (!nearEnd(row.jd)) {
                ADD_FAILURE() << row.kind << " at JD " << QString::number(row.jd, 'f', 6).toStdString()
                              << (best < 0 ? " missing" : " off by ") << (best < 0 ? 0.0 : error) << " s";
            }
        }
        // The reference has the transits south of the zenith (north of it at a southern site):
        // near the equator the Moon also culminates on the other side.
        const auto otherSide = [&](const RiseSet::Event& event) {
            if (event.type != Type::transit) return false;
            const double dec = sky.moon(event.jd, TopocentricSite{site.latitude, site.longitude, 0}).decDeg;
            return site.latitude >= 0 ? dec > site.latitude : dec < site.latitude;
        };
        for (qsizetype i = 0; i < actual.size(); ++i) {
            if (!matched[i] && !nearEnd(actual[i].jd) && !otherSide(actual[i])) {
                ADD_FAILURE() << "invented " << SwissEphemeris::eventName(actual[i].type) << " at JD "
                              << QString::number(actual[i].jd, 'f', 6).toStdString();
            }
        }
    }
}

// The Swiss Ephemeris's rises and sets by the same definition: its topocentric apparent Moon, the
// upper limb's unrefracted altitude at -0.5667° minus the semi-diameter (1737.4 km seen from the
// topocentric distance).
using SwissMoonEvent = SwissEphemeris::Event;

QList<SwissMoonEvent> swissMoonRisesAndSets(double jdFrom, double jdTo, double latitude, double longitude) {
    QList<SwissMoonEvent> events;
    for (const SwissMoonEvent& event :
         SwissEphemeris::horizonEvents(TrackedObject::moon, jdFrom, jdTo, latitude, longitude))
        if (event.type != Type::transit) events << event;
    return events;
}

// At 70° N the Moon far south only skims the horizon: it rises and sets again within an hour or
// so, and an event search that heads for each day's estimate from seeds loses one of the two. Tolerance 60 s, or the
// time an altitude error of 0.002° takes at the limb's rate where it barely moves; an event whose
// limb moves less than 0.05° an hour (a skim of under some five minutes) may fall either way.
TEST_F(MoonEventsTest, BriefRisesAtSeventyNorthOverAYearMatchTheSwissEphemerisNoneMissingNoneInvented) {
    const double latitude = 70.0, longitude = 18.9, from = 2461041.5, to = from + 365; // 2026
    const QList<SwissMoonEvent> expected = swissMoonRisesAndSets(from, to, latitude, longitude);
    QList<RiseSet::Event> actual;
    for (const RiseSet::Event& event : RiseSet::moonEventsBetween(sky, from, to, latitude, longitude))
        if (event.type != Type::transit) actual << event;
    int brief = 0;
    for (qsizetype r = 0; r + 1 < expected.size(); ++r)
        if (expected[r].type == Type::rise && expected[r + 1].jd - expected[r].jd < 1.5 / 24) ++brief;
    SwissEphemeris::EventCheck check;
    check.toleranceSeconds = kMoonEventToleranceSeconds;
    const int grazing = SwissEphemeris::checkEvents(expected, actual, check).grazing;
    EXPECT_GE(brief, 3) << "the year should hold rises followed by their set within an hour and a half";
    EXPECT_LE(grazing, 2);
    EXPECT_GE(expected.size(), 300);
}

// 0°, 0° is a site: its Moon was taken for the geocentric one, without parallax, and every rise and
// set came some four minutes early or late (the rise of 2062 August 30 at 01:58:17, not 02:03:01).
TEST_F(MoonEventsTest, AtZeroLatitudeAndLongitudeTheMoonRisesAndSetsAsSeenFromThere) {
    const double from = swe_julday(2062, 7, 1, 0, SE_GREG_CAL), to = swe_julday(2062, 10, 1, 0, SE_GREG_CAL);
    const QList<SwissMoonEvent> expected = swissMoonRisesAndSets(from, to, 0, 0);
    QList<RiseSet::Event> actual;
    for (const RiseSet::Event& event : RiseSet::moonEventsBetween(sky, from, to, 0, 0))
        if (event.type != Type::transit) actual << event;
    SwissEphemeris::EventCheck check;
    check.toleranceSeconds = kMoonEventToleranceSeconds;
    check.spanFrom = from;
    check.spanTo = to;
    EXPECT_GE(SwissEphemeris::checkEvents(expected, actual, check).matched, 170);
}

TEST_F(MoonEventsTest, TheDayHoursAreThoseOfTheirOwnUtDayAndADayWithoutAnEventSaysSo) {
    // 2025 January at 69.6 N: the Moon far north stays up for days, and far south stays down.
    const MoonEventSpan& site = kMoonEventSpans[1];
    int daysWithoutRise = 0;
    for (int day = 0; day < site.days; ++day) {
        const double jd0 = site.start + day;
        const DateTime date = instantOfJulianDate(jd0 + 0.5, true);
        const RiseSet::DayHours hours = RiseSet::calculateMoonRiseSetTimes(sky, date, site.latitude, site.longitude);
        bool hasRise = false;
        for (const MoonEventReference& row : kMoonEventReference) {
            if (row.span != 1 || row.jd < jd0 || row.jd >= jd0 + 1) continue;
            if (std::strcmp(row.kind, "rise") == 0) hasRise = true;
        }
        SCOPED_TRACE(testing::Message() << "day " << day);
        EXPECT_EQ(!std::isnan(hours.rise), hasRise);
        if (!hasRise) ++daysWithoutRise;
        for (const double hour : {hours.rise, hours.transit, hours.set}) {
            if (!std::isnan(hour)) {
                EXPECT_TRUE(hour >= 0 && hour < 24) << hour;
            }
        }
    }
    EXPECT_GE(daysWithoutRise, 4) << "the span should hold days on which the Moon does not rise";
}

TEST_F(MoonEventsTest, NewAndFullMoonFromTheElongationFallOnTheSwissEphemerisInstants) {
    const auto elongation = [&](double jd) {
        // 0 at new moon, ±180 at full moon; positive while the Moon waxes.
        return EphemerisRoutines::moonPhaseFromLongitudes(EphemerisRoutines::earthLambdaOfDate(jd),
                                                          sky.geocentricMoon(jd).lambdaDeg)
            .sunMoonLongitudeDifference;
    };
    for (const MoonPhaseReference& row : kMoonPhaseReference) {
        const bool full = std::strcmp(row.kind, "full") == 0;
        // The function whose zero is the event, rising through it.
        const auto f = [&](double jd) {
            const double d = elongation(jd);
            return full ? -d : -EphemerisRoutines::foldDegrees(d + 180.0);
        };
        double lo = row.jd - 0.25, hi = row.jd + 0.25;
        ASSERT_LT(f(lo), 0) << row.kind << " " << row.jd;
        ASSERT_GT(f(hi), 0) << row.kind << " " << row.jd;
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            (f(mid) < 0 ? lo : hi) = mid;
        }
        EXPECT_NEAR((lo - row.jd) * 86400, 0, kMoonPhaseToleranceSeconds) << row.kind << " at JD " << row.jd;
    }
}

// The sunset table took the Sun's longitude of J2000 against the Moon's of date: 0.35° of
// precession in 2025, so for some 40 minutes before each full moon it called the Moon waning.
TEST_F(MoonEventsTest, TheSunsetTableCallsTheMoonWaxingUntilFullMoon) {
    const MoonPhaseReference* full = nullptr;
    for (const MoonPhaseReference& row : kMoonPhaseReference)
        if (std::strcmp(row.kind, "full") == 0 && !full) full = &row;
    ASSERT_TRUE(full);
    const DateTime fullMoon = instantOfJulianDate(full->jd, true);
    const DateTime dayBefore = fullMoon - std::chrono::hours(24);
    // Sunset at the equator moves 4 minutes a degree of longitude: some longitude sees it in the
    // half hour before the full moon.
    int checked = 0;
    for (double longitude = -180; longitude < 180; longitude += 0.5) {
        for (const SunsetRow& row : sunsetMoonPhaseRows(SunsetTableKind::calendar, dayBefore, 0.0, longitude).mid(0, 3)) {
            const auto before = fullMoon - row.instant;
            if (!row.hasSunset || before < std::chrono::minutes(5) || before > std::chrono::minutes(35)) continue;
            EXPECT_TRUE(row.isWaxing) << "sunset " << row.instant.toIso8601String().toStdString() << " at longitude "
                                      << longitude;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

namespace {

struct BriefMoonRise {
    SwissMoonEvent rise, set;
};

// The first rise of 2026 at 70° N whose set follows within an hour and a half (neither of them a
// graze), computed once.
const BriefMoonRise& briefMoonRiseAtSeventyNorth() {
    static const BriefMoonRise found = [] {
        const QList<SwissMoonEvent> events = swissMoonRisesAndSets(2461041.5, 2461041.5 + 365, 70.0, 18.9);
        for (qsizetype i = 0; i + 1 < events.size(); ++i) {
            if (events[i].type != Type::rise || events[i + 1].jd - events[i].jd > 1.5 / 24) continue;
            if (std::abs(events[i].slopeDegPerHour) < 0.05 || std::abs(events[i + 1].slopeDegPerHour) < 0.05) continue;
            return BriefMoonRise{events[i], events[i + 1]};
        }
        return BriefMoonRise{};
    }();
    return found;
}

// The first rise of 2045 at 69.65° N after the Moon stayed below the horizon for days, whose set
// follows within six hours (neither of them a graze), computed once: there is one a month.
const BriefMoonRise& firstMoonRiseAfterDaysDownAtTromso() {
    static const BriefMoonRise found = [] {
        const QList<SwissMoonEvent> events = swissMoonRisesAndSets(
            swe_julday(2045, 1, 1, 0, SE_GREG_CAL), swe_julday(2045, 3, 1, 0, SE_GREG_CAL), 69.65, 18.96);
        for (qsizetype i = 1; i + 1 < events.size(); ++i) {
            const SwissMoonEvent &before = events[i - 1], &rise = events[i], &set = events[i + 1];
            if (rise.type != Type::rise || rise.jd - before.jd < 2 || set.jd - rise.jd > 0.25) continue;
            if (std::abs(rise.slopeDegPerHour) < 0.05 || std::abs(set.slopeDegPerHour) < 0.05) continue;
            return BriefMoonRise{rise, set};
        }
        return BriefMoonRise{};
    }();
    return found;
}

// The engine page at a site two hours before a moonrise.
struct MoonRisePageCase {
    const char* name;
    double latitude, longitude;
    const BriefMoonRise& (*rise)();
};

class MoonRiseOnThePageTest : public EphemerisFixture, public ::testing::WithParamInterface<MoonRisePageCase> {
protected:
    MoonRiseOnThePageTest() : EphemerisFixture(instantOfJulianDate(GetParam().rise().rise.jd - 2.0 / 24, true)) {}
};

} // namespace

// Its data shows that rise and the set that follows it, not the next day's rise: a brief one at
// 70° N, and the first one after days below the horizon, before which the last events are upper
// transits below it: the page took the last of them for the Moon past culmination, sought a set
// first and so showed the rise a day later.
TEST_P(MoonRiseOnThePageTest, TheDataShowsTheRiseAndItsSetWithinAMinuteOfTheSwissEphemeris) {
    const MoonRisePageCase& c = GetParam();
    const BriefMoonRise& rise = c.rise();
    ASSERT_GT(rise.rise.jd, 0) << "the span holds such a rise";
    EphemerisScreenState& engine = initializedEngine(c.longitude, c.latitude);
    clock.advance(1000); // the first tick finds the Moon's events
    ASSERT_TRUE(engine.sunMoon().moon().riseTime && engine.sunMoon().moon().setTime &&
                engine.sunMoon().moon().transitTime);
    const auto secondsFrom = [](const DateTime& t, double jd) {
        return (EphemerisRoutines::calculateJulianDate(SiteClock::toUtc(t)) - jd) * 86400;
    };
    EXPECT_NEAR(secondsFrom(*engine.sunMoon().moon().riseTime, rise.rise.jd), 0, kMoonEventToleranceSeconds);
    EXPECT_NEAR(secondsFrom(*engine.sunMoon().moon().setTime, rise.set.jd), 0, kMoonEventToleranceSeconds);
    EXPECT_GT(*engine.sunMoon().moon().transitTime, *engine.sunMoon().moon().riseTime);
}

INSTANTIATE_TEST_SUITE_P(
    Rises, MoonRiseOnThePageTest,
    ::testing::Values(MoonRisePageCase{"BriefAtSeventyNorth", 70.0, 18.9, briefMoonRiseAtSeventyNorth},
                      MoonRisePageCase{"FirstAfterDaysBelowTheHorizon", 69.65, 18.96,
                                       firstMoonRiseAfterDaysDownAtTromso}),
    [](const ::testing::TestParamInfo<MoonRisePageCase>& info) { return std::string(info.param.name); });
