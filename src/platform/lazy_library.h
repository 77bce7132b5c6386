#pragma once

#include <QLibrary>
#include <QString>

// A C library loaded when the application first needs it rather than with the application: the
// start-up then neither maps it nor binds its symbols. Opened once by its versioned file name and
// never unloaded; the functions are resolved by name into pointers of their declared types.
class LazyLibrary {
public:
    // what names the library in the reasons, e.g. "the archive reader".
    LazyLibrary(const QString& file, const QString& what);

    // Sets function to the library's symbol name; a missing one is kept as the reason.
    template <typename FunctionPointer> void resolve(FunctionPointer& function, const char* name) {
        function = reinterpret_cast<FunctionPointer>(resolveAddress(name));
    }

    // Empty once the library opened and every function was found; else why not, in words for the
    // debug log and the error shown.
    const QString& missing() const { return _missing; }

private:
    QFunctionPointer resolveAddress(const char* name);

    // Its destruction leaves the library loaded.
    QLibrary _library;
    QString _what;
    QString _missing;
};
