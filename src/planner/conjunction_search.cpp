/*
 * Searches forward from a start time for the earliest close approach of the Moon and a planet, or
 * of two planets. The caller repeats step until it returns true, then reads result. Each searched
 * day samples the bodies' places, compares their right-ascension differences with the previous
 * ones, and queues the pairs whose difference changed sign. A queued pair is refined first to the
 * moment of equal right ascension, then to the least separation, and the earliest acceptable one
 * is kept. All progress lives in members, so a search can pause between slices at any of these
 * stages.
 */
#include "planner/conjunction_search.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/vsop87.h"
#include "astronomy/vsop87_segments.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_routines.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using M = EventFinderMath;

// In degrees; a closest approach wider than this is not reported.
constexpr double kConjunctionLargestSeparation = 10.0;
// How long before the closest approach the reported time lies.
constexpr auto kConjunctionLead = minutes(30);
constexpr auto kConjunctionDay = hours(24);

// How far from a passage of right ascensions its closest approach may lie, and the step the
// separation is walked downhill with. The Moon's comes within some 8 h of it; two planets', whose
// paths cross at a shallow angle or loop, up to a month away.
struct ConjunctionReach {
    // Serves three purposes: how far the downhill walk may go, how many days before the start the
    // sampling begins, and how long the search goes on after a first find.
    int days;
    DateTime::Duration step;
    // The Moon's reach gives 48 steps of an hour, a planet pair's 40 steps of a day.
    int steps() const { return int(days * kConjunctionDay / step); }
};
constexpr ConjunctionReach kConjunctionMoonReach{2, hours(1)};
constexpr ConjunctionReach kConjunctionPairReach{40, kConjunctionDay};

// A slice's work, in series terms summed (some 100 instructions each): about 2.5 million
// instructions, a millisecond or two. A place read from a fitted segment costs about as much as
// 120 terms, and a passage's refinement some 160 such places besides the segments it fits.
constexpr std::uint64_t kConjunctionSliceWork = 25'000;
constexpr std::uint64_t kConjunctionPlaceWork = 120;
// Comes to 19'200, just under a slice's work. A second refinement can still begin in the same
// slice, but a third cannot, as two already count 38'400.
constexpr std::uint64_t kConjunctionRefinementWork = 160 * kConjunctionPlaceWork;

using ConjunctionSeparation = std::function<std::optional<double>(const DateTime&)>;

// A sign change between two daily samples that is a passage, not the jump from +12 h to −12 h
// where the bodies stand opposite.
bool conjunctionIsPassage(double previous, double current) {
    // From +0.3 h to −0.2 h the sign changes over 0.5 h, a passage; from +11.9 h to −11.9 h the
    // change is 23.8 h and is refused. A sample of exactly zero counts as a sign change with
    // either neighbour.
    return !(previous * current > 0) && std::abs(current - previous) < 12.0;
}

QString conjunctionKey(TrackedObject a) {
    return EphemerisPlanets::logName(a);
}

// The order of the names matters for the lookup; findPassages always puts the planet with the
// lower index first.
QString conjunctionKey(TrackedObject a, TrackedObject b) {
    return EphemerisPlanets::logName(a) + QLatin1Char('|') + EphemerisPlanets::logName(b);
}

// The least separation reached downhill from the passage: the bracket found by stepping, then a
// golden-section search to the second.
std::optional<DateTime> conjunctionClosestApproach(const DateTime& passage, const ConjunctionReach& reach,
                                                   const ConjunctionSeparation& separation) {
    const std::optional<double> atPassage = separation(passage);
    const std::optional<double> before = separation(passage - reach.step);
    const std::optional<double> after = separation(passage + reach.step);
    if (!atPassage || !before || !after) return std::nullopt;
    DateTime low = passage - reach.step, high = passage + reach.step;
    // If neither neighbour is lower, the minimum already lies within one step of the passage and
    // the walk is skipped. Otherwise the walk goes towards the lower neighbour.
    if (*before < *atPassage || *after < *atPassage) {
        const bool forward = *after < *before;
        const DateTime::Duration step = forward ? reach.step : -reach.step;
        DateTime best = passage + step;
        double bestValue = forward ? *after : *before;
        bool bracketed = false;
        // Starts at 1 because the first step has already been taken, so the walk ends at most
        // reach.steps() steps from the passage.
        for (int i = 1; i < reach.steps(); ++i) {
            const DateTime next = best + step;
            const std::optional<double> value = separation(next);
            if (!value) return std::nullopt;
            // An equal value ends the walk as well, so a flat stretch is not followed further.
            if (*value >= bestValue) {
                bracketed = true;
                break;
            }
            best = next;
            bestValue = *value;
        }
        // Still falling at the end of the reach means no minimum was found, and the passage yields
        // no approach.
        if (!bracketed) return std::nullopt;
        // The last value was no lower than the best and the one before it was higher, so the
        // minimum lies between these two neighbours.
        low = best - reach.step;
        high = best + reach.step;
    }
    constexpr double kInverseGolden = 0.6180339887498949;
    const auto inner = [&](const DateTime& from, const DateTime& to) {
        return from + std::chrono::duration_cast<DateTime::Duration>((to - from) * kInverseGolden);
    };
    // The arguments are swapped on purpose: c is measured back from high and d forward from low,
    // so c comes first. On a range of 0 to 100 they fall at 38.2 and 61.8.
    DateTime c = inner(high, low), d = inner(low, high);
    std::optional<double> fc = separation(c), fd = separation(d);
    while (high - low > seconds(1)) {
        if (!fc || !fd) return std::nullopt;
        // The range shrinks to the side of the lower value and one inner point is reused, so each
        // round needs one new separation. If c is lower, 0 to 100 becomes 0 to 61.8, the old c at
        // 38.2 serves as the new d, and the new c is at 23.6. A two-hour bracket takes about 19
        // rounds.
        if (*fc < *fd) {
            high = d;
            d = c;
            fd = fc;
            c = inner(high, low);
            fc = separation(c);
        } else {
            low = c;
            c = d;
            fc = fd;
            d = inner(low, high);
            fd = separation(d);
        }
    }
    return low + (high - low) / 2;
}

// The instant between two daily samples at which the right-ascension difference passes zero, to a
// minute.
std::optional<DateTime> conjunctionPassage(DateTime low, DateTime high,
                                           const std::function<std::optional<double>(const DateTime&)>& difference) {
    // Bisection: the half whose lower end keeps the first sign is retained. A day of 1440 minutes
    // needs 11 halvings to fall below a minute. A place that cannot be computed abandons the
    // passage.
    const std::optional<double> first = difference(low);
    if (!first) return std::nullopt;
    const bool lowNegative = *first < 0;
    while (high - low > minutes(1)) {
        const DateTime mid = low + (high - low) / 2;
        const std::optional<double> value = difference(mid);
        if (!value) return std::nullopt;
        ((*value < 0) == lowNegative ? low : high) = mid;
    }
    return low + (high - low) / 2;
}

} // namespace

// The day count begins below zero, at −2 or −40, because a passage shortly before the start can
// have its closest approach after it. The first sampled day has nothing to be compared with and
// only supplies the earlier differences.
ConjunctionSearch::ConjunctionSearch(EventSearchSite site, Kind kind, DateTime start)
    : _site(site), _kind(kind), _start(start),
      _day(-(kind == Kind::moonPlanet ? kConjunctionMoonReach.days : kConjunctionPairReach.days)) {}

// The day after the start at which sampling stops, itself not sampled.
int ConjunctionSearch::totalDays() const {
    return _kind == Kind::moonPlanet ? 46 : 366;
}

// Does one slice of work and returns whether the search has ended; further calls then change
// nothing. A day goes through sampling, finding passages and refining them, one small unit per
// turn of the loop. The budget is checked between units, so a slice can overrun by the last one.
bool ConjunctionSearch::step() {
    if (_done) return true;
    ++_slices;
    // The slice's work: the series terms the places summed, and a fixed share for each place and
    // each refinement of a passage, whose places mostly come from fitted segments.
    const std::uint64_t termsAtStart = VSOP87::seriesTermsSummed();
    std::uint64_t fixedWork = 0;
    // The term counter runs on across calls, so only its growth since the slice began is counted.
    const auto workDone = [&] { return VSOP87::seriesTermsSummed() - termsAtStart + fixedWork; };
    while (workDone() < kConjunctionSliceWork) {
        if (!_dayOpen) {
            if (searchedFarEnough()) break;
            _dayOpen = true;
            _nextBody = 0;
            // Passages belong to one day, as refinePassage derives their time window from _day;
            // the list must be empty before a new day begins.
            _passages.clear();
            _passagesFound = false;
        }
        if (_nextBody < dayBodies()) {
            sampleBody(_nextBody++);
            fixedWork += kConjunctionPlaceWork;
        } else if (!_passagesFound) {
            findPassages();
            _passagesFound = true;
        } else if (!_passages.isEmpty()) {
            refinePassage(_passages.takeFirst());
            fixedWork += kConjunctionRefinementWork;
        } else {
            // Reached only when the day's queue is empty, so _day does not move while a passage
            // still needs it.
            _dayOpen = false;
            ++_day;
        }
    }
    // Also catches a day that closed just as the budget ran out. An open day must not end the
    // search, since a passage still queued may give an earlier approach than _best.
    if (!_dayOpen && searchedFarEnough()) {
        _found = _best;
        _done = true;
    }
    return _done;
}

// Finding an approach does not end the search at once, because a later passage can have an earlier
// closest approach. With the best one 10.5 days after the start, a planet pair's search goes on to
// day 51, where 51 − 40 = 11 lies beyond it.
bool ConjunctionSearch::searchedFarEnough() const {
    const int reachDays = _kind == Kind::moonPlanet ? kConjunctionMoonReach.days : kConjunctionPairReach.days;
    // A passage on a later day approaches no earlier than the reach before it.
    return _day >= totalDays() || (_best && _start + (_day - reachDays) * kConjunctionDay > _best->time);
}

int ConjunctionSearch::dayBodies() const {
    // The Moon's place first, then each planet's.
    return int(EphemerisPlanets::all.size()) + (_kind == Kind::moonPlanet ? 1 : 0);
}

void ConjunctionSearch::sampleBody(int body) {
    const double jd = M::julianDateOf(_start + _day * kConjunctionDay);
    if (_kind == Kind::moonPlanet) {
        if (body == 0) {
            // Right ascension is enough here, as findPassages compares nothing else; the
            // declination is read again when the separation is computed.
            _moonRa = _site.sky->geocentricMoon(jd).raHours;
            return;
        }
        // The Moon took index 0, so the planets move down by one: body 3 is planet 2.
        --body;
    }
    _places[std::size_t(body)] = cheapPlanetEquatorial(_site, EphemerisPlanets::all[std::size_t(body)], jd);
}

// An approach at 20:00 is reported as 19:30. Without a find, or before the search has ended, the
// start itself is returned.
DateTime ConjunctionSearch::result() const {
    return _found ? _found->time - kConjunctionLead : _start;
}

void ConjunctionSearch::consider(const std::optional<DateTime>& candidate, std::optional<double> separation,
                                 TrackedObject body, std::optional<TrackedObject> second) {
    // An approach exactly at the start is dropped, while one of exactly the largest separation is
    // accepted. Either value may be missing, which drops the candidate too.
    if (!candidate || *candidate <= _start || !separation || *separation > kConjunctionLargestSeparation) return;
    // The earliest approach wins, not the closest; at equal times the first one found stays.
    if (!_best || *candidate < _best->time) _best = Conjunction{body, second, *candidate, *separation};
}

void ConjunctionSearch::findPassages() {
    const auto crossed = [&](const QString& key, double delta) {
        const auto previous = _lastDifference.constFind(key);
        // Has to be evaluated before the insert below, which overwrites the value that previous
        // points to.
        const bool passage = previous != _lastDifference.cend() && conjunctionIsPassage(*previous, delta);
        _lastDifference.insert(key, delta);
        return passage;
    };
    const int planets = int(_places.size());
    if (_kind == Kind::moonPlanet) {
        for (int j = 0; j < planets; ++j) {
            if (!_places[std::size_t(j)]) continue;
            const TrackedObject planet = EphemerisPlanets::all[std::size_t(j)];
            // The Moon has no planet index, so the planet's own is queued twice and refinePassage
            // reads just the first.
            if (crossed(conjunctionKey(planet), reduceSignedHoursClosed(_moonRa - _places[std::size_t(j)]->ra)))
                _passages.append({j, j});
        }
        return;
    }
    for (int j = 0; j < planets; ++j) {
        // Starting at j + 1 takes each pair once and never pairs a planet with itself.
        for (int k = j + 1; k < planets; ++k) {
            if (!_places[std::size_t(j)] || !_places[std::size_t(k)]) continue;
            const TrackedObject a = EphemerisPlanets::all[std::size_t(j)], b = EphemerisPlanets::all[std::size_t(k)];
            if (crossed(conjunctionKey(a, b),
                        reduceSignedHoursClosed(_places[std::size_t(j)]->ra - _places[std::size_t(k)]->ra)))
                _passages.append({j, k});
        }
    }
}

// The sign changed between the previous daily sample and this one, so the passage is sought in the
// 24 hours that end at the current day's sample. The difference is formed in the same order as in
// findPassages.
void ConjunctionSearch::refinePassage(std::pair<int, int> bodies) {
    const DateTime t = _start + _day * kConjunctionDay;
    if (_kind == Kind::moonPlanet) {
        const TrackedObject planet = EphemerisPlanets::all[std::size_t(bodies.first)];
        const auto difference = [&](const DateTime& at) -> std::optional<double> {
            const double atJd = M::julianDateOf(at);
            const std::optional<Place> q = cheapPlanetEquatorial(_site, planet, atJd);
            if (!q) return std::nullopt;
            return reduceSignedHoursClosed(_site.sky->geocentricMoon(atJd).raHours - q->ra);
        };
        const std::optional<DateTime> passage = conjunctionPassage(t - kConjunctionDay, t, difference);
        if (!passage) return;
        const std::optional<DateTime> c = refineMoonPlanetAppulse(_site, *passage, planet);
        // The separation is computed again at the refined time, as the search returns only the
        // time. A failed refinement passes two empty values, which consider drops.
        consider(c, c ? moonPlanetSeparationDeg(_site, *c, planet) : std::nullopt, planet, std::nullopt);
        return;
    }
    const TrackedObject a = EphemerisPlanets::all[std::size_t(bodies.first)];
    const TrackedObject b = EphemerisPlanets::all[std::size_t(bodies.second)];
    const auto difference = [&](const DateTime& at) -> std::optional<double> {
        const double atJd = M::julianDateOf(at);
        const std::optional<Place> pa = cheapPlanetEquatorial(_site, a, atJd);
        const std::optional<Place> pb = cheapPlanetEquatorial(_site, b, atJd);
        if (!pa || !pb) return std::nullopt;
        return reduceSignedHoursClosed(pa->ra - pb->ra);
    };
    const std::optional<DateTime> passage = conjunctionPassage(t - kConjunctionDay, t, difference);
    if (!passage) return;
    const std::optional<DateTime> c = refinePlanetPlanetAppulse(_site, *passage, a, b);
    consider(c, c ? planetPlanetSeparationDeg(_site, *c, a, b) : std::nullopt, a, b);
}

// The planet's right ascension in hours and declination in degrees, or nothing if it has no series
// table or the result is not finite. Callers treat an empty place as a reason to skip the body or
// give up the passage.
std::optional<ConjunctionSearch::Place> ConjunctionSearch::cheapPlanetEquatorial(const EventSearchSite& site,
                                                                                 TrackedObject planet, double jd) {
    const VSOP87SeriesTable* table = site.sky->planetTables().value(planet);
    if (!table) return std::nullopt;
    // The series run on dynamical time, some 70 s ahead of the universal time the search steps in;
    // the Moon it is compared with is read at that time too.
    const VSOP87::ApparentPlace p =
        site.sky->planetGeocentric(planet, *table, EphemerisRoutines::dynamicalJulianDate(jd));
    if (!std::isfinite(p.raHours) || !std::isfinite(p.decDeg)) return std::nullopt;
    return Place{p.raHours, p.decDeg};
}

std::optional<double> ConjunctionSearch::moonPlanetSeparationDeg(const EventSearchSite& site, const DateTime& t,
                                                                 TrackedObject planet) {
    const double jd = M::julianDateOf(t);
    const std::optional<Place> p = cheapPlanetEquatorial(site, planet, jd);
    if (!p) return std::nullopt;
    const MoonPosition moon = site.sky->geocentricMoon(jd);
    return M::angularSeparationDeg(moon.raHours, moon.decDeg, p->ra, p->dec);
}

std::optional<double> ConjunctionSearch::planetPlanetSeparationDeg(const EventSearchSite& site, const DateTime& t,
                                                                   TrackedObject a, TrackedObject b) {
    const double jd = M::julianDateOf(t);
    const std::optional<Place> pa = cheapPlanetEquatorial(site, a, jd);
    const std::optional<Place> pb = cheapPlanetEquatorial(site, b, jd);
    if (!pa || !pb) return std::nullopt;
    return M::angularSeparationDeg(pa->ra, pa->dec, pb->ra, pb->dec);
}

// Walks in hours within two days of the passage, as the Moon moves quickly against the stars.
std::optional<DateTime> ConjunctionSearch::refineMoonPlanetAppulse(const EventSearchSite& site,
                                                                   const DateTime& passage, TrackedObject planet) {
    return conjunctionClosestApproach(passage, kConjunctionMoonReach,
                                      [&](const DateTime& t) { return moonPlanetSeparationDeg(site, t, planet); });
}

// The same search with daily steps and up to 40 days either way, since two planets can draw
// together slowly.
std::optional<DateTime> ConjunctionSearch::refinePlanetPlanetAppulse(const EventSearchSite& site,
                                                                     const DateTime& passage, TrackedObject a,
                                                                     TrackedObject b) {
    return conjunctionClosestApproach(passage, kConjunctionPairReach,
                                      [&](const DateTime& t) { return planetPlanetSeparationDeg(site, t, a, b); });
}
