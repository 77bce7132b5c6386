#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include "platform/async.h"
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// What the catalogue services share: reading asset text, decoding JSON, logging caught errors.

// Reads an asset ("assets/database/<file>") as UTF-8 text. The file is read on a worker so a large
// catalogue never holds up the event loop. Throws CatalogueError when the asset does not exist.
QCoro::Task<QString> readCatalogueAssetText(QString assetPath);

// Tests feed fixture texts in place of the built-in assets; an empty reader restores them.
// Coroutines take their arguments by value: a reference would outlive the caller's temporary.
using CatalogueAssetReader = std::function<QCoro::Task<QString>(QString assetPath)>;
void setCatalogueAssetReaderForTests(CatalogueAssetReader reader);

// Decodes JSON text; throws CatalogueError with the reader's complaint.
QJsonDocument decodeCatalogueJson(const QString& text);
// The root as an array / object; throws CatalogueError naming what was found instead.
QJsonArray catalogueRootArray(const QJsonDocument& document);
QJsonObject catalogueRootObject(const QJsonDocument& document);
// Every element as an object; throws CatalogueError for the first one that is not.
QList<QJsonObject> catalogueObjects(const QJsonArray& array);

// The message and trace of the exception being handled; call only inside a catch block.
struct CaughtError {
    QString message;
    QString trace;
};
CaughtError currentCatalogueError();

// The two debug-log lines of a caught error: "<component>: <text>" and "<component>: <traceLine>".
void logCatalogueFailure(const QString& component, const QString& text, const QString& traceLine);

// The slot of a process-wide catalogue service: created on first use, emptied by resetForTests.
template <typename Service>
std::unique_ptr<Service>& processWideSlot() {
    static std::unique_ptr<Service> slot;
    return slot;
}

// The one-load-in-flight of a catalogue service whose state the load runs on. The load holds the
// state only while it runs, so a service dropped meanwhile (tests) is not kept alive by itself.
// With retryOnNothing, a null result is handed to that load's callers but not kept.
template <typename T, typename State>
std::unique_ptr<SharedPendingResult<T>> catalogueLoad(const std::shared_ptr<State>& state,
                                                      QCoro::Task<T> (*load)(std::shared_ptr<State>),
                                                      bool retryOnNothing) {
    std::weak_ptr<State> weak = state;
    typename SharedPendingResult<T>::FailureTest failure;
    if (retryOnNothing) failure = [](const T& value) { return !value; };
    return std::make_unique<SharedPendingResult<T>>(
        [weak, load]() -> QCoro::Task<T> {
            std::shared_ptr<State> locked = weak.lock();
            if (!locked) co_return T();
            co_return co_await load(locked);
        },
        std::move(failure));
}

// A catalogue service's answer: what its state keeps once loaded, else the answer of its one load
// in flight (started when none runs). The state stays alive while the caller waits.
template <typename State, typename T>
QCoro::Task<T> keptOrLoading(std::shared_ptr<State> state, T State::*kept) {
    if (state.get()->*kept) co_return std::as_const(state.get()->*kept);
    co_return co_await state->pending->get();
}
