#include "host/host_services.h"
#include "host/host_window.h"
#include "host/module_load.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(terminationPipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the window like the user would, so the process ends normally.
void closeOnTerminationSignals(QWidget& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        [[maybe_unused]] auto read = ::read(terminationPipe[0], &byte, 1);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
} // namespace

int main(int argc, char** argv) {
    shareHeapArenas();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);

    const QString dataDir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    // The fonts are read and the module loads on workers while the window's surface is made ready here.
    FontDatabaseLoad fonts;
    ModuleLoad module(QDir(dataDir).filePath(QStringLiteral("app.so")));
    HostWindow window;
    closeOnTerminationSignals(window);
    prepareWindowSurface(window);
    QString error;
    const KorvoAppMainFn entry = module.wait(&error);
    if (!entry) {
        std::fprintf(stderr, "Korvo: %s\n", qPrintable(error));
        return 1;
    }

    // Arguments after the program name, as UTF-8.
    std::vector<QByteArray> utf8;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) utf8.push_back(argument.toUtf8());
    std::vector<const char*> arguments;
    for (const QByteArray& a : utf8) arguments.push_back(a.constData());
    arguments.push_back(nullptr);

    const QByteArray dataDirUtf8 = dataDir.toUtf8();
    KorvoHostServices services{sizeof(KorvoHostServices), &window, dataDirUtf8.constData()};
    if (entry(static_cast<int>(utf8.size()), arguments.data(), &services) != 0) {
        std::fprintf(stderr, "Korvo: the application failed to start\n");
        return 1;
    }

    // Show once the first frame is laid out, so the window never flashes empty.
    QTimer::singleShot(0, &window, [&window] { showWindowOnce(window); });
    const int code = application.exec();
    return code == 0 ? 0 : 1;
}
