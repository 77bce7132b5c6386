#pragma once

#include "support/sshd_server.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// The telescope's own computer, as the application's maintenance panels reach it: a home folder
// that "pi" sees as /home/pi over SSH (a real OpenSSH sshd on 127.0.0.1, its key made up for this
// run), whose photo folder the captures go to.
class TelescopeComputer {
public:
    // home: the computer's home folder on this machine; empty: a temporary one, removed afterwards.
    explicit TelescopeComputer(const QString& home = {});
    ~TelescopeComputer();

    // Starts the SSH server; empty on success, else why it cannot run here.
    QString startSsh();
    bool sshRunning() const { return _sshd && _sshd->isRunning(); }
    quint16 sshPort() const { return _sshd ? _sshd->port() : 0; }
    // The OpenSSH private key text that logs in as "pi".
    QString privateKeyText() const { return _sshd ? _sshd->privateKeyText() : QString(); }
    // The password of "pi", made up at each start.
    QString loginPassword() const { return _sshd ? _sshd->password() : QString(); }

    QString homeFolder() const { return _home; }
    // Where the photo listing looks, as this machine names it; it exists and belongs to "pi".
    QString photoFolder() const;

private:
    std::unique_ptr<QTemporaryDir> _ownHome;
    QString _home;
    std::unique_ptr<SshdServer> _sshd;
};
