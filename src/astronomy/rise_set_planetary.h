#pragma once

#include "astronomy/rise_set_dso.h"
#include "astronomy/vsop87_series_table.h"
#include "platform/date_time.h"

#include <optional>

// The coming rise, transit and set of a planet, on the site's clock.
struct PlanetEvents {
    std::optional<DateTime> rise;
    std::optional<DateTime> transit;
    std::optional<DateTime> set;
};

// Rise, transit and set of a planet from its series: the place is recomputed with light time for
// the day before, the day and the day after, and one consistent rise-transit-set chain is taken
// around the given instant.
class RiseSetPlanetary {
public:
    static PlanetEvents calculatePlanetEvents(const VSOP87SeriesTable& coefficients, const DateTime& when,
                                              double latitude, double longitude, double height);
    // The events of the day in which julianDay falls, with the planet's place at that day.
    static RiseSetDays _calculatePlanetEventsForJD(const VSOP87SeriesTable& coefficients, double latitude,
                                                   double longitude, double height, double julianDay);
};
