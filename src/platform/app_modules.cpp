/*
 * Locates loadable modules and helper programs in one folder and finds entry points in the
 * modules. A folder set by setFolder() applies to later lookups; while it is empty, "data" beside
 * the executable is used. Modules are loaded on first use and kept by full path, so changing the
 * folder does not reuse a module loaded from the old one.
 */
#include "platform/app_modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>

namespace {

QString& appModulesFolder() {
    static QString folder;
    return folder;
}

// Loaded modules by file, never unloaded: their code may still run from objects they made.
QHash<QString, QLibrary*>& appModulesLoaded() {
    static QHash<QString, QLibrary*> loaded;
    return loaded;
}

} // namespace

void AppModules::setFolder(const QString& folder) {
    appModulesFolder() = folder;
}

QString AppModules::folder() {
    if (!appModulesFolder().isEmpty()) return appModulesFolder();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
}

QString AppModules::filePath(const QString& name) {
#ifdef Q_OS_WIN
    const QString file = name + QStringLiteral(".dll");
#else
    const QString file = name + QStringLiteral(".so");
#endif
    return QDir(folder()).filePath(file);
}

QString AppModules::programPath(const QString& name) {
#ifdef Q_OS_WIN
    return QDir(folder()).filePath(name + QStringLiteral(".exe"));
#else
    return QDir(folder()).filePath(name);
#endif
}

QFunctionPointer AppModules::resolve(const QString& name, const char* entry, QString* error) {
    const QString path = filePath(name);
    // Indexing inserts a null entry for a new path, and the reference points into the hash, so it
    // must not be used after the hash is changed.
    QLibrary*& library = appModulesLoaded()[path];
    if (!library) {
        auto* candidate = new QLibrary(path);
        if (!candidate->load()) {
            if (error)
                *error = QStringLiteral("the module %1 cannot be loaded: %2").arg(path, candidate->errorString());
            delete candidate;
            // Drops the null entry, leaving only loaded modules in the hash; the next call tries
            // the file again.
            appModulesLoaded().remove(path);
            return nullptr;
        }
        library = candidate;
    }
    const QFunctionPointer function = library->resolve(entry);
    if (!function && error)
        *error = QStringLiteral("the module %1 has no entry %2").arg(path, QString::fromLatin1(entry));
    return function;
}
