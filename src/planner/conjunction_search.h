#pragma once

#include "models/tracked_object.h"
#include "planner/ephemeris_planets.h"
#include "planner/event_finder_math.h"
#include "planner/event_search_stepper.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

// The next conjunction of the Moon with a planet (Mercury to Neptune), or of two planets: the
// closest approach (least angular separation, geocentric) that follows a passage of the bodies'
// right ascensions, when it lies after the start and is at most 10°. Days are sampled from shortly
// before the start (so that a passage just before it whose approach comes after it counts) to 46
// days after it for the Moon and 366 for a planet pair; at each passage the separation is followed
// downhill from its instant to its least value, however far from the day that is, within 2 days
// (Moon) or 40 days (pair). A slice is a bounded amount of work, one body's place or one
// passage's refinement at a time, counted in the planets' series terms summed (a place that
// fits a segment costs many times one read from it); the search ends once no later passage can
// approach earlier.
class ConjunctionSearch final : public EventSearchStepper {
public:
    enum class Kind { moonPlanet, planetPlanet };
    struct Conjunction {
        TrackedObject body = TrackedObject::none; // the planet, or the first of the pair
        std::optional<TrackedObject> secondBody;  // the second of the pair
        DateTime time;                            // closest approach, site-local
        double separation = 0.0;                  // degrees
    };

    ConjunctionSearch(EventSearchSite site, Kind kind, DateTime start);

    bool step() override;
    // The closest approach minus 30 minutes, or the start.
    DateTime result() const override;
    const std::optional<Conjunction>& conjunction() const { return _found; }
    // Days after the start sampled at most.
    int totalDays() const;

    // Geocentric apparent place of a planet from the site's tables at a Julian date of UT; none
    // without a table or place.
    struct Place {
        double ra = 0.0, dec = 0.0;
    };
    static std::optional<Place> cheapPlanetEquatorial(const EventSearchSite& site, TrackedObject planet, double jd);
    static std::optional<double> moonPlanetSeparationDeg(const EventSearchSite& site, const DateTime& t,
                                                         TrackedObject planet);
    static std::optional<double> planetPlanetSeparationDeg(const EventSearchSite& site, const DateTime& t,
                                                           TrackedObject a, TrackedObject b);
    // The closest approach that follows a passage of right ascensions at the instant: the
    // separation walked downhill in steps of an hour (Moon) or a day (pair), then its least value
    // to the second; none when it keeps falling beyond 2 days (Moon) or 40 days (pair), or cannot
    // be computed.
    static std::optional<DateTime> refineMoonPlanetAppulse(const EventSearchSite& site, const DateTime& passage,
                                                           TrackedObject planet);
    static std::optional<DateTime> refinePlanetPlanetAppulse(const EventSearchSite& site, const DateTime& passage,
                                                             TrackedObject a, TrackedObject b);

private:
    bool searchedFarEnough() const;
    int dayBodies() const;
    // The day's place of one body: the Moon (first, for the Moon's search), then each planet.
    void sampleBody(int body);
    // The passages of the day's places since the day before, in the order they are refined.
    void findPassages();
    // A passage's instant and its closest approach, for the Moon and a planet (both the
    // planet's index) or two planets.
    void refinePassage(std::pair<int, int> bodies);
    void consider(const std::optional<DateTime>& candidate, std::optional<double> separation, TrackedObject body,
                  std::optional<TrackedObject> second);

    EventSearchSite _site;
    Kind _kind;
    DateTime _start;
    int _day; // from the first day before the start
    bool _done = false;
    // The last right-ascension difference of each planet (or pair, keyed "mercury|venus").
    QHash<QString, double> _lastDifference;
    // The day being worked through: the places taken so far, the passages still to refine.
    bool _dayOpen = false;
    int _nextBody = 0;
    double _moonRa = 0.0;
    std::array<std::optional<Place>, EphemerisPlanets::all.size()> _places;
    bool _passagesFound = false;
    QList<std::pair<int, int>> _passages;
    std::optional<Conjunction> _best;
    std::optional<Conjunction> _found;
};
