/*
 * Gives bodies their names and angular sizes. The names all come from trackedObjectName, which the
 * labels only capitalise, join or prefix.
 */
#include "planner/ephemeris_planets.h"

#include <algorithm>
#include <cmath>

bool EphemerisPlanets::isPlanet(TrackedObject object) {
    return std::find(all.begin(), all.end(), object) != all.end();
}

double EphemerisPlanets::semiDiameter(TrackedObject planet, std::optional<double> distanceAu) {
    // Arc-seconds at 1 AU.
    double atOneAu = 1.0;
    switch (planet) {
    case TrackedObject::mercury:
        atOneAu = 3.36;
        break;
    case TrackedObject::venus:
        atOneAu = 8.41;
        break;
    case TrackedObject::mars:
        atOneAu = 4.68;
        break;
    case TrackedObject::jupiter:
        atOneAu = 98.44;
        break;
    case TrackedObject::saturn:
        atOneAu = 82.73;
        break;
    case TrackedObject::uranus:
        atOneAu = 34.28;
        break;
    case TrackedObject::neptune:
        atOneAu = 36.56;
        break;
    default:
        break;
    }
    // A zero or missing distance would divide to infinity on the charts.
    const double distance = distanceAu && std::isfinite(*distanceAu) && *distanceAu > 0 ? *distanceAu : 1.0;
    // Arc-seconds to degrees, shrinking in proportion to the distance: Jupiter at 5 AU gives 98.44
    // / (5 × 3600), about 0.0055°.
    return atOneAu / (distance * 3600.0);
}

QString EphemerisPlanets::displayName(TrackedObject object) {
    QString name = trackedObjectName(object);
    // An empty name has no first letter to index, so it is returned as it is.
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name;
}

std::optional<QString> EphemerisPlanets::conjunctionLabel(std::optional<TrackedObject> first,
                                                          std::optional<TrackedObject> second) {
    // The first body is tested alone, so a second one without a first gives no label.
    if (!first) return std::nullopt;
    if (!second) return displayName(*first);
    return displayName(*first) + QChar(0x2013) + displayName(*second);
}

QString EphemerisPlanets::logName(TrackedObject object) {
    return QStringLiteral("TrackedObject.") + trackedObjectName(object);
}
