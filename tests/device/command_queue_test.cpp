#include "support/link_fixture.h"

namespace {

using C = VantrelCommands;

class CommandQueue : public LinkFixture {
protected:
    QList<int> codes(std::initializer_list<C> commands) {
        QList<int> list;
        for (C c : commands) list << code(c);
        return list;
    }
    // Lets the runner go through everything queued.
    void drain() {
        for (int i = 0; i < 200 && (client->commandQueue().size() > 0 || client->commandQueue().isRunning()); ++i) {
            clock.advance(10);
        }
    }
};

TEST_F(CommandQueue, SendsByPriorityThenInQueueOrder) {
    client->queueCommand(C::GET_HW_STATUS); // goes out at once; the runner then pauses
    client->queueCommand(C::TRACKED_OBJECT);
    client->queueCommand(C::GET_IMAGE);
    client->queueCommand(C::SET_DSLR_ISO);
    client->queueCommand(C::GET_SKY_CAM_FRAME);
    client->queueCommand(C::GET_SCOPE_PARAMS);
    client->queueCommand(C::GET_CAMERA_PARAMS);
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_HW_STATUS, C::SET_DSLR_ISO, C::GET_SCOPE_PARAMS, C::GET_CAMERA_PARAMS,
                                     C::GET_IMAGE, C::TRACKED_OBJECT, C::GET_SKY_CAM_FRAME}));
}

TEST_F(CommandQueue, JoystickOvertakesTenQueuedCommands) {
    client->queueCommand(C::GET_HW_STATUS);
    for (int i = 0; i < 10; ++i) client->queueCommand(C::GET_SCOPE_PARAMS);
    client->queueCommand(C::MOUNT_JOYSTICK_CONTROL, "j");
    clock.advance(20);
    EXPECT_EQ(writtenCodes(), codes({C::GET_HW_STATUS, C::MOUNT_JOYSTICK_CONTROL}));
}

TEST_F(CommandQueue, CcdFrameRequestPriorityFollowsLiveViewAndPreviews) {
    struct Case {
        bool running;
        bool paused;
        bool previewQueued;
        QList<int> order;
    };
    const QList<Case> cases = {
        {true, false, false, codes({C::GET_CCD_IMAGE, C::GET_SCOPE_PARAMS})},
        // Once the preview has gone out the frame request moves up again.
        {true, false, true, codes({C::GET_PREVIEW_CCD, C::GET_CCD_IMAGE, C::GET_SCOPE_PARAMS})},
        {true, true, false, codes({C::GET_SCOPE_PARAMS, C::GET_CCD_IMAGE})},
        {false, false, false, codes({C::GET_SCOPE_PARAMS, C::GET_CCD_IMAGE})},
    };
    for (const Case& c : cases) {
        channel->written.clear();
        client->book().ccdFrameOutstanding = false;
        client->book().ccdLiveViewRunning = c.running;
        client->book().ccdLiveViewPaused = c.paused;
        client->queueCommand(C::GET_HW_STATUS);
        client->queueCommand(C::GET_SCOPE_PARAMS);
        client->queueCommand(C::GET_CCD_IMAGE);
        if (c.previewQueued) client->queueCommand(C::GET_PREVIEW_CCD);
        const int expectedPriority = !c.running || c.paused ? 3 : c.previewQueued ? 2 : 0;
        EXPECT_EQ(client->commandQueue()._priorityOf(C::GET_CCD_IMAGE), expectedPriority);
        drain();
        QList<int> expected = codes({C::GET_HW_STATUS});
        expected += c.order;
        EXPECT_EQ(writtenCodes(), expected) << c.running << c.paused << c.previewQueued;
    }
}

TEST_F(CommandQueue, SettingsReadsAndFrameRequestsAreNotQueuedTwice) {
    client->queueCommand(C::GET_HW_STATUS);
    client->queueCommand(C::GET_DSLR_SETTINGS);
    client->queueCommand(C::GET_DSLR_SETTINGS);
    client->queueCommand(C::GET_CCD_ALL_SETTINGS);
    client->queueCommand(C::GET_CCD_ALL_SETTINGS);
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_HW_STATUS, C::GET_DSLR_SETTINGS, C::GET_CCD_ALL_SETTINGS}));

    channel->written.clear();
    client->queueCommand(C::GET_CCD_IMAGE);
    drain();
    client->queueCommand(C::GET_CCD_IMAGE); // the first still waits for its reply
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_CCD_IMAGE}));
    client->_onData(frame(66, "\xFF\xD8"));
    client->queueCommand(C::GET_CCD_IMAGE);
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_CCD_IMAGE, C::GET_CCD_IMAGE}));

    channel->written.clear();
    client->queueCommand(C::GET_DSLR_LIVE_VIEW_FRAME);
    client->queueCommand(C::GET_DSLR_LIVE_VIEW_FRAME);
    drain();
    client->queueCommand(C::GET_DSLR_LIVE_VIEW_FRAME);
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_DSLR_LIVE_VIEW_FRAME}));
}

TEST_F(CommandQueue, AQueuedSettingsReadIsRefusedWhileItIsBeingWritten) {
    channel->holdFlushes = true;
    client->queueCommand(C::GET_DSLR_SETTINGS);
    client->queueCommand(C::GET_DSLR_SETTINGS);
    channel->releaseFlushes();
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_DSLR_SETTINGS}));
}

TEST_F(CommandQueue, PacesTenMillisecondsAfterGuiderRequestsAndTwentyAfterOthers) {
    client->queueCommand(C::GET_IMAGE);
    client->queueCommand(C::GET_SCOPE_PARAMS);
    client->queueCommand(C::GET_CAMERA_PARAMS);
    EXPECT_EQ(writtenCodes().size(), 1);
    clock.advance(9);
    EXPECT_EQ(writtenCodes().size(), 1);
    clock.advance(1);
    EXPECT_EQ(writtenCodes().size(), 2) << "10 ms after a guider request";
    clock.advance(19);
    EXPECT_EQ(writtenCodes().size(), 2);
    clock.advance(1);
    EXPECT_EQ(writtenCodes().size(), 3) << "20 ms after another command";
}

TEST_F(CommandQueue, AtMostOneWriteIsInFlightAndWritesStayInOrder) {
    channel->holdFlushes = true;
    client->queueCommand(C::GET_SCOPE_PARAMS);
    bool direct = false;
    auto task = [](VantrelClient* c, bool* done) -> QCoro::Task<void> {
        *done = co_await c->_sendCommand(C::LEND_CONTROL, "x");
    }(client.get(), &direct);
    EXPECT_EQ(channel->flushCount, 1) << "the direct send waits for the queued write to finish";
    channel->releaseFlushes();
    clock.advance(0);
    EXPECT_TRUE(direct);
    EXPECT_EQ(writtenCodes(), codes({C::GET_SCOPE_PARAMS, C::LEND_CONTROL}));
}

TEST_F(CommandQueue, AFailedWriteEmptiesTheQueue) {
    channel->failFlushAt = 2;
    for (C c : {C::GET_SCOPE_PARAMS, C::GET_CAMERA_PARAMS, C::GET_HW_STATUS, C::GET_GUIDE_STATUS, C::GET_SQUARE_SIZE}) {
        client->queueCommand(c);
    }
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_SCOPE_PARAMS, C::GET_CAMERA_PARAMS}));
    EXPECT_TRUE(logged("Error sending command GET_HW_STATUS (ID: 32): Broken pipe"));
    EXPECT_TRUE(logged("Command failed - clearing queue"));
    EXPECT_EQ(client->commandQueue().size(), 0);
    // The failure clears the frame flag its request had set.
    channel->failFlushAt = 3;
    client->queueCommand(C::GET_CCD_IMAGE);
    EXPECT_FALSE(client->book().ccdFrameOutstanding);
}

TEST_F(CommandQueue, NothingGoesOutWhileDisconnectedOrBeforeTheRole) {
    client->book().isConnected = false;
    client->queueCommand(C::GET_SCOPE_PARAMS);
    EXPECT_TRUE(logged("Not queueing command while disconnected: GET_SCOPE_PARAMS (ID: 2)"));

    client->book().isConnected = true;
    client->book().roleDecision = Completion<bool>();
    client->queueCommand(C::GET_SCOPE_PARAMS);
    EXPECT_TRUE(logged("Not queueing command before the Pi has decided our role: GET_SCOPE_PARAMS"));

    struct Direct {
        C command;
        bool sent;
    };
    for (const Direct& d : {Direct{C::GET_USERS, false}, Direct{C::AUTH_RESPONSE, true}, Direct{C::MASTER_HANDSHAKE, true}}) {
        bool result = !d.sent;
        auto task = [](VantrelClient* c, C command, bool* out) -> QCoro::Task<void> {
            *out = co_await c->_sendCommand(command, {});
        }(client.get(), d.command, &result);
        EXPECT_EQ(result, d.sent) << vantrelCommandName(d.command).toStdString();
    }
    EXPECT_TRUE(logged("Not sending GET_USERS before the Pi has decided our role"));
    EXPECT_EQ(writtenCodes(), codes({C::AUTH_RESPONSE, C::MASTER_HANDSHAKE}));

    client->book().roleDecision->complete(true);
    client->book().channel.reset();
    bool sent = true;
    auto task = [](VantrelClient* c, bool* out) -> QCoro::Task<void> {
        *out = co_await c->_sendCommand(C::GET_USERS, {});
    }(client.get(), &sent);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(logged("Connection validation failed for send command \x1b[1mGET_USERS\x1b[0m: Socket is null"));
}

TEST_F(CommandQueue, ARunnerThatFindsTheLinkDownClearsTheQueue) {
    client->queueCommand(C::GET_SCOPE_PARAMS);
    client->queueCommand(C::GET_CAMERA_PARAMS);
    client->book().isConnected = false;
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_SCOPE_PARAMS}));
    EXPECT_EQ(client->commandQueue().size(), 1) << "left until a disconnect clears it";
    client->_resetComponents(VantrelReset::disconnect);
    EXPECT_EQ(client->commandQueue().size(), 0);
}

TEST_F(CommandQueue, SendCommandByName) {
    bool unknown = true;
    bool known = false;
    auto a = [](VantrelClient* c, bool* out) -> QCoro::Task<void> {
        *out = co_await c->sendCommand("NOT_A_COMMAND", {});
    }(client.get(), &unknown);
    auto b = [](VantrelClient* c, bool* out) -> QCoro::Task<void> {
        *out = co_await c->sendCommand("GET_CAMERA_DRIVER_TYPE", {});
    }(client.get(), &known);
    EXPECT_FALSE(unknown);
    EXPECT_TRUE(logged("Unknown command: NOT_A_COMMAND"));
    EXPECT_TRUE(known);
    EXPECT_EQ(writtenCodes(), codes({C::GET_CAMERA_DRIVER_TYPE}));
    EXPECT_TRUE(logged("Sending command ID: 30 with payload size: 0"));
}

TEST_F(CommandQueue, HealthCheckStatusAndModeSwitch) {
    channel->holdFlushes = true;
    client->queueCommand(C::GET_SCOPE_PARAMS); // held in its write
    for (int i = 0; i < 9; ++i) client->queueCommand(C::GET_CAMERA_PARAMS);
    client->_performQueueHealthCheck();
    EXPECT_FALSE(loggedStartingWith("Queue health"));
    client->queueCommand(C::GET_IMAGE);
    client->_performQueueHealthCheck();
    EXPECT_TRUE(logged("Queue health: 11 commands waiting"));
    client->queueCommand(C::GET_CCD_IMAGE);
    client->_logQueueStatus();
    EXPECT_TRUE(logged("Queue Status: Total=12, Guider=1, CCD=1, Other=10"));

    client->_clearCommandQueueForModeSwitch();
    EXPECT_EQ(client->commandQueue().size(), 0);
    clock.advance(99);
    EXPECT_FALSE(logged("Mode switch queue cleanup completed"));
    clock.advance(1);
    EXPECT_TRUE(logged("Mode switch queue cleanup completed"));
}

TEST_F(CommandQueue, RequestPendingUsesTheSentTimeOrTheQueue) {
    const qint64 now = clock.monotonicMs();
    EXPECT_TRUE(client->_isRequestPending(C::GET_IMAGE, now - 4999));
    EXPECT_FALSE(client->_isRequestPending(C::GET_IMAGE, now - 5000));
    EXPECT_FALSE(client->_isRequestPending(C::GET_IMAGE, std::nullopt));
    channel->holdFlushes = true;
    client->queueCommand(C::GET_SCOPE_PARAMS);
    client->queueCommand(C::GET_IMAGE);
    EXPECT_TRUE(client->_isRequestPending(C::GET_IMAGE, std::nullopt));
}

TEST_F(CommandQueue, GuiderRequestsAreStampedWhenWritten) {
    client->queueCommand(C::GET_IMAGE);
    clock.advance(10);
    client->queueCommand(C::GET_IMAGE);
    client->queueCommand(C::GET_DRIFT_DATA);
    drain();
    EXPECT_EQ(client->guiderImagesInFlight(), 2);
    EXPECT_TRUE(client->book().lastGuiderImageSent.has_value());
    EXPECT_TRUE(client->book().lastDriftRequestSent.has_value());
    EXPECT_FALSE(loggedStartingWith("Sending command ID: 1 ")) << "quiet codes are not logged when sent";
}

} // namespace
