/*
 * Reads catalogue files through one shared pending result per file name, created on the first
 * request for that file.
 */
#include "catalogues/web_catalog_loader.h"

#include "catalogues/catalogue_support.h"

QHash<QString, std::shared_ptr<SharedPendingResult<QString>>>& WebCatalogLoader::_reads() {
    static QHash<QString, std::shared_ptr<SharedPendingResult<QString>>> reads;
    return reads;
}

QCoro::Task<QString> WebCatalogLoader::loadJson(QString fileName) {
    std::shared_ptr<SharedPendingResult<QString>>& read = _reads()[fileName];
    if (!read) {
        read = std::make_shared<SharedPendingResult<QString>>([fileName] { return _loadJsonUncached(fileName); });
    }
    // The reference points into the hash, where another file's insert or a reset could invalidate
    // it during the wait; this copy keeps the read alive.
    std::shared_ptr<SharedPendingResult<QString>> keep = read;
    co_return co_await keep->get();
}

QCoro::Task<QString> WebCatalogLoader::_loadJsonUncached(QString fileName) {
    const QString assetPath = QStringLiteral("assets/database/") + fileName;
    co_return co_await readCatalogueAssetText(assetPath);
}

void WebCatalogLoader::resetForTests() { _reads().clear(); }
