#include "host/host_services.h"
#include "main/app_main.h"
#include "main/theme.h"
#include "platform/app_modules.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>

// The module's one exported entry point. The host's arguments are accepted and not read: the
// application defines no options.
extern "C" __attribute__((visibility("default"))) int korvo_app_main(int, const char* const*,
                                                                      const KorvoHostServices* host) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application || !host || host->size < sizeof(KorvoHostServices) || !host->window) {
        std::fprintf(stderr, "Korvo: the host did not provide an application and a window\n");
        return 1;
    }
    // The modules loaded on first use lie beside this one.
    if (host->dataDir) AppModules::setFolder(QString::fromUtf8(host->dataDir));
    applyKorvoTheme(*application);
    startKorvoApp(static_cast<QWidget*>(host->window));
    return 0;
}
