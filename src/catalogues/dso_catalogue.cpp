/*
 * Supplies the texts of each deep-sky catalogue and the lists of catalogues to go through.
 * Enumerator values serve both as row numbers and as loop counters, so they must run from 0
 * without gaps, in the order of the rows.
 */
#include "catalogues/dso_catalogue.h"

namespace {
struct CatalogueText {
    const char* name;
    const char* label;
    const char* description;
};

// A new enumerator needs its row at the same position; a missing row would leave null texts at the
// end.
constexpr CatalogueText kTexts[kDsoCatalogueCount] = {
    {"messier", "Messier", "Northern classics"},
    {"caldwell", "Caldwell", "Both hemispheres"},
    {"bennett", "Bennett", "Southern showpieces"},
    {"dunlop", "Dunlop", "Deep south, Magellanic Clouds"},
    {"gum", "Gum", "Southern emission nebulae"},
    {"melotte", "Melotte", "Star clusters"},
    {"collinder", "Collinder", "Open clusters"},
    {"barnard", "Barnard", "Dark nebulae"},
    {"hickson", "Hickson", "Compact galaxy groups"},
    {"sharpless", "Sharpless", "Northern H II regions"},
    {"herschel", "Herschel", "Herschel 400"},
    {"arp", "Arp", "Peculiar galaxies"},
    {"pgc", "PGC", "Principal Galaxy Catalogue"},
    {"ngc", "NGC", "New General Catalogue"},
    {"ic", "IC", "Index Catalogue"},
};

// No range check: the value must lie below kDsoCatalogueCount.
const CatalogueText& textOf(DsoCatalogue catalogue) { return kTexts[static_cast<int>(catalogue)]; }
} // namespace

const QList<DsoCatalogue>& allDsoCatalogues() {
    static const QList<DsoCatalogue> all = [] {
        QList<DsoCatalogue> values;
        for (int i = 0; i < kDsoCatalogueCount; ++i) values.append(static_cast<DsoCatalogue>(i));
        return values;
    }();
    return all;
}

const QList<DsoCatalogue>& listedDsoCatalogues() {
    static const QList<DsoCatalogue> listed = [] {
        // Works on a copy, so the removals leave the full list intact.
        QList<DsoCatalogue> values = allDsoCatalogues();
        values.removeAll(DsoCatalogue::ngc);
        values.removeAll(DsoCatalogue::ic);
        return values;
    }();
    return listed;
}

// Latin-1 reads one character per byte, so the table texts must stay plain ASCII.
QString dsoCatalogueName(DsoCatalogue catalogue) { return QString::fromLatin1(textOf(catalogue).name); }
QString dsoCatalogueLabel(DsoCatalogue catalogue) { return QString::fromLatin1(textOf(catalogue).label); }
QString dsoCatalogueDescription(DsoCatalogue catalogue) {
    return QString::fromLatin1(textOf(catalogue).description);
}
