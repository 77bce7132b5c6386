/*
 * Turns "star_kinds.json" into two sets of star ids and keeps the result for the process. load()
 * goes through the pending result set up in the constructor, which runs _load() to read the text,
 * decode it as catalogue work and store it in the shared state. Any failure is logged and becomes
 * a null catalogue.
 */
#include "catalogues/star_kind_data_service.h"

#include "catalogues/catalogue_json.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/catalogue_work.h"
#include "catalogues/web_catalog_loader.h"

#include <QJsonArray>


StarKindDataService& StarKindDataService::instance() {
    auto& slot = processWideSlot<StarKindDataService>();
    if (!slot) slot.reset(new StarKindDataService());
    return *slot;
}

void StarKindDataService::resetForTests() { processWideSlot<StarKindDataService>().reset(); }

StarKindDataService::StarKindDataService() : _state(std::make_shared<State>()) {
    _state->pending = catalogueLoad(_state, &_load, true);
}

QCoro::Task<StarKinds> StarKindDataService::load() { return keptOrLoading(_state, &State::catalog); }

// A missing key arrives as an undefined value and gives an empty set, so a file with only one of
// the two lists still decodes. Repeated ids merge.
QSet<qint64> StarKindDataService::_idSet(const QJsonValue& value) {
    QSet<qint64> ids;
    if (!value.isArray()) return ids;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isDouble()) continue;
        // A number no StarID can be (1e300) is a malformed item like any other.
        if (const std::optional<qint64> id = wholeNumberPart(item.toDouble())) ids.insert(*id);
    }
    return ids;
}

StarKindCatalog StarKindDataService::decode(const QString& text) {
    const QJsonObject root = catalogueRootObject(decodeCatalogueJson(text));
    return StarKindCatalog{_idSet(root.value(QStringLiteral("doubles"))), _idSet(root.value(QStringLiteral("variables")))};
}

QCoro::Task<StarKinds> StarKindDataService::_load(std::shared_ptr<State> state) {
    try {
        const QString fileName = QStringLiteral("star_kinds.json");
        const QString text = co_await WebCatalogLoader::loadJson(fileName);
        auto decoding = [text] { return decode(text); };
        QCoro::Task working = runCatalogueWork(std::move(decoding));
        auto catalog = std::make_shared<const StarKindCatalog>(co_await std::move(working));
        // Stored only once decoding has succeeded, so catalog() returns either null or a complete
        // catalogue.
        state->catalog = catalog;
        co_return catalog;
    } catch (...) {
        const CaughtError error = currentCatalogueError();
        logCatalogueFailure(QStringLiteral("StarKindDataService"), error.message, error.trace);
        co_return StarKinds();
    }
}
