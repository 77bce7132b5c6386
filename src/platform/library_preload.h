#pragma once

#include <QFuture>

// Loads and starts the TLS backend on a worker once per process; the same future to every caller.
// A request on the event loop awaits it before its first HTTPS exchange, which would otherwise
// load Qt's TLS plugin and OpenSSL inside that turn.
QFuture<void> tlsBackendReady();
