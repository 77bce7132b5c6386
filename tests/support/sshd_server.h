#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real OpenSSH sshd for the tests, on 127.0.0.1 at a free port, with its own configuration,
// host key, authorised key and the user "pi" with a password made up for this run. The user is
// made without touching the machine's accounts: sshd runs in a private mount namespace that sees
// a copy of the account files with "pi" added. Where no namespace can be made (a container
// without the right), a throwaway "pi" is added to the machine and removed again by stop(),
// unless a real "pi" exists, in which case start() refuses.
class SshdServer {
public:
    static constexpr char kUser[] = "pi";

    SshdServer();
    ~SshdServer();

    // Empty on success, else why sshd cannot run here (for GTEST_SKIP).
    QString start();
    void stop();
    // Stops, makes a new host key and starts again on the same port (a replaced computer).
    QString restartWithNewHostKey();

    bool isRunning() const { return _process && _process->state() == QProcess::Running; }
    quint16 port() const { return _port; }
    QString password() const { return _password; }
    // The OpenSSH private key text whose public half is authorised for "pi".
    QString privateKeyText() const { return _privateKey; }
    // The home folder of "pi" on the server.
    QString homePath() const;
    // What sshd logged since it was last started.
    QString log() const;

private:
    QString prepare();
    QString prepareUser();
    QString launch();
    QString makeHostKey();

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
