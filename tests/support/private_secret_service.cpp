/*
 * Runs a D-Bus session bus and a gnome-keyring-daemon of the test process's own, with their files
 * in a temporary folder, and points the process's session bus address at them. The first start()
 * does the work and later calls repeat its outcome from the one shared Session. The order matters:
 * the bus has to print its address before the keyring can be launched on it, and the process's own
 * environment changes only once the keyring has answered for its default collection. A session bus
 * connection that Qt opened before then keeps its old address.
 */
#include "support/private_secret_service.h"

#include "support/child_process.h"
#include "support/event_loop.h"

#include <QDBusConnectionInterface>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

struct Session {
    bool tried = false;
    // True only after every step of startSession() has succeeded.
    bool running = false;
    QString whyNot;
    // Filled in as soon as the bus prints it, so it can be set while running is still false.
    QString address;
    // Deliberately never destroyed: killing the bus while the process still holds a connection to it
    // would end the process. The children die with the process (parent-death signal).
    QTemporaryDir* root = nullptr;
    QProcess* bus = nullptr;
    QProcess* keyring = nullptr;
};

// The static is built before startSession() registers cleanUpAtExit, so the exit handler runs
// before s is destroyed.
Session& session() {
    static Session s;
    return s;
}

// The keyring holds no connection of ours, so it can go at exit, taking its files with the folder.
void cleanUpAtExit() {
    Session& s = session();
    if (s.keyring) {
        s.keyring->terminate();
        // The folder is removed only after the keyring has had up to 2 s to end, so that it is not
        // writing there meanwhile.
        s.keyring->waitForFinished(2000);
    }
    if (s.root) s.root->remove();
}

// Returns false so that a failing step can record its reason and leave in one statement.
bool fail(Session& s, const QString& reason) {
    s.whyNot = reason;
    return false;
}

// A connection name of its own keeps the probe apart from Qt's default session bus connection and
// lets it be closed by name.
constexpr char kProbe[] = "korvo-secret-probe";
constexpr char kSecrets[] = "org.freedesktop.secrets";

// Asks which collection has the alias "default". The service answers "/" when none has, so a valid
// reply alone is not enough.
bool secretServiceReady(const QDBusConnection& connection) {
    if (!connection.isConnected()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kSecrets), QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> reply = connection.call(call, QDBus::Block, 2000);
    return reply.isValid() && reply.value().path() != QLatin1String("/");
}

// Waits until the keyring serves its default collection. It takes its name on the bus once it
// serves, so the wait wakes on that (or on the keyring ending), not on a timer.
bool waitForSecretService(Session& s) {
    constexpr int kTimeoutMs = 10000;
    // Qt keeps the connection under its name after this object goes; startSession() closes it on
    // both outcomes.
    const QDBusConnection probe = QDBusConnection::connectToBus(s.address, QString::fromLatin1(kProbe));
    if (!probe.isConnected()) return false;
    QDBusServiceWatcher watcher(QString::fromLatin1(kSecrets), probe, QDBusServiceWatcher::WatchForRegistration);
    bool registered = false;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, [&] { registered = true; });
    const auto keyringRuns = [&] { return s.keyring->state() == QProcess::Running; };
    // Asked after the watcher is connected: a name taken before the watch began sends no signal,
    // and asking first would leave a gap in which it could be missed.
    if (probe.interface()->isServiceRegistered(QString::fromLatin1(kSecrets))) registered = true;
    // This wait and the one below each have their own 10 s, so a slow start can take about twice
    // that.
    testing_support::waitUntil([&] { return registered || !keyringRuns(); }, kTimeoutMs);
    if (!registered || !keyringRuns()) return false;
    if (secretServiceReady(probe)) return true;
    // Should the name come before the collection opens, check again as things happen.
    testing_support::waitUntil([&] { return !keyringRuns() || secretServiceReady(probe); }, kTimeoutMs);
    // Checked again because the wait also ends when the keyring dies or the time runs out.
    return keyringRuns() && secretServiceReady(probe);
}

bool startSession(Session& s) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    // Both programs are looked up before anything is created, so a machine without them gets its
    // reason at once and no folder is left behind.
    if (daemon.isEmpty()) return fail(s, QStringLiteral("dbus-daemon is not installed"));
    if (keyringDaemon.isEmpty()) return fail(s, QStringLiteral("gnome-keyring-daemon is not installed"));

    s.root = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/korvo-secret-service-XXXXXX"));
    if (!s.root->isValid()) return fail(s, QStringLiteral("no temporary folder"));
    const QDir root(s.root->path());
    // The bus socket goes in "bus"; the others become the keyring's home and XDG folders, which
    // keeps it away from the user's own keyrings.
    for (const char* sub : {"bus", "home", "data", "config", "cache", "run"})
        root.mkpath(QString::fromLatin1(sub));
    // A runtime directory must be open to its owner alone (mode 0700), whatever the umask gave it.
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QFile config(root.filePath(QStringLiteral("session.conf")));
    if (!config.open(QIODevice::WriteOnly)) return fail(s, QStringLiteral("cannot write the bus configuration"));
    // With unix:dir the daemon picks the socket's name inside the folder, so the address is known
    // only from what it prints.
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig>\n"
                                "  <type>session</type>\n"
                                "  <listen>unix:dir=%1</listen>\n"
                                "  <auth>EXTERNAL</auth>\n"
                                "  <policy context=\"default\">\n"
                                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                "    <allow eavesdrop=\"true\"/>\n"
                                "    <allow own=\"*\"/>\n"
                                "  </policy>\n"
                                "</busconfig>\n")
                     .arg(root.filePath(QStringLiteral("bus")))
                     .toUtf8());
    // Closing flushes the text to disk before the daemon reads it.
    config.close();

    s.bus = new QProcess;
    testing_support::endWithParent(*s.bus);
    // Warnings on standard error stay out of the output from which the address line is read.
    s.bus->setProcessChannelMode(QProcess::SeparateChannels);
    // Without forking, the daemon remains the child that s.bus controls; descriptor 1 is its
    // standard output.
    s.bus->start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
    if (!s.bus->waitForStarted(5000)) return fail(s, QStringLiteral("dbus-daemon did not start"));
    QElapsedTimer clock;
    clock.start();
    // One read may bring only part of the line, so this goes on until a whole line is there or 5 s
    // have passed.
    while (!s.bus->canReadLine() && clock.elapsed() < 5000)
        s.bus->waitForReadyRead(200);
    s.address = QString::fromUtf8(s.bus->readLine()).trimmed();
    if (s.address.isEmpty()) return fail(s, QStringLiteral("dbus-daemon printed no address"));

    // A changed copy for the keyring alone; the test process keeps its own HOME and XDG folders.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), s.address);
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    s.keyring = new QProcess;
    testing_support::endWithParent(*s.keyring);
    s.keyring->setProcessEnvironment(environment);
    s.keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // In the foreground the keyring stays our child, so its state tells whether it still runs.
    // With --unlock it reads the password from standard input.
    s.keyring->start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                     QStringLiteral("--components=secrets")});
    if (!s.keyring->waitForStarted(5000)) return fail(s, QStringLiteral("gnome-keyring-daemon did not start"));
    // The login keyring is created with this password, made up for the run and kept nowhere: the
    // keyring is unlocked for as long as it lives. An empty one would create no keyring at all.
    s.keyring->write(QByteArray::number(QRandomGenerator::system()->generate64(), 36) +
                     QByteArray::number(QRandomGenerator::system()->generate64(), 36));
    s.keyring->waitForBytesWritten(2000);
    // The end of input marks the end of the password; the keyring reads on until it comes.
    s.keyring->closeWriteChannel();

    if (!waitForSecretService(s)) {
        QDBusConnection::disconnectFromBus(QString::fromLatin1(kProbe));
        return fail(s, QStringLiteral("the Secret Service did not come up on the private bus"));
    }
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kProbe));
    // From here on, children of this process and session bus connections it first opens use the
    // private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", s.address.toUtf8());
    std::atexit(cleanUpAtExit);
    return true;
}

} // namespace

// The attempt is marked before it is made, so a failure is not retried: the next call returns
// false with the same reason and without the waits. whyNot may be null and is left untouched on
// success.
bool PrivateSecretService::start(QString* whyNot) {
    Session& s = session();
    if (!s.tried) {
        s.tried = true;
        s.running = startSession(s);
    }
    if (!s.running && whyNot) *whyNot = s.whyNot;
    return s.running;
}

// Empty until a start has succeeded, even if a failed one got as far as an address.
QString PrivateSecretService::busAddress() {
    return session().running ? session().address : QString();
}
