#pragma once

#include <QString>

#include <source_location>
#include <stdexcept>

// A failure while reading catalogue data. Records and decoders throw it; the catalogue services
// catch it, log it with its trace and hand their callers no data.
class CatalogueError : public std::runtime_error {
public:
    explicit CatalogueError(const QString& message,
                            std::source_location where = std::source_location::current());

    QString message() const { return _message; }
    // Where it was raised: the function and line, a one-frame stand-in for a stack trace.
    QString trace() const { return _trace; }

private:
    QString _message;
    QString _trace;
};
