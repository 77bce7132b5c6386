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
