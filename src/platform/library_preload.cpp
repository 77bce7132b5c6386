#include "platform/library_preload.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QtConcurrent/QtConcurrentRun>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

QFuture<void> preloadLibraries(const QStringList& paths) {
#ifdef Q_OS_UNIX
    return QtConcurrent::run([paths] {
        // Never closed: the event loop's load takes them over.
        for (const QString& path : paths) (void)dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    });
#else
    Q_UNUSED(paths);
    return QtFuture::makeReadyFuture();
#endif
}

QFuture<void> tlsBackendReady() {
    // Qt's TLS backends are loaded and initialised under their own locks; Qt's HTTP thread starts
    // them off the event loop the same way.
    static const QFuture<void> ready = QtConcurrent::run([] {
        if (QSslSocket::supportsSsl()) (void)QSslConfiguration::defaultConfiguration();
    });
    return ready;
}
