#pragma once

#include "ssh/ssh_known_hosts.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class RelaySSHSocket;

// Where one SSH connection goes: a TCP host and port, or the relay socket it runs over.
struct SshEndpoint {
    QString host;
    int port = 22;
    QString username;
    // Set for a telescope reached through the relay; the connection then owns it.
    std::shared_ptr<RelaySSHSocket> relay;
};

// What a login offers. Exactly one of the two is set. The secrets go no further than the
// connection that uses them.
struct SshCredentials {
    std::optional<QString> password;
    // OpenSSH private key text.
    std::optional<QString> privateKey;
};

// The end of one step: ok, or the reason it failed (never holding a password or key text).
struct SshOutcome {
    std::optional<QString> error;
    bool ok() const { return !error; }
    static SshOutcome success() { return {}; }
    static SshOutcome failure(QString message) { return {std::move(message)}; }
};

struct SshStartOutcome {
    std::optional<QString> error;
    SshHostKey hostKey;
};

// One chunk of a command's output, from its standard output or its standard error.
using SshOutputHandler = std::function<void(const QByteArray& chunk, bool isStderr)>;

// One SSH connection as the manager drives it, step by step, all on the event loop. The real one
// runs libssh on a worker thread; tests use a command-recording fake. Each step answers once; a
// step that does not answer in time is the caller's to abandon by close().
class SshClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SshClient() override = default;

    // Connects and makes the key exchange; the answer carries the server's host key. Nothing is
    // offered for authentication yet, so the caller verifies the key first.
    virtual QCoro::Task<SshStartOutcome> start(SshEndpoint endpoint) = 0;
    virtual QCoro::Task<SshOutcome> authenticate(SshCredentials credentials) = 0;
    // A pseudo-terminal shell (xterm-256color, 80 x 24); its output arrives as shellOutput.
    virtual QCoro::Task<SshOutcome> openShell() = 0;
    virtual bool hasShell() const = 0;
    // Bytes typed into the shell; a failure arrives as shellError.
    virtual void writeShell(QByteArray bytes) = 0;
    // Runs command on a channel of its own; chunks go to onOutput as they arrive; answers once the
    // channel has closed and both streams have ended.
    virtual QCoro::Task<SshOutcome> exec(QString command, SshOutputHandler onOutput) = 0;
    // Writes the local file to remotePath by SFTP, creating or truncating it.
    virtual QCoro::Task<SshOutcome> writeFile(QString localPath, QString remotePath) = 0;
    // Copies remotePath by SFTP to localPath, which is written only once the whole file came.
    virtual QCoro::Task<SshOutcome> readFile(QString remotePath, QString localPath) = 0;
    // Ends the connection; steps still waiting answer with a failure.
    virtual void close() = 0;

Q_SIGNALS:
    void shellOutput(const QByteArray& chunk);
    void shellEnded();
    void shellError(const QString& error);
    // The connection broke or the server closed it.
    void lost(const QString& reason);
};

using SshClientFactory = std::function<std::unique_ptr<SshClient>()>;
