/*
 * Loads the constellation figures and shares one immutable map among the callers. The first
 * instance() call creates the service and starts the load; loadLines then answers with the kept
 * map or waits on the load in flight. Static functions decode the text on a catalogue worker
 * without touching the service, and _load stores the result, announces it and logs it.
 */
#include "catalogues/constellation_lines_data_service.h"

#include "catalogues/catalogue_error.h"
#include "catalogues/catalogue_json.h"
#include "platform/debug_log.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/catalogue_work.h"
#include "catalogues/web_catalog_loader.h"

ConstellationLinesDataService& ConstellationLinesDataService::instance() {
    auto& slot = processWideSlot<ConstellationLinesDataService>();
    if (!slot) {
        slot.reset(new ConstellationLinesDataService());
        // The slot is filled before the load starts, so an instance() call made during that start
        // finds this object. The task is not awaited here; later callers join the load through the
        // state.
        slot->loadLines();
    }
    return *slot;
}

// A load still running holds the old state itself and finishes into it, unseen by the next
// instance.
void ConstellationLinesDataService::resetForTests() { processWideSlot<ConstellationLinesDataService>().reset(); }

ConstellationLinesDataService::ConstellationLinesDataService() : _state(std::make_shared<State>()) {
    // Nothing needs retrying: even a failed load yields a non-null pointer, to an empty map.
    _state->pending = catalogueLoad(_state, &_load, false);
}

QCoro::Task<ConstellationLines> ConstellationLinesDataService::loadLines() { return keptOrLoading(_state, &State::lines); }

QMap<QString, QList<ConstellationSegment>> ConstellationLinesDataService::parseLines(const QJsonDocument& document) {
    QMap<QString, QList<ConstellationSegment>> out;
    const QJsonObject root = catalogueRootObject(document);
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isArray())
            throw CatalogueError(QStringLiteral("%1 must be a List, got %2").arg(it.key(), jsonKindName(it.value())));
        QList<ConstellationSegment> segments;
        for (const QJsonValue& item : it.value().toArray()) {
            if (!item.isArray())
                throw CatalogueError(QStringLiteral("segment of %1 must be a List, got %2").arg(it.key(), jsonKindName(item)));
            const QJsonArray pair = item.toArray();
            // A list such as [] or [7] joins no two stars and is skipped, while [7, 8, 9] gives
            // {7, 8}. A non-integer in the first two places rejects the whole file.
            if (pair.size() < 2) continue;
            if (!isJsonInteger(pair[0]) || !isJsonInteger(pair[1]))
                throw CatalogueError(QStringLiteral("segment of %1 must hold integers").arg(it.key()));
            segments.append({catalogueInteger(pair[0]), catalogueInteger(pair[1])});
        }
        // A key without usable segments still gets an entry, with an empty list.
        out.insert(it.key(), segments);
    }
    return out;
}

QMap<QString, QList<ConstellationSegment>> ConstellationLinesDataService::decode(const QString& text) {
    return parseLines(decodeCatalogueJson(text));
}

QCoro::Task<ConstellationLines> ConstellationLinesDataService::_load(std::shared_ptr<State> state) {
    ConstellationLines lines;
    try {
        const QString fileName = QStringLiteral("constellation_lines.json");
        const QString text = co_await WebCatalogLoader::loadJson(fileName);
        auto decoding = [text] { return decode(text); };
        QCoro::Task working = runCatalogueWork(std::move(decoding));
        lines = std::make_shared<const QMap<QString, QList<ConstellationSegment>>>(co_await std::move(working));
    } catch (...) {
        const CaughtError error = currentCatalogueError();
        logCatalogueFailure(QStringLiteral("ConstellationLinesDataService"),
                            QStringLiteral("Error loading: ") + error.message, error.trace);
        // Being non-null, the empty map makes keptOrLoading answer at once from now on. The change
        // counter stays as it was, so a failure is not announced.
        state->lines = std::make_shared<const QMap<QString, QList<ConstellationSegment>>>();
        co_return std::as_const(state->lines);
    }
    state->lines = lines;
    // Raised only after the map is stored, so whoever reacts to the change finds it in lines().
    state->changes->setValue(state->changes->value() + 1);
    addDebugMessage(QStringLiteral("ConstellationLinesDataService: Loaded %1 constellations").arg(lines->size()));
    co_return lines;
}
