#pragma once

#include <QList>
#include <QString>
#include <algorithm>
#include <optional>

// The object lists of the sky browser and the home panel: what stands within six hours of the
// meridian and above the horizon, easternmost (still rising) first. Hours and degrees throughout.

// lst - ra brought into (-12, 12]: negative east of the meridian, positive west.
double reducedHourAngle(double lstHours, double raHours);

// Altitude without refraction, degrees.
double geometricAltitudeDeg(double decDeg, double latitudeDeg, double lstHours, double raHours);

bool isInSkyListWindow(double hourAngleHours);
// An object whose upper culmination is exactly on the horizon never clears it.
bool canClearHorizon(double latitudeDeg, double decDeg);
bool isAboveHorizon(double decDeg, double latitudeDeg, double lstHours, double raHours);
bool isOnSkyList(double decDeg, double latitudeDeg, double lstHours, double raHours);

QString skyListHaLabel(double hourAngleHours);
QString skyListSideLabel(double hourAngleHours);

// A new list ordered by the key ascending; items without a key go last.
template <typename T, typename HourAngleOf>
QList<T> sortEastToWest(const QList<T>& items, HourAngleOf hourAngleOf) {
    QList<T> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const T& a, const T& b) {
        const std::optional<double> ka = hourAngleOf(a);
        const std::optional<double> kb = hourAngleOf(b);
        if (!ka || !kb) return ka.has_value() && !kb.has_value();
        return *ka < *kb;
    });
    return sorted;
}

template <typename T, typename DecOf, typename RaOf>
QList<T> skyListEastToWest(const QList<T>& items, DecOf decOf, double latitudeDeg, double lstHours, RaOf raOf) {
    QList<T> visible;
    for (const T& item : items) {
        if (isOnSkyList(decOf(item), latitudeDeg, lstHours, raOf(item))) visible.append(item);
    }
    return sortEastToWest(visible,
                          [&](const T& item) -> std::optional<double> { return reducedHourAngle(lstHours, raOf(item)); });
}
