/*
 * Looks up and reads assets from a resource bundle linked into the program. Both the existence
 * check and the readers register the bundle first, then turn the caller's path into a resource
 * path, and only then ask QFile. Text reading builds on byte reading, so a missing asset is logged
 * once, in readBytes().
 */
#include "platform/assets.h"

#include "platform/debug_log.h"

#include <QDir>
#include <QFile>
#include <QResource>

// The rcc bundle of the assets folder, linked in as bytes (cmake/KorvoAssets.cmake).
extern "C" __attribute__((visibility("hidden"))) const unsigned char korvo_assets_rcc[];

void AssetReader::registerBuiltIn() {
    // The static local runs the registration once per process, on the first call; a failed attempt
    // is logged and not tried again.
    static const bool registered = [] {
        const bool ok = QResource::registerResource(korvo_assets_rcc);
        if (!ok) addDebugMessage(QStringLiteral("AssetReader: the built-in assets could not be registered"));
        return ok;
    }();
    (void)registered;
}

std::optional<QString> AssetReader::resourcePath(const QString& assetPath) {
    // For example "assets/a/../b.png" gives ":/assets/b.png", while "assets/../b.png" cleans to
    // "b.png" and is refused.
    const QString clean = QDir::cleanPath(assetPath);
    // After cleaning, a ".." that would leave the assets folder shows up as a different first segment.
    if (!clean.startsWith(QLatin1String("assets/"))) return std::nullopt;
    return QStringLiteral(":/") + clean;
}

bool AssetReader::exists(const QString& assetPath) {
    registerBuiltIn();
    const auto path = resourcePath(assetPath);
    return path && QFile::exists(*path);
}

std::optional<QByteArray> AssetReader::readBytes(const QString& assetPath) {
    registerBuiltIn();
    const auto path = resourcePath(assetPath);
    if (!path) {
        addDebugMessage(QStringLiteral("AssetReader: not an asset path: ") + assetPath);
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        addDebugMessage(QStringLiteral("AssetReader: missing asset ") + assetPath);
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<QString> AssetReader::readText(const QString& assetPath) {
    const auto bytes = readBytes(assetPath);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
}
