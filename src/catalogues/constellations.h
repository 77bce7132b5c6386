#pragma once

#include "catalogues/bright_star.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>

// One of the 88 IAU constellations: its Latin name and its three-letter abbreviation.
struct ConstellationAbbreviation {
    QStringView name;
    QStringView abbreviation;
};

// The 88 constellations in alphabetical order of their Latin names.
const std::array<ConstellationAbbreviation, 88>& constellationAbbreviations();

// A star is a member when its trimmed designation is not empty, it is not fainter than
// magnitude 6 and the designation ends, in any case, with the constellation's abbreviation.
bool isConstellationMember(const BrightStar& star, QStringView abbreviation);

struct ConstellationBrightestStar {
    QString constellation;
    BrightStar star;
};

// For each constellation, in table order, its brightest member; the first of equal
// magnitudes wins. Constellations without a member are left out.
QList<ConstellationBrightestStar> brightestStarPerConstellation(const QList<BrightStar>& stars);
