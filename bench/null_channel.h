#pragma once

#include "platform/byte_channel.h"

// A channel whose writes vanish: the frame layer runs over it without a peer.
class NullChannel : public ByteChannel {
public:
    void add(const QByteArray&) override {}
    QCoro::Task<void> flush() override { co_return; }
    void close() override {}
    void destroy() override {}
    void listen(DataHandler, ErrorHandler, DoneHandler) override {}
};
