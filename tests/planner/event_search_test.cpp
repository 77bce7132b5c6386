// The event searches against the Swiss Ephemeris (tests/planner/event_search_reference.h) and the
// rules that pick which event counts.
#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "planner/conjunction_search.h"
#include "planner/eclipse_search.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_routines.h"
#include "planner/event_search_reference.h"
#include "planner/lunar_phase_search.h"
#include "planner/swiss_ephemeris.h"
#include "platform/device_time_zone.h"

#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <tuple>

namespace {

using M = EventFinderMath;
using std::chrono::hours;
using std::chrono::minutes;

// Seconds between an instant and a Julian date of UT.
double searchSecondsFrom(const DateTime& t, double jd) {
    return (M::julianDateOf(t) - jd) * 86400.0;
}

DateTime searchSiteInstant(double jd) {
    return M::siteInstantOfJulianDate(jd);
}

template <typename Search> void searchRunToEnd(Search& search) {
    for (int i = 0; i < 10000 && !search.step(); ++i) {
    }
}

class EventSearchTest : public ::testing::Test {
protected:
    EventSearchTest() {
        DeviceTimeZone::set(QTimeZone::utc());
        SiteClock::setOffsetHours(std::nullopt);
    }
    ~EventSearchTest() override {
        SiteClock::setOffsetHours(std::nullopt);
        DeviceTimeZone::reset();
    }
    EventSearchSite site(double longitude = 10, double latitude = 50, double elevation = 200) const {
        return {&sky, latitude, longitude, elevation};
    }
    CoreEphemerisSky sky;
};

// The instants at which the Moon's apparent longitude minus the Sun's passes 0 (new) or 180 (full),
// from daily samples bisected to a tenth of a second.
QList<double> swissSyzygies(double jdFrom, double jdTo, bool full) {
    const auto offset = [&](double jd) {
        const double moon = SwissEphemeris::place(TrackedObject::moon, jd, false).first;
        const double sun = SwissEphemeris::place(TrackedObject::sun, jd, false).first;
        return EphemerisRoutines::foldDegrees(moon - sun - (full ? 180.0 : 0.0));
    };
    QList<double> found;
    double previous = offset(jdFrom);
    for (double jd = jdFrom + 1; jd <= jdTo; ++jd) {
        const double current = offset(jd);
        // The offset rises some 12° a day: a fall from +180 to −180 is the wrap, not a syzygy.
        if (previous < 0 && current >= 0) {
            double lo = jd - 1, hi = jd;
            while (hi - lo > 0.1 / 86400) {
                const double mid = (lo + hi) / 2;
                (offset(mid) < 0 ? lo : hi) = mid;
            }
            found << (lo + hi) / 2;
        }
        previous = current;
    }
    return found;
}

// Tolerance 30 s: the Moon's 60 + 60 term series is good to some 10″, 20 s of its motion against
// the Sun, which now comes from the Earth's full series; ΔT follows the measured values and a mean
// rate after them, a second or two from the Swiss Ephemeris's own extrapolation by the 2030s, and
// the historical values before them: a constant 70 s before 1941 put 1900's new moons up to 83 s
// early.
TEST_F(EventSearchTest, NewAndFullMoonsOf1900To1905And2024To2033AreWithinHalfAMinuteOfTheSwissEphemeris) {
    struct Span {
        double from, to;
        int atLeast;
    };
    const Span spans[] = {
        {2415020.5, 2417191.5, 73},  // 1900 January 1 to 1906 January 1
        {2460310.5, 2463598.5, 111}, // 2024 January 1 to 2033 January 1
    };
    for (const Span& span : spans) {
        for (bool full : {false, true}) {
            const QList<double> reference = swissSyzygies(span.from, span.to, full);
            ASSERT_GE(reference.size(), span.atLeast) << (full ? "full" : "new") << " moons from JD " << span.from;
            for (double jd : reference) {
                const DateTime start = searchSiteInstant(jd - 3.0);
                const DateTime found =
                    full ? LunarPhaseSearch::nextFullMoon(site(), start) : LunarPhaseSearch::nextNewMoon(site(), start);
                EXPECT_NEAR(searchSecondsFrom(found, jd), 0.0, 30.0)
                    << (full ? "full" : "new") << " moon, expected JD " << std::fixed << jd << ", got JD "
                    << M::julianDateOf(found);
            }
        }
    }
}

// ΔT was a constant 70 s before 1941, where it was −3 to +25 s. Published values and the
// historical polynomials before 2024, the measured values carried on at their mean rate after.
TEST(EventSearchDeltaT, DeltaTFollowsTheSwissEphemerisFrom1900To2100) {
    double worstBefore2025 = 0, worstAfter = 0;
    for (int year = 1900; year <= 2100; ++year) {
        const double jd = swe_julday(year, 7, 1, 0, SE_GREG_CAL);
        const double error = deltaTSeconds(instantOfJulianDate(jd, true).fields()) - SwissEphemeris::deltaTSeconds(jd);
        double& worst = year < 2025 ? worstBefore2025 : worstAfter;
        worst = std::max(worst, std::abs(error));
        EXPECT_NEAR(error, 0, year < 2025 ? 1.5 : 3.0) << year;
    }
    std::cout << "worst ΔT against the Swiss Ephemeris: " << worstBefore2025 << " s to 2024, " << worstAfter
              << " s after\n";
}

TEST_F(EventSearchTest, NextNewMoonIsTheFirstAfterTheStartNeverTheOneALunationLater) {
    const double newMoon = kReferenceNewMoons2024To2030Jd[4];
    struct Case {
        double startOffsetHours;
        double expectedDaysFromReference;
    };
    // Just before it, half a day before, and just after it (the next one then comes a lunation on).
    for (const Case& c : {Case{-0.2, 0}, Case{-12, 0}, Case{-0.01, 0}, Case{0.2, 29.53}}) {
        const DateTime start = searchSiteInstant(newMoon + c.startOffsetHours / 24);
        const DateTime found = LunarPhaseSearch::nextNewMoon(site(), start);
        EXPECT_NEAR(searchSecondsFrom(found, newMoon) / 86400.0, c.expectedDaysFromReference, 0.6)
            << "start " << c.startOffsetHours << " h from the new moon";
        EXPECT_GE(found, start);
        EXPECT_EQ(LunarPhaseSearch::findNextCLosestElongation(site(), start), found - minutes(30));
    }
}

// Tolerance 120 s: contacts on the minute grid (up to 60 s) plus the Moon's series; the penumbra
// is the 1.02-enlarged geometric one, within a few arc-seconds of the Swiss Ephemeris's.
TEST_F(EventSearchTest, LunarEclipsesOf2024To2030MatchTheSwissEphemerisContacts) {
    for (const ReferenceLunarEclipse& row : kReferenceLunarEclipses) {
        EclipseSearch search(site(), EclipseSearch::Kind::lunar, searchSiteInstant(row.maxJd - 20));
        searchRunToEnd(search);
        ASSERT_TRUE(search.contacts()) << "no lunar eclipse found before JD " << std::fixed << row.maxJd;
        const EclipseSearch::Contacts& c = *search.contacts();
        EXPECT_NEAR(searchSecondsFrom(c.peak, row.maxJd), 0, 120) << "peak of JD " << std::fixed << row.maxJd;
        EXPECT_NEAR(searchSecondsFrom(c.firstContact, row.penumbralFirstJd), 0, 120)
            << "P1 of JD " << std::fixed << row.maxJd;
        EXPECT_NEAR(searchSecondsFrom(c.lastContact, row.penumbralLastJd), 0, 120)
            << "P4 of JD " << std::fixed << row.maxJd;
        EXPECT_EQ(search.result(), c.firstContact - minutes(30));
    }
}

// Two short penumbral eclipses whose Moon stood more than 1.55° from the ecliptic at full moon: a
// pre-filter on that latitude cut them, inside the 1.6° the penumbra reaches. The Swiss Ephemeris's
// own search gives the instants.
TEST_F(EventSearchTest, ShortPenumbralEclipsesAtTheEdgeOfThePenumbraAreFound) {
    for (const auto& [year, month, day] : {std::tuple{1958, 4, 4}, std::tuple{2060, 11, 8}}) {
        SCOPED_TRACE(testing::Message() << year << "-" << month << "-" << day);
        double swiss[10] = {};
        char error[AS_MAXCH] = {};
        ASSERT_GT(swe_lun_eclipse_when(swe_julday(year, month, day, 0, SE_GREG_CAL) - 1, SEFLG_MOSEPH, SE_ECL_PENUMBRAL,
                                       swiss, 0, error),
                  0)
            << error;
        ASSERT_LT(swiss[0] - swe_julday(year, month, day, 0, SE_GREG_CAL), 1.0) << "the Swiss Ephemeris's eclipse";
        EclipseSearch search(site(), EclipseSearch::Kind::lunar, searchSiteInstant(swiss[0] - 20));
        searchRunToEnd(search);
        ASSERT_TRUE(search.contacts()) << "no lunar eclipse found";
        const EclipseSearch::Contacts& c = *search.contacts();
        EXPECT_NEAR(searchSecondsFrom(c.peak, swiss[0]), 0, 120);
        // A graze: the Moon dips some 30″ into the penumbra, and the arc seconds by which the two
        // penumbrae differ move the contacts by minutes; they hold the Swiss Ephemeris's between them.
        EXPECT_NEAR(searchSecondsFrom(c.firstContact, swiss[6]), 0, 900);
        EXPECT_NEAR(searchSecondsFrom(c.lastContact, swiss[7]), 0, 900);
        EXPECT_LT(c.firstContact, c.peak);
        EXPECT_LT(c.peak, c.lastContact);
    }
}

TEST_F(EventSearchTest, SolarEclipsesOf2024To2030SeenFromSitesEastAndWestMatchTheSwissEphemeris) {
    for (const ReferenceSolarEclipse& row : kReferenceSolarEclipses) {
        EclipseSearch search(site(row.longitude, row.latitude, row.elevation), EclipseSearch::Kind::solar,
                             searchSiteInstant(row.maxJd - 10));
        searchRunToEnd(search);
        ASSERT_TRUE(search.contacts()) << "no solar eclipse at " << row.longitude << ", " << row.latitude;
        const EclipseSearch::Contacts& c = *search.contacts();
        const auto where = [&] {
            return testing::Message() << "eclipse of JD " << std::fixed << row.maxJd << " at " << row.longitude << ", "
                                      << row.latitude;
        };
        // With the Sun below the horizon at a contact, the Swiss Ephemeris gives no contact and its
        // maximum is the greatest phase seen above the horizon; the planner ignores the horizon.
        if (row.firstContactJd > 0) {
            EXPECT_NEAR(searchSecondsFrom(c.firstContact, row.firstContactJd), 0, 120) << where();
        }
        if (row.lastContactJd > 0) {
            EXPECT_NEAR(searchSecondsFrom(c.lastContact, row.lastContactJd), 0, 120) << where();
        }
        if (row.firstContactJd > 0 && row.lastContactJd > 0) {
            EXPECT_NEAR(searchSecondsFrom(c.peak, row.maxJd), 0, 120) << where();
        }
    }
}

namespace {

struct SwissSolarEclipse {
    double firstJd, peakJd, lastJd; // contacts 0 where the discs do not overlap
    double deepestDeg;              // the least of the separation less the two semi-diameters
};

// The Swiss Ephemeris's solar eclipses seen from a site by the planner's definition: the
// topocentric Sun's and Moon's discs (696,000 and 1737.4 km at their topocentric distances)
// overlapping, whether or not the Sun is up; from 5-minute samples within 4 h of each new moon near
// a node, the least margin sought between them and each contact bisected to half a second. Every
// new moon near a node is listed, with the least margin its discs come to.
QList<SwissSolarEclipse> swissSolarEclipses(double jdFrom, double jdTo, double latitude, double longitude) {
    SwissEphemeris::setTopocentricSite(longitude, latitude, 0);
    const auto margin = [](double jd) {
        const SwissEphemeris::Place sun = SwissEphemeris::place(TrackedObject::sun, jd, true, true);
        const SwissEphemeris::Place moon = SwissEphemeris::place(TrackedObject::moon, jd, true, true);
        constexpr double au = 149597870.7, deg = 180 / M_PI;
        return SwissEphemeris::separationDeg(sun, moon) - std::asin(696000 / (sun.distanceAu * au)) * deg -
               std::asin(1737.4 / (moon.distanceAu * au)) * deg;
    };
    const auto bisect = [&](double in, double out) {
        while (std::abs(out - in) > 0.5 / 86400) {
            const double middle = (in + out) / 2;
            (margin(middle) < 0 ? in : out) = middle;
        }
        return (in + out) / 2;
    };
    QList<SwissSolarEclipse> found;
    for (double newMoon : swissSyzygies(jdFrom - 1, jdTo + 1, false)) {
        if (std::abs(SwissEphemeris::place(TrackedObject::moon, newMoon, false).second) > 1.6) continue;
        constexpr double step = 5.0 / 1440;
        double best = newMoon - 4.0 / 24;
        for (double jd = best; jd <= newMoon + 4.0 / 24; jd += step)
            if (margin(jd) < margin(best)) best = jd;
        double lo = best - step, hi = best + step;
        while (hi - lo > 1.0 / 86400) {
            const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
            (margin(a) < margin(b) ? hi : lo) = margin(a) < margin(b) ? b : a;
        }
        const double peak = (lo + hi) / 2;
        if (peak < jdFrom || peak >= jdTo) continue;
        if (margin(peak) >= 0) {
            found.append({0, peak, 0, margin(peak)});
            continue;
        }
        double before = peak, after = peak;
        while (margin(before) < 0)
            before -= step;
        while (margin(after) < 0)
            after += step;
        found.append({bisect(peak, before), peak, bisect(peak, after), margin(peak)});
    }
    return found;
}

} // namespace

// Contacts were on the minute grid of 5-minute samples, the Sun seen from the Earth's centre: a
// six-minute partial eclipse at Tromsø on 2049 November 25 fell through, and grazing partials'
// first contacts came up to 2.3 min off; before 1941 ΔT put contacts up to 141 s off. Every
// eclipse at sites far north, south and by the date line over 1900–1905 and 2045–2050, none
// missing, none invented, contacts within 2 minutes; an overlap of under an arc second may fall
// either way.
TEST_F(EventSearchTest, SolarEclipsesAtHighLatitudesAndByTheDateLineMatchTheSwissEphemerisNoneMissingNoneInvented) {
    struct Place {
        const char* name;
        double latitude, longitude;
    };
    const Place places[] = {{"Tromsø", 69.65, 18.96},
                            {"Svalbard", 78.22, 15.65},
                            {"Fiji", -18.1, 178.4},
                            {"Hobart", -42.88, 147.33},
                            // A site like any other, once taken for the Earth's centre.
                            {"0°, 0°", 0, 0}};
    const std::pair<double, double> spans[] = {{2415020.5, 2417191.5}, {2467981.5, 2470173.5}}; // 1900–05, 2045–50
    constexpr double kContactToleranceSeconds = 120, kGrazingDeg = 1.0 / 3600;
    double worst = 0;
    int eclipses = 0;
    for (const Place& place : places) {
        for (const auto& [from, to] : spans) {
            SCOPED_TRACE(testing::Message() << place.name << " from JD " << from);
            const QList<SwissSolarEclipse> expected = swissSolarEclipses(from, to, place.latitude, place.longitude);
            QList<EclipseSearch::Contacts> actual;
            DateTime start = searchSiteInstant(from);
            while (true) {
                EclipseSearch search(site(place.longitude, place.latitude, 0), EclipseSearch::Kind::solar, start);
                searchRunToEnd(search);
                if (!search.contacts() || M::julianDateOf(search.contacts()->peak) >= to) break;
                actual << *search.contacts();
                start = search.contacts()->lastContact + hours(24);
            }
            for (const SwissSolarEclipse& row : expected) {
                const auto match = std::find_if(actual.cbegin(), actual.cend(), [&](const EclipseSearch::Contacts& c) {
                    return std::abs(M::julianDateOf(c.peak) - row.peakJd) < 0.5;
                });
                const auto where = [&] {
                    return testing::Message() << "the new moon of JD " << std::fixed << row.peakJd << ", discs "
                                              << row.deepestDeg * 3600 << "″ apart";
                };
                if (match == actual.cend()) {
                    if (row.deepestDeg < -kGrazingDeg) ADD_FAILURE() << "missing eclipse at " << where();
                    continue;
                }
                if (row.deepestDeg >= 0) {
                    if (row.deepestDeg > kGrazingDeg) ADD_FAILURE() << "invented eclipse at " << where();
                    continue;
                }
                ++eclipses;
                for (const auto& [contact, reference] :
                     {std::pair{match->firstContact, row.firstJd}, {match->lastContact, row.lastJd}}) {
                    const double error = searchSecondsFrom(contact, reference);
                    EXPECT_NEAR(error, 0, kContactToleranceSeconds) << "contact at " << where();
                    worst = std::max(worst, std::abs(error));
                }
            }
            for (const EclipseSearch::Contacts& c : actual) {
                const bool candidate =
                    std::any_of(expected.cbegin(), expected.cend(), [&](const SwissSolarEclipse& row) {
                        return std::abs(M::julianDateOf(c.peak) - row.peakJd) < 0.5;
                    });
                if (!candidate) ADD_FAILURE() << "invented eclipse at JD " << std::fixed << M::julianDateOf(c.peak);
            }
        }
    }
    EXPECT_GE(eclipses, 10);
    std::cout << "worst solar contact against the Swiss Ephemeris: " << worst << " s over " << eclipses
              << " eclipses\n";
}

struct SwissConjunction {
    TrackedObject body, secondBody; // secondBody none for the Moon and a planet
    double jd, separationDeg;
    double arcsecPerHour; // the bodies' motion against each other at the approach
};

// The Swiss Ephemeris's conjunctions by the planner's definition: at every passage of the two
// geocentric apparent right ascensions (sampled every 6 hours for the Moon and daily for a pair,
// bisected), the separation followed downhill to its least value, within 2 days (Moon) or 40 days
// (pair) of the passage, at most 10°; an approach two passages share counts once.
QList<SwissConjunction> swissConjunctions(double jdFrom, double jdTo, bool moon) {
    using SwissEphemeris::Place;
    const auto raDec = [](TrackedObject body, double jd) { return SwissEphemeris::place(body, jd, true); };
    const auto difference = [&](TrackedObject a, TrackedObject b, double jd) {
        return EphemerisRoutines::foldDegrees(raDec(a, jd).first - raDec(b, jd).first);
    };
    const auto separation = [&](TrackedObject a, TrackedObject b, double jd) {
        return SwissEphemeris::separationDeg(raDec(a, jd), raDec(b, jd));
    };
    const double sampleStep = moon ? 0.25 : 1.0, walkStep = moon ? 1.0 / 24 : 1.0, reach = moon ? 2.0 : 40.0;
    QList<std::pair<TrackedObject, TrackedObject>> pairs;
    for (size_t j = 0; j < EphemerisPlanets::all.size(); ++j) {
        if (moon)
            pairs << std::pair(TrackedObject::moon, EphemerisPlanets::all[j]);
        else
            for (size_t k = j + 1; k < EphemerisPlanets::all.size(); ++k)
                pairs << std::pair(EphemerisPlanets::all[j], EphemerisPlanets::all[k]);
    }
    QList<SwissConjunction> found;
    for (const auto& [a, b] : pairs) {
        QList<double> approaches;
        double previous = difference(a, b, jdFrom - reach);
        for (double jd = jdFrom - reach + sampleStep; jd < jdTo + reach; jd += sampleStep) {
            const double current = difference(a, b, jd);
            const bool passage = !(previous * current > 0) && std::abs(current - previous) < 180;
            previous = current;
            if (!passage) continue;
            double lo = jd - sampleStep, hi = jd;
            const bool loNegative = difference(a, b, lo) < 0;
            while (hi - lo > 1.0 / 1440) {
                const double mid = (lo + hi) / 2;
                ((difference(a, b, mid) < 0) == loNegative ? lo : hi) = mid;
            }
            double t = (lo + hi) / 2;
            const double direction = separation(a, b, t + walkStep) < separation(a, b, t - walkStep) ? 1 : -1;
            int steps = 0;
            while (separation(a, b, t + direction * walkStep) < separation(a, b, t) && ++steps < reach / walkStep)
                t += direction * walkStep;
            if (steps >= reach / walkStep) continue;
            lo = t - walkStep, hi = t + walkStep;
            while (hi - lo > 1.0 / 86400) {
                const double x = lo + (hi - lo) / 3, y = hi - (hi - lo) / 3;
                (separation(a, b, x) < separation(a, b, y) ? hi : lo) =
                    separation(a, b, x) < separation(a, b, y) ? y : x;
            }
            const double least = (lo + hi) / 2;
            const bool known = std::any_of(approaches.cbegin(), approaches.cend(),
                                           [&](double other) { return std::abs(other - least) < 1.0 / 24; });
            if (known || least < jdFrom || least >= jdTo || separation(a, b, least) > 10) continue;
            approaches << least;
            const auto offset = [&](double jd) {
                const Place p = raDec(a, jd), q = raDec(b, jd);
                return std::pair(EphemerisRoutines::foldDegrees(p.first - q.first) * std::cos(p.second * M_PI / 180),
                                 p.second - q.second);
            };
            const auto [x0, y0] = offset(least - 1.0 / 24);
            const auto [x1, y1] = offset(least + 1.0 / 24);
            found.append({moon ? b : a, moon ? TrackedObject::none : b, least, separation(a, b, least),
                          std::hypot(x1 - x0, y1 - y0) / 2 * 3600});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.jd < y.jd; });
    return found;
}

// Each search starts a minute after the conjunction the last one found (two passages that lead to
// one approach find it a few seconds apart), so the chain holds every conjunction of the span once.
// Tolerance for the instant: a minute, or the time the bodies take to move against each other by
// the difference of the two ephemerides' places where that is longer. The Moon's series is good to
// some 10″, 20 s of its motion; the planets agree within 1″ from Mercury to Saturn, and within
// some 3″ for Uranus and Neptune, whose VSOP87 series follow an older fit of their orbits (Saturn
// and Neptune, which approach each other at 2″ to 12″ an hour, may be a quarter of an hour apart).
// Read at universal time as if it were dynamical, the planets came a minute late. 0.01° for the
// separation; a conjunction within 0.02° of the 10° limit may fall either way.
double conjunctionToleranceSeconds(TrackedObject a, TrackedObject b, double arcsecPerHour) {
    if (b == TrackedObject::none) return 60.0;
    const auto outer = [](TrackedObject body) {
        return body == TrackedObject::uranus || body == TrackedObject::neptune;
    };
    const double placeArcsec = outer(a) || outer(b) ? 3.0 : 1.0;
    return std::max(60.0, placeArcsec / arcsecPerHour * 3600);
}

TEST_F(EventSearchTest, ConjunctionsOfTheMoonAndOfPlanetPairsMatchTheSwissEphemerisNoneDuplicatedNoneMissing) {
    struct Span {
        ConjunctionSearch::Kind kind;
        double from, to;
    };
    // The Moon through 2026 and through 2040; the planet pairs from 2025 to 2034.
    for (const Span& span : {Span{ConjunctionSearch::Kind::moonPlanet, 2461041.5, 2461406.5},
                             Span{ConjunctionSearch::Kind::moonPlanet, 2466154.5, 2466520.5},
                             Span{ConjunctionSearch::Kind::planetPlanet, 2460676.5, 2464329.5}}) {
        const bool moon = span.kind == ConjunctionSearch::Kind::moonPlanet;
        SCOPED_TRACE(moon ? "the Moon and a planet" : "two planets");
        const QList<SwissConjunction> expected = swissConjunctions(span.from, span.to, moon);
        ASSERT_GE(expected.size(), moon ? 80 : 130) << "a year of the Moon, ten of the pairs";
        QList<ConjunctionSearch::Conjunction> actual;
        DateTime start = searchSiteInstant(span.from);
        while (M::julianDateOf(start) < span.to) {
            ConjunctionSearch search(site(), span.kind, start);
            searchRunToEnd(search);
            if (!search.conjunction()) {
                start = start + hours(24 * search.totalDays());
                continue;
            }
            const ConjunctionSearch::Conjunction c = *search.conjunction();
            EXPECT_EQ(search.result(), c.time - minutes(30));
            if (M::julianDateOf(c.time) < span.to) actual << c;
            start = c.time + minutes(1);
        }
        const auto name = [](TrackedObject a, TrackedObject b) {
            return EphemerisPlanets::logName(a).toStdString() +
                   (b == TrackedObject::none ? std::string() : "|" + EphemerisPlanets::logName(b).toStdString());
        };
        QList<bool> matched(actual.size(), false);
        for (const SwissConjunction& row : expected) {
            const auto where = [&] {
                return testing::Message() << name(row.body, row.secondBody) << " at JD " << std::fixed << row.jd;
            };
            qsizetype best = -1;
            for (qsizetype i = 0; i < actual.size(); ++i) {
                if (actual[i].body != row.body || actual[i].secondBody.value_or(TrackedObject::none) != row.secondBody)
                    continue;
                if (best < 0 || std::abs(searchSecondsFrom(actual[i].time, row.jd)) <
                                    std::abs(searchSecondsFrom(actual[best].time, row.jd)))
                    best = i;
            }
            const double tolerance = conjunctionToleranceSeconds(row.body, row.secondBody, row.arcsecPerHour);
            if (best < 0 || std::abs(searchSecondsFrom(actual[best].time, row.jd)) > tolerance) {
                if (std::abs(row.separationDeg - 10) > 0.02)
                    ADD_FAILURE() << where() << " (" << row.arcsecPerHour << "″/h)"
                                  << (best < 0 ? ": missing" : ": nearest ")
                                  << (best < 0 ? 0.0 : searchSecondsFrom(actual[best].time, row.jd)) << " s";
                continue;
            }
            matched[best] = true;
            EXPECT_NEAR(actual[best].separation, row.separationDeg, 0.01) << where();
        }
        for (qsizetype i = 0; i < actual.size(); ++i) {
            if (!matched[i] && std::abs(actual[i].separation - 10) > 0.02)
                ADD_FAILURE() << "invented or duplicated "
                              << name(actual[i].body, actual[i].secondBody.value_or(TrackedObject::none)) << " at JD "
                              << std::fixed << M::julianDateOf(actual[i].time);
        }
    }
}

// 2025 March 29, 10:58 UT: at 120° E (UTC+8) that day's sunset comes before the new moon, so the
// young crescent is the next evening's; at 120° W (UTC−8) it is the same site date's evening,
// already the 30th in UT. The old crescent mirrors it: the morning of the 29th east, of the 28th west.
TEST_F(EventSearchTest, CrescentsAreSeenAtTheRightSiteDateEastAndWestOfGreenwich) {
    const double newMoonJd = 2460763.95683021;
    struct Case {
        double longitude, latitude, offsetHours;
        bool sunset;
        int siteDay;
    };
    for (const Case& c : {Case{120, 30, 8, true, 30}, Case{-120, 35, -8, true, 29}, Case{120, 30, 8, false, 29},
                          Case{-120, 35, -8, false, 28}}) {
        SCOPED_TRACE(testing::Message() << c.longitude << "°, " << (c.sunset ? "sunset" : "sunrise"));
        SiteClock::setOffsetHours(c.offsetHours);
        const EventSearchSite here = site(c.longitude, c.latitude, 0);
        const DateTime start = searchSiteInstant(newMoonJd - 2);
        const DateTime found = c.sunset ? LunarPhaseSearch::findNextNewMoonBeforeSunset(here, start)
                                        : LunarPhaseSearch::findNextNewMoonAfterSunrise(here, start);
        EXPECT_NEAR(LunarPhaseSearch::sunAltitudeAt(here, found), c.sunset ? 4.0 : -7.0, 0.3);

        // The horizon crossing that follows, minute by minute.
        DateTime event = found;
        while (c.sunset ? LunarPhaseSearch::sunAltitudeAt(here, event) > -0.833
                        : LunarPhaseSearch::sunAltitudeAt(here, event) < -0.833)
            event += minutes(1);
        EXPECT_LT(event - found, hours(c.sunset ? 2 : 3));
        EXPECT_EQ(event.fields().day, c.siteDay);
        EXPECT_EQ(event.fields().month, 3);
        EXPECT_GT(LunarPhaseSearch::moonAltitudeAt(here, event), 0.0);
        const DateTime newMoon = searchSiteInstant(newMoonJd);
        if (c.sunset) {
            EXPECT_GT(event, newMoon);
        } else {
            EXPECT_LT(event, newMoon);
        }
    }
}

TEST_F(EventSearchTest, FullMoonSetAfterItsMoonsetHasPassedIsTheNextFullMoons) {
    const double fullMoonJd = kReferenceFullMoons2024To2030Jd[5];
    const EventSearchSite here = site();
    const std::optional<DateTime> nearest =
        LunarPhaseSearch::fullMoonHorizonEventNear(here, searchSiteInstant(fullMoonJd), false);
    ASSERT_TRUE(nearest);
    EXPECT_LT(std::chrono::abs(*nearest - searchSiteInstant(fullMoonJd)), hours(13));
    // Before that moonset: it is the answer even once the full moon itself has passed.
    const DateTime justBefore = *nearest - minutes(5);
    EXPECT_EQ(LunarPhaseSearch::findNextFullMoonSet(here, justBefore), *nearest - minutes(30));
    // After it: the next full moon's moonset, a lunation on.
    const DateTime after = LunarPhaseSearch::findNextFullMoonSet(here, *nearest + minutes(5));
    EXPECT_NEAR(double((after - *nearest).count()) / 86400e6, 29.5, 1.0);
}

} // namespace
