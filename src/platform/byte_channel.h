#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>

// A failure of the byte stream under the device link (write refused, socket closed while flushing,
// connect refused). The message is the socket's own error text.
class ByteChannelError : public std::runtime_error {
public:
    explicit ByteChannelError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The bidirectional byte stream the device link speaks over: a direct TCP connection to the
// telescope, or the raw socket handed over by the relay after its HTTP upgrade. Channels are held
// through std::shared_ptr so a write or a listener still running keeps its channel alive.
class ByteChannel {
public:
    using DataHandler = std::function<void(const QByteArray& chunk)>;
    using ErrorHandler = std::function<void(const QString& error)>;
    using DoneHandler = std::function<void()>;

    virtual ~ByteChannel() = default;

    // Queues bytes for writing; they go out from the event loop.
    virtual void add(const QByteArray& bytes) = 0;

    // Completes when everything added so far has been handed to the network; throws
    // ByteChannelError when the stream fails or closes first.
    virtual QCoro::Task<void> flush() = 0;

    // Closes the writing side once what is queued has gone out.
    virtual void close() = 0;

    // Closes both directions at once, dropping whatever is still buffered. Safe to call from
    // inside a listener callback and more than once.
    virtual void destroy() = 0;

    // Subscribes to incoming chunks, replacing any earlier subscription. An error ends the
    // subscription (onError, never followed by onDone); the peer closing the stream ends it with
    // onDone. Callbacks run on the event loop, never from inside listen() itself.
    virtual void listen(DataHandler onData, ErrorHandler onError, DoneHandler onDone) = 0;
};

using ByteChannelPtr = std::shared_ptr<ByteChannel>;
