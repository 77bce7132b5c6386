/*
 * Checks the order, pacing and bookkeeping of outgoing commands against a simulated clock and a
 * channel that records what was written. A queued command goes out at once when the runner is
 * idle; later ones wait until the clock has advanced past a pause, which gives priorities time to
 * reorder them. Replies are injected with receive() and end the wait of frame and guider requests.
 * Holding or failing a flush freezes the runner inside a write or breaks it, so the states in
 * between can be examined.
 */
#include "support/link_fixture.h"

namespace {

class CommandQueue : public LinkFixture {
protected:
    // Lets the runner go through everything queued.
    void drain() {
        // The last command leaves the queue before its write and pause are over, hence the
        // isRunning() check. The limit of 200 steps, 2 s of simulated time, ends the loop if a
        // write is held and the queue cannot empty.
        for (int i = 0; i < 200 && (link->queue().size() > 0 || link->queue().isRunning()); ++i) clock.advance(10);
    }
};

TEST_F(CommandQueue, SendsByPriorityThenInQueueOrder) {
    queue(C::GET_HW_STATUS); // goes out at once; the runner then pauses
    queue(C::TRACKED_OBJECT);
    queue(C::GET_IMAGE);
    queue(C::SET_DSLR_ISO);
    queue(C::GET_SKY_CAM_FRAME);
    queue(C::GET_SCOPE_PARAMS);
    queue(C::GET_CAMERA_PARAMS);
    drain();
    // GET_IMAGE was queued before the scope and camera reads but ranks below them, while those two
    // share a rank and keep their order.
    EXPECT_EQ(writtenCodes(), codes({C::GET_HW_STATUS, C::SET_DSLR_ISO, C::GET_SCOPE_PARAMS, C::GET_CAMERA_PARAMS,
                                     C::GET_IMAGE, C::TRACKED_OBJECT, C::GET_SKY_CAM_FRAME}));
}

TEST_F(CommandQueue, JoystickOvertakesTenQueuedCommands) {
    queue(C::GET_HW_STATUS);
    for (int i = 0; i < 10; ++i) queue(C::GET_SCOPE_PARAMS);
    queue(C::MOUNT_JOYSTICK_CONTROL, "j");
    // 20 ms is the pause after GET_HW_STATUS, so exactly one more command can leave; the
    // joystick's own pause then holds back the ten.
    clock.advance(20);
    EXPECT_EQ(writtenCodes(), codes({C::GET_HW_STATUS, C::MOUNT_JOYSTICK_CONTROL}));
}

TEST_F(CommandQueue, CcdFrameRequestPriorityFollowsLiveViewAndPreviews) {
    // Each case queues behind a busy runner and reads the frame request's rank off the order in
    // which the peer receives the commands.
    struct Case {
        const char* name;
        std::optional<bool> streaming; // none: no CCD live-view part
        QList<C> queued;
        QList<C> sent;
    };
    // In the second case SET_DSLR_ISO and the preview leave first although GET_CCD_IMAGE was
    // queued ahead of them. With the preview gone the frame request regains its rank and passes
    // GET_SCOPE_PARAMS, so the rank has to be worked out at each pick and not when queueing.
    const QList<Case> cases = {
        {"streaming: before ordinary commands", true, {C::GET_SCOPE_PARAMS, C::GET_CCD_IMAGE},
         {C::GET_CCD_IMAGE, C::GET_SCOPE_PARAMS}},
        // A queued preview puts the frame request behind the other first-rank commands; once the
        // preview has gone out it moves up again.
        {"streaming with a CCD preview queued", true,
         {C::GET_CCD_IMAGE, C::GET_SCOPE_PARAMS, C::SET_DSLR_ISO, C::GET_PREVIEW_CCD},
         {C::SET_DSLR_ISO, C::GET_PREVIEW_CCD, C::GET_CCD_IMAGE, C::GET_SCOPE_PARAMS}},
        {"streaming with a DSLR preview queued", true,
         {C::GET_CCD_IMAGE, C::GET_IMAGE, C::SET_DSLR_ISO, C::PREVIEW_DSLR},
         {C::SET_DSLR_ISO, C::PREVIEW_DSLR, C::GET_CCD_IMAGE, C::GET_IMAGE}},
        {"paused or stopped: after guider requests, before the tracked object", false,
         {C::GET_CCD_IMAGE, C::TRACKED_OBJECT, C::GET_IMAGE, C::GET_SCOPE_PARAMS},
         {C::GET_SCOPE_PARAMS, C::GET_IMAGE, C::GET_CCD_IMAGE, C::TRACKED_OBJECT}},
        {"no live-view part", std::nullopt, {C::GET_CCD_IMAGE, C::GET_DSLR_LIVE_VIEW_FRAME, C::GET_SCOPE_PARAMS},
         {C::GET_SCOPE_PARAMS, C::GET_CCD_IMAGE, C::GET_DSLR_LIVE_VIEW_FRAME}},
    };
    for (const Case& c : cases) {
        // Each case leaves a GET_CCD_IMAGE unanswered, which would make the same link refuse the
        // next one, so each starts on a new link.
        freshLink();
        if (c.streaming) link->queue().setCcdLiveViewStreaming([streaming = *c.streaming] { return streaming; });
        queue(C::GET_HW_STATUS);
        for (C command : c.queued) queue(command);
        drain();
        QList<int> expected = codes({C::GET_HW_STATUS});
        for (C command : c.sent) expected << code(command);
        EXPECT_EQ(writtenCodes(), expected) << c.name;
    }
}

TEST_F(CommandQueue, SettingsReadsAndFrameRequestsAreNotQueuedTwice) {
    queue(C::GET_HW_STATUS);
    queue(C::GET_DSLR_SETTINGS);
    // The runner is still pausing after GET_HW_STATUS, so the first read is in the queue and the
    // second is dropped as a duplicate.
    queue(C::GET_DSLR_SETTINGS);
    queue(C::GET_CCD_ALL_SETTINGS);
    queue(C::GET_CCD_ALL_SETTINGS);
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_HW_STATUS, C::GET_DSLR_SETTINGS, C::GET_CCD_ALL_SETTINGS}));

    channel->written.clear();
    queue(C::GET_CCD_IMAGE);
    drain();
    queue(C::GET_CCD_IMAGE); // the first still waits for its reply
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_CCD_IMAGE}));
    // The reply ends the wait, so the next request is accepted. The record was not cleared in
    // between, which is why two codes are expected below.
    receive(frame(C::GET_CCD_IMAGE, "\xFF\xD8"));
    queue(C::GET_CCD_IMAGE);
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_CCD_IMAGE, C::GET_CCD_IMAGE}));

    channel->written.clear();
    queue(C::GET_DSLR_LIVE_VIEW_FRAME);
    queue(C::GET_DSLR_LIVE_VIEW_FRAME);
    drain();
    // The first request has left the queue by now, so this refusal rests on its missing reply,
    // whereas the one before rested on the queued duplicate.
    queue(C::GET_DSLR_LIVE_VIEW_FRAME);
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_DSLR_LIVE_VIEW_FRAME}));
    // Any reply ends the wait, a picture or not.
    receive(frame(C::GET_DSLR_LIVE_VIEW_FRAME));
    queue(C::GET_DSLR_LIVE_VIEW_FRAME);
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_DSLR_LIVE_VIEW_FRAME, C::GET_DSLR_LIVE_VIEW_FRAME}));
}

TEST_F(CommandQueue, FrameRequestsCanBeWithdrawnAndTheirWaitForgotten) {
    queue(C::GET_HW_STATUS);
    queue(C::GET_DSLR_LIVE_VIEW_FRAME);
    queue(C::GET_SCOPE_PARAMS);
    // Works because the request is still held back by the pause after GET_HW_STATUS.
    link->queue().removeQueued(C::GET_DSLR_LIVE_VIEW_FRAME);
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_HW_STATUS, C::GET_SCOPE_PARAMS}));

    // A request that went out unanswered blocks the next until its wait is forgotten.
    for (C frameRequest : {C::GET_CCD_IMAGE, C::GET_DSLR_LIVE_VIEW_FRAME}) {
        channel->written.clear();
        queue(frameRequest);
        drain();
        // Refused, as the first is unanswered. Of the three requests queued in this loop body, the
        // first and the third are written.
        queue(frameRequest);
        drain();
        link->queue().clearFrameOutstanding(frameRequest);
        queue(frameRequest);
        drain();
        EXPECT_EQ(writtenCodes(), codes({frameRequest, frameRequest}));
    }
}

TEST_F(CommandQueue, AQueuedSettingsReadIsRefusedWhileItIsBeingWritten) {
    // With the flush held, the first read has been started but not finished when the second is
    // queued. Once a read has been written, another is accepted, as the next test shows.
    channel->holdFlushes = true;
    queue(C::GET_DSLR_SETTINGS);
    queue(C::GET_DSLR_SETTINGS);
    channel->releaseFlushes();
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_DSLR_SETTINGS}));
}

TEST_F(CommandQueue, APartLearnsWhenItsCommandIsTakenAndWhenItsWriteFailed) {
    QStringList notices;
    // The first callback runs when the runner takes the command, the second when its write fails.
    // A failed send therefore yields both notices, and a part that starts waiting on "taken" can
    // undo that on "not sent".
    link->queue().setSendNotice(C::GET_DSLR_SETTINGS,
                                {[&] { notices << "taken"; }, [&] { notices << "not sent"; }});
    queue(C::GET_DSLR_SETTINGS);
    drain();
    EXPECT_EQ(notices, QStringList{"taken"});
    // Flushes are numbered from zero, so the current count names the next one.
    channel->failFlushAt = channel->flushCount;
    queue(C::GET_DSLR_SETTINGS);
    drain();
    EXPECT_EQ(notices, QStringList({"taken", "taken", "not sent"}));
}

TEST_F(CommandQueue, PacesTenMillisecondsAfterGuiderRequestsAndTwentyAfterOthers) {
    queue(C::GET_IMAGE);
    queue(C::GET_SCOPE_PARAMS);
    queue(C::GET_CAMERA_PARAMS);
    EXPECT_EQ(writtenCodes().size(), 1);
    // The pause depends on the command just sent, not on the one waiting: 10 ms after GET_IMAGE,
    // then 20 ms after GET_SCOPE_PARAMS.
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
    queue(C::GET_SCOPE_PARAMS);
    bool direct = false;
    // The lambda captures nothing and takes pointers as parameters, because parameters are copied
    // into the coroutine frame, while captures would vanish with the temporary lambda at the first
    // suspension. The payload is a local for the same reason: it must last until the send is done.
    auto task = [](VantrelWire* wire, bool* done) -> QCoro::Task<void> {
        const QByteArray payload("x");
        *done = co_await wire->sendCommand(C::LEND_CONTROL, payload);
    }(&link->wire(), &direct);
    EXPECT_EQ(channel->flushCount, 1) << "the direct send waits for the queued write to finish";
    channel->releaseFlushes();
    // Time stands still here, so the direct send follows the released write without the runner's
    // 20 ms pause.
    clock.advance(0);
    EXPECT_TRUE(direct);
    EXPECT_EQ(writtenCodes(), codes({C::GET_SCOPE_PARAMS, C::LEND_CONTROL}));
}

TEST_F(CommandQueue, AFailedWriteEmptiesTheQueue) {
    // Index 2 is the third flush, so two commands get through, GET_HW_STATUS fails and the two
    // behind it are discarded unsent.
    channel->failFlushAt = 2;
    for (C c : {C::GET_SCOPE_PARAMS, C::GET_CAMERA_PARAMS, C::GET_HW_STATUS, C::GET_GUIDE_STATUS, C::GET_SQUARE_SIZE}) {
        queue(c);
    }
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_SCOPE_PARAMS, C::GET_CAMERA_PARAMS}));
    EXPECT_TRUE(logged(QStringLiteral("Error sending command GET_HW_STATUS (ID: %1): Broken pipe").arg(code(C::GET_HW_STATUS))));
    EXPECT_TRUE(logged("Command failed - clearing queue"));
    EXPECT_EQ(link->queue().size(), 0);
    // The failure ends the frame request it had marked outstanding: the next one is accepted.
    channel->failFlushAt = 3;
    queue(C::GET_CCD_IMAGE);
    drain();
    channel->failFlushAt.reset();
    queue(C::GET_CCD_IMAGE);
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_SCOPE_PARAMS, C::GET_CAMERA_PARAMS, C::GET_CCD_IMAGE}));
}

TEST_F(CommandQueue, HealthCheckStatusAndModeSwitch) {
    channel->holdFlushes = true;
    queue(C::GET_SCOPE_PARAMS); // held in its write
    for (int i = 0; i < 9; ++i) queue(C::GET_CAMERA_PARAMS);
    // The command held in its write still counts: 1 + 9 = 10 gives no message, and the eleventh
    // brings it.
    link->queue().performQueueHealthCheck();
    EXPECT_FALSE(loggedStartingWith("Queue health"));
    queue(C::GET_IMAGE);
    link->queue().performQueueHealthCheck();
    EXPECT_TRUE(logged("Queue health: 11 commands waiting"));
    queue(C::GET_CCD_IMAGE);
    link->queue().logQueueStatus();
    EXPECT_TRUE(logged("Queue Status: Total=12, Guider=1, CCD=1, Other=10"));

    // The queue is emptied immediately, but completion is reported 100 ms later. The write already
    // under way is not recalled, so GET_SCOPE_PARAMS still appears at the end.
    link->queue().clearCommandQueueForModeSwitch();
    EXPECT_EQ(link->queue().size(), 0);
    clock.advance(99);
    EXPECT_FALSE(logged("Mode switch queue cleanup completed"));
    clock.advance(1);
    EXPECT_TRUE(logged("Mode switch queue cleanup completed"));
    channel->releaseFlushes();
    drain();
    EXPECT_EQ(writtenCodes(), codes({C::GET_SCOPE_PARAMS})) << "nothing emptied by the mode switch goes out";
}

TEST_F(CommandQueue, RequestPendingUsesTheSentTimeOrTheQueue) {
    const qint64 now = clock.monotonicMs();
    // A sent request counts as pending for less than 5000 ms: 4999 is inside the window, 5000 is
    // not. With no sent time, the queue alone decides.
    EXPECT_TRUE(link->queue().isRequestPending(C::GET_IMAGE, now - 4999));
    EXPECT_FALSE(link->queue().isRequestPending(C::GET_IMAGE, now - 5000));
    EXPECT_FALSE(link->queue().isRequestPending(C::GET_IMAGE, std::nullopt));
    channel->holdFlushes = true;
    // Held in its write, this command keeps the GET_IMAGE behind it in the queue.
    queue(C::GET_SCOPE_PARAMS);
    queue(C::GET_IMAGE);
    EXPECT_TRUE(link->queue().isRequestPending(C::GET_IMAGE, std::nullopt));
    // A request sent long ago is still pending while another waits in the queue.
    EXPECT_TRUE(link->queue().isRequestPending(C::GET_IMAGE, now - 60000));
    EXPECT_FALSE(link->queue().isRequestPending(C::GET_DRIFT_DATA, now - 60000));
}

TEST_F(CommandQueue, GuiderRequestsAreStampedWhenWrittenAndCountedDownByTheirReplies) {
    queue(C::GET_IMAGE);
    clock.advance(10);
    // Unlike the CCD and live-view frame requests, a second GET_IMAGE is accepted while the first
    // is unanswered, which is why a count is needed here.
    queue(C::GET_IMAGE);
    queue(C::GET_DRIFT_DATA);
    drain();
    const VantrelGuiderRequests& guider = link->guiderRequests();
    EXPECT_EQ(guider.guiderImagesInFlight(), 2);
    EXPECT_TRUE(guider.lastGuiderImageSent().has_value());
    EXPECT_TRUE(guider.lastDriftRequestSent().has_value());
    EXPECT_FALSE(loggedStartingWith(QStringLiteral("Sending command ID: %1 ").arg(code(C::GET_IMAGE))))
        << "quiet codes are not logged when sent";

    receive(frame(C::GET_IMAGE));
    EXPECT_EQ(guider.guiderImagesInFlight(), 1);
    // The sent time stays while one image is still due and is cleared when the count reaches zero.
    EXPECT_TRUE(guider.lastGuiderImageSent().has_value());
    receive(frame(C::GET_IMAGE));
    EXPECT_EQ(guider.guiderImagesInFlight(), 0);
    EXPECT_FALSE(guider.lastGuiderImageSent().has_value());
    receive(frame(C::GET_IMAGE));
    EXPECT_EQ(guider.guiderImagesInFlight(), 0) << "an unexpected reply must not go negative";
    receive(frame(C::GET_DRIFT_DATA));
    EXPECT_FALSE(guider.lastDriftRequestSent().has_value());
}

} // namespace
