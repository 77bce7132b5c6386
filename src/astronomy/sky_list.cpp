/*
 * Decides whether an object belongs on the sky list and words its hour angle for display. The
 * sidereal time and right ascension give an hour angle, which feeds both the window test and the
 * altitude; isOnSkyList requires window, culmination and altitude together.
 */
#include "astronomy/sky_list.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/coordinates.h"
#include "models/mount_side.h"
#include "platform/formats.h"

#include <cmath>

namespace {
constexpr double kStandardAltitudeDeg = -0.5667;
} // namespace

double reducedHourAngle(double lstHours, double raHours) {
    return signedHourAngle(lstHours, raHours);
}

double geometricAltitudeDeg(double decDeg, double latitudeDeg, double lstHours, double raHours) {
    return altitudeDeg(15.0 * reducedHourAngle(lstHours, raHours), decDeg, latitudeDeg);
}

bool isInSkyListWindow(double hourAngleHours) { return std::abs(hourAngleHours) <= 6.0; }

bool canClearHorizon(double latitudeDeg, double decDeg) { return std::abs(latitudeDeg - decDeg) < 90.0; }

bool isAboveHorizon(double decDeg, double latitudeDeg, double lstHours, double raHours) {
    // The limit lies below zero because refraction lifts an object at the horizon, and the
    // altitude compared here is without refraction.
    return geometricAltitudeDeg(decDeg, latitudeDeg, lstHours, raHours) >= kStandardAltitudeDeg;
}

bool isOnSkyList(double decDeg, double latitudeDeg, double lstHours, double raHours) {
    return isInSkyListWindow(reducedHourAngle(lstHours, raHours)) && canClearHorizon(latitudeDeg, decDeg) &&
           isAboveHorizon(decDeg, latitudeDeg, lstHours, raHours);
}

QString skyListHaLabel(double h) {
    // A negative zero counts as zero, so it never prints as "+-0.0h".
    if (h >= 0) return QStringLiteral("+") + toFixed(std::abs(h), 1) + QStringLiteral("h");
    return toFixed(h, 1) + QStringLiteral("h");
}

QString skyListSideLabel(double h) {
    const auto side = mountSideForHourAngle(h);
    if (!side) return QStringLiteral("Meridian");
    return *side == MountSide::west ? QStringLiteral("West") : QStringLiteral("East");
}
