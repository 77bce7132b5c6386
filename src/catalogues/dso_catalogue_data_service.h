#pragma once

#include "catalogues/dso_catalogue_entry.h"
#include "platform/async.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

// The deep-sky catalogue file's rows grouped by catalogue: only catalogues with rows, in the order
// each first occurs in the file, each list in file order.
struct DsoCatalogueGroups {
    QList<std::pair<DsoCatalogue, QList<DsoCatalogueEntry>>> groups;

    // The entries of one catalogue, or null when the file has none.
    const QList<DsoCatalogueEntry>* find(DsoCatalogue catalogue) const;
    QList<DsoCatalogue> keys() const;
};
using DsoCatalogueMap = std::shared_ptr<const DsoCatalogueGroups>;

// Reads "dso_catalogues.json" once per process on the first call.
class DsoCatalogueDataService {
public:
    static DsoCatalogueDataService& instance();

    // The grouped catalogues, or null when the load failed (the next call tries again). Never throws.
    QCoro::Task<DsoCatalogueMap> loadCatalogues();

    DsoCatalogueMap catalogues() const { return _state->catalogues; }
    const std::optional<QString>& lastError() const { return _state->lastError; }

    static void resetForTests();

    // Groups decoded rows; throws CatalogueError for a row of the wrong shape.
    static DsoCatalogueGroups groupRows(const QJsonDocument& document);
    // The grouped catalogues of the file's text; throws CatalogueError. Touches no service.
    static DsoCatalogueGroups decode(const QString& text);

private:
    struct State {
        DsoCatalogueMap catalogues;
        std::optional<QString> lastError;
        std::unique_ptr<SharedPendingResult<DsoCatalogueMap>> pending;
    };

    DsoCatalogueDataService();
    static QCoro::Task<DsoCatalogueMap> _load(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
