// The Moon's rise, transit and set and its new and full moons against the Swiss Ephemeris, with
// the astronomy core's own Moon and Sun.

#include "moon_events_reference.h"

#include "ephemeris_fixture.h"

#include "astronomy/site_clock.h"
#include "planner/ephemeris_rise_set.h"
#include "planner/ephemeris_routines.h"
#include "planner/sunset_moon_phase_table.h"
#include "planner/swiss_ephemeris.h"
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

const char* kindText(Type type) {
    return type == Type::rise ? "rise" : type == Type::set ? "set" : "transit";
}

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
        const QList<RiseSet::MoonEvent> actual =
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
                if (std::strcmp(kindText(actual[i].type), row.kind) != 0) continue;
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
        const auto otherSide = [&](const RiseSet::MoonEvent& event) {
            if (event.type != Type::transit) return false;
            const double dec = sky.moon(event.jd, site.latitude, site.longitude, 0).decDeg;
            return site.latitude >= 0 ? dec > site.latitude : dec < site.latitude;
        };
        for (qsizetype i = 0; i < actual.size(); ++i) {
            if (!matched[i] && !nearEnd(actual[i].jd) && !otherSide(actual[i])) {
                ADD_FAILURE() << "invented " << kindText(actual[i].type) << " at JD "
                              << QString::number(actual[i].jd, 'f', 6).toStdString();
            }
        }
    }
}

// The Swiss Ephemeris's rises and sets by the same definition: its topocentric apparent Moon, the
// upper limb's unrefracted altitude at -0.5667° minus the semi-diameter (1737.4 km seen from the
// topocentric distance). Sampled every 30 minutes, each sign change bisected, and each extremum
// near the event altitude found by golden sections, where a brief rise and set hide between samples.
struct SwissMoonEvent {
    Type type;
    double jd;
    double slopeDegPerHour; // of the limb's height at the event
};

QList<SwissMoonEvent> swissMoonRisesAndSets(double jdFrom, double jdTo, double latitude, double longitude) {
    SwissEphemeris::setTopocentricSite(longitude, latitude, 0);
    const auto f = [&](double jd) {
        const SwissEphemeris::Place moon = SwissEphemeris::place(TrackedObject::moon, jd, true, true);
        const double semiDiameter = std::asin(1737.4 / (moon.distanceAu * 149597870.7)) * 180 / M_PI;
        return SwissEphemeris::altitude(jd, longitude, latitude, moon) - (-0.5667 - semiDiameter);
    };
    QList<SwissMoonEvent> events;
    const auto cross = [&](double lo, double hi) {
        const bool loUp = f(lo) >= 0;
        while (hi - lo > 0.2 / 86400) {
            const double mid = (lo + hi) / 2;
            ((f(mid) >= 0) == loUp ? lo : hi) = mid;
        }
        const double jd = (lo + hi) / 2, h = 30.0 / 86400;
        if (jd >= jdFrom && jd < jdTo)
            events.append({loUp ? Type::set : Type::rise, jd, (f(jd + h) - f(jd - h)) / (2 * h) / 24});
    };
    constexpr double step = 0.5 / 24;
    QList<double> at, height;
    for (double jd = jdFrom - step; jd <= jdTo + step; jd += step) {
        at << jd;
        height << f(jd);
    }
    for (qsizetype i = 0; i + 1 < at.size(); ++i) {
        if ((height[i] >= 0) != (height[i + 1] >= 0)) cross(at[i], at[i + 1]);
    }
    for (qsizetype i = 1; i + 1 < at.size(); ++i) {
        const bool up = height[i] >= 0;
        const bool peak = height[i] >= height[i - 1] && height[i] >= height[i + 1];
        const bool trough = height[i] <= height[i - 1] && height[i] <= height[i + 1];
        if ((height[i - 1] >= 0) != up || (height[i + 1] >= 0) != up || !(up ? trough : peak) ||
            std::abs(height[i]) > 1.0)
            continue;
        double lo = at[i - 1], hi = at[i + 1];
        while (hi - lo > 1.0 / 86400) {
            const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
            ((f(a) < f(b)) == peak ? lo : hi) = (f(a) < f(b)) == peak ? a : b;
        }
        const double extremum = (lo + hi) / 2;
        if ((f(extremum) >= 0) == up) continue;
        cross(at[i - 1], extremum);
        cross(extremum, at[i + 1]);
    }
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.jd < b.jd; });
    return events;
}

// At 70° N the Moon far south only skims the horizon: it rises and sets again within an hour or
// so, and an event search that heads for each day's estimate from seeds loses one of the two. Tolerance 60 s, or the
// time an altitude error of 0.002° takes at the limb's rate where it barely moves; an event whose
// limb moves less than 0.05° an hour (a skim of under some five minutes) may fall either way.
TEST_F(MoonEventsTest, BriefRisesAtSeventyNorthOverAYearMatchTheSwissEphemerisNoneMissingNoneInvented) {
    const double latitude = 70.0, longitude = 18.9, from = 2461041.5, to = from + 365; // 2026
    const QList<SwissMoonEvent> expected = swissMoonRisesAndSets(from, to, latitude, longitude);
    QList<RiseSet::MoonEvent> actual;
    for (const RiseSet::MoonEvent& event : RiseSet::moonEventsBetween(sky, from, to, latitude, longitude))
        if (event.type != Type::transit) actual << event;
    constexpr double kGrazingDegPerHour = 0.05;
    int brief = 0, grazing = 0;
    QList<bool> matched(actual.size(), false);
    for (qsizetype r = 0; r < expected.size(); ++r) {
        const SwissMoonEvent& row = expected[r];
        if (row.type == Type::rise && r + 1 < expected.size() && expected[r + 1].jd - row.jd < 1.5 / 24) ++brief;
        const double tolerance = std::max(60.0, 0.002 / std::abs(row.slopeDegPerHour) * 3600);
        qsizetype best = -1;
        for (qsizetype i = 0; i < actual.size(); ++i) {
            if (actual[i].type != row.type) continue;
            if (best < 0 || std::abs(actual[i].jd - row.jd) < std::abs(actual[best].jd - row.jd)) best = i;
        }
        const double error = best < 0 ? INFINITY : (actual[best].jd - row.jd) * 86400;
        if (std::abs(error) <= tolerance) {
            matched[best] = true;
        } else if (std::abs(row.slopeDegPerHour) < kGrazingDegPerHour) {
            ++grazing;
        } else {
            ADD_FAILURE() << kindText(row.type) << " at JD " << QString::number(row.jd, 'f', 6).toStdString()
                          << (best < 0 ? " missing" : " off by ") << (best < 0 ? 0.0 : error) << " s";
        }
    }
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (matched[i]) continue;
        const bool nearGrazing = std::any_of(expected.cbegin(), expected.cend(), [&](const SwissMoonEvent& row) {
            return std::abs(row.slopeDegPerHour) < kGrazingDegPerHour && std::abs(row.jd - actual[i].jd) < 1.0 / 24;
        });
        if (!nearGrazing)
            ADD_FAILURE() << "invented " << kindText(actual[i].type) << " at JD "
                          << QString::number(actual[i].jd, 'f', 6).toStdString();
    }
    EXPECT_GE(brief, 3) << "the year should hold rises followed by their set within an hour and a half";
    EXPECT_LE(grazing, 2);
    EXPECT_GE(expected.size(), 300);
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
                                                          sky.moon(jd, 0, 0, 0).lambdaDeg)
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

// The engine page at 70° N two hours before a brief moonrise.
class BriefMoonRiseOnThePageTest : public EphemerisFixture {
protected:
    BriefMoonRiseOnThePageTest()
        : EphemerisFixture(instantOfJulianDate(briefMoonRiseAtSeventyNorth().rise.jd - 2.0 / 24, true)) {}
};

} // namespace

// Its data shows that rise and the set that follows it, not the next day's rise.
TEST_F(BriefMoonRiseOnThePageTest, TheDataShowsTheRiseAndItsSetWithinAMinuteOfTheSwissEphemeris) {
    const BriefMoonRise& brief = briefMoonRiseAtSeventyNorth();
    ASSERT_GT(brief.rise.jd, 0) << "2026 has a brief rise at 70° N";
    EphemerisScreenState& engine = initializedEngine(18.9, 70.0);
    clock.advance(1000); // the first tick finds the Moon's events
    ASSERT_TRUE(engine.moon().riseTime && engine.moon().setTime);
    const auto secondsFrom = [](const DateTime& t, double jd) {
        return (EphemerisRoutines::calculateJulianDate(SiteClock::toUtc(t)) - jd) * 86400;
    };
    EXPECT_NEAR(secondsFrom(*engine.moon().riseTime, brief.rise.jd), 0, kMoonEventToleranceSeconds);
    EXPECT_NEAR(secondsFrom(*engine.moon().setTime, brief.set.jd), 0, kMoonEventToleranceSeconds);
}
