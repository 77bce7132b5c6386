/*
 * Runs the socket byte channel against a real TCP peer on the loopback address: writing, reading,
 * closing, refusal and large backlogs. The tests turn the event loop until a condition holds,
 * since data and the end of the stream arrive through callbacks.
 */
#include "platform/io_byte_channel.h"
#include "support/event_loop.h"
#include "support/task_runner.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

struct LoopbackPair {
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    std::shared_ptr<IoByteChannel> channel;

    LoopbackPair() {
        // Port 0 lets the system pick a free port, which the connect below reads back.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        channel = runTask(
            IoByteChannel::connectTo(QStringLiteral("127.0.0.1"), server.serverPort(), std::chrono::seconds(5)));
        // The client side can be connected before the server's event loop has taken the connection
        // in, so the peer is fetched only once it is pending.
        EXPECT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
        // The server owns this socket, so it must not be deleted here and lives no longer than the
        // server.
        peer = server.nextPendingConnection();
    }
};

} // namespace

TEST(IoByteChannel, WritesFlushAndDeliversChunksThenDone) {
    LoopbackPair pair;
    QByteArray received;
    QByteArray fromPeer;
    int done = 0;
    QStringList errors;
    pair.channel->listen([&](const QByteArray& chunk) { fromPeer += chunk; },
                         [&](const QString& error) { errors << error; }, [&] { ++done; });

    pair.channel->add(QByteArray("hello "));
    pair.channel->add(QByteArray("world"));
    runTask(pair.channel->flush());
    // TCP keeps no boundaries between the two adds, so reads are gathered until 6 + 5 = 11 bytes
    // are there.
    ASSERT_TRUE(waitUntil([&] {
        received += pair.peer->readAll();
        return received.size() == 11;
    }));
    EXPECT_EQ(received, QByteArray("hello world"));

    pair.peer->write(QByteArray(100000, 'x'));
    ASSERT_TRUE(waitUntil([&] { return fromPeer.size() == 100000; }));
    pair.peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));
    // One more turn of the loop gives a second end report the chance to show up.
    testing_support::processEvents();
    EXPECT_EQ(done, 1) << "the end of the stream is reported once";
    EXPECT_TRUE(errors.isEmpty()) << "a peer closing is the end of the stream, not an error";
}

TEST(IoByteChannel, FlushAfterDestroyFailsInsteadOfReportingSuccess) {
    LoopbackPair pair;
    pair.channel->destroy();
    // Adding to a destroyed channel must not throw by itself; the failure is reported by the
    // flush.
    pair.channel->add(QByteArray("late"));
    EXPECT_THROW(runTask(pair.channel->flush()), ByteChannelError);
}

TEST(IoByteChannel, RefusedConnectionThrowsWithTheSocketError) {
    QTcpServer server;
    // Listening and closing again yields a port where nothing listens any more, so the connect is
    // refused at once.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    EXPECT_THROW(runTask(IoByteChannel::connectTo(QStringLiteral("127.0.0.1"), port, std::chrono::seconds(5))),
                 ByteChannelError);
}

TEST(IoByteChannel, BytesBufferedBeforeListenAreDelivered) {
    LoopbackPair pair;
    pair.peer->write("early");
    // The bytes already sit in the client's socket, so no new arrival will announce them;
    // listening itself has to hand them on.
    ASSERT_TRUE(waitUntil([&] { return pair.channel->socket()->bytesAvailable() == 5; }));
    QByteArray got;
    pair.channel->listen([&](const QByteArray& chunk) { got += chunk; }, nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return got == "early"; }));
}

TEST(IoByteChannel, OwnerMayDropTheChannelFromInsideOnData) {
    LoopbackPair pair;
    int chunks = 0;
    pair.channel->listen(
        [&](const QByteArray&) {
            ++chunks;
            // This drops the pair's reference while the channel is still calling the handler, so
            // the channel must not rely on its owner to outlive the call.
            pair.channel.reset();
        },
        nullptr, nullptr);
    pair.peer->write("one");
    ASSERT_TRUE(waitUntil([&] { return chunks == 1; }));
    pair.peer->write("two");
    testing_support::processEvents();
    EXPECT_EQ(chunks, 1);
}

// A fast peer's backlog used to be read whole and handed on in one call, with every frame in it
// decoded in that one event-loop turn.
TEST(IoByteChannel, BigBacklogIsHandedOnInBoundedChunksInOrder) {
    LoopbackPair pair;
    QByteArray sent(3 * 1024 * 1024, Qt::Uninitialized);
    // The first term repeats every 256 bytes; the shifted one changes every 4096, so byte 0 is 0
    // and byte 4096 is 1, and swapped neighbouring blocks are noticed.
    for (qsizetype i = 0; i < sent.size(); ++i) sent[i] = char((i * 31) ^ (i >> 12));
    pair.peer->write(sent);
    QByteArray got;
    qsizetype largest = 0;
    pair.channel->listen(
        [&](const QByteArray& chunk) {
            got += chunk;
            largest = std::max(largest, chunk.size());
        },
        nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return got.size() >= sent.size(); }, 30000));
    EXPECT_TRUE(got == sent);
    EXPECT_LE(largest, IoByteChannel::kReadBufferBytes);
}
