/*
 * Loads the Messier list once and shares it through State, which a running load keeps alive even
 * if the service is reset. A failure stores its message and leaves no list, so a later call tries
 * again.
 */
#include "catalogues/messier_data_service.h"

#include "catalogues/catalogue_support.h"
#include "catalogues/catalogue_work.h"

MessierDataService& MessierDataService::instance() {
    auto& slot = processWideSlot<MessierDataService>();
    if (!slot) {
        slot.reset(new MessierDataService());
        // The slot is filled first, and the returned task is dropped on purpose: the load carries
        // on and leaves its result in State.
        slot->loadMessierData();
    }
    return *slot;
}

void MessierDataService::resetForTests() { processWideSlot<MessierDataService>().reset(); }

QCoro::Task<MessierList> MessierDataService::loadMessierData() {
    // Copied before any suspension, so the rest does not need the service object to exist.
    std::shared_ptr<State> state = _state;
    if (state->messierObjects) co_return std::as_const(state->messierObjects);
    if (state->isLoading) co_return MessierList();
    co_return co_await _load(state);
}

QList<MessierCatalogue> MessierDataService::decode(const QString& text) {
    QList<MessierCatalogue> objects;
    for (const QJsonObject& row : catalogueObjects(catalogueRootArray(decodeCatalogueJson(text))))
        objects.append(MessierCatalogue::fromJson(row));
    return objects;
}

QCoro::Task<MessierList> MessierDataService::_load(std::shared_ptr<State> state) {
    // Set before the first await, so a second caller arriving meanwhile sees it and does not start
    // another load.
    state->isLoading = true;
    state->lastError.reset();
    try {
        const QString fileName = QStringLiteral("assets/database/messier_objects.json");
        const QString text = co_await readCatalogueAssetText(fileName);
        auto decoding = [text] { return decode(text); };
        QCoro::Task working = runCatalogueWork(std::move(decoding));
        auto list = std::make_shared<const QList<MessierCatalogue>>(co_await std::move(working));
        // Stored before isLoading falls, so a poller that sees the load end finds the list.
        state->messierObjects = list;
        state->isLoading = false;
        co_return list;
    } catch (...) {
        const CaughtError error = currentCatalogueError();
        state->lastError = QStringLiteral("Error loading Messier data: ") + error.message;
        logCatalogueFailure(QStringLiteral("MessierDataService"), *state->lastError,
                            QStringLiteral("Stack trace: ") + error.trace);
        state->isLoading = false;
        co_return MessierList();
    }
}
