#include "simulated_telescope.h"
#include "simulator_options.h"
#include "telescope_computer.h"

#include "platform/assets.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "support/private_secret_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <qcoro/qcorotask.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(QStringLiteral("korvo_simulator: ") + line + u'\n'), stderr);
}

// A fresh preference folder for the application (the welcome screen then needs no outside service).
bool writeApplicationPreferences(const QString& folder, const QString& accountUrl, const SimulatorOptions& options) {
    if (!QDir().mkpath(folder)) return false;
    Preferences preferences(QDir(folder).filePath(QStringLiteral("preferences.json")));
    SimulatedTelescope::writeApplicationPreferences(preferences, accountUrl, options);
    preferences.flush();
    return QFile::exists(QDir(folder).filePath(QStringLiteral("preferences.json")));
}

// The application's secure store for the session: a keyring of its own on a private session bus,
// so the session's sign-in stays out of the user's keyring, holding the key to the telescope's
// computer as a user's would once saved. The bus's address, or empty after saying why not.
QString startApplicationKeyring(const TelescopeComputer* computer, const QString& sshKeyName) {
    QString whyNot;
    if (!PrivateSecretService::start(&whyNot)) {
        say(QStringLiteral("no keyring of its own for the application (%1): it keeps the session's sign-in in "
                           "yours, and the downloads panel cannot reach the telescope's computer")
                .arg(whyNot));
        return {};
    }
    if (computer && computer->sshRunning() &&
        !QCoro::waitFor(SecureStore::instance().write(sshKeyName, computer->privateKeyText()))) {
        say(QStringLiteral("the key to the telescope's computer could not be stored for the application"));
    }
    return PrivateSecretService::busAddress();
}

// SIGTERM, SIGINT and SIGHUP end the event loop, so the SSH server and the keyring go with their folders.
int quitPipe[2] = {-1, -1};
void quitOnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
}

// The options that are the program's own, not the telescope's: taken out before the rest is read.
QString takeOption(QStringList& arguments, const QString& name) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == name && i + 1 < arguments.size()) {
            const QString folder = arguments[i + 1];
            arguments.remove(i, 2);
            return folder;
        }
        if (arguments[i].startsWith(name + QLatin1Char('='))) return arguments.takeAt(i).mid(name.size() + 1);
    }
    return {};
}

} // namespace

// korvo_simulator: a simulated telescope on 127.0.0.1. Prints "key=value" lines with its
// addresses, then "ready"; reads console commands from standard input. With
// --app-preferences <folder> it also writes the application's preferences for it there, and
// keeps the application's secure store for the session ("app_dbus=<address>"). With
// --window-for <account URL> it starts no telescope: it prepares the preferences and the secure
// store of one more application window for the simulator serving that account server (a second
// user sharing the telescope), prints "app_dbus=" and "ready", and keeps the store until it ends.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvo_simulator"));
    AssetReader::registerBuiltIn();

    QStringList arguments = app.arguments();
    const QString preferencesFolder = takeOption(arguments, QStringLiteral("--app-preferences"));
    const QString windowFor = takeOption(arguments, QStringLiteral("--window-for"));
    QString error;
    const std::optional<SimulatorOptions> options = SimulatorOptions::parse(arguments, &error);
    if (!options) {
        const bool help =
            app.arguments().contains(QStringLiteral("--help")) || app.arguments().contains(QStringLiteral("-h"));
        std::fputs(qPrintable(error + QLatin1Char('\n')), help ? stdout : stderr);
        return help ? 0 : 2;
    }
    if (::pipe(quitPipe) != 0) return 1;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, quitOnSignal);
    QSocketNotifier quit(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    QTextStream out(stdout);
    if (!windowFor.isEmpty()) {
        if (preferencesFolder.isEmpty() || !writeApplicationPreferences(preferencesFolder, windowFor, *options)) {
            say(QStringLiteral("--window-for needs a preference folder it can write (--app-preferences)"));
            return 2;
        }
        const QString bus = startApplicationKeyring(nullptr, {});
        if (!bus.isEmpty()) out << "app_dbus=" << bus << '\n';
        out << "ready" << Qt::endl;
        return app.exec();
    }

    SimulatorOptions chosen = *options;
    TelescopeComputer computer(chosen.computerHome);
    if (chosen.captureFolder.isEmpty()) chosen.captureFolder = computer.photoFolder();
    if (const QString whyNot = computer.startSsh(); !whyNot.isEmpty()) {
        say(QStringLiteral("the telescope's computer has no SSH server here (%1): the downloads panel lists "
                           "nothing; everything else works")
                .arg(whyNot));
    }
    SimulatedTelescope telescope(chosen);
    if (!telescope.start()) {
        say(QStringLiteral("cannot listen on 127.0.0.1 (is a port taken?)"));
        return 1;
    }
    if (computer.sshRunning()) telescope.setSshPort(computer.sshPort());
    QString applicationBus;
    if (!preferencesFolder.isEmpty()) {
        if (!writeApplicationPreferences(preferencesFolder, telescope.accountUrl(), chosen)) {
            say(QStringLiteral("cannot write preferences in %1").arg(preferencesFolder));
            return 1;
        }
        applicationBus = startApplicationKeyring(&computer, telescope.sshKeyName());
    }
    for (const QString& line : telescope.addressLines())
        out << line << '\n';
    out << "computer_home=" << computer.homeFolder() << '\n';
    if (!applicationBus.isEmpty()) out << "app_dbus=" << applicationBus << '\n';
    out << "ready" << Qt::endl;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            // Standard input closed: keep serving, stop listening to it.
            input.setEnabled(false);
            return;
        }
        for (const QString& line : QString::fromLocal8Bit(buffer, int(n)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << telescope.console(line) << Qt::endl;
    });
    return app.exec();
}
