#pragma once

#include "platform/byte_channel.h"

#include <utility>

// A channel that hands everything to the one it wraps; tests derive from it to refuse or hold
// particular writes.
class ForwardingChannel : public ByteChannel {
public:
    explicit ForwardingChannel(ByteChannelPtr inner) : _inner(std::move(inner)) {}
    void add(const QByteArray& bytes) override { _inner->add(bytes); }
    QCoro::Task<void> flush() override { return _inner->flush(); }
    void close() override { _inner->close(); }
    void destroy() override { _inner->destroy(); }
    void listen(DataHandler onData, ErrorHandler onError, DoneHandler onDone) override {
        _inner->listen(std::move(onData), std::move(onError), std::move(onDone));
    }

protected:
    ByteChannelPtr _inner;
};
