// The catalogue assets, read as each service reads its file: bright stars, constellation lines,
// star kinds, the deep-sky catalogues, Messier, the NGC/IC index and the NGC/IC family lists. The
// first byte picks the file; the rest is its text. The ids of what decodes must sort under
// DsoCatalogueEntry::compareIds, which is checked to be a strict weak order on them.

#include "fuzz_support.h"

#include "catalogues/bright_star_data_service.h"
#include "catalogues/catalogue_error.h"
#include "catalogues/constellation_lines_data_service.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/messier_data_service.h"
#include "catalogues/ngc_ic_family_services.h"
#include "catalogues/ngc_ic_search_service.h"
#include "catalogues/star_kind_data_service.h"

namespace {

// Irreflexive, asymmetric and transitive, with transitive equivalence, over a few ids.
void checkIdOrder(const QList<DsoCatalogueEntry>& entries) {
    QStringList ids;
    for (const DsoCatalogueEntry& entry : entries) {
        ids.append(entry.id());
        if (ids.size() == 10) break;
    }
    auto less = [](const QString& a, const QString& b) { return DsoCatalogueEntry::compareIds(a, b) < 0; };
    auto same = [&](const QString& a, const QString& b) { return !less(a, b) && !less(b, a); };
    for (const QString& a : ids) {
        fuzz::check(!less(a, a));
        for (const QString& b : ids) {
            fuzz::check(!(less(a, b) && less(b, a)));
            for (const QString& c : ids) {
                if (less(a, b) && less(b, c)) fuzz::check(less(a, c));
                if (same(a, b) && same(b, c)) fuzz::check(same(a, c));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 which = input.u8();
    const QString text = QString::fromUtf8(input.rest());
    try {
        switch (which % 10) {
        case 0: {
            const QList<BrightStar> stars = BrightStarDataService::decode(text);
            for (const BrightStar& star : stars) (void)star.displayName();
            break;
        }
        case 1: (void)ConstellationLinesDataService::decode(text); break;
        case 2: (void)StarKindDataService::decode(text); break;
        case 3: {
            const DsoCatalogueGroups groups = DsoCatalogueDataService::decode(text);
            for (const auto& group : groups.groups) checkIdOrder(group.second);
            break;
        }
        case 4: {
            const QList<MessierCatalogue> objects = MessierDataService::decode(text);
            for (const MessierCatalogue& object : objects) (void)DsoCatalogueEntry::fromMessier(object);
            break;
        }
        case 5: checkIdOrder(parseOpenNgcCatalog(text, which & 0x80 ? DsoCatalogue::ic : DsoCatalogue::ngc)); break;
        case 6: (void)NGCGalaxyDataService::decode(text); break;
        case 7: (void)ICGalaxyDataService::decode(text); break;
        case 8: (void)NGCNebulaDataService::decode(text, QStringLiteral("NGCNebulaDataService")); break;
        default: (void)StarClusterDataService::decodeFile(text, QStringLiteral("NGC")); break;
        }
    } catch (const CatalogueError&) {
        // A file the services refuse.
    }
    return 0;
}
