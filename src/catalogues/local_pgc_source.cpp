/*
 * Answers PGC lookups by id from the loaded deep-sky catalogues, copying the matching entry's
 * fields into a LocalPgcEntry.
 */
#include "catalogues/local_pgc_source.h"

#include "catalogues/dso_catalogue_data_service.h"

LocalPgcSource dsoCatalogueLocalPgcSource() {
    return [](QString id) -> QCoro::Task<std::optional<LocalPgcEntry>> {
        const DsoCatalogueMap catalogues = co_await DsoCatalogueDataService::instance().loadCatalogues();
        // A failed load, a file without PGC rows and an unknown id all give the same empty answer.
        if (!catalogues) co_return std::nullopt;
        const QList<DsoCatalogueEntry>* pgc = catalogues->find(DsoCatalogue::pgc);
        if (!pgc) co_return std::nullopt;
        for (const DsoCatalogueEntry& entry : *pgc) {
            // The match is exact and case-sensitive; with duplicate ids the first in file order
            // wins.
            if (entry.id() != id) continue;
            LocalPgcEntry found;
            found.id = entry.id();
            found.name = entry.name();
            found.designation = entry.designation();
            found.type = entry.type();
            found.mag = entry.mag();
            found.ra = entry.ra();
            found.dec = entry.dec();
            co_return found;
        }
        co_return std::nullopt;
    };
}

void installLocalPgcSource() { SmallBodyService::setLocalPgcSource(dsoCatalogueLocalPgcSource()); }
