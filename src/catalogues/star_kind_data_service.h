#pragma once

#include "catalogues/star_kind_catalog.h"
#include "platform/async.h"

#include <QJsonValue>
#include <qcoro/qcorotask.h>

#include <memory>

using StarKinds = std::shared_ptr<const StarKindCatalog>;

// Reads "star_kinds.json" once per process on the first call.
class StarKindDataService {
public:
    static StarKindDataService& instance();

    // The catalogue, or null when the load failed (the next call tries again). Never throws.
    QCoro::Task<StarKinds> load();

    StarKinds catalog() const { return _state->catalog; }

    static void resetForTests();

    // The catalogue of the file's text; throws CatalogueError. Touches no service.
    static StarKindCatalog decode(const QString& text);

private:
    // Integers of an array (fractions cut toward zero); anything else is skipped.
    static QSet<qint64> _idSet(const QJsonValue& value);
    struct State {
        StarKinds catalog;
        std::unique_ptr<SharedPendingResult<StarKinds>> pending;
    };

    StarKindDataService();
    static QCoro::Task<StarKinds> _load(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
