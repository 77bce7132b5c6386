#pragma once

#include <QList>
#include <QString>

// The deep-sky catalogues the application knows, in their fixed order.
enum class DsoCatalogue {
    messier,
    caldwell,
    bennett,
    dunlop,
    gum,
    melotte,
    collinder,
    barnard,
    hickson,
    sharpless,
    herschel,
    arp,
    pgc,
    ngc,
    ic,
};

inline constexpr int kDsoCatalogueCount = 15;

// Every value in declaration order.
const QList<DsoCatalogue>& allDsoCatalogues();
// Every value but ngc and ic, in declaration order: the catalogues that search walks.
const QList<DsoCatalogue>& listedDsoCatalogues();

// The value's own name ("messier"), used in keys.
QString dsoCatalogueName(DsoCatalogue catalogue);
// What the screens show and the catalogue file names ("Messier").
QString dsoCatalogueLabel(DsoCatalogue catalogue);
QString dsoCatalogueDescription(DsoCatalogue catalogue);
