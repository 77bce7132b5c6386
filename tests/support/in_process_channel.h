#pragma once

#include "platform/async.h"
#include "platform/byte_channel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// A ByteChannel with no network under it: a test feeds chunks exactly as it wants them split,
// sees every byte written, and decides when flushes complete or fail.
class InProcessChannel : public ByteChannel {
public:
    void add(const QByteArray& bytes) override {
        if (destroyed) return;
        pending += bytes;
    }

    QCoro::Task<void> flush() override {
        const int index = flushCount++;
        if (holdFlushes) {
            Completion<std::monostate> gate;
            gates.append(gate);
            co_await gate.wait(-1);
        }
        if (failFlushAt && *failFlushAt == index) {
            pending.clear();
            throw ByteChannelError(QStringLiteral("Broken pipe"));
        }
        if (destroyed) throw ByteChannelError(QStringLiteral("Socket is closed"));
        written += pending;
        pending.clear();
    }

    void close() override { closed = true; }
    void destroy() override {
        destroyed = true;
        listening = false;
    }

    void listen(DataHandler data, ErrorHandler error, DoneHandler done) override {
        onData = std::move(data);
        onError = std::move(error);
        onDone = std::move(done);
        listening = true;
    }

    void deliver(const QByteArray& chunk) {
        if (listening && onData) onData(chunk);
    }

    // Lets the held flushes complete, oldest first.
    void releaseFlushes() {
        holdFlushes = false;
        const QList<Completion<std::monostate>> open = std::exchange(gates, {});
        for (Completion<std::monostate> gate : open) gate.complete(std::monostate{});
    }

    QByteArray written;
    QByteArray pending;
    int flushCount = 0;
    bool holdFlushes = false;
    std::optional<int> failFlushAt; // the flush with this index (from 0) fails
    bool closed = false;
    bool destroyed = false;
    bool listening = false;
    DataHandler onData;
    ErrorHandler onError;
    DoneHandler onDone;
    QList<Completion<std::monostate>> gates;
};
