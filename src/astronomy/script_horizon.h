#pragma once

#include "astronomy/coordinates.h"
#include "models/tracked_object.h"
#include "platform/date_time.h"

#include <QString>
#include <optional>

// Where an observing script's target stands: the Sun, the Moon, a planet or a fixed position.
class ScriptHorizon {
public:
    // "sun", "moon" and the seven planets, trimmed and case-blind; anything else is none.
    static std::optional<TrackedObject> solarFromName(const std::optional<QString>& name);
    // Local mean sidereal time in hours, [0, 24).
    static double lstHours(const DateTime& t, double longitude);
    static std::optional<RaDec> equatorial(const DateTime& t, std::optional<TrackedObject> body, double latitude,
                                           double longitude, std::optional<double> ra = std::nullopt,
                                           std::optional<double> dec = std::nullopt);
    static std::optional<Horizontal> horizontal(const DateTime& t, std::optional<double> ra, std::optional<double> dec,
                                                std::optional<TrackedObject> body, double latitude, double longitude);
    static std::optional<RaDec> _solarEquatorial(TrackedObject body, const DateTime& t, double latitude,
                                                 double longitude);
};
