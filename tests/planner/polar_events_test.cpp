// Rises, transits and sets where the days are unusual (polar day and night, the date line,
// events near 0 h UT, a century back) against the Swiss Ephemeris, by the routines and on the
// running page.

#include "ephemeris_fixture.h"

#include "astronomy/rise_set_planetary.h"
#include "astronomy/site_clock.h"
#include "planner/ephemeris_rise_set.h"
#include "planner/lunar_phase_search.h"
#include "planner/swiss_horizon_events.h"

#include <gtest/gtest.h>

#include <QList>

#include <array>
#include <chrono>
#include <cmath>
#include <iostream>

namespace {

using RiseSet = EphemerisRiseSet;
using Type = HorizonEventType;
using SwissEphemeris::Event;

struct PolarSite {
    const char* name;
    double latitude, longitude;
    double clockHours; // the site's clock, hours east of UTC
};
constexpr PolarSite kTromso{"Tromsø", 69.65, 18.96, 1};
constexpr PolarSite kSvalbard{"Svalbard", 78.22, 15.65, 1};
constexpr PolarSite kFiji{"Fiji", -18.1, 178.4, 12};
constexpr PolarSite kWestOfTheDateLine{"178.4° W", -14.3, -178.4, -12};
constexpr PolarSite kHobart{"Hobart", -42.88, 147.33, 10};

double polarJulianDay(int year, int month, int day) {
    return swe_julday(year, month, day, 0.0, SE_GREG_CAL);
}

// Sun: 10 s, or the time a 0.002° error of altitude takes where the Sun barely moves (the short
// series and the Swiss Ephemeris's place differ by a few arc seconds).
constexpr double kSunToleranceSeconds = 10;
// Planets: 15 s.
constexpr double kPlanetToleranceSeconds = 15;

struct SunSpan {
    PolarSite site;
    int year, month, day, days;
    const char* what;
};
const SunSpan kSunSpans[] = {
    {kSvalbard, 2045, 4, 12, 12, "onset of the midnight Sun"},
    {kSvalbard, 2045, 8, 18, 12, "end of the midnight Sun"},
    {kSvalbard, 2045, 10, 20, 12, "onset of the polar night"},
    {kTromso, 1903, 5, 14, 12, "onset of the midnight Sun"},
    {kTromso, 2093, 11, 22, 10, "onset of the polar night"},
    {kFiji, 2093, 12, 1, 20, "transits about 0 h UT"},
    {kWestOfTheDateLine, 2045, 7, 15, 25, "transits about 0 h UT"},
};

} // namespace

// The Sun's transit in polar day and night was missing, its rises and sets at the onset of the
// midnight Sun 40 to 50 s off, and near the date line its transit a day's motion off where it
// falls near 0 h UT.
TEST(PolarEventsTest, SunRisesTransitsAndSetsMatchTheSwissEphemerisInPolarDaysAndNearTheDateLine) {
    const CoreEphemerisSky sky;
    double worst = 0;
    for (const SunSpan& span : kSunSpans) {
        SCOPED_TRACE(testing::Message() << span.site.name << " from " << span.year << "-" << span.month << "-"
                                        << span.day << ": " << span.what);
        const double from = polarJulianDay(span.year, span.month, span.day), to = from + span.days;
        const QList<Event> expected =
            SwissEphemeris::horizonEvents(TrackedObject::sun, from, to, span.site.latitude, span.site.longitude);
        const QList<RiseSet::Event> actual =
            RiseSet::sunEventsBetween(sky, from, to, span.site.latitude, span.site.longitude);
        SwissEphemeris::EventCheck check;
        check.toleranceSeconds = kSunToleranceSeconds;
        check.spanFrom = from;
        check.spanTo = to;
        const SwissEphemeris::EventComparison result = SwissEphemeris::checkEvents(expected, actual, check);
        EXPECT_GE(result.matched, span.days) << "a transit a day at least";
        worst = std::max(worst, result.worstSeconds);
    }
    std::cout << "worst Sun event against the Swiss Ephemeris: " << worst << " s\n";
}

// The event finder's sunrise and sunset of a site date (the crescents' evenings and mornings) are
// the reference's on that date, none where the Sun stays up or down, at the onset of the midnight
// Sun and near the date line.
TEST(PolarEventsTest, TheEventFindersSunriseAndSunsetAreThoseOfTheSiteDate) {
    const CoreEphemerisSky sky;
    for (const SunSpan& span : {kSunSpans[0], kSunSpans[5], kSunSpans[6]}) {
        SCOPED_TRACE(testing::Message() << span.site.name << " from " << span.year << "-" << span.month << "-"
                                        << span.day << ": " << span.what);
        SiteClock::setOffsetHours(span.site.clockHours);
        const EventSearchSite site{&sky, span.site.latitude, span.site.longitude, 0};
        const double from = polarJulianDay(span.year, span.month, span.day);
        const QList<Event> reference = SwissEphemeris::horizonEvents(TrackedObject::sun, from - 1, from + span.days + 1,
                                                                     span.site.latitude, span.site.longitude);
        for (int day = 0; day < span.days; day += 2) {
            const DateTime noon = SiteClock::toLocal(instantOfJulianDate(from + day + 0.5, true));
            const DateTime::Fields date = noon.fields();
            for (bool rise : {true, false}) {
                std::optional<Event> expected;
                for (const Event& row : reference) {
                    const DateTime::Fields f = SiteClock::toLocal(instantOfJulianDate(row.jd, true)).fields();
                    if (row.type == (rise ? Type::rise : Type::set) && f.year == date.year && f.month == date.month &&
                        f.day == date.day && !expected)
                        expected = row;
                }
                const std::optional<DateTime> found = LunarPhaseSearch::sunEventOnSiteDate(site, noon, rise);
                SCOPED_TRACE(testing::Message() << noon.toIso8601String().toStdString() << (rise ? " rise" : " set"));
                ASSERT_EQ(found.has_value(), expected.has_value());
                if (!found) continue;
                const double tolerance =
                    std::max(kSunToleranceSeconds + 1, 0.002 / std::abs(expected->slopeDegPerHour) * 3600);
                EXPECT_NEAR((julianDateCountingMilliseconds(found->toUtc().fields()) - expected->jd) * 86400, 0,
                            tolerance);
            }
        }
    }
    SiteClock::setOffsetHours(std::nullopt);
}

namespace {

struct PlanetSpan {
    TrackedObject planet;
    PolarSite site;
    int year, month, day;
    const char* what;
};
const PlanetSpan kPlanetSpans[] = {
    {TrackedObject::venus, kSvalbard, 1903, 6, 20, "up all day"},
    {TrackedObject::mars, kSvalbard, 2045, 7, 10, "up all day"},
    {TrackedObject::saturn, kTromso, 2093, 3, 1, "up all day"},
    {TrackedObject::venus, kTromso, 2045, 8, 1, "far north, setting"},
    {TrackedObject::jupiter, kHobart, 2045, 12, 18, "rising about 0 h UT"},
    {TrackedObject::jupiter, kFiji, 2093, 12, 1, "transiting about 0 h UT"},
};
constexpr int kPlanetSpanDays = 10;

const VSOP87SeriesTable& polarPlanetTable(TrackedObject planet) {
    return *EphemerisSky::corePlanetTables().value(planet);
}

std::string describeSpan(const PlanetSpan& span) {
    return (testing::Message() << trackedObjectName(span.planet).toStdString() << " at " << span.site.name << " from "
                               << span.year << "-" << span.month << "-" << span.day << ": " << span.what)
        .GetString();
}

} // namespace

// A planet that does not set had its transit m × 236 s off (m its fraction of the UT day); an
// event in the last four minutes of a UT day was lost, as was Jupiter's rise at Hobart at 23:57 UT
// on 2045 December 23.
TEST(PolarEventsTest, PlanetEventsMatchTheSwissEphemerisNoneMissingNoneInvented) {
    double worst = 0;
    for (const PlanetSpan& span : kPlanetSpans) {
        SCOPED_TRACE(describeSpan(span));
        const double from = polarJulianDay(span.year, span.month, span.day), to = from + kPlanetSpanDays;
        const QList<Event> expected =
            SwissEphemeris::horizonEvents(span.planet, from, to, span.site.latitude, span.site.longitude);
        const QList<HorizonEvent> actual = RiseSetPlanetary::planetEventsBetween(
            polarPlanetTable(span.planet), from, to, span.site.latitude, span.site.longitude, 0);
        SwissEphemeris::EventCheck check;
        check.toleranceSeconds = kPlanetToleranceSeconds;
        check.spanFrom = from;
        check.spanTo = to;
        worst = std::max(worst, SwissEphemeris::checkEvents(expected, actual, check).worstSeconds);
    }
    std::cout << "worst planet event against the Swiss Ephemeris: " << worst << " s\n";
}

// The coming rise, transit and set at instants through each span are the planet's next events in
// their order; one that neither rises nor sets within the next day has its transit first (it had
// none at all), one that does within the day all three.
TEST(PolarEventsTest, ThePlanetsComingEventsAreItsNextOnesAtEveryInstant) {
    for (const PlanetSpan& span : kPlanetSpans) {
        SCOPED_TRACE(describeSpan(span));
        const double from = polarJulianDay(span.year, span.month, span.day), to = from + kPlanetSpanDays;
        const QList<Event> expected =
            SwissEphemeris::horizonEvents(span.planet, from, to + 3, span.site.latitude, span.site.longitude);
        for (double jd = from; jd < to; jd += 307.0 / 1440) {
            const PlanetEvents events =
                RiseSetPlanetary::calculatePlanetEvents(polarPlanetTable(span.planet), instantOfJulianDate(jd, true),
                                                        span.site.latitude, span.site.longitude, 0);
            QList<Event> chain;
            for (const auto& [type, time] :
                 {std::pair{Type::rise, events.rise}, {Type::transit, events.transit}, {Type::set, events.set}})
                if (time) chain.append({type, julianDateCountingMilliseconds(time->toUtc().fields())});
            std::sort(chain.begin(), chain.end(), [](const Event& a, const Event& b) { return a.jd < b.jd; });
            QList<Event> coming;
            for (const Event& row : expected)
                if (row.jd > jd + 1.0 / 86400) coming << row;
            SCOPED_TRACE(testing::Message() << "at JD " << QString::number(jd, 'f', 4).toStdString());
            ASSERT_FALSE(chain.isEmpty());
            ASSERT_LE(chain.size(), coming.size());
            for (qsizetype i = 0; i < chain.size(); ++i) {
                EXPECT_EQ(SwissEphemeris::eventName(chain[i].type), SwissEphemeris::eventName(coming[i].type)) << i;
                EXPECT_NEAR((chain[i].jd - coming[i].jd) * 86400, 0, kPlanetToleranceSeconds + 1)
                    << SwissEphemeris::eventName(chain[i].type);
            }
            bool risesOrSetsWithinADay = false;
            for (const Event& row : coming)
                risesOrSetsWithinADay |= row.type != Type::transit && row.jd < jd + 1;
            if (risesOrSetsWithinADay) {
                EXPECT_EQ(chain.size(), 3);
            }
        }
    }
}

namespace {

// The running engine page at a site, its clock in the site's zone.
class PolarPageTest : public EphemerisFixture {
protected:
    ~PolarPageTest() override { SiteClock::setOffsetHours(std::nullopt); }
    EphemerisScreenState& pageAt(const PolarSite& site, TrackedObject tracked) {
        SiteClock::setOffsetHours(site.clockHours);
        EphemerisScreenState& engine = initializedEngine(site.longitude, site.latitude);
        engine.updateTrackedObject(tracking(tracked));
        clock.advance(1350); // the first tick
        return engine;
    }
    // One tick of the page at a UTC Julian date.
    void tickAt(double jd) {
        clock.setNowUtcMicros(qint64(std::llround((jd - kUnixEpochJulianDate) * 86400.0 * 1e6)));
        clock.advance(1000);
    }
    static double julianDateOf(const DateTime& t) { return julianDateCountingMilliseconds(t.toUtc().fields()); }

    // The shown Sun events are those of the site date of now: the coming one of a kind that happens
    // twice, none where the Sun does not rise or set; a day with a graze is passed over.
    static void expectTheSiteDatesSunEvents(const QList<Event>& reference, const EphemerisScreenState::SunState& sun,
                                            const DateTime& now) {
        const DateTime::Fields today = now.fields();
        const auto onToday = [&](double eventJd) {
            const DateTime::Fields f = SiteClock::toLocal(instantOfJulianDate(eventJd, true)).fields();
            return f.year == today.year && f.month == today.month && f.day == today.day;
        };
        for (const auto& [type, shown] :
             {std::pair{Type::rise, sun.riseTime}, {Type::transit, sun.transitTime}, {Type::set, sun.setTime}}) {
            std::optional<Event> expected;
            bool grazing = false;
            for (const Event& row : reference) {
                if (row.type != type || !onToday(row.jd)) continue;
                grazing |= type != Type::transit && std::abs(row.slopeDegPerHour) < 0.05;
                if (!expected || expected->jd < julianDateOf(now)) expected = row;
            }
            if (grazing) continue;
            ASSERT_EQ(shown.has_value(), expected.has_value()) << "Sun " << SwissEphemeris::eventName(type);
            if (!expected) continue;
            double tolerance = kSunToleranceSeconds + 1;
            if (type != Type::transit)
                tolerance = std::max(tolerance, 0.002 / std::abs(expected->slopeDegPerHour) * 3600);
            EXPECT_NEAR((julianDateOf(*shown) - expected->jd) * 86400, 0, tolerance)
                << "Sun " << SwissEphemeris::eventName(type);
        }
    }
};

struct RunningSpan {
    SunSpan span;
    double stepHours;
};
const RunningSpan kRunningSpans[] = {
    {{kSvalbard, 2045, 4, 14, 9, "onset of the midnight Sun"}, 1},
    {{kSvalbard, 2045, 8, 19, 9, "end of the midnight Sun"}, 1},
    {{kFiji, 2093, 12, 3, 16, "transits about 0 h UT"}, 5},
    {{kWestOfTheDateLine, 2045, 7, 18, 20, "transits about 0 h UT"}, 5},
};

} // namespace

// The page kept showing the last date that had a rise, a transit and a set: at 78.2° N seven
// days into the midnight Sun it still showed 2045 April 16, and never the last real events
// before it. Ticked through the onset and the end of a polar day, and through weeks in which the
// Sun transits near 0 h UT by the date line, the page shows each site date's own events: the
// coming one of a kind that happens twice, none where the Sun does not rise or set.
TEST_F(PolarPageTest, TheRunningPageShowsTheSunsEventsOfEachSiteDateThroughPolarDaysAndNearTheDateLine) {
    for (const RunningSpan& running : kRunningSpans) {
        const SunSpan& span = running.span;
        SCOPED_TRACE(testing::Message() << span.site.name << " from " << span.year << "-" << span.month << "-"
                                        << span.day << ": " << span.what);
        const double from = polarJulianDay(span.year, span.month, span.day), to = from + span.days;
        const QList<Event> reference = SwissEphemeris::horizonEvents(TrackedObject::sun, from - 2, to + 2,
                                                                     span.site.latitude, span.site.longitude);
        pages.clear();
        tickAt(from);
        EphemerisScreenState& engine = pageAt(span.site, TrackedObject::sun);
        int risesShown = 0, daysWithoutRise = 0;
        for (double jd = from; jd < to; jd += running.stepHours / 24) {
            tickAt(jd);
            const DateTime now = SiteClock::toLocal(instantOfJulianDate(jd + 1.0 / 86400, true));
            SCOPED_TRACE(testing::Message() << "at " << now.toIso8601String().toStdString());
            const EphemerisScreenState::SunState& sun = engine.sunMoon().sun();
            expectTheSiteDatesSunEvents(reference, sun, now);
            if (::testing::Test::HasFatalFailure()) return;
            if (sun.riseTime) ++risesShown;
            if (!sun.riseTime && sun.transitTime) ++daysWithoutRise;
        }
        if (std::abs(span.site.latitude) > 70) {
            EXPECT_GT(risesShown, 0) << "the last rises before the midnight Sun (or the first after it)";
            EXPECT_GT(daysWithoutRise, 0) << "hours of days on which the Sun does not rise";
        }
    }
}

namespace {

constexpr PolarSite kKiritimati{"Kiritimati", 1.87, -157.47, 14};
constexpr PolarSite kZurich{"Zürich", 47.37, 8.54, 1};
struct TrackedPageSpan {
    PolarSite site;
    int year, month, day, days;
};
const TrackedPageSpan kTrackedPageSpans[] = {{kKiritimati, 2063, 5, 10, 3}, {kZurich, 2026, 1, 1, 3}};

// The Moon's next rise, transit and set in the reference at an instant, each event to the second.
HorizonEvents::Chain swissMoonChainAt(const QList<Event>& reference, double jd) {
    QList<Type> types;
    for (const Event& row : reference)
        types << row.type;
    const qint64 now = std::llround(jd * 86400);
    return HorizonEvents::nextChain(types, [&](qsizetype i) {
        const qint64 at = std::llround(reference[i].jd * 86400);
        return at < now ? -1 : (at > now ? 1 : 0);
    });
}

} // namespace

// With home or a planet tracked the running page never recomputed the Sun's and the Moon's events:
// one sunrise for days. Ticked every five minutes over three site days at Kiritimati (UTC+14) and
// Zürich with home, Jupiter, the Sun and the Moon tracked, the page shows the Sun's events of each
// site date and the Moon's coming pass as it stood at one of the ticks of the last 20 minutes (the
// longest refresh interval), each event within a minute of the Swiss Ephemeris.
TEST_F(PolarPageTest, TheRunningPageShowsTheSunsAndTheMoonsEventsWhateverIsTracked) {
    constexpr double kTickDays = 5.0 / 1440, kLongestRefreshDays = 1200.0 / 86400;
    constexpr double kMoonToleranceSeconds = 60;
    for (const TrackedPageSpan& span : kTrackedPageSpans) {
        const double from = polarJulianDay(span.year, span.month, span.day), to = from + span.days;
        const QList<Event> sunReference = SwissEphemeris::horizonEvents(TrackedObject::sun, from - 2, to + 2,
                                                                        span.site.latitude, span.site.longitude);
        const QList<Event> moonReference = SwissEphemeris::horizonEvents(TrackedObject::moon, from - 2, to + 3,
                                                                         span.site.latitude, span.site.longitude);
        for (const TrackedObject tracked :
             {TrackedObject::home, TrackedObject::jupiter, TrackedObject::sun, TrackedObject::moon}) {
            SCOPED_TRACE(testing::Message()
                         << span.site.name << " tracking " << trackedObjectName(tracked).toStdString());
            pages.clear();
            tickAt(from);
            EphemerisScreenState& engine = pageAt(span.site, tracked);
            QList<double> ticks;
            int moonMismatches = 0;
            for (double jd = from; jd < to; jd += kTickDays) {
                tickAt(jd);
                ticks << jd + 1.0 / 86400;
                const DateTime now = SiteClock::toLocal(instantOfJulianDate(ticks.last(), true));
                SCOPED_TRACE(testing::Message() << "at " << now.toIso8601String().toStdString());
                expectTheSiteDatesSunEvents(sunReference, engine.sunMoon().sun(), now);
                if (::testing::Test::HasFatalFailure()) return;

                const EphemerisScreenState::MoonState& moon = engine.sunMoon().moon();
                const auto near = [&](const std::optional<DateTime>& shown, qsizetype expected) {
                    if (!shown || expected < 0) return !shown && expected < 0;
                    return std::abs(julianDateOf(*shown) - moonReference[expected].jd) * 86400 <= kMoonToleranceSeconds;
                };
                bool matched = false;
                for (qsizetype i = ticks.size() - 1; i >= 0 && ticks.last() - ticks[i] <= kLongestRefreshDays + 1e-9;
                     --i) {
                    const HorizonEvents::Chain chain = swissMoonChainAt(moonReference, ticks[i]);
                    matched |= near(moon.riseTime, chain.rise) && near(moon.transitTime, chain.transit) &&
                               near(moon.setTime, chain.set);
                }
                if (!matched && ++moonMismatches <= 3) {
                    const auto text = [](const std::optional<DateTime>& t) {
                        return t ? t->toIso8601String().toStdString() : std::string("none");
                    };
                    ADD_FAILURE() << "Moon shown: rise " << text(moon.riseTime) << ", transit "
                                  << text(moon.transitTime) << ", set " << text(moon.setTime);
                }
            }
            EXPECT_EQ(moonMismatches, 0);
        }
    }
}

// A refresh in the second of one of the Moon's events took that event for neither past nor coming
// and showed the next day's pass for up to 20 minutes (Dumont d'Urville, 1957 June 23, 19:50:00).
// A page refreshed at the instant of each of the day's events shows what it showed a second before.
TEST_F(PolarPageTest, ARefreshAtTheInstantOfAMoonEventShowsThatDaysPass) {
    constexpr PolarSite kDumontDUrville{"Dumont d'Urville", -66.66, 140.0, 10};
    const double from = polarJulianDay(1957, 6, 23) - 10.0 / 24, to = from + 1; // the site's date
    const CoreEphemerisSky core;
    const auto shownAt = [&](const DateTime& instant) {
        pages.clear();
        clock.setNowUtcMicros(micros(instant));
        EphemerisScreenState& engine = pageAt(kDumontDUrville, TrackedObject::moon);
        const EphemerisScreenState::MoonState& moon = engine.sunMoon().moon();
        return std::array{moon.riseTime, moon.transitTime, moon.setTime};
    };
    int events = 0;
    for (const RiseSet::Event& event :
         RiseSet::moonEventsBetween(core, from, to, kDumontDUrville.latitude, kDumontDUrville.longitude)) {
        const DateTime at = instantOfJulianDate(std::round(event.jd * 86400.0) / 86400.0, true);
        SCOPED_TRACE(testing::Message() << SwissEphemeris::eventName(event.type) << " at "
                                        << at.toIso8601String().toStdString());
        const auto before = shownAt(at - std::chrono::seconds(1));
        ASSERT_TRUE(before[0] || before[1] || before[2]);
        EXPECT_EQ(shownAt(at), before);
        ++events;
    }
    EXPECT_GE(events, 2);
}

namespace {

struct PlanetPageCase {
    TrackedObject planet;
    PolarSite site;
    int year, month, day;
    double hour; // UT
    const char* what;
};
const PlanetPageCase kPlanetPageCases[] = {
    {TrackedObject::mars, kSvalbard, 2045, 7, 15, 6, "up all day: its transit alone"},
    {TrackedObject::jupiter, kHobart, 2045, 12, 23, 23, "its rise at 23:57 UT"},
};

} // namespace

// The page's planet: the transit of one that does not set, and an event in the last minutes of a
// UT day, as the data card shows them for the tracked planet.
TEST_F(PolarPageTest, TheTrackedPlanetsTransitAloneWhenItDoesNotSetAndItsEventsNearMidnightUt) {
    for (const PlanetPageCase& c : kPlanetPageCases) {
        SCOPED_TRACE(testing::Message() << trackedObjectName(c.planet).toStdString() << " at " << c.site.name << ": "
                                        << c.what);
        const double jd = polarJulianDay(c.year, c.month, c.day) + c.hour / 24;
        const QList<Event> reference =
            SwissEphemeris::horizonEvents(c.planet, jd - 1, jd + 3, c.site.latitude, c.site.longitude);
        pages.clear();
        tickAt(jd);
        EphemerisScreenState& engine = pageAt(c.site, c.planet);
        tickAt(jd);
        const EphemerisScreenState::PlanetEventState events = engine.planets().events(c.planet);
        const auto next = [&](Type type) -> std::optional<Event> {
            for (const Event& row : reference)
                if (row.type == type && row.jd > jd) return row;
            return std::nullopt;
        };
        const bool risesAndSets = next(Type::rise) && next(Type::rise)->jd < jd + 1.5;
        ASSERT_TRUE(events.transitTime);
        EXPECT_EQ(events.riseTime.has_value(), risesAndSets);
        EXPECT_EQ(events.setTime.has_value(), risesAndSets);
        const auto near = [&](const std::optional<DateTime>& shown, Type type) {
            if (!shown) return;
            const std::optional<Event> expected = next(type);
            ASSERT_TRUE(expected);
            EXPECT_NEAR((julianDateOf(*shown) - expected->jd) * 86400, 0, kPlanetToleranceSeconds + 1)
                << SwissEphemeris::eventName(type);
        };
        near(events.riseTime, Type::rise);
        near(events.transitTime, Type::transit);
        near(events.setTime, Type::set);
    }
}
