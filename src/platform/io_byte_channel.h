#pragma once

#include "platform/byte_channel.h"

#include <QAbstractSocket>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <chrono>
#include <memory>

// ByteChannel over one TCP socket: a direct connection to the telescope, or the socket the relay
// hands over (a QSslSocket is a QTcpSocket). It takes ownership of the socket.
class IoByteChannel : public ByteChannel {
public:
    // The most the socket buffers, and so the most one loop turn takes in and hands on. Unbounded,
    // a fast sender's whole kernel backlog (megabytes on a quick link) went to one read, and every
    // frame in it to that one turn, into freshly mapped memory; bounded, the rest waits in the
    // kernel for the next turns, and buffers this small are reused by the allocator.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;

    explicit IoByteChannel(QTcpSocket* socket);
    ~IoByteChannel() override;

    IoByteChannel(const IoByteChannel&) = delete;
    IoByteChannel& operator=(const IoByteChannel&) = delete;

    // Opens a TCP connection and wraps it; throws ByteChannelError with the socket's error text on
    // refusal, or "Connection timed out" when the time-out passes first.
    static QCoro::Task<std::shared_ptr<IoByteChannel>> connectTo(QString host, quint16 port,
                                                                   std::chrono::milliseconds timeout);

    void add(const QByteArray& bytes) override;
    QCoro::Task<void> flush() override;
    void close() override;
    void destroy() override;
    void listen(DataHandler onData, ErrorHandler onError, DoneHandler onDone) override;

    QTcpSocket* socket() const { return _socket; }

private:
    struct Subscription {
        DataHandler onData;
        ErrorHandler onError;
        DoneHandler onDone;
        bool ended = false;
    };

    void _deliverPending(const std::shared_ptr<Subscription>& subscription);
    void _endSubscription(const std::shared_ptr<Subscription>& subscription, const QString* error);
    void _dropListenConnections();

    QPointer<QTcpSocket> _socket;
    // Receiver of every connection and deferred call, so none outlives the channel.
    std::unique_ptr<QObject> _context;
    std::shared_ptr<Subscription> _subscription;
    QList<QMetaObject::Connection> _listenConnections;
    // Shared with running flushes, which may outlive the channel.
    struct WriteProgress {
        qint64 added = 0;
        qint64 handed = 0;
    };
    std::shared_ptr<WriteProgress> _progress = std::make_shared<WriteProgress>();
    QString _writeError;
};
