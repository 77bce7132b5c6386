#pragma once

#include <QString>
#include <optional>

// The mount's side of the pier. Wherever a side is held it is optional: no side means the mount
// points at the meridian.
enum class MountSide { east, west };

inline QString mountSideName(MountSide side) {
    return side == MountSide::west ? QStringLiteral("west") : QStringLiteral("east");
}

// West of the meridian for a positive hour angle (hours), east for a negative one; within 72 s of
// time of the meridian (bounds included) no side. A not-a-number hour angle gives east.
inline std::optional<MountSide> mountSideForHourAngle(double hourAngleHours) {
    if (hourAngleHours >= -0.02 && hourAngleHours <= 0.02) return std::nullopt;
    return hourAngleHours > 0 ? MountSide::west : MountSide::east;
}
