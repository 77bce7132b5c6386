#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/io_byte_channel.h"
#include "device/vantrel_client.h"
#include "support/task_runner.h"
#include "support/event_loop.h"
#include "support/fake_vantrel_server.h"

#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

using C = VantrelCommands;

// The real client pieces over a real TCP channel to the fake server on loopback.
class FakeServerLink : public ::testing::Test {
protected:
    void SetUp() override {
        resetDebugLogForTests();
        ASSERT_TRUE(server.isListening());
        client = std::make_unique<VantrelClient>(&state);
        auto channel = runTask(IoByteChannel::connectTo("127.0.0.1", server.broadcastPort(), std::chrono::seconds(5)));
        client->book().channel = channel;
        client->book().isConnected = true;
        channel->listen([this](const QByteArray& chunk) { client->_onData(chunk); }, nullptr, nullptr);
        ASSERT_TRUE(waitUntil([&] { return server.connectionCount(FakeVantrelServer::Port::broadcast) == 1; }));
        for (int c = 0; c < kVantrelCommandCount; ++c) {
            client->dispatcher().setHandler(static_cast<C>(c),
                                            [this, c](const QByteArray& payload) { seen << qMakePair(c, payload); });
        }
    }

    FakeVantrelServer server;
    VantrelState state;
    std::unique_ptr<VantrelClient> client;
    QList<QPair<int, QByteArray>> seen;
};

TEST_F(FakeServerLink, QueuedCommandsArriveInPriorityOrderAndScriptedRepliesAreDispatched) {
    server.replyWith(vantrelCode(C::GET_SCOPE_PARAMS), QByteArray("\x00\x50\x01\x90", 4));
    server.replyWithSequence(vantrelCode(C::GET_GUIDE_STATUS), {"first", "second"});
    client->queueCommand(C::GET_SCOPE_PARAMS);
    client->queueCommand(C::TRACKED_OBJECT, "t");
    client->queueCommand(C::GET_GUIDE_STATUS);
    client->queueCommand(C::GET_GUIDE_STATUS);
    client->queueCommand(C::MOUNT_JOYSTICK_CONTROL, QByteArray("\x01\x02", 2));
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 5 && seen.size() == 3; }));
    EXPECT_EQ(server.receivedCodes(),
              QList<int>({vantrelCode(C::GET_SCOPE_PARAMS), vantrelCode(C::MOUNT_JOYSTICK_CONTROL),
                          vantrelCode(C::GET_GUIDE_STATUS), vantrelCode(C::GET_GUIDE_STATUS),
                          vantrelCode(C::TRACKED_OBJECT)}));
    EXPECT_EQ(server.received()[1].payload, QByteArray("\x01\x02", 2));
    for (qsizetype i = 1; i < server.received().size(); ++i) {
        EXPECT_GE(server.received()[i].arrivalMs, server.received()[i - 1].arrivalMs);
    }
    EXPECT_EQ(seen[0], qMakePair(int(vantrelCode(C::GET_SCOPE_PARAMS)), QByteArray("\x00\x50\x01\x90", 4)));
    EXPECT_EQ(seen[1].second, "first");
    EXPECT_EQ(seen[2].second, "second");
}

TEST_F(FakeServerLink, SplitGarbledAndHugeTrafficDecodesIntact) {
    QByteArray big(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char((i * 31) >> 3);
    // Garbage ahead of a frame split into pieces: how much is skipped with a log line depends on
    // how the pieces arrive, so only the frames are checked here.
    server.sendRaw(QByteArray("junk!", 5));
    server.sendRawInPieces(FakeVantrelServer::frameBytes(2, "split") + FakeVantrelServer::frameBytes(4, {}),
                           {1, 2, 3, 5, 1});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    server.sendFrame(12, big);
    server.sendFrame(125, "after");
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen[0], qMakePair(2, QByteArray("split")));
    EXPECT_EQ(seen[1].first, 4);
    EXPECT_EQ(seen[2].first, 12);
    EXPECT_TRUE(seen[2].second == big) << "the 3 MB payload must arrive uncorrupted";
    EXPECT_EQ(seen[3], qMakePair(125, QByteArray("after")));
}

TEST_F(FakeServerLink, APeerThatStopsMidFrameLeavesTheClientWaitingWithoutGrowth) {
    server.sendPartialFrame(2, 100, 40);
    ASSERT_TRUE(waitUntil([&] { return client->receiver().buffer().unread() == 48; }));
    EXPECT_EQ(client->receiver().pendingLength(), 100);
    EXPECT_TRUE(seen.isEmpty());
    server.sendRaw(QByteArray(60, 'z'));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0].second.size(), 100);
}

} // namespace
