/*
 * Drives one libssh session: it connects, logs in, runs a shell, commands and SFTP copies, and
 * reports through signals. A successful start has to come first, and the socket is watched once
 * authenticate has succeeded. Server output travels through pump, which drains the shell and the
 * running commands; the notifier calls it, and so do steps that may have read the socket
 * themselves while they waited. checkAlive notices a broken link, sets _lost and answers the
 * commands still running, after which new work is refused. freeSession takes everything down in a
 * fixed order.
 */
#include "ssh/ssh_session_worker.h"

#include "platform/atomic_file.h"
#include "ssh/libssh_functions.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

constexpr int kReadChunk = 16384;
// Transfers hold one chunk in memory, whatever the file's size: a local file of 100000 bytes goes
// up as three chunks of 32768 and a last one of 1696.
constexpr int kFileChunk = 32768;

// SFTP keeps its own status beside the session's error text, so the status is asked first and the
// session's text serves the codes without a wording here.
QString sftpErrorText(sftp_session sftp, ssh_session session) {
    switch (libssh().sftp_get_error(sftp)) {
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        return QStringLiteral("No such file or folder");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("Permission denied");
    case SSH_FX_FAILURE:
        return QStringLiteral("The server could not write the file");
    default:
        return QString::fromUtf8(libssh().ssh_get_error(session));
    }
}

// Opens remotePath over a fresh SFTP channel and lets copy move the bytes; answers the first
// error, or an empty text when all went through.
QString sftpCopy(ssh_session session, const QString& remotePath, int accessFlags, mode_t mode,
                 const std::function<QString(sftp_session, sftp_file)>& copy) {
    sftp_session sftp = libssh().sftp_new(session);
    if (!sftp) {
        const QString text = QString::fromUtf8(libssh().ssh_get_error(session));
        // Callers take an empty text for success, so a failure without a message still needs some
        // words.
        return text.isEmpty() ? QStringLiteral("SSH error") : text;
    }
    QString error;
    if (libssh().sftp_init(sftp) != SSH_OK) {
        error = sftpErrorText(sftp, session);
    } else {
        const QByteArray remote = remotePath.toUtf8();
        sftp_file file = libssh().sftp_open(sftp, remote.constData(), accessFlags, mode);
        if (!file) {
            error = sftpErrorText(sftp, session);
        } else {
            error = copy(sftp, file);
            // The handle is closed after a failed copy too, but a close error counts only when the
            // copy went through, so the first error is the one reported. A server may also report
            // a failed write as late as the close.
            if (libssh().sftp_close(file) != SSH_OK && error.isEmpty()) error = sftpErrorText(sftp, session);
        }
    }
    // Reached on both the failed and the successful path, since the session outlives the SFTP
    // channel and later transfers open their own.
    libssh().sftp_free(sftp);
    return error;
}

} // namespace

// One callback struct serves the shell and the commands alike, so a callback does not say which
// channel has news; pump therefore looks at them all.
SshSessionWorker::SshSessionWorker() : _channelCallbacks(std::make_unique<ssh_channel_callbacks_struct>()) {
    // Records the struct's size, by which libssh tells which callbacks it holds; it has to run
    // before the struct is attached to a channel.
    ssh_callbacks_init(_channelCallbacks.get());
    _channelCallbacks->userdata = this;
    // Data stays in libssh's buffers (nothing is taken here); the flag only says a pump is due.
    _channelCallbacks->channel_data_function = [](ssh_session, ssh_channel, void*, uint32_t, int, void* worker) {
        static_cast<SshSessionWorker*>(worker)->_channelNews = true;
        return 0;
    };
    _channelCallbacks->channel_eof_function = [](ssh_session, ssh_channel, void* worker) {
        static_cast<SshSessionWorker*>(worker)->_channelNews = true;
    };
    _channelCallbacks->channel_close_function = _channelCallbacks->channel_eof_function;
}

// Harmless after close(): freeSession clears the pointers it frees, so a second run finds nothing
// to do.
SshSessionWorker::~SshSessionWorker() {
    freeSession();
}

QString SshSessionWorker::lastError() const {
    const QString text = _session ? QString::fromUtf8(libssh().ssh_get_error(_session)) : QString();
    return text.isEmpty() ? QStringLiteral("SSH error") : text;
}

// Connects over fd when it is zero or more, otherwise to host and port. Until the descriptor is
// handed to libssh it belongs to this method, so the early exits close it.
void SshSessionWorker::start(QString host, int port, QString username, int fd, int timeoutSeconds) {
    if (!libssh().missing.isEmpty()) {
        if (fd >= 0) ::close(fd);
        emit started(false, libssh().missing, {}, {});
        return;
    }
    _session = libssh().ssh_new();
    if (!_session) {
        if (fd >= 0) ::close(fd);
        emit started(false, QStringLiteral("SSH session could not be made"), {}, {});
        return;
    }
    // The user's own ssh configuration could name another host, a proxy command or keys to offer.
    bool processConfig = false;
    libssh().ssh_options_set(_session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    const QByteArray user = username.toUtf8();
    libssh().ssh_options_set(_session, SSH_OPTIONS_USER, user.constData());
    // libssh reads option values through an untyped pointer, so the variable's type must match the
    // option: a long for the time-out, an unsigned int for the port below.
    long timeout = timeoutSeconds;
    libssh().ssh_options_set(_session, SSH_OPTIONS_TIMEOUT, &timeout);
    if (fd >= 0) {
        // libssh owns the descriptor from ssh_connect on and closes it with the session.
        socket_t socket = fd;
        libssh().ssh_options_set(_session, SSH_OPTIONS_FD, &socket);
    } else {
        const QByteArray hostBytes = host.toUtf8();
        libssh().ssh_options_set(_session, SSH_OPTIONS_HOST, hostBytes.constData());
        unsigned int portNumber = unsigned(port);
        libssh().ssh_options_set(_session, SSH_OPTIONS_PORT, &portNumber);
    }
    // On failure _session stays allocated while _connected stays false: later steps are refused,
    // and freeSession releases it without a disconnect.
    if (libssh().ssh_connect(_session) != SSH_OK) {
        emit started(false, lastError(), {}, {});
        return;
    }
    // Means that the transport is up, not that the user is logged in. It is set before the host
    // key is read so that a failure there still ends in a proper disconnect.
    _connected = true;

    ssh_key key = nullptr;
    if (libssh().ssh_get_server_publickey(_session, &key) != SSH_OK || !key) {
        emit started(false, QStringLiteral("The server showed no host key"), {}, {});
        return;
    }
    char* base64 = nullptr;
    const int exported = libssh().ssh_pki_export_pubkey_base64(key, &base64);
    const QString type = QString::fromLatin1(libssh().ssh_key_type_to_char(libssh().ssh_key_type(key)));
    // Type and text are separate copies by now, so the key can go before the result is checked and
    // the error path needs no release of its own.
    libssh().ssh_key_free(key);
    if (exported != SSH_OK || !base64) {
        emit started(false, QStringLiteral("The server's host key could not be read"), {}, {});
        return;
    }
    const QString keyText = QString::fromLatin1(base64);
    libssh().ssh_string_free_char(base64);
    // The sequence stops here with the host key handed out; credentials go to the server only in a
    // separate authenticate call, which lets the receiver judge the key first.
    emit started(true, {}, type, keyText);
}

// A private key wins when both are given. With neither, no request is sent and the result stays
// denied.
void SshSessionWorker::authenticate(std::optional<QString> password, std::optional<QString> privateKey) {
    if (!_connected) {
        emit authenticated(false, QStringLiteral("Not connected"));
        return;
    }
    int result = SSH_AUTH_DENIED;
    if (privateKey) {
        ssh_key key = nullptr;
        const QByteArray keyBytes = privateKey->toUtf8();
        if (libssh().ssh_pki_import_privkey_base64(keyBytes.constData(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
            emit authenticated(false, QStringLiteral("The private key could not be read"));
            return;
        }
        result = libssh().ssh_userauth_publickey(_session, nullptr, key);
        libssh().ssh_key_free(key);
    } else if (password) {
        const QByteArray passwordBytes = password->toUtf8();
        result = libssh().ssh_userauth_password(_session, nullptr, passwordBytes.constData());
    }
    if (result != SSH_AUTH_SUCCESS) {
        // Only SSH_AUTH_ERROR brings a session error worth showing. The other results, a partial
        // success among them, get the general text.
        emit authenticated(false, result == SSH_AUTH_ERROR ? lastError() : QStringLiteral("Authentication failed"));
        return;
    }
    watchSocket();
    emit authenticated(true, {});
}

// The event lets pump have libssh read the socket without waiting, and the notifier says when
// there is something to read. The notifier works in the thread that creates it, so this must run
// on the worker thread.
void SshSessionWorker::watchSocket() {
    _event = libssh().ssh_event_new();
    if (_event) libssh().ssh_event_add_session(_event, _session);
    _notifier = new QSocketNotifier(libssh().ssh_get_fd(_session), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &SshSessionWorker::pump);
}

// Attached before the channel is opened, because data can arrive while the open or a request still
// waits for its answer. Null is let through so that callers can test creation and opening in one
// condition.
void SshSessionWorker::watchChannel(ssh_channel channel) {
    if (channel) libssh().ssh_set_channel_callbacks(channel, _channelCallbacks.get());
}

void SshSessionWorker::openShell() {
    if (!_connected || _lost) {
        emit shellOpened(false, QStringLiteral("Not connected"));
        return;
    }
    // An earlier shell is replaced without shellEnded being sent for it.
    freeChannel(_shell);
    ssh_channel channel = libssh().ssh_channel_new(_session);
    watchChannel(channel);
    if (!channel || libssh().ssh_channel_open_session(channel) != SSH_OK ||
        libssh().ssh_channel_request_pty_size(channel, "xterm-256color", 80, 24) != SSH_OK ||
        libssh().ssh_channel_request_shell(channel) != SSH_OK) {
        // Read before the channel is freed, since closing it talks to the server and could change
        // the session's error.
        const QString error = lastError();
        freeChannel(channel);
        emit shellOpened(false, error);
        // The wait for the refusal may have taken in what the running commands sent.
        if (checkAlive()) pump();
        return;
    }
    // Stored only once the shell runs, so pump does not meet a half-opened channel.
    _shell = channel;
    emit shellOpened(true, {});
    // The prompt may have come in with the answer to the request. It then lies in libssh's buffer,
    // and the notifier would not fire for it. Pumping after shellOpened also keeps the output
    // behind the answer.
    pump();
}

void SshSessionWorker::writeShell(QByteArray bytes) {
    if (!_shell) {
        emit shellError(QStringLiteral("No shell"));
        return;
    }
    if (libssh().ssh_channel_write(_shell, bytes.constData(), uint32_t(bytes.size())) == SSH_ERROR) {
        emit shellError(lastError());
    }
    // Writing can take in packets while it waits for window space, and after a failed write this
    // is what finds out whether the link is gone.
    pump();
}

// Returns once the command has been started. Its output and its end follow from pump under the
// same id, so several commands can run side by side; an id must not be reused while its command
// runs.
void SshSessionWorker::exec(int id, QString command) {
    if (!_connected || _lost) {
        emit execFinished(id, false, QStringLiteral("Not connected"));
        return;
    }
    ssh_channel channel = libssh().ssh_channel_new(_session);
    watchChannel(channel);
    const QByteArray commandBytes = command.toUtf8();
    if (!channel || libssh().ssh_channel_open_session(channel) != SSH_OK ||
        libssh().ssh_channel_request_exec(channel, commandBytes.constData()) != SSH_OK) {
        const QString error = lastError();
        freeChannel(channel);
        emit execFinished(id, false, error);
        if (checkAlive()) pump();
        return;
    }
    _execs.insert(id, channel);
    pump();
}

void SshSessionWorker::writeFile(int id, QString localPath, QString remotePath) {
    if (!_connected || _lost) {
        emit fileWritten(id, false, QStringLiteral("Not connected"));
        return;
    }
    // The local file is opened first: O_TRUNC empties the remote file on opening, which must not
    // happen when there is nothing to send.
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly)) {
        emit fileWritten(id, false, QStringLiteral("Local file not found: ") + localPath);
        return;
    }
    const QString error = sftpCopy(_session, remotePath, O_WRONLY | O_CREAT | O_TRUNC, 0644,
                                   [&](sftp_session sftp, sftp_file file) -> QString {
                                       QByteArray buffer(kFileChunk, Qt::Uninitialized);
                                       for (;;) {
                                           const qint64 read = local.read(buffer.data(), buffer.size());
                                           if (read < 0)
                                               return QStringLiteral("Local file could not be read: ") + localPath;
                                           // An empty local file ends here on the first round and
                                           // leaves an empty remote file.
                                           if (read == 0) return QString();
                                           // A short write counts as a failure too, since the loop
                                           // does not send the rest of a chunk again.
                                           if (libssh().sftp_write(file, buffer.constData(), size_t(read)) != read)
                                               return sftpErrorText(sftp, _session);
                                       }
                                   });
    emit fileWritten(id, error.isEmpty(), error);
    // Channel data that came in while the transfer waited is buffered in the session.
    pump();
}

void SshSessionWorker::readFile(int id, QString remotePath, QString localPath) {
    if (!_connected || _lost) {
        emit fileRead(id, false, QStringLiteral("Not connected"));
        return;
    }
    // Streamed into a temporary file beside the target, which takes its name only once whole: a
    // download that fails or is cut leaves no part of a file under that name.
    AtomicFile local(localPath);
    // Reads the failure recorded by AtomicFile, so it may be called only after one of its
    // operations has failed.
    const auto localFailure = [&] {
        return local.failure()->reason + QStringLiteral(" (") + QDir::toNativeSeparators(localPath) + QLatin1Char(')');
    };
    if (!local.open()) {
        emit fileRead(id, false, localFailure());
        return;
    }
    QString error = sftpCopy(_session, remotePath, O_RDONLY, 0, [&](sftp_session sftp, sftp_file file) -> QString {
        QByteArray buffer(kFileChunk, Qt::Uninitialized);
        for (;;) {
            const ssize_t read = libssh().sftp_read(file, buffer.data(), size_t(buffer.size()));
            if (read < 0) return sftpErrorText(sftp, _session);
            if (read == 0) return QString();
            if (local.write(buffer.constData(), read) != read) return localFailure();
        }
    });
    // Commit comes only after an error-free copy, and its own failure turns the result into an
    // error, so cancel below covers both cases.
    if (error.isEmpty() && !local.commit()) error = localFailure();
    if (!error.isEmpty()) local.cancel();
    emit fileRead(id, error.isEmpty(), error);
    pump();
}

void SshSessionWorker::close() {
    freeSession();
    // quit ends the event loop after this call returns, so the session is already freed on its own
    // thread by then.
    if (QThread* thread = QThread::currentThread(); thread != nullptr) thread->quit();
}

// Moves whatever has arrived out to the signals without blocking. Buffered output is drained
// before checkAlive runs, so what came in ahead of a break is delivered before lost is reported.
void SshSessionWorker::pump() {
    if (!_session || _lost) return;
    // Cleared before the reads, so that news arriving during them survives to the check at the
    // end.
    _channelNews = false;
    if (_event) libssh().ssh_event_dopoll(_event, 0);
    // The shell is dropped on a clean end and on a failure alike. As _shell is then null,
    // checkAlive does not send shellEnded a second time.
    if (_shell && drain(_shell, -1) != ChannelEnd::open) {
        freeChannel(_shell);
        emit shellEnded();
    }
    for (auto it = _execs.begin(); it != _execs.end();) {
        const ChannelEnd end = drain(it.value(), it.key());
        if (end != ChannelEnd::open) {
            // erase invalidates the iterator, so id and channel are taken out first; its return
            // value carries the loop on.
            const int id = it.key();
            ssh_channel channel = it.value();
            it = _execs.erase(it);
            // A command cut off by a broken link has not finished: what it printed is only a part.
            const QString error = end == ChannelEnd::failed ? lastError() : QString();
            freeChannel(channel);
            // Success here means that the server ended the channel; the command's exit status is
            // not looked at.
            emit execFinished(id, end == ChannelEnd::done, error);
        } else {
            ++it;
        }
    }
    if (!checkAlive()) return;
    // Each read above may have taken in packets for any channel: the stderr poll can bring the rest
    // of the output and the end of a channel whose stdout was just read, a later channel's read the
    // output of one drained before. The socket is empty by then, so the notifier would not call again.
    if (_channelNews && !_pumpQueued) {
        _pumpQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _pumpQueued = false;
                pump();
            },
            Qt::QueuedConnection);
    }
}

// Empties stdout, then stderr, then judges the channel's state. With 40000 bytes buffered on one
// stream, the chunks are 16384, 16384 and 7232 bytes.
SshSessionWorker::ChannelEnd SshSessionWorker::drain(ssh_channel channel, int id) {
    char buffer[kReadChunk];
    for (int isStderr = 0; isStderr <= 1; ++isStderr) {
        for (;;) {
            const int read = libssh().ssh_channel_read_nonblocking(channel, buffer, sizeof(buffer), isStderr);
            // Must be tested before the line below: SSH_ERROR is negative as well, but there the
            // other non-positive results just mean nothing more to read now.
            if (read == SSH_ERROR) return ChannelEnd::failed;
            if (read <= 0) break;
            const QByteArray chunk(buffer, read);
            // A negative id stands for the shell, whose two streams are merged; command ids handed
            // out by SshSession start at 1.
            if (id < 0) {
                emit shellOutput(chunk);
            } else {
                emit execOutput(id, chunk, isStderr != 0);
            }
        }
    }
    // libssh reports the end only when both buffers are empty, so bytes that slipped in after the
    // loops keep the channel open for the next pump.
    if (libssh().ssh_channel_is_eof(channel)) return ChannelEnd::done;
    if (!libssh().ssh_channel_is_closed(channel)) return ChannelEnd::open;
    // libssh counts every channel of a dead session as closed; only a live session's close is an end.
    return sessionAlive() ? ChannelEnd::done : ChannelEnd::failed;
}

bool SshSessionWorker::sessionAlive() const {
    const int status = libssh().ssh_get_status(_session);
    return libssh().ssh_is_connected(_session) && !(status & (SSH_CLOSED | SSH_CLOSED_ERROR));
}

// True while the link is up. The first call that finds it down does the whole clean-up; later ones
// return false at once, so lost is sent a single time.
bool SshSessionWorker::checkAlive() {
    if (!_session || _lost) return false;
    if (sessionAlive()) return true;
    _lost = true;
    // A socket closed by the other side stays readable, so the notifier would keep firing.
    if (_notifier) _notifier->setEnabled(false);
    const QString reason = lastError();
    for (auto it = _execs.begin(); it != _execs.end(); ++it)
        emit execFinished(it.key(), false, reason);
    // Freed without a close message, as nothing can be sent over a dead link.
    for (ssh_channel channel : std::as_const(_execs))
        libssh().ssh_channel_free(channel);
    _execs.clear();
    if (_shell) {
        libssh().ssh_channel_free(_shell);
        _shell = nullptr;
        emit shellEnded();
    }
    emit lost(reason);
    return false;
}

// Takes the pointer by reference to null the caller's variable, which makes a second call
// harmless. The close message is sent only while the link is up.
void SshSessionWorker::freeChannel(ssh_channel& channel) {
    if (!channel) return;
    if (!_lost && libssh().ssh_channel_is_open(channel)) libssh().ssh_channel_close(channel);
    libssh().ssh_channel_free(channel);
    channel = nullptr;
}

// The order matters: the notifier goes first so it can't start another pump, channels go before
// the session they belong to, and the session leaves the event before either is freed.
void SshSessionWorker::freeSession() {
    delete _notifier;
    _notifier = nullptr;
    for (ssh_channel channel : std::as_const(_execs)) {
        // The loop variable is const, while freeChannel needs a pointer it can set to null.
        ssh_channel c = channel;
        freeChannel(c);
    }
    _execs.clear();
    freeChannel(_shell);
    if (_event && _session) libssh().ssh_event_remove_session(_event, _session);
    if (_event) libssh().ssh_event_free(_event);
    _event = nullptr;
    if (_session) {
        if (_connected && !_lost) libssh().ssh_disconnect(_session);
        libssh().ssh_free(_session);
        _session = nullptr;
    }
    _connected = false;
}
