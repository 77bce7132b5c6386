#pragma once

#include "catalogues/bright_star.h"
#include "catalogues/constellations.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// The star side of a sync by name: which constellations are up (their brightest star on the
// eastern or western sky within six hours of the meridian), and a constellation's bright stars.
// Right ascensions and hour angles in hours, declinations and latitudes in degrees.

// The magnitude limits of the star map, in the order a tap cycles them.
inline constexpr std::array<int, 4> kSyncMiniMapLimits = {6, 5, 4, 3};

struct SyncConstellationEntry {
    QString name;
    std::optional<BrightStar> brightest;
    // Of the brightest star, with a sidereal time only.
    std::optional<double> hourAngle;
};

// Without a sidereal time (none), all 88 names in alphabetical order. With one, the constellations
// whose brightest star is on the sky list, easternmost first.
QList<SyncConstellationEntry> syncConstellationList(const QList<ConstellationBrightestStar>& brightest,
                                                    std::optional<double> lst, double latitude);

std::optional<QString> constellationAbbreviationOf(const QString& name);

// The members of the constellation, brightest first (equal magnitudes keep the catalogue's order).
QList<BrightStar> syncConstellationStars(const QList<BrightStar>& stars, QStringView abbreviation);

// What the map draws at a limit: the stars not fainter than it, and the selected star always.
QList<BrightStar> syncMiniMapStars(const QList<BrightStar>& stars, int limit, const std::optional<BrightStar>& selected);
