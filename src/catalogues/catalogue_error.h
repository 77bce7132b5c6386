#pragma once

#include <QString>

#include <source_location>
#include <stdexcept>

#if defined(__cpp_lib_source_location)
using CatalogueErrorSource = std::source_location;
#else
// clang 14 over libstdc++ 12 (the fuzz build) has no std::source_location; its builtins give the
// same two facts.
struct CatalogueErrorSource {
    static constexpr CatalogueErrorSource current(const char* function = __builtin_FUNCTION(),
                                                  unsigned line = __builtin_LINE()) {
        return {function, line};
    }
    constexpr const char* function_name() const { return function; }
    constexpr unsigned line() const { return lineNumber; }

    const char* function;
    unsigned lineNumber;
};
#endif

// A failure while reading catalogue data. Records and decoders throw it; the catalogue services
// catch it, log it with its trace and hand their callers no data.
class CatalogueError : public std::runtime_error {
public:
    explicit CatalogueError(const QString& message, CatalogueErrorSource where = CatalogueErrorSource::current());

    QString message() const { return _message; }
    // Where it was raised: the function and line, a one-frame stand-in for a stack trace.
    QString trace() const { return _trace; }

private:
    QString _message;
    QString _trace;
};
