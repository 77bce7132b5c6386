#pragma once

#include <QFuture>
#include <QStringList>

// Maps and binds shared libraries on a worker, in order, each with everything it links, so that the
// event loop's own load of the same file later (QLibrary, Qt's plugin loader) finds it in place and
// returns at once: the loader's work, which takes tens of milliseconds for a library that brings
// GLib or OpenSSL along, then never holds a turn. A path without a folder is looked up as the
// loader looks up a library's name. The libraries stay loaded for the rest of the process. A file
// that cannot be loaded is left for the later load to report.
QFuture<void> preloadLibraries(const QStringList& paths);

// Loads and starts the TLS backend on a worker once per process; the same future to every caller.
// A request on the event loop awaits it before its first HTTPS exchange, which would otherwise
// load Qt's TLS plugin and OpenSSL inside that turn.
QFuture<void> tlsBackendReady();
