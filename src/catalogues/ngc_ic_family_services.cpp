/*
 * Loads galaxies, nebulae and star clusters from the NGC and IC files into shared read-only lists.
 * Each load first takes its own hold on the service's shared state, fetches the text, hands
 * decoding to runCatalogueWork and then stores the finished list in that state. A stored list
 * answers later calls without another load. A load that fails as a whole leaves its message in
 * lastError and yields null, so a later call tries again. Galaxy services turn away overlapping
 * loads by a flag; the other two let them run.
 */
#include "catalogues/ngc_ic_family_services.h"

#include "catalogues/catalogue_error.h"
#include "platform/debug_log.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/catalogue_work.h"
#include "catalogues/web_catalog_loader.h"

#include <QJsonArray>

#include <algorithm>

namespace {
// A missing or null type counts as empty text, so the row is merely not selected. Any other kind
// that is not text throws, and the decoders call this outside their per-row try, so it ends the
// whole file.
QString typeText(const QJsonObject& row) {
    const QJsonValue value = row.value(QStringLiteral("Type"));
    if (value.isUndefined() || value.isNull()) return QString();
    if (!value.isString()) throw CatalogueError(QStringLiteral("\"Type\" must be a String"));
    return value.toString();
}

QString nameForLog(const QJsonObject& row) {
    const QJsonValue name = row.value(QStringLiteral("Name"));
    if (name.isString()) return name.toString();
    // Only an array or object can be a JSON document, so the value is wrapped in an array and the
    // brackets cut off again: 12 becomes [12] and then 12. A missing name prints as null.
    return QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Names compare by character code, so "NGC10" comes before "NGC9". The stable sort leaves equal
// names in the order they were appended.
template <typename Record>
void sortByName(QList<Record>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.name().compare(b.name()) < 0; });
}
} // namespace

template <typename Galaxy>
QCoro::Task<NgcIcRecords<Galaxy>> GalaxyDataService<Galaxy>::loadGalaxies() {
    std::shared_ptr<State> state = _state;
    // The const view makes this a copy of the pointer, so the state keeps its list.
    if (state->list) co_return std::as_const(state->list);
    if (state->isLoading) co_return NgcIcRecords<Galaxy>();
    const QString serviceName = QString::fromLatin1(_serviceName);
    const QString fileName = QString::fromLatin1(_fileName);
    const QString catalogueName = QString::fromLatin1(_catalogueName);
    co_return co_await _load(state, serviceName, fileName, catalogueName);
}

template <typename Galaxy>
QList<Galaxy> GalaxyDataService<Galaxy>::decode(const QString& text) {
    QList<Galaxy> galaxies;
    for (const QJsonObject& row : catalogueObjects(catalogueRootArray(decodeCatalogueJson(text)))) {
        // The match is exact, so "GPair" and "GCl" stay out, and a type that is not text is simply
        // unequal. Nothing here catches an exception from fromJson: one such row fails the whole
        // galaxy load, while the nebula and cluster decoders drop only the row.
        if (row.value(QStringLiteral("Type")) == QJsonValue(QStringLiteral("G"))) galaxies.append(Galaxy::fromJson(row));
    }
    return galaxies;
}

// Static, with its parameters taken by value: they live in the coroutine, so it can resume after
// the service object has been destroyed.
template <typename Galaxy>
QCoro::Task<NgcIcRecords<Galaxy>> GalaxyDataService<Galaxy>::_load(std::shared_ptr<State> state, QString serviceName,
                                                                   QString fileName, QString catalogueName) {
    // Must be set before the first co_await, because other calls can arrive while this one is
    // suspended.
    state->isLoading = true;
    state->lastError.reset();
    try {
        const QString text = co_await WebCatalogLoader::loadJson(fileName);
        auto decoding = [text] { return decode(text); };
        QCoro::Task working = runCatalogueWork(std::move(decoding));
        // The list is assigned only once decoding has succeeded, so a failure leaves it null.
        state->list = std::make_shared<const QList<Galaxy>>(co_await std::move(working));
        addDebugMessage(QStringLiteral("%1: Loaded %2 galaxies from %3 catalogue")
                            .arg(serviceName)
                            .arg(state->list->size())
                            .arg(catalogueName));
    } catch (...) {
        const CaughtError error = currentCatalogueError();
        state->lastError = QStringLiteral("Error loading galaxy data: ") + error.message;
        logCatalogueFailure(serviceName, *state->lastError, QStringLiteral("Stack trace: ") + error.trace);
    }
    // Placed after the handler so that success and failure both clear the flag; left set, it would
    // turn away each later retry.
    state->isLoading = false;
    co_return std::as_const(state->list);
}

// The template bodies are in this source file, so a further galaxy record type needs its own line
// here to link.
template class GalaxyDataService<NGCGalaxy>;
template class GalaxyDataService<ICGalaxy>;

NGCGalaxyDataService& NGCGalaxyDataService::instance() {
    auto& slot = processWideSlot<NGCGalaxyDataService>();
    if (!slot) {
        slot.reset(new NGCGalaxyDataService());
        // The task is not awaited. Its outcome reaches callers through the state, by galaxies(),
        // isLoading() and lastError().
        slot->loadNGCGalaxyData();
    }
    return *slot;
}

// References from instance() dangle after this. A load still running holds the old state and
// finishes there, so it cannot fill the list of the next instance.
void NGCGalaxyDataService::resetForTests() { processWideSlot<NGCGalaxyDataService>().reset(); }

ICGalaxyDataService& ICGalaxyDataService::instance() {
    auto& slot = processWideSlot<ICGalaxyDataService>();
    if (!slot) {
        slot.reset(new ICGalaxyDataService());
        slot->loadICGalaxyData();
    }
    return *slot;
}

void ICGalaxyDataService::resetForTests() { processWideSlot<ICGalaxyDataService>().reset(); }

template <typename Nebula>
QList<Nebula> NebulaDataService<Nebula>::decode(const QString& text, const QString& serviceName) {
    QList<Nebula> nebulae;
    for (const QJsonObject& row : catalogueObjects(catalogueRootArray(decodeCatalogueJson(text)))) {
        // Looks for a capital N anywhere in the type: "PN" and "Cl+N" pass, "OCl" does not. "Cl+N"
        // rows also pass the star cluster test.
        if (!typeText(row).contains(QLatin1Char('N'))) continue;
        try {
            nebulae.append(Nebula::fromJson(row));
        } catch (const CatalogueError& error) {
            logCatalogueMessage(
                QStringLiteral("%1: Error parsing nebula %2: %3").arg(serviceName, nameForLog(row), error.message()));
        }
    }
    sortByName(nebulae);
    return nebulae;
}

// The owner may be destroyed while this is suspended, so everything needed from the members is
// copied into locals before the co_await. Code after that point must not touch a member.
template <typename Nebula>
QCoro::Task<NgcIcRecords<Nebula>> NebulaDataService<Nebula>::loadNebulae() {
    std::shared_ptr<State> state = _state;
    if (state->list) co_return std::as_const(state->list);
    const QString serviceName = QString::fromLatin1(_serviceName);
    const QString catalogueName = QString::fromLatin1(_catalogueName);
    const QString loadedText = QString::fromLatin1(_loadedText);
    state->lastError.reset();
    try {
        const QString fileName = QString::fromLatin1(_fileName);
        const QString text = co_await WebCatalogLoader::loadJson(fileName);
        auto decoding = [text, serviceName] { return decode(text, serviceName); };
        QCoro::Task working = runCatalogueWork(std::move(decoding));
        auto list = std::make_shared<const QList<Nebula>>(co_await std::move(working));
        state->list = list;
        addDebugMessage(QStringLiteral("%1: Loaded %2 %3").arg(serviceName).arg(list->size()).arg(loadedText));
        // Returns this call's own list, even if an overlapping load replaces the stored one.
        co_return list;
    } catch (...) {
        const CaughtError error = currentCatalogueError();
        // Passing both texts in one arg call keeps a "%1" inside the error message from being
        // taken as a placeholder.
        state->lastError = QStringLiteral("Failed to load %1 nebula data: %2").arg(catalogueName, error.message);
        logCatalogueFailure(serviceName, QStringLiteral("Error loading data: ") + error.message,
                            QStringLiteral("Stack trace: ") + error.trace);
        co_return NgcIcRecords<Nebula>();
    }
}

template class NebulaDataService<NGCNebula>;
template class NebulaDataService<ICNebula>;

QList<StarCluster> StarClusterDataService::decodeFile(const QString& text, const QString& catalogueName) {
    QList<StarCluster> clusters;
    for (const QJsonObject& row : catalogueObjects(catalogueRootArray(decodeCatalogueJson(text)))) {
        const QString type = typeText(row).toUpper();
        // The type was put in upper case because the files write "Cl": "OCl" becomes "OCL" and
        // matches. The asterisk lets in "*", "**" and "*Ass".
        if (!type.contains(QLatin1String("CL")) && !type.contains(QLatin1Char('*'))) continue;
        try {
            clusters.append(StarCluster::fromJson(row));
        } catch (const CatalogueError& error) {
            logCatalogueMessage(QStringLiteral("StarClusterDataService: Error parsing %1 cluster %2: %3")
                                .arg(catalogueName, nameForLog(row), error.message()));
        }
    }
    return clusters;
}

QCoro::Task<NgcIcRecords<StarCluster>> StarClusterDataService::loadStarClusterData() {
    std::shared_ptr<State> state = _state;
    if (state->list) co_return std::as_const(state->list);
    co_return co_await _load(state);
}

QCoro::Task<NgcIcRecords<StarCluster>> StarClusterDataService::_load(std::shared_ptr<State> state) {
    const QString service = QStringLiteral("StarClusterDataService");
    state->lastError.reset();
    try {
        QList<StarCluster> clusters;
        for (const char* catalogue : {"NGC", "IC"}) {
            const QString name = QString::fromLatin1(catalogue);
            try {
                // "NGC" gives "ngc_objects.json" and "IC" gives "ic_objects.json".
                const QString fileName = name.toLower() + QStringLiteral("_objects.json");
                const QString text = co_await WebCatalogLoader::loadJson(fileName);
                auto decoding = [text, name] { return decodeFile(text, name); };
                QCoro::Task working = runCatalogueWork(std::move(decoding));
                clusters.append(co_await std::move(working));
            } catch (...) {
                // One unreadable file does not hide the other's clusters.
                addDebugMessage(QStringLiteral("%1: Error loading %2 data: %3")
                                    .arg(service, name, currentCatalogueError().message));
            }
        }
        // Sorting waits until both files are in, since the merged list needs one common order. The
        // list is moved into the work, and mutable allows sorting it in place.
        auto sorting = [clusters = std::move(clusters)]() mutable {
            sortByName(clusters);
            return clusters;
        };
        QCoro::Task working = runCatalogueWork(std::move(sorting));
        auto list = std::make_shared<const QList<StarCluster>>(co_await std::move(working));
        // Stored even when a file was skipped above, so later calls return this list without
        // reading the files again, and lastError stays unset.
        state->list = list;
        addDebugMessage(QStringLiteral("%1: Loaded %2 star cluster objects").arg(service).arg(list->size()));
        co_return list;
    } catch (...) {
        const CaughtError error = currentCatalogueError();
        state->lastError = QStringLiteral("Failed to load star cluster data: ") + error.message;
        logCatalogueFailure(service, QStringLiteral("Error loading data: ") + error.message,
                            QStringLiteral("Stack trace: ") + error.trace);
        co_return NgcIcRecords<StarCluster>();
    }
}
