#include "simulated_telescope.h"
#include "simulator_options.h"

#include "accounts/korvo_account.h"
#include "platform/assets.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

// A fresh preference folder for the application: the simulator's account server, and the site as
// the observer's location so the welcome screen needs no outside service.
bool writeApplicationPreferences(const QString& folder, const SimulatedTelescope& telescope) {
    if (!QDir().mkpath(folder)) return false;
    Preferences preferences(QDir(folder).filePath(QStringLiteral("preferences.json")));
    preferences.setString(QLatin1String(KorvoAccount::kServerUrlKey), telescope.accountUrl());
    preferences.setDouble(QStringLiteral("observer_cache_lat"), telescope.options().latitude);
    preferences.setDouble(QStringLiteral("observer_cache_lon"), telescope.options().longitude);
    preferences.setDouble(QStringLiteral("observer_cache_alt"), telescope.options().elevation);
    preferences.flush();
    return QFile::exists(QDir(folder).filePath(QStringLiteral("preferences.json")));
}

// The option that is the program's own, not the telescope's: taken out before the rest is read.
QString takePreferencesFolder(QStringList& arguments) {
    const QString name = QStringLiteral("--app-preferences");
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
// --app-preferences <folder> it also writes the application's preferences for it there.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvo_simulator"));
    AssetReader::registerBuiltIn();

    QStringList arguments = app.arguments();
    const QString preferencesFolder = takePreferencesFolder(arguments);
    QString error;
    const std::optional<SimulatorOptions> options = SimulatorOptions::parse(arguments, &error);
    if (!options) {
        const bool help =
            app.arguments().contains(QStringLiteral("--help")) || app.arguments().contains(QStringLiteral("-h"));
        std::fputs(qPrintable(error + QLatin1Char('\n')), help ? stdout : stderr);
        return help ? 0 : 2;
    }
    SimulatedTelescope telescope(*options);
    if (!telescope.start()) {
        std::fputs("korvo_simulator: cannot listen on 127.0.0.1 (is a port taken?)\n", stderr);
        return 1;
    }
    if (!preferencesFolder.isEmpty() && !writeApplicationPreferences(preferencesFolder, telescope)) {
        std::fputs(
            qPrintable(QStringLiteral("korvo_simulator: cannot write preferences in %1\n").arg(preferencesFolder)),
            stderr);
        return 1;
    }
    QTextStream out(stdout);
    for (const QString& line : telescope.addressLines())
        out << line << '\n';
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
