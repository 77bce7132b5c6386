#include "platform/library_preload.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QtConcurrent/QtConcurrentRun>

QFuture<void> tlsBackendReady() {
    // Qt's TLS backends are loaded and initialised under their own locks; Qt's HTTP thread starts
    // them off the event loop the same way.
    static const QFuture<void> ready = QtConcurrent::run([] {
        if (QSslSocket::supportsSsl()) (void)QSslConfiguration::defaultConfiguration();
    });
    return ready;
}
