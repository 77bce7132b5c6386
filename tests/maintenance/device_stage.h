/*
 * Runs the maintenance shell scripts under a real bash while the programs they would change the
 * system with are replaced. The constructor lays out the files and stubs; run() then installs a
 * script, starts it with the stub folder first on the PATH and returns what it printed. KORVO_ROOT
 * ties the parts together: the stubs keep their logs and state files under it, and calls() and
 * nmcliCalls() read the logs back. Nothing is cleared between runs, so a second run on the same
 * stage sees the first one's calls and state.
 */
#pragma once

#include "maintenance/device_commands.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// A stand-in for the telescope's computer in a folder: its home (with the maintenance scripts
// under AP/), a root for /etc and /boot, and stub systemctl, hostapd, nmcli, systemd-run and apt-get
// first on the PATH. The stubs log every call to <root>/calls.log; nmcli also writes each call's
// arguments, NUL-separated, to <root>/nmcli.args.
class DeviceStage {
public:
    // home: the stand-in home folder, made when missing; root and stubs go beside the scripts.
    explicit DeviceStage(QString home) : _home(std::move(home)) {
        // mkpath makes missing parents and accepts a folder that exists. The folders come first
        // because write() creates files only.
        QDir().mkpath(_home + QStringLiteral("/AP"));
        QDir().mkpath(root() + QStringLiteral("/etc/hostapd"));
        QDir().mkpath(root() + QStringLiteral("/boot/firmware"));
        QDir().mkpath(root() + QStringLiteral("/proc/device-tree"));
        QDir().mkpath(stubs());
        write(root() + QStringLiteral("/etc/hostapd/hostapd.conf"),
              "interface=wlan0\nssid=KorvoAP\nhw_mode=g\nwpa_passphrase=oldpassword\nwpa=2\n");
        write(root() + QStringLiteral("/etc/machine-id"), "0123456789abcdef0123456789abcdef\n");
        write(root() + QStringLiteral("/boot/firmware/config.txt"), "dtparam=audio=on\ngpu_mem=128\n");
        // The length is given because the literal ends in a NUL that belongs to the data: 30
        // characters plus the NUL make 31 bytes.
        write(root() + QStringLiteral("/proc/device-tree/model"), QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31));
        // A unit is active once the file active-<unit> exists under the root; otherwise is-active
        // exits with 3. Restarting korvo-link.service with a link state set writes that state and
        // makes the unit active. %b turns a written \n in the state into a real line break.
        stub("systemctl", R"(case "$1" in
get-default) echo graphical.target ;;
is-enabled) [ "$3" = bluetooth.service ] || exit 1 ;;
is-active) [ -f "$KORVO_ROOT/active-$3" ] || exit 3 ;;
restart)
    if [ "$2" = korvo-link.service ] && [ -n "${KORVO_STUB_LINK_STATE:-}" ]; then
        printf '%b' "$KORVO_STUB_LINK_STATE" >"$KORVO_STUB_LINK_STATE_FILE"
        touch "$KORVO_ROOT/active-korvo-link.service"
    fi ;;
esac)");
        stub("hostapd", "");
        stub("systemd-run", "");
        stub("apt-get", "");
        // "connection add" leaves the file nm-home, and from then on "connection show" succeeds
        // instead of exiting with 10.
        stub("nmcli", R"(printf '%s\0' "$@" >>"$KORVO_ROOT/nmcli.args"
printf '\n' >>"$KORVO_ROOT/nmcli.args"
case "$1 $2" in
"connection add") touch "$KORVO_ROOT/nm-home" ;;
"connection show") [ -f "$KORVO_ROOT/nm-home" ] || exit 10 ;;
esac)");
    }

    const QString& home() const { return _home; }
    QString root() const { return _home + QStringLiteral("/stage-root"); }
    QString stubs() const { return _home + QStringLiteral("/stage-bin"); }

    // The environment words that stand in for sudo on the device.
    QString rootRunner(const QString& linkState = {}) const {
        // The paths go in unquoted, so the home path must hold no blanks or shell signs.
        QString runner = QStringLiteral("env PATH=%1:/usr/bin:/bin KORVO_ROOT=%2 KORVO_LINK_WAIT_SECONDS=4 "
                                        "KORVO_FALLBACK_SECONDS=0 KORVO_LOGIN_USER=pi")
                             .arg(stubs(), root());
        // The state is quoted because it passes through a shell here; run() sets it straight into
        // the environment and needs no quotes.
        if (!linkState.isEmpty())
            runner += QStringLiteral(" KORVO_STUB_LINK_STATE=%1 KORVO_STUB_LINK_STATE_FILE=%2")
                          .arg(DeviceCommands::quotedWords({linkState}), _home + QStringLiteral("/korvo/link.state"));
        return runner;
    }
    DeviceCommands commands(const QString& linkState = {}) const {
        return DeviceCommands(_home, rootRunner(linkState));
    }

    // Copies a script from the checkout's assets to its place under AP/.
    void installScript(MaintenanceScript script) const {
        const QString target = _home + QStringLiteral("/AP/") + DeviceCommands::scriptFileName(script);
        // QFile::copy does not overwrite, so without this an older copy of the script would stay
        // in use.
        QFile::remove(target);
        QFile::copy(testing_support::sourcePath(DeviceCommands::scriptAsset(script)), target);
    }

    // A missing file reads as empty, so a log that no stub has written yet means no calls.
    QByteArray read(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString calls() const { return QString::fromUtf8(read(root() + QStringLiteral("/calls.log"))); }
    // Each nmcli call's arguments.
    QList<QStringList> nmcliCalls() const {
        QList<QStringList> out;
        const QByteArray all = read(root() + QStringLiteral("/nmcli.args"));
        for (const QByteArray& call : all.split('\n')) {
            if (call.isEmpty()) continue;
            QStringList args;
            for (const QByteArray& arg : call.split('\0'))
                args << QString::fromUtf8(arg);
            // Each argument ends in a NUL, so "connection\0show\0" splits into three parts, the
            // last one empty. Only that one is dropped; a truly empty last argument stays.
            if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
            out << args;
        }
        return out;
    }

    // Runs one verb under bash here, as the device's superuser would; output and status merged.
    struct Run {
        QString output;
        int status = -1;
    };
    Run run(MaintenanceScript script, const QStringList& arguments, const QString& linkState = {}) const {
        installScript(script);
        QProcess process;
        // Variables not replaced below keep the values of the test process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), stubs() + QStringLiteral(":/usr/bin:/bin"));
        env.insert(QStringLiteral("KORVO_ROOT"), root());
        env.insert(QStringLiteral("KORVO_LINK_WAIT_SECONDS"), QStringLiteral("4"));
        env.insert(QStringLiteral("KORVO_FALLBACK_SECONDS"), QStringLiteral("0"));
        env.insert(QStringLiteral("KORVO_LOGIN_USER"), QStringLiteral("root"));
        if (!linkState.isEmpty()) {
            env.insert(QStringLiteral("KORVO_STUB_LINK_STATE"), linkState);
            env.insert(QStringLiteral("KORVO_STUB_LINK_STATE_FILE"), _home + QStringLiteral("/korvo/link.state"));
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/bin/bash"),
                      QStringList{_home + QStringLiteral("/AP/") + DeviceCommands::scriptFileName(script)} + arguments);
        process.waitForFinished(60000);
        return {QString::fromUtf8(process.readAll()), process.exitCode()};
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    }

private:
    // The log line is written before the body runs, so a call that the body ends with an error is
    // logged too. "$*" joins the arguments with blanks, which hides where one ends; nmcli.args
    // keeps them apart.
    void stub(const char* name, const char* body) const {
        const QString path = stubs() + u'/' + QLatin1String(name);
        write(path, QByteArray("#!/bin/bash\nprintf '%s %s\\n' \"") + name + "\" \"$*\" >>\"$KORVO_ROOT/calls.log\"\n" +
                        body + "\nexit 0\n");
        // A newly written file is not executable, and the shell could not run it as a command.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }

    QString _home;
};
