#pragma once

#include "astronomy/horizon_events.h"
#include "astronomy/rise_set_dso.h"
#include "astronomy/vsop87_series_table.h"
#include "platform/date_time.h"

#include <QList>

#include <optional>

// The coming rise, transit and set of a planet, on the site's clock.
struct PlanetEvents {
    std::optional<DateTime> rise;
    std::optional<DateTime> transit;
    std::optional<DateTime> set;
};

// Rise, transit and set of a planet at the standard altitude −0.5667°, each found with the
// planet's topocentric place at the event, and the chain of the next three around an instant.
class RiseSetPlanetary {
public:
    // The next rise, transit and set after the instant, by where the planet stands then
    // (HorizonEvents::nextChain): a planet that does not set has its transit alone, one that
    // does not rise its transit below the horizon.
    static PlanetEvents calculatePlanetEvents(const VSOP87SeriesTable& coefficients, const DateTime& when,
                                              double latitude, double longitude, double height);
    // Every rise, set and upper transit in [jdStart, jdEnd), Julian dates of UT.
    static QList<HorizonEvent> planetEventsBetween(const VSOP87SeriesTable& coefficients, double jdStart, double jdEnd,
                                                   double latitude, double longitude, double height);
};
