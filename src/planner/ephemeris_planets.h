#pragma once

#include "models/tracked_object.h"

#include <QString>

#include <array>
#include <optional>

// The seven planets as the ephemeris page visits them, and their names and sizes. Pure.
class EphemerisPlanets {
public:
    static constexpr std::array<TrackedObject, 7> all = {
        TrackedObject::mercury, TrackedObject::venus,  TrackedObject::mars,   TrackedObject::jupiter,
        TrackedObject::saturn,  TrackedObject::uranus, TrackedObject::neptune};

    // Mercury to Neptune; never the Earth.
    static bool isPlanet(TrackedObject object);
    // Apparent semi-diameter in degrees at a distance in AU; a distance that is not a positive
    // number counts as 1 AU, and a body outside the table as 1 arc-second at 1 AU.
    static double semiDiameter(TrackedObject planet, std::optional<double> distanceAu);
    // "Mercury" for mercury.
    static QString displayName(TrackedObject object);
    // The first body's name, or both joined by an en dash; none without a first body.
    static std::optional<QString> conjunctionLabel(std::optional<TrackedObject> first,
                                                   std::optional<TrackedObject> second);
    // The enumeration as the debug log writes objects ("TrackedObject.mars").
    static QString logName(TrackedObject object);
};
