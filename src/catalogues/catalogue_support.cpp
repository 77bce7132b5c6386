/*
 * Takes a catalogue from asset path to text, from text to a JSON document, and from there to a
 * root array or object. Input of the wrong shape ends in a CatalogueError, which a service's catch
 * block turns into a message, a trace and two log lines. Reading is the one asynchronous step; the
 * decoders keep no state, so a worker may run them. The only state held here is the replacement
 * reader for tests.
 */
#include "catalogues/catalogue_support.h"

#include "catalogues/catalogue_error.h"
#include "catalogues/catalogue_json.h"
#include "platform/assets.h"
#include "platform/debug_log.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <optional>

namespace {
// An empty std::function tests false, which is how readCatalogueAssetText knows to use the
// built-in assets.
CatalogueAssetReader& testReader() {
    static CatalogueAssetReader reader;
    return reader;
}

QString kindOfRoot(const QJsonDocument& document) {
    if (document.isArray()) return QStringLiteral("List");
    if (document.isObject()) return QStringLiteral("Map");
    return QStringLiteral("Null");
}
} // namespace

QCoro::Task<QString> readCatalogueAssetText(QString assetPath) {
    if (testReader()) {
        // Copied before the wait, so that setting another reader meanwhile cannot destroy the
        // function object whose coroutine is still running.
        CatalogueAssetReader reader = testReader();
        co_return co_await reader(assetPath);
    }
    const std::optional<QString> path = AssetReader::resourcePath(assetPath);
    if (!path || !AssetReader::exists(assetPath))
        throw CatalogueError(QStringLiteral("Unable to load asset: ") + assetPath);
    // The worker gets its own copy of the path and hands back plain text; it touches no shared object.
    const QString resource = *path;
    // Named before the co_await: GCC 12 destroys a lambda temporary inside a co_await expression twice.
    auto read = [resource]() -> std::optional<QString> {
        QFile file(resource);
        // A failed open travels back as nullopt and becomes the same error as a missing asset; an
        // empty file yields an empty text and is no failure here.
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return QString::fromUtf8(file.readAll());
    };
    QFuture<std::optional<QString>> reading = QtConcurrent::run(read);
    std::optional<QString> text = co_await reading;
    if (!text) throw CatalogueError(QStringLiteral("Unable to load asset: ") + assetPath);
    co_return *text;
}

void setCatalogueAssetReaderForTests(CatalogueAssetReader reader) { testReader() = std::move(reader); }

QJsonDocument decodeCatalogueJson(const QString& text) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The offset counts bytes of the UTF-8 form, not characters of the QString: each "ö" before
    // the error moves it one further along.
    if (error.error != QJsonParseError::NoError)
        throw CatalogueError(QStringLiteral("FormatException: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    return document;
}

QJsonArray catalogueRootArray(const QJsonDocument& document) {
    if (!document.isArray())
        throw CatalogueError(QStringLiteral("root must be a List, got ") + kindOfRoot(document));
    return document.array();
}

QJsonObject catalogueRootObject(const QJsonDocument& document) {
    if (!document.isObject())
        throw CatalogueError(QStringLiteral("root must be a Map, got ") + kindOfRoot(document));
    return document.object();
}

// One wrong element rejects the whole array, so callers never get a partial list; an empty array
// gives an empty list.
QList<QJsonObject> catalogueObjects(const QJsonArray& array) {
    QList<QJsonObject> objects;
    objects.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            throw CatalogueError(QStringLiteral("element must be a Map, got ") + jsonKindName(value));
        objects.append(value.toObject());
    }
    return objects;
}

CaughtError currentCatalogueError() {
    try {
        // Rethrows the exception being handled so that the handlers below can sort it by type.
        // With none being handled, a bare throw ends the program.
        throw;
    } catch (const CatalogueError& error) {
        return {error.message(), error.trace()};
    } catch (const std::exception& error) {
        return {QString::fromUtf8(error.what()), QStringLiteral("(no trace)")};
    } catch (...) {
        return {QStringLiteral("unknown error"), QStringLiteral("(no trace)")};
    }
}

void logCatalogueFailure(const QString& component, const QString& text, const QString& traceLine) {
    addDebugMessage(component + QStringLiteral(": ") + text);
    addDebugMessage(component + QStringLiteral(": ") + traceLine);
}
