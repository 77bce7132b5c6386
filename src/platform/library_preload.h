#pragma once

#include <QFuture>
#include <QString>

// Maps and binds a shared library on a worker, with everything it links, so that the event loop's
// own load of the same file later (QLibrary, Qt's plugin loader) finds it in place and returns at
// once: the loader's work, which takes tens of milliseconds for a library that brings GLib or
// OpenSSL along, then never holds a turn. The library stays loaded for the rest of the process. A
// file that cannot be loaded is left for the later load to report.
QFuture<void> preloadLibrary(const QString& path);

// Loads and starts the TLS backend on a worker once per process; the same future to every caller.
// A request on the event loop awaits it before its first HTTPS exchange, which would otherwise
// load Qt's TLS plugin and OpenSSL inside that turn.
QFuture<void> tlsBackendReady();
