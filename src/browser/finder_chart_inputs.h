#pragma once

#include "catalogues/bright_star_data_service.h"
#include "catalogues/constellation_lines_data_service.h"
#include "catalogues/messier_data_service.h"
#include "models/celestial_positions.h"
#include "platform/date_time.h"

#include <memory>

// Planet positions keyed by the planet; shared so a repaint test can tell a new map from the same.
using FinderPlanetValues = std::shared_ptr<const PlanetValues>;

// What the finder chart draws besides its centre: the site, the Sun, the Moon, the planets and the
// catalogues. Hours and degrees. The lists are the services' shared objects (or copies filtered
// from them); a null list or map draws nothing of its layer.
struct FinderChartInputs {
    double latitude = 0;
    double lst = 0;
    // The instant of the sidereal time, the Sun, the Moon and the planets. The catalogues hold
    // J2000.0 places; the chart draws them precessed to this instant, or as held without one.
    std::optional<DateTime> time;
    // Both 0 means there is no Moon (or Sun) to draw.
    double moonRA = 0, moonDec = 0;
    double sunRA = 0, sunDec = 0;
    FinderPlanetValues planetRA, planetDec;
    double moonPhase = 0;
    double moonSemiDiameter = 0, sunSemiDiameter = 0;
    MessierList messierObjects;
    BrightStarList brightStars;
    BrightStarList selectableStars;
    ConstellationLines constellationLines;
};
