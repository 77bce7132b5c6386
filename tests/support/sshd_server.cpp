/*
 * Runs a real sshd on a loopback port with one login user, "pi", who can sign in by password or by
 * key. The first start() prepares keys, account, port and configuration in a temporary folder, and
 * launch() then starts the daemon and waits until it answers; both report failure as a reason
 * text, empty on success. The account lives in a private mount namespace where the machine allows
 * one, otherwise it is a temporary system user, and _useNamespace and _madeSystemUser carry that
 * choice to later calls. stop() ends the daemon and removes such a user.
 */
#include "support/sshd_server.h"

#include "maintenance/device_commands.h"
#include "support/child_process.h"
#include "support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The path is absolute because sshd runs itself again for connections and refuses to start from a
// relative name.
constexpr char kSshd[] = "/usr/sbin/sshd";
// Written into the account's comment field, this also marks the user as the tests' own:
// prepareUser() looks for it before it touches an existing "pi".
constexpr char kGecos[] = "Korvo sshd test user";
constexpr int kTestUid = 47001;

// An exit code of -1 stands for a program that did not start or that crashed.
struct Run {
    int exitCode = -1;
    QByteArray output;
};

// Error text arrives in the output too, as both channels are merged. Closing the write channel
// gives end of input to programs that read a password from stdin.
Run run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return {};
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(20000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

bool writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) return false;
    file.close();
    return file.setPermissions(permissions);
}

// A missing or unreadable file gives the same empty result as an empty one, so callers that care
// must check for it first.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The account file without any "pi" line, plus line.
QByteArray withUser(const QByteArray& accounts, const QByteArray& line) {
    QByteArray result;
    for (const QByteArray& existing : accounts.split('\n')) {
        // The colon keeps names that merely begin with "pi". From "root:x:0\npi:x:1000\n" only the
        // root line survives, and the empty piece after the last newline is dropped, so no blank
        // line ends up before the new entry.
        if (existing.isEmpty() || existing.startsWith("pi:")) continue;
        result += existing + '\n';
    }
    return result + line + '\n';
}

QString randomPassword() {
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 20; ++i) {
        // The array holds 57 characters and a terminating zero, so sizeof gives 58 and the index
        // runs from 0 to 56. None of the characters is a colon or a newline, which would break the
        // "pi:password" line given to chpasswd.
        password += QChar::fromLatin1(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet)) - 1)]);
    }
    return password;
}

} // namespace

SshdServer::SshdServer(Options options) : _options(std::move(options)) {}

SshdServer::~SshdServer() {
    stop();
}

// Where the home's files really lie, as this process sees them; loginHomePath() is what the
// account entry names. The two differ only with homeAtDevicePath, when the login path is mounted
// inside sshd's namespace.
QString SshdServer::homePath() const {
    return _options.homeFolder.isEmpty() ? _dir.path() + QStringLiteral("/home") : _options.homeFolder;
}

QString SshdServer::loginHomePath() const {
    return _options.homeAtDevicePath ? QString::fromLatin1(kDeviceHome) : homePath();
}

// Inside a namespace setup the name "pi" is unknown out here, so the owner is set by number. For a
// system user, "pi:" also sets the user's login group.
bool SshdServer::giveToLoginUser(const QString& path) const {
    if (_useNamespace) return ::chown(path.toLocal8Bit().constData(), kTestUid, kTestUid) == 0;
    return _madeSystemUser && run(QStringLiteral("chown"), {"pi:", path}).exitCode == 0;
}

// Each launch writes a log of its own, so a "listening" line from an earlier start cannot satisfy
// the wait for a later one.
QString SshdServer::log() const {
    return QString::fromUtf8(readFile(_dir.path() + QStringLiteral("/sshd-%1.log").arg(_starts)));
}

// Preparation is done once it has succeeded, so a later start() keeps the same keys, password and
// port; after a failure the next call tries it again.
QString SshdServer::start() {
    if (!_prepared) {
        if (QString reason = prepare(); !reason.isEmpty()) return reason;
        _prepared = true;
    }
    return launch();
}

QString SshdServer::prepare() {
    if (!QFileInfo::exists(QString::fromLatin1(kSshd))) return QStringLiteral("sshd is not installed (openssh-server)");
    if (::geteuid() != 0) return QStringLiteral("sshd runs as root only (it changes to the login user)");
    if (!_dir.isValid()) return QStringLiteral("no temporary folder");
    const QString dir = _dir.path();
    // The test user reads its authorised key and home through this folder.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // The home has to exist before prepareUser() hands it to the login user.
    QDir().mkpath(homePath());
    QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege-separation folder

    // A kept pair gives the server the same identity in the next run, so a client that remembers
    // host keys does not see a changed one.
    if (!takeKeptKey(QStringLiteral("host_key"))) {
        if (QString reason = makeHostKey(); !reason.isEmpty()) return reason;
        keepKey(QStringLiteral("host_key"));
    }
    if (!takeKeptKey(QStringLiteral("user_key"))) {
        if (QString reason = makeUserKey(); !reason.isEmpty()) return reason;
        keepKey(QStringLiteral("user_key"));
    }
    _privateKey = QString::fromUtf8(readFile(dir + QStringLiteral("/user_key")));
    // The public half becomes the list of accepted keys. It is readable by everyone because sshd
    // opens it with the login user's rights, while the file belongs to root.
    writeFile(dir + QStringLiteral("/authorized_keys"), readFile(dir + QStringLiteral("/user_key.pub")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // Must be set before prepareUser(), which hashes it into the shadow entry or passes it to
    // chpasswd.
    _password = randomPassword();
    if (QString reason = prepareUser(); !reason.isEmpty()) return reason;

    // Listening on port 0 lets the system pick a free port. The probe is closed again so that sshd
    // can bind the number, which then stays in the configuration for every launch.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return QStringLiteral("no free loopback port");
    _port = probe.serverPort();
    probe.close();

    // Without PAM, sshd checks the password against the shadow entry itself, which is the file the
    // namespace replaces. StrictModes is off because the key file lies in a temporary folder whose
    // parents may be writable by others, and internal-sftp needs no separate sftp program.
    const QString config = QStringLiteral("Port %1\n"
                                          "ListenAddress 127.0.0.1\n"
                                          "HostKey %2/host_key\n"
                                          "PidFile %2/sshd.pid\n"
                                          "AuthorizedKeysFile %2/authorized_keys\n"
                                          "PasswordAuthentication yes\n"
                                          "PermitEmptyPasswords no\n"
                                          "KbdInteractiveAuthentication no\n"
                                          "PubkeyAuthentication yes\n"
                                          "UsePAM no\n"
                                          "StrictModes no\n"
                                          "PermitRootLogin no\n"
                                          "AllowUsers pi\n"
                                          "MaxAuthTries 10\n"
                                          "MaxStartups 100\n"
                                          "UseDNS no\n"
                                          "PrintMotd no\n"
                                          "LogLevel VERBOSE\n"
                                          "Subsystem sftp internal-sftp\n")
                               .arg(_port)
                               .arg(dir);
    if (!writeFile(dir + QStringLiteral("/sshd_config"), config.toUtf8(), QFile::ReadOwner | QFile::WriteOwner)) {
        return QStringLiteral("sshd configuration not written");
    }
    return {};
}

QString SshdServer::makeHostKey() {
    const QString key = _dir.path() + QStringLiteral("/host_key");
    // ssh-keygen asks before it overwrites a key, and nobody is there to answer;
    // restartWithNewHostKey() comes here with the old pair in place.
    QFile::remove(key);
    QFile::remove(key + QStringLiteral(".pub"));
    const Run made = run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", key});
    return made.exitCode == 0 ? QString() : QStringLiteral("ssh-keygen failed: ") + QString::fromUtf8(made.output);
}

QString SshdServer::makeUserKey() {
    const Run made = run(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "korvo-test", "-f",
                                                        _dir.path() + QStringLiteral("/user_key")});
    return made.exitCode == 0 ? QString() : QStringLiteral("ssh-keygen failed: ") + QString::fromUtf8(made.output);
}

// False when no folder is set, either half is missing or a copy fails; prepare() then makes a new
// pair. The private half is owner-only because sshd ignores a host key that others can read.
bool SshdServer::takeKeptKey(const QString& name) const {
    if (_options.keyFolder.isEmpty()) return false;
    const QString kept = _options.keyFolder + u'/' + name;
    if (!QFileInfo::exists(kept) || !QFileInfo::exists(kept + QStringLiteral(".pub"))) return false;
    const QString here = _dir.path() + u'/' + name;
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    return writeFile(here, readFile(kept), ownerOnly) &&
           writeFile(here + QStringLiteral(".pub"), readFile(kept + QStringLiteral(".pub")), ownerOnly);
}

// Failures are not reported, as the server already has its working copy. A key made by
// restartWithNewHostKey() is not kept, so the folder goes on holding the earlier one.
void SshdServer::keepKey(const QString& name) const {
    if (_options.keyFolder.isEmpty() || !QDir().mkpath(_options.keyFolder)) return;
    QFile::setPermissions(_options.keyFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString here = _dir.path() + u'/' + name;
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    writeFile(_options.keyFolder + u'/' + name, readFile(here), ownerOnly);
    writeFile(_options.keyFolder + u'/' + name + QStringLiteral(".pub"), readFile(here + QStringLiteral(".pub")),
              ownerOnly);
}

QString SshdServer::prepareUser() {
    const QString dir = _dir.path();
    // A trial run shows whether a mount namespace can be made here; the tool being installed does
    // not prove it.
    _useNamespace = run(QStringLiteral("unshare"), {"--mount", "true"}).exitCode == 0;
    if (_useNamespace) {
        const Run hash = run(QStringLiteral("openssl"), {"passwd", "-6", "-stdin"}, _password.toUtf8() + '\n');
        if (hash.exitCode != 0) return QStringLiteral("openssl passwd failed");
        // The "x" sends password checks to the shadow file. User and group both take the number
        // 47001, giving "pi:x:47001:47001:" followed by the comment, home and shell.
        const QByteArray passwdLine = QStringLiteral("pi:x:%1:%1:%2:%3:/bin/sh")
                                          .arg(kTestUid)
                                          .arg(QString::fromLatin1(kGecos), loginHomePath())
                                          .toUtf8();
        // openssl ends the hash with a newline, which untrimmed would split the entry in two.
        const QByteArray shadowLine = "pi:" + hash.output.trimmed() + ":19000:0:99999:7:::";
        if (!writeFile(dir + QStringLiteral("/passwd"), withUser(readFile(QStringLiteral("/etc/passwd")), passwdLine),
                       QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther) ||
            !writeFile(dir + QStringLiteral("/shadow"), withUser(readFile(QStringLiteral("/etc/shadow")), shadowLine),
                       QFile::ReadOwner | QFile::WriteOwner)) {
            return QStringLiteral("account files for the namespace not written");
        }
        if (::chown(homePath().toLocal8Bit().constData(), kTestUid, kTestUid) != 0)
            return QStringLiteral("chown failed");
        return {};
    }

    // The device path can only be provided by mounts in a namespace, so that option has no
    // fallback; adding a user needs the caller's consent.
    if (_options.homeAtDevicePath || !_options.mayAddMachineUser) {
        return QStringLiteral(
            "no private mount namespace here (unshare --mount), and no user is added to this machine");
    }
    // No namespace: a throwaway user, unless "pi" is somebody's real account.
    const Run existing = run(QStringLiteral("getent"), {"passwd", "pi"});
    // A "pi" carrying the marker was left by a run that ended before stop(), and is used again.
    if (existing.exitCode == 0 && !existing.output.contains(kGecos)) {
        return QStringLiteral("no private mount namespace here, and a real user \"pi\" exists that the tests must "
                              "not change");
    }
    if (existing.exitCode != 0) {
        // -M creates no home, since prepare() has already made the folder.
        if (run(QStringLiteral("useradd"), {"-M", "-d", homePath(), "-s", "/bin/sh", "-c", kGecos, "pi"}).exitCode !=
            0) {
            return QStringLiteral("useradd failed");
        }
    } else {
        // A leftover user still names the home of its earlier run.
        run(QStringLiteral("usermod"), {"-d", homePath(), "pi"});
    }
    // Set before the remaining steps, so that stop() removes the user even if one of them fails.
    _madeSystemUser = true;
    if (run(QStringLiteral("chpasswd"), {}, "pi:" + _password.toUtf8() + '\n').exitCode != 0) {
        return QStringLiteral("chpasswd failed");
    }
    if (run(QStringLiteral("chown"), {"pi:", homePath()}).exitCode != 0) return QStringLiteral("chown failed");
    return {};
}

QString SshdServer::launch() {
    const QString dir = _dir.path();
    ++_starts;
    const QString logPath = dir + QStringLiteral("/sshd-%1.log").arg(_starts);
    // -D keeps sshd in the foreground, so that _process stays attached to the daemon, and -E sends
    // its log to the file that log() reads.
    const QStringList sshdArguments = {QString::fromLatin1(kSshd),           "-D", "-f",
                                       dir + QStringLiteral("/sshd_config"), "-E", logPath};
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::MergedChannels);
    // sshd ends with whoever started it, even one that is killed.
    testing_support::endWithParent(*_process);
    if (_useNamespace) {
        // The bind mounts exist only inside this process's namespace; the machine's files stay as they are.
        QString script = QStringLiteral("mount --bind \"$0\" /etc/passwd && mount --bind \"$1\" /etc/shadow && ");
        // sh takes the first word after the script as $0, so passwd is $0 and shadow is $1; sshd's
        // own command line follows the mount paths.
        QStringList mounts = {dir + QStringLiteral("/passwd"), dir + QStringLiteral("/shadow")};
        if (_options.homeAtDevicePath) {
            // An empty folder over the device home's parent, and the home inside it.
            script += QStringLiteral("mount -t tmpfs -o mode=755 korvo-home \"$2\" && mkdir \"$3\" && "
                                     "mount --bind \"$4\" \"$3\" && shift 4 && exec \"$@\"");
            // These become $2, $3 and $4. Dropping $1 to $4 with "shift 4" leaves the sshd path as
            // the new $1 for exec.
            mounts << QFileInfo(loginHomePath()).path() << loginHomePath() << homePath();
        } else {
            script += QStringLiteral("shift && exec \"$@\"");
        }
        // unshare and sh each replace themselves by exec, so the process id stays the same and
        // terminate() and dropSessions() reach sshd itself.
        _process->start(QStringLiteral("unshare"),
                        QStringList{"--mount", "--propagation", "private", "--", "/bin/sh", "-c", script} + mounts +
                            sshdArguments);
    } else {
        _process->start(sshdArguments.first(), sshdArguments.mid(1));
    }
    if (!_process->waitForStarted(5000)) return QStringLiteral("sshd did not start");

    // sshd logs this once its port listens; the wait wakes on the process ending as well.
    const QString listening = QStringLiteral("Server listening on ");
    testing_support::waitUntil([&] { return _process->state() != QProcess::Running || log().contains(listening); },
                               10000);
    if (_process->state() != QProcess::Running) {
        return QStringLiteral("sshd ended at once: ") + QString::fromUtf8(_process->readAll()) + log();
    }
    // The log line alone does not show that a client gets through, so the greeting is read too; an
    // SSH server sends it without being asked. Requiring the log line as well rules out another
    // program answering on this port.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, _port);
    if (log().contains(listening) && socket.waitForConnected(5000) && socket.waitForReadyRead(5000) &&
        socket.readAll().startsWith("SSH-2.0")) {
        return {};
    }
    return QStringLiteral("sshd did not answer on its port: ") + log();
}

// Port, account and user key stay the same, so a client sees a known address with a different host
// key. The old daemon has to end first to free the port.
QString SshdServer::restartWithNewHostKey() {
    if (_process) {
        _process->terminate();
        _process->waitForFinished(3000);
        _process.reset();
    }
    if (QString reason = makeHostKey(); !reason.isEmpty()) return reason;
    return launch();
}

// Cuts the open connections but leaves the listener running, so that a client can connect again.
void SshdServer::dropSessions() {
    if (!_process) return;
    // The sessions are the listener's descendants (its own process, run through sh, is the sshd).
    QMultiHash<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) continue;
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (name) state ppid ...": the name may hold blanks, so the fields are read after it.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // For "812 (sshd) S 640 ..." the fields begin with "S" and "640", so 812 is filed under
        // parent 640. A process that ended since the listing gives an empty text and only one
        // field, and is skipped.
        if (fields.size() > 1) children.insert(fields[1].toLongLong(), pid);
    }
    QList<qint64> sessions = children.values(_process->processId());
    // The list grows while it is walked, so children of children are found too: with listener 640,
    // child 812 brings in its own child 815. An index is used because appending can move the
    // list's storage. The listener itself is never added.
    for (qsizetype i = 0; i < sessions.size(); ++i)
        sessions += children.values(sessions[i]);
    // SIGKILL cannot be handled, so the sessions end without an orderly SSH goodbye to the client.
    for (const qint64 pid : sessions)
        ::kill(pid_t(pid), SIGKILL);
}

// Can be called again, as the destructor does: with the process released and the flag cleared,
// nothing is left to do.
void SshdServer::stop() {
    if (_process) {
        _process->terminate();
        if (!_process->waitForFinished(3000)) {
            _process->kill();
            _process->waitForFinished(3000);
        }
        _process.reset();
    }
    // The user goes after the daemon, because userdel refuses a user who still has running
    // processes.
    if (_madeSystemUser) {
        run(QStringLiteral("userdel"), {"pi"});
        _madeSystemUser = false;
    }
}
