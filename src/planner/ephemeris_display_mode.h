#pragma once

#include <QString>

// How an ephemeris page lays out its views.
enum class EphemerisDisplayMode { normal, geoAndData, altAzAndRiseSet };

inline QString ephemerisDisplayModeName(EphemerisDisplayMode mode) {
    switch (mode) {
    case EphemerisDisplayMode::geoAndData:
        return QStringLiteral("geoAndData");
    case EphemerisDisplayMode::altAzAndRiseSet:
        return QStringLiteral("altAzAndRiseSet");
    case EphemerisDisplayMode::normal:
        break;
    }
    return QStringLiteral("normal");
}
