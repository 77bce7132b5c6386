/*
 * Loads the bright-star file, decodes it off the calling thread and publishes the sorted result.
 * Creating the singleton starts the load; _load fetches the text, runs decode as catalogue work
 * and stores the list in a State shared with the service. Failures end in lastError and a null
 * list instead of an exception. Readers can await the load or look at the kept list and watch the
 * change counter.
 */
#include "catalogues/bright_star_data_service.h"

#include "catalogues/catalogue_error.h"
#include "platform/debug_log.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/catalogue_work.h"
#include "catalogues/web_catalog_loader.h"


#include <algorithm>

namespace {
// The decoded rows, or the reason there are none.
struct DecodedMaps {
    QList<QJsonObject> maps;
    // Empty means success, even when maps is empty too.
    QString error;
};

DecodedMaps _decodeBrightStarMaps(const QString& text) {
    DecodedMaps out;
    try {
        const QJsonDocument document = decodeCatalogueJson(text);
        if (!document.isArray()) {
            out.error = QStringLiteral("bright_stars.json root must be a List, got ") +
                        (document.isObject() ? QStringLiteral("Map") : QStringLiteral("Null"));
            return out;
        }
        const QJsonArray array = document.array();
        out.maps.reserve(array.size());
        for (const QJsonValue& value : array) {
            // Array entries that are not objects are skipped silently, unlike malformed objects,
            // which make starsOf throw.
            if (value.isObject()) out.maps.append(value.toObject());
        }
    } catch (const CatalogueError& error) {
        out.error = error.message();
    }
    return out;
}
QList<BrightStar> starsOf(const QList<QJsonObject>& maps) {
    QList<BrightStar> stars;
    stars.reserve(maps.size());
    // One bad row throws out of here and so costs the whole list, not just that star.
    for (const QJsonObject& map : maps) stars.append(BrightStar::fromJson(map));
    // Stable, so equal magnitudes keep file order and lists stay the same from run to run.
    std::stable_sort(stars.begin(), stars.end(), [](const BrightStar& a, const BrightStar& b) { return a.mag() < b.mag(); });
    return stars;
}
} // namespace

QList<BrightStar> BrightStarDataService::decode(const QString& text) {
    DecodedMaps decoded = _decodeBrightStarMaps(text);
    // The reason is thrown anew, so the trace names this function and not the place where decoding
    // first failed.
    if (!decoded.error.isEmpty()) throw CatalogueError(decoded.error);
    return starsOf(decoded.maps);
}

BrightStarDataService& BrightStarDataService::instance() {
    std::unique_ptr<BrightStarDataService>& slot = processWideSlot<BrightStarDataService>();
    if (!slot) {
        slot.reset(new BrightStarDataService());
        // The returned task is dropped on purpose: the outcome reaches later callers through the
        // state. The slot is already filled at this point, so a nested call to instance would find
        // the service.
        slot->loadBrightStars();
    }
    return *slot;
}

void BrightStarDataService::resetForTests() { processWideSlot<BrightStarDataService>().reset(); }

BrightStarDataService::BrightStarDataService() : _state(std::make_shared<State>()) {
    _state->pending = catalogueLoad(_state, &_load, true);
}

QCoro::Task<BrightStarList> BrightStarDataService::loadBrightStars() { return keptOrLoading(_state, &State::brightStars); }

// Static, with its own shared_ptr to the state, so the coroutine can finish after the service has
// been destroyed, as resetForTests may do during a load.
QCoro::Task<BrightStarList> BrightStarDataService::_load(std::shared_ptr<State> state) {
    state->isLoading = true;
    state->lastError.reset();
    try {
        const QString fileName = QStringLiteral("bright_stars.json");
        const QString text = co_await WebCatalogLoader::loadJson(fileName);
        // The lambda carries its own copy of the text and calls the static decode, so the work
        // touches no service state.
        auto decoding = [text] { return decode(text); };
        QCoro::Task working = runCatalogueWork(std::move(decoding));
        auto list = std::make_shared<const QList<BrightStar>>(co_await std::move(working));
        // The list must be in place before the counter moves, because charts repaint on that
        // change and read brightStars. A failed load never moves the counter.
        state->brightStars = list;
        state->changes->setValue(state->changes->value() + 1);
        addDebugMessage(QStringLiteral("BrightStarDataService: Loaded %1 bright stars").arg(list->size()));
        state->isLoading = false;
        co_return list;
    } catch (...) {
        // Everything is caught here, so awaiting callers get a null list and never an exception.
        const CaughtError error = currentCatalogueError();
        state->lastError = QStringLiteral("Error loading bright stars data: ") + error.message;
        logCatalogueFailure(QStringLiteral("BrightStarDataService"), *state->lastError,
                            QStringLiteral("Stack trace: ") + error.trace);
        state->isLoading = false;
        co_return BrightStarList();
    }
}
