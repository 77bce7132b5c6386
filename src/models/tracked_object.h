#pragma once

#include <QString>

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
