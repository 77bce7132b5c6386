/*
 * Runs one SSH session on a thread of its own and offers it to the event loop as coroutines. Each
 * call queues work to the worker object, and the caller then waits on a completion. The worker's
 * signals come back through the event loop and complete it, found by step id, or through `_start`
 * for the opening handshake. Closing cuts those signals first and then answers whatever still
 * waits with "Connection closed".
 */
#include "ssh/ssh_session.h"

#include "ssh/libssh_functions.h"
#include "ssh/relay_ssh_socket.h"
#include "ssh/ssh_session_worker.h"

#include <QDeadlineTimer>
#include <QList>
#include <QThread>

namespace {

// The static initialiser runs its body once per process, however many sessions are made. ssh_init
// is skipped when library functions are missing.
void initLibssh() {
    static const bool done = [] {
        if (libssh().missing.isEmpty()) libssh().ssh_init();
        return true;
    }();
    Q_UNUSED(done);
}

const QString kClosed = QStringLiteral("Connection closed");

// Every worker thread started; each is deleted on the event loop once it has finished. Touched
// only on the event loop's thread.
QList<QPointer<QThread>>& workerThreads() {
    static QList<QPointer<QThread>> threads;
    return threads;
}

} // namespace

// The worker has no parent, which moveToThread requires, and lives on the new thread, so its
// signals reach the session as queued calls. Both objects delete themselves once the thread has
// finished, so the session never deletes them and may go away first.
SshSession::SshSession() {
    initLibssh();
    _thread = new QThread;
    _thread->setObjectName(QStringLiteral("ssh session"));
    _worker = new SshSessionWorker;
    _worker->moveToThread(_thread);
    connect(_thread, &QThread::finished, _worker, &QObject::deleteLater);
    connect(_thread, &QThread::finished, _thread, &QObject::deleteLater);

    connect(_worker, &SshSessionWorker::started, this,
            [this](bool ok, const QString& error, const QString& type, const QString& key) {
                // Empty once a start has been answered, so a second answer is dropped. The
                // exchange clears the member before completing, so code resumed by the completion
                // finds no start pending.
                if (!_start) return;
                Completion<SshStartOutcome> start = *std::exchange(_start, std::nullopt);
                start.complete(ok ? SshStartOutcome{std::nullopt, SshHostKey{type, key}}
                                  : SshStartOutcome{error, {}});
            });
    connect(_worker, &SshSessionWorker::authenticated, this,
            [this](bool ok, const QString& error) { finishStep(_authStep, ok, error); });
    connect(_worker, &SshSessionWorker::shellOpened, this, [this](bool ok, const QString& error) {
        // Set before the step is finished, so a caller resumed by it already sees the shell's
        // state.
        _hasShell = ok;
        finishStep(_shellStep, ok, error);
    });
    connect(_worker, &SshSessionWorker::shellOutput, this, &SshClient::shellOutput);
    connect(_worker, &SshSessionWorker::shellEnded, this, [this] {
        _hasShell = false;
        emit shellEnded();
    });
    connect(_worker, &SshSessionWorker::shellError, this, &SshClient::shellError);
    connect(_worker, &SshSessionWorker::execOutput, this, [this](int id, const QByteArray& chunk, bool isStderr) {
        // Copied: the handler may end the wait that owns it.
        if (const SshOutputHandler handler = _outputs.value(id)) handler(chunk, isStderr);
    });
    connect(_worker, &SshSessionWorker::execFinished, this,
            [this](int id, bool ok, const QString& error) { finishStep(id, ok, error); });
    connect(_worker, &SshSessionWorker::fileWritten, this,
            [this](int id, bool ok, const QString& error) { finishStep(id, ok, error); });
    connect(_worker, &SshSessionWorker::fileRead, this,
            [this](int id, bool ok, const QString& error) { finishStep(id, ok, error); });
    // Steps still waiting are not failed here; they end by their own answer or by close().
    connect(_worker, &SshSessionWorker::lost, this, [this](const QString& reason) {
        _hasShell = false;
        emit lost(reason);
    });
    // A QPointer turns null when its thread object is deleted, so this prunes the finished ones.
    workerThreads().removeAll(nullptr);
    workerThreads().append(_thread);
    _thread->start();
}

// Blocks the calling thread and asks no thread to end; sessions must be closed beforehand. The
// deadline is shared, not per thread: with 3000 ms, a first thread that takes 2000 leaves 1000 for
// the rest. Once it has passed, the remaining threads are still checked, without waiting.
bool SshSession::waitForWorkerThreads(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    bool allEnded = true;
    for (const QPointer<QThread>& thread : std::as_const(workerThreads())) {
        if (thread && !thread->wait(deadline)) allEnded = false;
    }
    return allEnded;
}

SshSession::~SshSession() {
    // Waiters left behind meet their own time limits or the closed answer below.
    close();
}

bool SshSession::post(std::function<void(SshSessionWorker*)> work) {
    if (_closed) return false;
    // The queued call holds the worker's pointer and not the session, which may be gone by the
    // time it runs.
    SshSessionWorker* worker = _worker;
    QMetaObject::invokeMethod(worker, [worker, work = std::move(work)] { work(worker); }, Qt::QueuedConnection);
    return true;
}

// `_start` and `started` share one state, so the worker's answer, close() or an early failure here
// all end the same wait. An fd of -1 tells the worker that there is no relay socket to use.
QCoro::Task<SshStartOutcome> SshSession::start(SshEndpoint endpoint) {
    Completion<SshStartOutcome> started;
    _start = started;
    int fd = -1;
    if (endpoint.relay) {
        _relay = endpoint.relay;
        fd = _relay->takeSshEnd();
        if (fd < 0) started.complete(SshStartOutcome{QStringLiteral("The relay socket is closed"), {}});
    }
    if (!started.isCompleted() &&
        !post([endpoint, fd](SshSessionWorker* worker) {
            worker->start(endpoint.host, endpoint.port, endpoint.username, fd, kLibsshTimeoutSeconds);
        })) {
        started.complete(SshStartOutcome{kClosed, {}});
    }
    const std::optional<SshStartOutcome> outcome = co_await started.wait(-1);
    co_return outcome.value_or(SshStartOutcome{kClosed, {}});
}

// The worker's answer carries no id, so `_authStep` tells which step it ends; one attempt must be
// over before the next begins. A refused post needs no check, because awaitStep answers for a
// closed session.
QCoro::Task<SshOutcome> SshSession::authenticate(SshCredentials credentials) {
    _authStep = nextId();
    const int id = _authStep;
    post([credentials = std::move(credentials)](SshSessionWorker* worker) {
        worker->authenticate(credentials.password, credentials.privateKey);
    });
    co_return co_await awaitStep(id);
}

QCoro::Task<SshOutcome> SshSession::openShell() {
    _shellStep = nextId();
    const int id = _shellStep;
    post([](SshSessionWorker* worker) { worker->openShell(); });
    co_return co_await awaitStep(id);
}

// There is no step to wait on here, so a closed session is reported through the signal.
void SshSession::writeShell(QByteArray bytes) {
    if (!post([bytes = std::move(bytes)](SshSessionWorker* worker) { worker->writeShell(bytes); })) {
        emit shellError(kClosed);
    }
}

QCoro::Task<SshOutcome> SshSession::exec(QString command, SshOutputHandler onOutput) {
    const int id = nextId();
    // Stored before the command is queued, so the first chunk finds its handler; finishStep
    // removes it.
    _outputs.insert(id, std::move(onOutput));
    post([id, command = std::move(command)](SshSessionWorker* worker) { worker->exec(id, command); });
    co_return co_await awaitStep(id);
}

QCoro::Task<SshOutcome> SshSession::writeFile(QString localPath, QString remotePath) {
    const int id = nextId();
    post([id, localPath = std::move(localPath), remotePath = std::move(remotePath)](SshSessionWorker* worker) {
        worker->writeFile(id, localPath, remotePath);
    });
    co_return co_await awaitStep(id);
}

QCoro::Task<SshOutcome> SshSession::readFile(QString remotePath, QString localPath) {
    const int id = nextId();
    post([id, remotePath = std::move(remotePath), localPath = std::move(localPath)](SshSessionWorker* worker) {
        worker->readFile(id, remotePath, localPath);
    });
    co_return co_await awaitStep(id);
}

// Registering after the post is in time: control does not return to the event loop in between, so
// the worker's answer cannot be delivered before the step is in the map.
QCoro::Task<SshOutcome> SshSession::awaitStep(int id) {
    if (_closed) co_return SshOutcome::failure(kClosed);
    Completion<SshOutcome> step;
    _steps.insert(id, step);
    const std::optional<SshOutcome> outcome = co_await step.wait(-1);
    co_return outcome.value_or(SshOutcome::failure(kClosed));
}

// The step leaves the map before it is completed, because the resumed caller may start another
// step and change the map. An unknown id is ignored.
void SshSession::finishStep(int id, bool ok, const QString& error) {
    _outputs.remove(id);
    std::optional<Completion<SshOutcome>> step;
    if (auto it = _steps.find(id); it != _steps.end()) {
        step = *it;
        _steps.erase(it);
    }
    if (step) step->complete(ok ? SshOutcome::success() : SshOutcome::failure(error));
}

void SshSession::failAll(const QString& error) {
    _outputs.clear();
    // Completed from a copy with the map already empty, for the same reason.
    const QList<Completion<SshOutcome>> steps = _steps.values();
    _steps.clear();
    if (_start) std::exchange(_start, std::nullopt)->complete(SshStartOutcome{error, {}});
    for (Completion<SshOutcome> step : steps) step.complete(SshOutcome::failure(error));
}

void SshSession::close() {
    if (_closed) return;
    // Before the close is queued: from then on the worker may end and be deleted at any moment.
    disconnect(_worker, nullptr, this, nullptr);
    // Must come before `_closed` is set, since post refuses work after that. The flag in turn
    // precedes failAll, so a resumed waiter that tries another step is told at once that the
    // session is closed.
    post([](SshSessionWorker* worker) { worker->close(); });
    _closed = true;
    _hasShell = false;
    if (_relay) _relay->close();
    failAll(kClosed);
}
