#pragma once

#include "catalogues/dso_catalogue_entry.h"
#include "platform/async.h"

#include <QJsonObject>
#include <QList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

using NgcIcIndex = std::shared_ptr<const QList<DsoCatalogueEntry>>;

// The process-wide NGC/IC name index over "ngc_objects.json" then "ic_objects.json", built on the
// first load() and kept; a failed build leaves an empty index for the rest of the process.
class NgcIcSearchService {
public:
    static NgcIcSearchService& instance();

    // Never throws; the list is empty when the build failed.
    QCoro::Task<NgcIcIndex> load();
    // Null until the first build has ended.
    NgcIcIndex entries() const { return _state->entries; }
    // The first entry whose id or Messier id matches the name once both are compacted. Searches
    // only what is built; never starts a build.
    std::optional<DsoCatalogueEntry> findByName(const QString& name) const;

    static void resetForTests();

private:
    // Lower case without white space, "_", "-" and ".".
    static QString _compactId(const QString& name);
    struct State {
        NgcIcIndex entries;
        std::unique_ptr<SharedPendingResult<NgcIcIndex>> pending;
    };

    NgcIcSearchService();
    static QCoro::Task<NgcIcIndex> _load(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};

// The index's parsing, free for the index alone. Both throw CatalogueError for a shape they cannot read.
QList<DsoCatalogueEntry> parseOpenNgcCatalog(const QString& text, DsoCatalogue catalogue);
// One entry, or none for a skipped row (a duplicate, a non-existent object, no NGC/IC name, no position).
std::optional<DsoCatalogueEntry> parseOpenNgcRow(const QJsonObject& row, DsoCatalogue catalogue);
// "NGC0224" -> "NGC 224", "ic 0342" -> "IC 342", "NGC 5194a" -> "NGC 5194A"; none otherwise.
std::optional<QString> formatOpenNgcId(const QString& name);
