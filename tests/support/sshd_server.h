#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real OpenSSH sshd for the tests and the simulated telescope, on 127.0.0.1 at a free port, with
// its own configuration, host key, authorised key and the user "pi" with a password made up for
// this run. The user is made without touching the machine's accounts: sshd runs in a private mount
// namespace that sees a copy of the account files with "pi" added. Where no namespace can be made
// (a container without the right), a throwaway "pi" is added to the machine and removed again by
// stop(), unless a real "pi" exists or the options forbid it, in which case start() refuses.
class SshdServer {
public:
    struct Options {
        // The folder that is the home of "pi"; empty: one inside the server's own folder.
        QString homeFolder;
        // The home is seen at the device's own path, /home/pi, inside the namespace (so it needs one).
        bool homeAtDevicePath = false;
        // Without a namespace, a throwaway "pi" may be added to the machine.
        bool mayAddMachineUser = true;
        // The host key and the login key are kept here and found again at the next start, as a
        // computer keeps them across restarts; empty: both made for this run.
        QString keyFolder;
    };

    SshdServer() : SshdServer(Options()) {}
    explicit SshdServer(Options options);
    ~SshdServer();

    // Empty on success, else why sshd cannot run here (for GTEST_SKIP).
    QString start();
    void stop();
    // Ends every open session at once, as a dropped network does; the server goes on listening.
    void dropSessions();
    // Stops, makes a new host key and starts again on the same port (a replaced computer).
    QString restartWithNewHostKey();

    bool isRunning() const { return _process && _process->state() == QProcess::Running; }
    quint16 port() const { return _port; }
    QString password() const { return _password; }
    // The OpenSSH private key text whose public half is authorised for "pi".
    QString privateKeyText() const { return _privateKey; }
    // The home folder of "pi" on this machine.
    QString homePath() const;
    // The same folder as "pi" sees it over SSH.
    QString loginHomePath() const;
    // Makes path belong to "pi", as the files of its home do on the device; false if it could not.
    bool giveToLoginUser(const QString& path) const;
    // What sshd logged since it was last started.
    QString log() const;

private:
    QString prepare();
    QString prepareUser();
    QString launch();
    QString makeHostKey();
    QString makeUserKey();
    // Copies the kept key pair named name into the server's folder; false when none is kept.
    bool takeKeptKey(const QString& name) const;
    void keepKey(const QString& name) const;

    Options _options;
    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _process;
    quint16 _port = 0;
    QString _password;
    QString _privateKey;
    bool _prepared = false;
    bool _useNamespace = false;
    bool _madeSystemUser = false;
    int _starts = 0;
};
