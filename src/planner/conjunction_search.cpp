#include "planner/conjunction_search.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/vsop87.h"
#include "planner/ephemeris_planets.h"

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using M = EventFinderMath;

constexpr double kConjunctionLargestSeparation = 10.0;
constexpr auto kConjunctionLead = minutes(30);
constexpr auto kConjunctionDay = hours(24);

QString conjunctionKey(TrackedObject a) {
    return EphemerisPlanets::logName(a);
}

QString conjunctionKey(TrackedObject a, TrackedObject b) {
    return EphemerisPlanets::logName(a) + QLatin1Char('|') + EphemerisPlanets::logName(b);
}

DateTime conjunctionRefine(const DateTime& t0, const std::function<std::optional<double>(const DateTime&)>& sep) {
    double best = sep(t0).value_or(std::numeric_limits<double>::infinity());
    DateTime t = t0;
    for (int i = 0; i <= 12; ++i) {
        const DateTime c = t0 + i * hours(2);
        const std::optional<double> s = sep(c);
        if (s && *s < best) {
            t = c;
            best = *s;
        }
    }
    // The least separation can lie up to an hour from the best 2-hour sample, beyond the reach of
    // a ±30 min fine search: the fine samples span the whole gap to the neighbouring samples.
    const DateTime centre = t;
    for (int i = -12; i <= 12; ++i) {
        if (i == 0) continue;
        const DateTime c = centre + i * minutes(5);
        const std::optional<double> s = sep(c);
        if (s && *s < best) {
            t = c;
            best = *s;
        }
    }
    return t;
}

} // namespace

ConjunctionSearch::ConjunctionSearch(EventSearchSite site, Kind kind, DateTime start)
    : _site(site), _kind(kind), _start(start) {}

int ConjunctionSearch::totalDays() const {
    return _kind == Kind::moonPlanet ? 46 : 366;
}

bool ConjunctionSearch::step() {
    if (_done) return true;
    ++_slices;
    const int perSlice = _kind == Kind::moonPlanet ? 10 : 5;
    for (int n = 0; n < perSlice && _day < totalDays(); ++n) {
        bool refined = false;
        if (_kind == Kind::moonPlanet)
            sampleMoonDay(refined);
        else
            samplePlanetDay(refined);
        ++_day;
        if (_best) {
            _found = _best;
            _done = true;
            return true;
        }
        // A refinement costs as much as several days: the slice ends with it.
        if (refined) break;
    }
    if (_day >= totalDays()) _done = true;
    return _done;
}

DateTime ConjunctionSearch::result() const {
    return _found ? _found->time - kConjunctionLead : _start;
}

void ConjunctionSearch::consider(const DateTime& candidate, std::optional<double> separation, TrackedObject body,
                                 std::optional<TrackedObject> second) {
    if (candidate <= _start || !separation || *separation > kConjunctionLargestSeparation) return;
    if (!_best || candidate < _best->time) _best = Conjunction{body, second, candidate, *separation};
}

void ConjunctionSearch::sampleMoonDay(bool& refined) {
    const DateTime t = _start + _day * kConjunctionDay;
    const double jd = M::julianDateOf(t);
    const MoonPosition moon = _site.sky->moon(jd, 0, 0, 0);
    const DateTime from = _start + std::max(_day - 1, 0) * kConjunctionDay;
    for (TrackedObject planet : EphemerisPlanets::all) {
        const std::optional<Place> p = cheapPlanetEquatorial(_site, planet, jd);
        if (!p) continue;
        const double delta = reduceSignedHoursClosed(moon.raHours - p->ra);
        const QString key = conjunctionKey(planet);
        const auto previous = _lastDifference.constFind(key);
        const bool crossed = previous != _lastDifference.cend() && !(*previous * delta > 0);
        _lastDifference.insert(key, delta);
        if (!crossed) continue;
        refined = true;
        const DateTime c = refineMoonPlanetAppulse(_site, from, planet);
        consider(c, moonPlanetSeparationDeg(_site, c, planet), planet, std::nullopt);
    }
}

void ConjunctionSearch::samplePlanetDay(bool& refined) {
    const DateTime t = _start + _day * kConjunctionDay;
    const double jd = M::julianDateOf(t);
    const DateTime from = _start + std::max(_day - 1, 0) * kConjunctionDay;
    std::array<std::optional<Place>, EphemerisPlanets::all.size()> places;
    for (std::size_t i = 0; i < places.size(); ++i)
        places[i] = cheapPlanetEquatorial(_site, EphemerisPlanets::all[i], jd);
    for (std::size_t j = 0; j < places.size(); ++j) {
        for (std::size_t k = j + 1; k < places.size(); ++k) {
            if (!places[j] || !places[k]) continue;
            const TrackedObject a = EphemerisPlanets::all[j], b = EphemerisPlanets::all[k];
            const double delta = reduceSignedHoursClosed(places[j]->ra - places[k]->ra);
            const QString key = conjunctionKey(a, b);
            const auto previous = _lastDifference.constFind(key);
            const bool crossed = previous != _lastDifference.cend() && !(*previous * delta > 0);
            _lastDifference.insert(key, delta);
            if (!crossed) continue;
            refined = true;
            const DateTime c = refinePlanetPlanetAppulse(_site, from, a, b);
            consider(c, planetPlanetSeparationDeg(_site, c, a, b), a, b);
        }
    }
}

std::optional<ConjunctionSearch::Place> ConjunctionSearch::cheapPlanetEquatorial(const EventSearchSite& site,
                                                                                 TrackedObject planet, double jd) {
    const VSOP87SeriesTable* table = site.sky->planetTables().value(planet);
    if (!table) return std::nullopt;
    const VSOP87::ApparentPlace p = VSOP87::calculatePositionGeocentric(*table, jd);
    if (!std::isfinite(p.raHours) || !std::isfinite(p.decDeg)) return std::nullopt;
    return Place{p.raHours, p.decDeg};
}

std::optional<double> ConjunctionSearch::moonPlanetSeparationDeg(const EventSearchSite& site, const DateTime& t,
                                                                 TrackedObject planet) {
    const double jd = M::julianDateOf(t);
    const std::optional<Place> p = cheapPlanetEquatorial(site, planet, jd);
    if (!p) return std::nullopt;
    const MoonPosition moon = site.sky->moon(jd, 0, 0, 0);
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

DateTime ConjunctionSearch::refineMoonPlanetAppulse(const EventSearchSite& site, const DateTime& t0,
                                                    TrackedObject planet) {
    return conjunctionRefine(t0, [&](const DateTime& t) { return moonPlanetSeparationDeg(site, t, planet); });
}

DateTime ConjunctionSearch::refinePlanetPlanetAppulse(const EventSearchSite& site, const DateTime& t0, TrackedObject a,
                                                      TrackedObject b) {
    return conjunctionRefine(t0, [&](const DateTime& t) { return planetPlanetSeparationDeg(site, t, a, b); });
}
