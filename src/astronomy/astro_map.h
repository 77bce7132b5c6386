#pragma once

#include <QMap>
#include <QString>
#include <numbers>
#include <stdexcept>

// Positions and corrections pass between the astronomy routines as maps from text keys to
// doubles ("ra" in hours, "dec" in degrees, "distance" in AU, "L"/"B"/"R", "alt"/"az").
using AstroMap = QMap<QString, double>;

// The keys of the position maps, shared so the routines cannot drift apart on spelling.
namespace AstroKey {
inline const QString L = QStringLiteral("L");
inline const QString B = QStringLiteral("B");
inline const QString R = QStringLiteral("R");
inline const QString ra = QStringLiteral("ra");
inline const QString dec = QStringLiteral("dec");
inline const QString distance = QStringLiteral("distance");
inline const QString lambda = QStringLiteral("lambda");
inline const QString beta = QStringLiteral("beta");
} // namespace AstroKey

inline constexpr double kDegreesToRadians = std::numbers::pi / 180.0;
inline constexpr double kRadiansToDegrees = 180.0 / std::numbers::pi;
inline constexpr double kJ2000 = 2451545.0;

// A key the routine cannot do without; its absence fails the routine, which logs and returns
// its zero result, so nothing escapes to the caller.
inline double requiredValue(const AstroMap& map, const QString& key) {
    const auto found = map.constFind(key);
    if (found == map.constEnd()) throw std::invalid_argument("Missing key: " + key.toStdString());
    return found.value();
}

// Corrections sum with absent values counting as 0.
inline double valueOrZero(const AstroMap& map, const QString& key) {
    return map.value(key, 0.0);
}

// Floored modulo: the result has the sign of the divisor.
inline double floorMod(double x, double y) {
    const double r = std::fmod(x, y);
    return r < 0 ? r + y : r;
}
