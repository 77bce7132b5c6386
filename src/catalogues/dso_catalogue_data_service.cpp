/*
 * Turns the deep-sky catalogue JSON into entries grouped by catalogue and keeps the result for the
 * process. The constructor sets up the load around _load, and loadCatalogues answers from the kept
 * map or through that load. _load fetches the text, has decode run as catalogue work, then
 * publishes the finished map in State. Loads hold State by shared pointer, so it outlives the
 * service if a reset comes midway.
 */
#include "catalogues/dso_catalogue_data_service.h"

#include "catalogues/catalogue_error.h"
#include "catalogues/catalogue_json.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/catalogue_work.h"
#include "catalogues/web_catalog_loader.h"

#include <QHash>

namespace {
// Labels are unique, so the first value with a label is the only one.
const QHash<QString, DsoCatalogue>& catalogueByLabel() {
    static const QHash<QString, DsoCatalogue> byLabel = [] {
        QHash<QString, DsoCatalogue> map;
        // Keys are the display labels, so changing a label also changes which file rows are
        // recognised.
        for (DsoCatalogue catalogue : allDsoCatalogues()) map.insert(dsoCatalogueLabel(catalogue), catalogue);
        return map;
    }();
    return byLabel;
}
} // namespace

// The pointer leads into this object, so a caller must keep the owning DsoCatalogueMap alive while
// using it.
const QList<DsoCatalogueEntry>* DsoCatalogueGroups::find(DsoCatalogue catalogue) const {
    for (const auto& group : groups) {
        if (group.first == catalogue) return &group.second;
    }
    return nullptr;
}

QList<DsoCatalogue> DsoCatalogueGroups::keys() const {
    QList<DsoCatalogue> out;
    for (const auto& group : groups) out.append(group.first);
    return out;
}

DsoCatalogueDataService& DsoCatalogueDataService::instance() {
    auto& slot = processWideSlot<DsoCatalogueDataService>();
    if (!slot) slot.reset(new DsoCatalogueDataService());
    return *slot;
}

void DsoCatalogueDataService::resetForTests() { processWideSlot<DsoCatalogueDataService>().reset(); }

DsoCatalogueDataService::DsoCatalogueDataService() : _state(std::make_shared<State>()) {
    _state->pending = catalogueLoad(_state, &_load, true);
}

QCoro::Task<DsoCatalogueMap> DsoCatalogueDataService::loadCatalogues() { return keptOrLoading(_state, &State::catalogues); }

DsoCatalogueGroups DsoCatalogueDataService::groupRows(const QJsonDocument& document) {
    DsoCatalogueGroups out;
    for (const QJsonObject& row : catalogueObjects(catalogueRootArray(document))) {
        const QJsonValue label = row.value(QStringLiteral("catalogue"));
        // A missing key reads as undefined and throws here too, which fails the whole load; an
        // unknown label only skips its row.
        if (!label.isString())
            throw CatalogueError(QStringLiteral("\"catalogue\" must be a String, got ") + jsonKindName(label));
        const auto catalogue = catalogueByLabel().constFind(label.toString());
        if (catalogue == catalogueByLabel().constEnd()) continue;
        DsoCatalogueEntry entry = DsoCatalogueEntry::fromJson(*catalogue, row);
        // Rows need not be sorted: Messier, Caldwell, Messier gives a messier group of two, then a
        // caldwell group of one.
        auto it = std::find_if(out.groups.begin(), out.groups.end(),
                               [&](const auto& group) { return group.first == *catalogue; });
        if (it == out.groups.end()) {
            out.groups.append({*catalogue, {}});
            // Appending may move the storage, so the iterator from the search is no longer usable
            // and is taken afresh.
            it = out.groups.end() - 1;
        }
        it->second.append(std::move(entry));
    }
    return out;
}

DsoCatalogueGroups DsoCatalogueDataService::decode(const QString& text) { return groupRows(decodeCatalogueJson(text)); }

QCoro::Task<DsoCatalogueMap> DsoCatalogueDataService::_load(std::shared_ptr<State> state) {
    state->lastError.reset();
    try {
        const QString fileName = QStringLiteral("dso_catalogues.json");
        const QString text = co_await WebCatalogLoader::loadJson(fileName);
        // The text is captured by value, so the work does not depend on this coroutine's locals.
        auto decoding = [text] { return decode(text); };
        QCoro::Task working = runCatalogueWork(std::move(decoding));
        auto map = std::make_shared<const DsoCatalogueGroups>(co_await std::move(working));
        // Set only after a complete decode, so a failure never leaves a partly filled map behind.
        state->catalogues = map;
        co_return map;
    } catch (...) {
        const CaughtError error = currentCatalogueError();
        state->lastError = QStringLiteral("Error loading DSO catalogues: ") + error.message;
        logCatalogueFailure(QStringLiteral("DsoCatalogueDataService"), *state->lastError,
                            QStringLiteral("Stack trace: ") + error.trace);
        co_return DsoCatalogueMap();
    }
}
