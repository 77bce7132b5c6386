/*
 * Runs the client's frame layer against a fake server over real TCP, so that queueing, framing and
 * dispatching are tested together. Commands go through the link's queue to the server, and bytes
 * coming back pass from the channel into the receiver, whose decoded frames reach the dispatcher.
 * A handler on each command code appends to one list, and the tests read that list to see what
 * arrived and in what order. Since the traffic is asynchronous, each test waits for a condition
 * before it checks results.
 */
#include "platform/debug_log.h"
#include "platform/io_byte_channel.h"
#include "device/vantrel_link.h"
#include "support/task_runner.h"
#include "support/event_loop.h"
#include "support/fake_vantrel_server.h"
#include "support/steady_link_status.h"

#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

using C = VantrelCommands;

// The client's frame layer over a real TCP channel to the fake server on loopback.
class FakeServerLink : public ::testing::Test {
protected:
    // The order matters: the link needs the status, which needs the open channel, and the
    // channel's data callback uses the link.
    void SetUp() override {
        resetDebugLogForTests();
        ASSERT_TRUE(server.isListening());
        auto channel = runTask(IoByteChannel::connectTo("127.0.0.1", server.broadcastPort(), std::chrono::seconds(5)));
        status = std::make_unique<SteadyLinkStatus>(channel);
        link = std::make_unique<VantrelLink>(&lifetime, *status);
        channel->listen([this](const QByteArray& chunk) { link->receiver().onData(chunk); }, nullptr, nullptr);
        // A TCP connect can complete on the client before the server has accepted it, so the
        // server must see the connection before a test sends through it.
        ASSERT_TRUE(waitUntil([&] { return server.connectionCount(FakeVantrelServer::Port::broadcast) == 1; }));
        // The number recorded is the enum value, while the tests compare it with vantrelCode, so
        // the two must agree for the commands used here.
        for (int c = 0; c < kVantrelCommandCount; ++c) {
            link->dispatcher().setHandler(static_cast<C>(c),
                                          [this, c](const QByteArray& payload) { seen << qMakePair(c, payload); });
        }
    }

    static int code(C command) { return vantrelCode(command); }

    // Members are destroyed in reverse order, so the link goes before the status and the lifetime
    // object it was built with.
    FakeVantrelServer server;
    QObject lifetime;
    std::unique_ptr<SteadyLinkStatus> status;
    std::unique_ptr<VantrelLink> link;
    QList<QPair<int, QByteArray>> seen;
};

TEST_F(FakeServerLink, QueuedCommandsArriveInPriorityOrderAndScriptedRepliesAreDispatched) {
    // The length is given explicitly because the payload starts with a zero byte, at which a plain
    // string would end.
    server.replyWith(vantrelCode(C::GET_SCOPE_PARAMS), QByteArray("\x00\x50\x01\x90", 4));
    server.replyWithSequence(vantrelCode(C::GET_GUIDE_STATUS), {"first", "second"});
    link->queue().queueCommand(C::GET_SCOPE_PARAMS);
    link->queue().queueCommand(C::TRACKED_OBJECT, "t");
    link->queue().queueCommand(C::GET_GUIDE_STATUS);
    link->queue().queueCommand(C::GET_GUIDE_STATUS);
    link->queue().queueCommand(C::MOUNT_JOYSTICK_CONTROL, QByteArray("\x01\x02", 2));
    // Five commands arrive but only three replies come back: the joystick and tracked object
    // commands have no scripted reply.
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 5 && seen.size() == 3; }));
    // The joystick command was queued last yet arrives second, and the tracked object, queued
    // second, arrives last. Both status requests are sent, so equal commands are not merged.
    EXPECT_EQ(server.receivedCodes(), QList<int>({code(C::GET_SCOPE_PARAMS), code(C::MOUNT_JOYSTICK_CONTROL),
                                                  code(C::GET_GUIDE_STATUS), code(C::GET_GUIDE_STATUS),
                                                  code(C::TRACKED_OBJECT)}));
    EXPECT_EQ(server.received()[1].payload, QByteArray("\x01\x02", 2));
    for (qsizetype i = 1; i < server.received().size(); ++i) {
        EXPECT_GE(server.received()[i].arrivalMs, server.received()[i - 1].arrivalMs);
    }
    EXPECT_EQ(seen[0], qMakePair(code(C::GET_SCOPE_PARAMS), QByteArray("\x00\x50\x01\x90", 4)));
    EXPECT_EQ(seen[1].second, "first");
    EXPECT_EQ(seen[2].second, "second");
}

TEST_F(FakeServerLink, SplitGarbledAndHugeTrafficDecodesIntact) {
    QByteArray big(3 * 1024 * 1024, '\0');
    // A changing pattern exposes displaced bytes, which a constant fill would hide.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char((i * 31) >> 3);
    // Garbage ahead of a frame split into pieces: how much is skipped with a log line depends on
    // how the pieces arrive, so only the frames are checked here.
    server.sendRaw(QByteArray("junk!", 5));
    // The cuts fall after 1, 3, 6, 11 and 12 bytes, so they split the 8-byte header of the first
    // frame as well as its five-byte payload.
    server.sendRawInPieces(FakeVantrelServer::frameBytes(code(C::GET_SCOPE_PARAMS), "split") +
                               FakeVantrelServer::frameBytes(code(C::GET_CAMERA_PARAMS), {}),
                           {1, 2, 3, 5, 1});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    server.sendFrame(code(C::GET_RETICLE_CALIBRATION_STATUS), big);
    // A small frame right behind the large one shows that the receiver finds the next frame
    // boundary correctly.
    server.sendFrame(code(C::LEND_CONTROL), "after");
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen[0], qMakePair(code(C::GET_SCOPE_PARAMS), QByteArray("split")));
    EXPECT_EQ(seen[1].first, code(C::GET_CAMERA_PARAMS));
    EXPECT_EQ(seen[2].first, code(C::GET_RETICLE_CALIBRATION_STATUS));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both payloads of 3 MB.
    EXPECT_TRUE(seen[2].second == big) << "the 3 MB payload must arrive uncorrupted";
    EXPECT_EQ(seen[3], qMakePair(code(C::LEND_CONTROL), QByteArray("after")));
}

TEST_F(FakeServerLink, APeerThatStopsMidFrameLeavesTheClientWaitingWithoutGrowth) {
    server.sendPartialFrame(code(C::GET_SCOPE_PARAMS), 100, 40);
    // The 48 unread bytes are an 8-byte header and the 40 payload bytes sent; they stay in the
    // buffer until the announced 100 are there.
    ASSERT_TRUE(waitUntil([&] { return link->receiver().buffer().unread() == 48; }));
    EXPECT_EQ(link->receiver().pendingLength(), 100);
    EXPECT_TRUE(seen.isEmpty());
    // The missing 60 bytes complete the same frame: 40 + 60 = 100.
    server.sendRaw(QByteArray(60, 'z'));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0].second.size(), 100);
}

} // namespace
