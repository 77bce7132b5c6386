#pragma once

#include <QString>

#include <optional>

// What the mount and the charts follow. The index is the value's position and is stable:
// it is stored and sent as a number.
enum class TrackedObject {
    none,
    home,
    sun,
    moon,
    earth,
    mercury,
    venus,
    mars,
    jupiter,
    saturn,
    uranus,
    neptune,
    star,
    dso,
};

// The enumeration name, as texts and scripts spell the value ("jupiter").
inline QString trackedObjectName(TrackedObject object) {
    switch (object) {
    case TrackedObject::none:
        return QStringLiteral("none");
    case TrackedObject::home:
        return QStringLiteral("home");
    case TrackedObject::sun:
        return QStringLiteral("sun");
    case TrackedObject::moon:
        return QStringLiteral("moon");
    case TrackedObject::earth:
        return QStringLiteral("earth");
    case TrackedObject::mercury:
        return QStringLiteral("mercury");
    case TrackedObject::venus:
        return QStringLiteral("venus");
    case TrackedObject::mars:
        return QStringLiteral("mars");
    case TrackedObject::jupiter:
        return QStringLiteral("jupiter");
    case TrackedObject::saturn:
        return QStringLiteral("saturn");
    case TrackedObject::uranus:
        return QStringLiteral("uranus");
    case TrackedObject::neptune:
        return QStringLiteral("neptune");
    case TrackedObject::star:
        return QStringLiteral("star");
    case TrackedObject::dso:
        return QStringLiteral("dso");
    }
    return {};
}

// The hour angles (hours) of the objects that keep one of their own; the planets' come by lookup.
struct TrackedHourAngles {
    std::optional<double> home;
    std::optional<double> sun;
    std::optional<double> moon;
    std::optional<double> star;
    std::optional<double> dso;
};

// The hour angle of the object followed: none for nothing and for the Earth, a planet's from
// `planetHourAngle(planet)`.
template <typename PlanetHourAngle>
std::optional<double> trackedObjectHourAngle(TrackedObject object, const TrackedHourAngles& known,
                                             PlanetHourAngle planetHourAngle) {
    switch (object) {
    case TrackedObject::none:
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::home:
        return known.home;
    case TrackedObject::sun:
        return known.sun;
    case TrackedObject::moon:
        return known.moon;
    case TrackedObject::star:
        return known.star;
    case TrackedObject::dso:
        return known.dso;
    default:
        return planetHourAngle(object);
    }
}

// A change of the camera pane's tracked object, with the object's values as the pane knows them
// (right ascensions in hours, declinations in degrees, sizes in arc minutes).
struct TrackedObjectUpdate {
    TrackedObject trackedObject = TrackedObject::none;
    std::optional<QString> dsoName;
    std::optional<double> dsoRA;
    std::optional<double> dsoDec;
    std::optional<QString> dsoType;
    std::optional<double> dsoSize;
    std::optional<QString> starName;
    std::optional<double> starRA;
    std::optional<double> starDec;
    std::optional<double> starDistance;
    bool shouldActivateTracking = false;
};
