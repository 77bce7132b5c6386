#pragma once

#include <QString>

// The event search that drives the ephemeris clock; none when no search is in force. The index
// is the value's position and is stable.
enum class SearchMode {
    none,
    closestElongation,
    beforeSunset,
    afterSunrise,
    lunarEclipse,
    solarEclipse,
    fullMoonRise,
    fullMoonSet,
    moonConjunction,
    planetConjunction,
};
