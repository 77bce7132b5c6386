#pragma once

#include "models/tracked_object.h"
#include "planner/event_finder_math.h"
#include "planner/event_search_stepper.h"

#include <QHash>
#include <QString>

#include <optional>

// The next conjunction of the Moon with a planet (Mercury to Neptune), or of two planets: a day
// on which the bodies' right ascensions pass each other, whose closest approach (least angular
// separation, geocentric) within the 24 h from the previous day's sample lies after the start and
// is at most 10°. Days are sampled from the start, 46 for the Moon and 366 for a planet pair; a
// slice samples at most 10 (Moon) or 5 (pair) days and ends after any day that refined a crossing.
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
    int daysSampled() const { return _day; }
    int totalDays() const;

    // Geocentric apparent place of a planet from the site's tables; none without a table or place.
    struct Place {
        double ra = 0.0, dec = 0.0;
    };
    static std::optional<Place> cheapPlanetEquatorial(const EventSearchSite& site, TrackedObject planet, double jd);
    static std::optional<double> moonPlanetSeparationDeg(const EventSearchSite& site, const DateTime& t,
                                                         TrackedObject planet);
    static std::optional<double> planetPlanetSeparationDeg(const EventSearchSite& site, const DateTime& t,
                                                           TrackedObject a, TrackedObject b);
    // The least separation among 2-hour samples over the 24 h from t0, then 5-minute samples
    // within an hour of the best; ties keep the earlier candidate.
    static DateTime refineMoonPlanetAppulse(const EventSearchSite& site, const DateTime& t0, TrackedObject planet);
    static DateTime refinePlanetPlanetAppulse(const EventSearchSite& site, const DateTime& t0, TrackedObject a,
                                              TrackedObject b);

private:
    void sampleMoonDay(bool& refined);
    void samplePlanetDay(bool& refined);
    void consider(const DateTime& candidate, std::optional<double> separation, TrackedObject body,
                  std::optional<TrackedObject> second);

    EventSearchSite _site;
    Kind _kind;
    DateTime _start;
    int _day = 0;
    bool _done = false;
    // The last right-ascension difference of each planet (or pair, keyed "mercury|venus").
    QHash<QString, double> _lastDifference;
    std::optional<Conjunction> _best;
    std::optional<Conjunction> _found;
};
