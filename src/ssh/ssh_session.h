#pragma once

#include "platform/async.h"
#include "ssh/ssh_client.h"

#include <QHash>
#include <QPointer>

class QThread;
class SshSessionWorker;

// The real SSH connection: libssh on a worker thread of its own (see SshSessionWorker). Every
// answer comes back as a queued signal and completes the step that waits for it here, on the
// event loop. Closing never waits for the thread: a worker still inside a blocking libssh call
// finishes it, frees the session and ends its thread by itself.
class SshSession : public SshClient {
    Q_OBJECT
public:
    // libssh's own backstop for one blocking call; the manager's time-outs are shorter.
    static constexpr int kLibsshTimeoutSeconds = 30;

    SshSession();
    ~SshSession() override;

    // Lets worker threads that are still finishing a blocking call end, up to timeoutMs in all;
    // true when none is left. Called before the process exits: libssh and its crypto library are
    // torn down by exit handlers, and a worker still inside them would crash the exit.
    static bool waitForWorkerThreads(int timeoutMs);

    QCoro::Task<SshStartOutcome> start(SshEndpoint endpoint) override;
    QCoro::Task<SshOutcome> authenticate(SshCredentials credentials) override;
    QCoro::Task<SshOutcome> openShell() override;
    bool hasShell() const override { return _hasShell; }
    void writeShell(QByteArray bytes) override;
    QCoro::Task<SshOutcome> exec(QString command, SshOutputHandler onOutput) override;
    QCoro::Task<SshOutcome> writeFile(QString localPath, QString remotePath) override;
    QCoro::Task<SshOutcome> readFile(QString remotePath, QString localPath) override;
    void close() override;

private:
    // Queues work on the worker thread; false once closed.
    bool post(std::function<void(SshSessionWorker*)> work);
    int nextId() { return ++_lastId; }
    QCoro::Task<SshOutcome> awaitStep(int id);
    void finishStep(int id, bool ok, const QString& error);
    void failAll(const QString& error);

    QThread* _thread = nullptr;
    SshSessionWorker* _worker = nullptr; // never touched after close()
    std::shared_ptr<RelaySSHSocket> _relay;
    QHash<int, Completion<SshOutcome>> _steps;
    QHash<int, SshOutputHandler> _outputs;
    std::optional<Completion<SshStartOutcome>> _start;
    int _lastId = 0;
    int _authStep = 0;
    int _shellStep = 0;
    bool _hasShell = false;
    bool _closed = false;
};
