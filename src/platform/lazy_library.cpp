/*
 * Loads the library on construction and keeps only the first failure, of the load or a symbol, for
 * missing().
 */
#include "platform/lazy_library.h"

LazyLibrary::LazyLibrary(const QString& file, const QString& what) : _library(file), _what(what) {
    if (!_library.load()) _missing = QStringLiteral("%1 cannot be loaded: %2").arg(_what, _library.errorString());
}

QFunctionPointer LazyLibrary::resolveAddress(const char* name) {
    // QLibrary::resolve() would otherwise try to load the library again.
    if (!_library.isLoaded()) return nullptr;
    const QFunctionPointer address = _library.resolve(name);
    if (!address && _missing.isEmpty())
        _missing = QStringLiteral("%1 %2 lacks %3").arg(_what, _library.fileName(), QString::fromLatin1(name));
    return address;
}
