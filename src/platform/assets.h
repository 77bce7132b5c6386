#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The application's asset files, built in as Qt resources. Callers name an asset by its path in
// the source tree ("assets/database/<file>", "assets/messier/<id>.png"); it is found at
// ":/assets/...". A missing asset gives none and a debug-log line.
class AssetReader {
public:
    // Makes ":/assets/..." resolve for anything that opens a resource path directly. The readers
    // below do it themselves; a program calls it once at start. Calling it again does nothing.
    static void registerBuiltIn();

    // The resource path of an asset, or none for a path outside "assets/" (".." included).
    static std::optional<QString> resourcePath(const QString& assetPath);

    static bool exists(const QString& assetPath);
    static std::optional<QByteArray> readBytes(const QString& assetPath);
    // The asset decoded as UTF-8.
    static std::optional<QString> readText(const QString& assetPath);
};
