#include "platform/io_byte_channel.h"

#include <QTimer>

#include <coroutine>

namespace {

// Suspends until the socket reports one of the events a step waits for, its destruction, or the
// time-out. Resumption is queued so the awaiting code never runs inside a socket signal.
class SocketWait {
public:
    enum class For { writeProgress, connection };

    SocketWait(QPointer<QTcpSocket> socket, For what, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1))
        : _socket(std::move(socket)), _what(what), _timeout(timeout) {}

    bool await_ready() const noexcept { return _socket.isNull(); }

    void await_suspend(std::coroutine_handle<> handle) {
        auto* context = new QObject;
        auto fired = std::make_shared<bool>(false);
        auto wake = [context, fired, handle] {
            if (*fired) return;
            *fired = true;
            context->deleteLater();
            handle.resume();
        };
        QTcpSocket* socket = _socket.data();
        if (_what == For::writeProgress) {
            QObject::connect(socket, &QIODevice::bytesWritten, context, wake, Qt::QueuedConnection);
            QObject::connect(socket, &QAbstractSocket::disconnected, context, wake, Qt::QueuedConnection);
        } else {
            QObject::connect(socket, &QAbstractSocket::connected, context, wake, Qt::QueuedConnection);
        }
        QObject::connect(socket, &QAbstractSocket::errorOccurred, context, wake, Qt::QueuedConnection);
        QObject::connect(socket, &QObject::destroyed, context, wake, Qt::QueuedConnection);
        if (_timeout.count() >= 0) QTimer::singleShot(_timeout, context, wake);
    }

    void await_resume() const noexcept {}

private:
    QPointer<QTcpSocket> _socket;
    For _what;
    std::chrono::milliseconds _timeout;
};

QString closedText() { return QStringLiteral("Socket is closed"); }

} // namespace

IoByteChannel::IoByteChannel(QTcpSocket* socket) : _socket(socket), _context(std::make_unique<QObject>()) {
    if (!_socket) return;
    _socket->setReadBufferSize(kReadBufferBytes);
    QObject::connect(_socket, &QIODevice::bytesWritten, _context.get(),
                     [progress = _progress](qint64 count) { progress->handed += count; });
}

IoByteChannel::~IoByteChannel() {
    // A callback running now (the owner let go from inside onData) sees this and stops.
    if (_subscription) _subscription->ended = true;
    _dropListenConnections();
    if (_socket) {
        // Deferred: the last owner may let go from inside one of the socket's own signals.
        _socket->disconnect();
        _socket->abort();
        _socket->deleteLater();
    }
}

QCoro::Task<std::shared_ptr<IoByteChannel>> IoByteChannel::connectTo(QString host, quint16 port,
                                                                       std::chrono::milliseconds timeout) {
    auto* socket = new QTcpSocket;
    QPointer<QTcpSocket> guard = socket;
    socket->connectToHost(host, port);
    // A refusal must end the wait at once, not at the time-out.
    if (socket->state() != QAbstractSocket::ConnectedState && socket->error() == QAbstractSocket::UnknownSocketError) {
        co_await SocketWait(guard, SocketWait::For::connection, timeout);
    }
    if (!guard) throw ByteChannelError(closedText());
    if (socket->state() != QAbstractSocket::ConnectedState) {
        const QString error = socket->error() == QAbstractSocket::UnknownSocketError
                                  ? QStringLiteral("Connection timed out")
                                  : socket->errorString();
        socket->abort();
        socket->deleteLater();
        throw ByteChannelError(error);
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    co_return std::make_shared<IoByteChannel>(socket);
}

void IoByteChannel::add(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    if (!_socket || _socket->state() != QAbstractSocket::ConnectedState) {
        if (_writeError.isEmpty()) _writeError = closedText();
        return;
    }
    const qint64 written = _socket->write(bytes);
    if (written > 0) _progress->added += written;
    if (written != bytes.size() && _writeError.isEmpty()) _writeError = _socket->errorString();
}

QCoro::Task<void> IoByteChannel::flush() {
    // Only locals after the first wait: the owner may drop this channel meanwhile, leaving the
    // socket to deleteLater, which the guard sees.
    QPointer<QTcpSocket> socket = _socket;
    const std::shared_ptr<WriteProgress> progress = _progress;
    const qint64 target = progress->added;
    if (!_writeError.isEmpty()) {
        const QString error = std::exchange(_writeError, QString());
        throw ByteChannelError(error);
    }
    // Counting what the socket reports as written tells a drained buffer from one that an abort
    // or an error threw away.
    while (progress->handed < target) {
        if (!socket) throw ByteChannelError(closedText());
        if (socket->state() != QAbstractSocket::ConnectedState) {
            throw ByteChannelError(socket->error() == QAbstractSocket::UnknownSocketError ? closedText()
                                                                                          : socket->errorString());
        }
        co_await SocketWait(socket, SocketWait::For::writeProgress);
    }
}

void IoByteChannel::close() {
    if (_socket) _socket->disconnectFromHost();
}

void IoByteChannel::destroy() {
    if (_subscription) _subscription->ended = true;
    _dropListenConnections();
    if (_socket) _socket->abort();
}

void IoByteChannel::listen(DataHandler onData, ErrorHandler onError, DoneHandler onDone) {
    if (_subscription) _subscription->ended = true;
    _dropListenConnections();
    auto subscription = std::make_shared<Subscription>(
        Subscription{std::move(onData), std::move(onError), std::move(onDone), false});
    _subscription = subscription;
    if (!_socket) {
        QTimer::singleShot(0, _context.get(), [this, subscription] { _endSubscription(subscription, nullptr); });
        return;
    }
    QTcpSocket* socket = _socket.data();
    QObject* context = _context.get();
    _listenConnections << QObject::connect(socket, &QIODevice::readyRead, context,
                                           [this, subscription] { _deliverPending(subscription); });
    _listenConnections << QObject::connect(socket, &QAbstractSocket::errorOccurred, context,
                                           [this, subscription](QAbstractSocket::SocketError error) {
                                               _deliverPending(subscription);
                                               if (subscription->ended) return;
                                               // The peer closing is the normal end of the stream.
                                               if (error == QAbstractSocket::RemoteHostClosedError) {
                                                   _endSubscription(subscription, nullptr);
                                               } else {
                                                   const QString text = _socket ? _socket->errorString() : closedText();
                                                   _endSubscription(subscription, &text);
                                               }
                                           });
    _listenConnections << QObject::connect(socket, &QAbstractSocket::disconnected, context, [this, subscription] {
        _deliverPending(subscription);
        _endSubscription(subscription, nullptr);
    });
    // Bytes that arrived before the subscription (the relay's upgrade reply may carry the first
    // frames) raise no further readyRead, so they are handed over on the next loop turn.
    if (socket->bytesAvailable() > 0 || socket->state() != QAbstractSocket::ConnectedState) {
        QTimer::singleShot(0, context, [this, subscription] {
            _deliverPending(subscription);
            if (subscription->ended) return;
            if (_socket && _socket->state() != QAbstractSocket::ConnectedState) _endSubscription(subscription, nullptr);
        });
    }
}

void IoByteChannel::_deliverPending(const std::shared_ptr<Subscription>& subscription) {
    // A callback may destroy or replace the subscription, or drop this channel; re-check each pass.
    QPointer<QTcpSocket> socket = _socket;
    while (!subscription->ended && socket && socket->bytesAvailable() > 0) {
        const QByteArray chunk = socket->readAll();
        if (chunk.isEmpty()) break;
        auto onData = subscription->onData;
        onData(chunk);
    }
}

void IoByteChannel::_endSubscription(const std::shared_ptr<Subscription>& subscription, const QString* error) {
    if (subscription->ended) return;
    subscription->ended = true;
    if (_subscription == subscription) _dropListenConnections();
    if (error) {
        auto onError = subscription->onError;
        if (onError) onError(*error);
    } else {
        auto onDone = subscription->onDone;
        if (onDone) onDone();
    }
}

void IoByteChannel::_dropListenConnections() {
    for (const auto& connection : std::as_const(_listenConnections)) QObject::disconnect(connection);
    _listenConnections.clear();
}
