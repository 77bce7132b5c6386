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

// Rise, transit and set of a planet from its series for the day before, the day and the day
// after, each event found with the planet's place at the event, and one consistent
// rise-transit-set chain taken around the given instant.
class RiseSetPlanetary {
public:
    static PlanetEvents calculatePlanetEvents(const VSOP87SeriesTable& coefficients, const DateTime& when,
                                              double latitude, double longitude, double height);
    // The events of the day in which julianDay falls, each with the planet's place at the event.
    static RiseSetDays _calculatePlanetEventsForJD(const VSOP87SeriesTable& coefficients, double latitude,
                                                   double longitude, double height, double julianDay);

private:
    static std::optional<double> refinedEvent(const VSOP87SeriesTable& coefficients,
                                              std::optional<double> RiseSetDays::*event, std::optional<double> estimate,
                                              double latitude, double longitude, double height, double julianDay);
};
