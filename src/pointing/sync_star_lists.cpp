/*
 * Turns star catalogues into the lists a sync by name works through: the constellations, the
 * members of one, and the stars for its map. The functions share no state, and each returns a new
 * list. constellationAbbreviationOf links the first two steps, since syncConstellationList gives
 * full names while syncConstellationStars filters by abbreviation.
 */
#include "pointing/sync_star_lists.h"

#include "astronomy/sky_list.h"

#include <algorithm>

QList<SyncConstellationEntry> syncConstellationList(const QList<ConstellationBrightestStar>& brightest,
                                                    std::optional<double> lst, double latitude) {
    QList<SyncConstellationEntry> entries;
    if (!lst) {
        for (const ConstellationAbbreviation& c : constellationAbbreviations()) {
            SyncConstellationEntry entry{c.name.toString(), std::nullopt, std::nullopt};
            // There is no break, so of two entries for one constellation the later wins; without
            // an entry the name is still listed, with brightest empty.
            for (const ConstellationBrightestStar& b : brightest)
                if (b.constellation == entry.name) entry.brightest = b.star;
            entries << entry;
        }
        return entries;
    }
    const QList<ConstellationBrightestStar> visible = skyListEastToWest(
        brightest, [](const ConstellationBrightestStar& b) { return b.star.dec(); }, latitude, *lst,
        [](const ConstellationBrightestStar& b) { return b.star.ra(); });
    for (const ConstellationBrightestStar& b : visible)
        entries << SyncConstellationEntry{b.constellation, b.star, reducedHourAngle(*lst, b.star.ra())};
    return entries;
}

std::optional<QString> constellationAbbreviationOf(const QString& name) {
    for (const ConstellationAbbreviation& c : constellationAbbreviations())
        if (c.name == name) return c.abbreviation.toString();
    return std::nullopt;
}

QList<BrightStar> syncConstellationStars(const QList<BrightStar>& stars, QStringView abbreviation) {
    QList<BrightStar> members;
    for (const BrightStar& star : stars)
        if (isConstellationMember(star, abbreviation)) members << star;
    // Smaller magnitudes are brighter, so ascending order puts a star of 0.5 ahead of one of 2.1.
    std::stable_sort(members.begin(), members.end(),
                     [](const BrightStar& a, const BrightStar& b) { return a.mag() < b.mag(); });
    return members;
}

QList<BrightStar> syncMiniMapStars(const QList<BrightStar>& stars, int limit, const std::optional<BrightStar>& selected) {
    QList<BrightStar> shown;
    // At limit 4 a star of 4.0 stays and one of 4.1 goes, unless its id is the selected star's.
    for (const BrightStar& star : stars)
        if (star.mag() <= limit || (selected && selected->starId() == star.starId())) shown << star;
    return shown;
}
