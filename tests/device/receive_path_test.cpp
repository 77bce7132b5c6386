/*
 * Pushes raw bytes through the link's receiver and checks which payloads come out, which log lines
 * appear and what stays in the buffer. SetUp installs a recording handler for the command codes
 * below kVantrelCommandCount, so a dispatched frame lands in a shared list in the order of
 * decoding; some tests replace a handler or hook the image and recording callbacks instead. Bytes
 * enter through receive, and the stall tests then advance the fixture's clock by hand, since
 * giving up a frame depends on elapsed time as well as on bytes.
 */
#include "support/link_fixture.h"

#include <stdexcept>

namespace {

class ReceivePath : public LinkFixture {
protected:
    // The base set-up has to run first, because the handlers are registered on the link. A later
    // setHandler for the same code replaces the one installed here, which the failing-handler test
    // relies on.
    void SetUp() override {
        LinkFixture::SetUp();
        for (int c = 0; c < kVantrelCommandCount; ++c) {
            // The code is captured by value: a reference would point at the loop variable after
            // its life has ended.
            link->dispatcher().setHandler(static_cast<C>(c), [this, c](const QByteArray& payload) { seen << Seen{c, payload}; });
        }
    }
    struct Seen {
        int code;
        QByteArray payload;
    };
    // Holds what was dispatched since the last clear, so a test that works in phases clears it
    // before counting again.
    QList<Seen> seen;
};

TEST_F(ReceivePath, FramesInOneChunkAndSplitAtEveryByteAreDecoded) {
    // Two frames of 8 + 3 and 8 + 0 bytes arrive as one 19-byte chunk, so a single receive must go
    // on decoding after the first frame.
    const QByteArray two = frame(C::GET_SCOPE_PARAMS, "abc") + frame(C::GET_CAMERA_PARAMS, {});
    receive(two);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].code, code(C::GET_SCOPE_PARAMS));
    EXPECT_EQ(seen[0].payload, "abc");
    EXPECT_EQ(seen[1].code, code(C::GET_CAMERA_PARAMS));
    EXPECT_TRUE(seen[1].payload.isEmpty()) << "a zero-length payload forms an 8-byte frame";

    seen.clear();
    const QByteArray one = frame(C::SET_CAMERA_PARAMS, "payload!");
    for (qsizetype i = 0; i < one.size(); ++i) {
        // The check comes before the byte is delivered. The frame has 8 + 8 = 16 bytes, so at i =
        // 15 it still sees 15 bytes and no decoded frame.
        EXPECT_TRUE(seen.isEmpty()) << "decoded before its last byte at " << i;
        receive(one.mid(i, 1));
    }
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, "payload!");
    EXPECT_EQ(link->receiver().buffer().unread(), 0);
}

TEST_F(ReceivePath, GarbageBeforeAHeaderIsSkippedWithItsCount) {
    receive(QByteArray("\x01\x02\x03\x04\x05", 5) + frame(C::GET_SCOPE_PARAMS, "x"));
    EXPECT_TRUE(logged("Skipped 5 bytes to find the next message"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, "x");
}

TEST_F(ReceivePath, WithoutAHeaderAllButTheLastSevenBytesAreDiscarded) {
    // A header takes 8 bytes, so the last 7 could be the start of one and must stay; of these 10
    // bytes, 3 go.
    receive(QByteArray(10, 'g'));
    EXPECT_EQ(link->receiver().buffer().unread(), 7);
    // Bytes dropped while no header is in sight are not logged. The skip line belongs to the
    // moment a header is found behind garbage.
    EXPECT_FALSE(loggedStartingWith("Skipped"));
    // A header that began in the kept bytes still completes.
    receive(QByteArray(7, 'g'));
    receive(frame(C::GET_SCOPE_PARAMS, "ok"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, "ok");
}

TEST_F(ReceivePath, LengthLimitsAtTheirEdges) {
    // 0x400000 is never a header: the search moves on to the real frame behind it.
    receive(header(C::GET_SCOPE_PARAMS, 0x400000) + frame(C::SET_SCOPE_PARAMS, {}));
    // A pending length of -1 means that no header is waiting for its payload. The 8 bytes of the
    // refused header were skipped and the empty frame behind it was consumed whole.
    EXPECT_EQ(link->receiver().pendingLength(), -1);
    EXPECT_TRUE(logged("Skipped 8 bytes to find the next message"));

    // One less than the refused length, 4194303, is the largest payload accepted. Only the header
    // is sent, so the receiver stays in the middle of this frame.
    receive(header(C::GET_SCOPE_PARAMS, 0x3FFFFF));
    EXPECT_EQ(link->receiver().pendingLength(), 0x3FFFFF);
    EXPECT_TRUE(link->receiver().isLargePayload());
}

TEST_F(ReceivePath, ExactlyOneMebibyteIsNotALargePayload) {
    receive(header(C::GET_SCOPE_PARAMS, 1048576));
    EXPECT_FALSE(link->receiver().isLargePayload());
    // Without the reset the first header would still be waiting for its 1048576 bytes, and the 8
    // bytes of the next one would count as its payload. The limit is strict: 1048577 is the first
    // large size.
    link->reset(VantrelReset::connectionReset);
    receive(header(C::GET_SCOPE_PARAMS, 1048577));
    EXPECT_TRUE(link->receiver().isLargePayload());
}

TEST_F(ReceivePath, ThreeMegabyteFrameGrowsTheBufferByDoubling) {
    // The buffer takes no memory until bytes arrive; the first small frame then brings it to 64
    // KiB.
    EXPECT_EQ(link->receiver().buffer().capacity(), 0);
    receive(frame(C::GET_SCOPE_PARAMS, "ok"));
    EXPECT_EQ(link->receiver().buffer().capacity(), 65536);
    QByteArray payload(3000000, '\0');
    // A varying pattern shows bytes that move or get lost while the buffer grows, which a payload
    // of equal bytes would hide.
    for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(i * 7);
    const QByteArray bytes = frame(C::GET_SCOPE_PARAMS, payload);
    for (qsizetype at = 0; at < bytes.size(); at += 65536) receive(bytes.mid(at, 65536));
    // The frame has 3000008 bytes. Doubling from 65536 passes 2097152, which is too small, and
    // stops at 4194304.
    EXPECT_EQ(link->receiver().buffer().capacity(), 4194304);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].payload, payload) << "the payload must arrive uncorrupted";
    // The large state ends with the frame that caused it; otherwise queued commands would stay
    // held back.
    EXPECT_FALSE(link->receiver().isLargePayload());
}

TEST_F(ReceivePath, QuietCodesAreNotLoggedAndOthersAre) {
    receive(frame(C::GET_IMAGE, "x") + frame(C::GET_SCOPE_PARAMS, "yz"));
    EXPECT_FALSE(logged(QStringLiteral("Processing command ID: %1 with payload size: 1").arg(code(C::GET_IMAGE))));
    EXPECT_TRUE(logged(QStringLiteral("Processing command ID: %1 with payload size: 2").arg(code(C::GET_SCOPE_PARAMS))));
}

TEST_F(ReceivePath, UnknownAndConfirmationCodesLogTheirLines) {
    struct Case {
        int code;
        QString line;
    };
    constexpr int kOutsideTheSet = 255;
    const QList<Case> cases = {
        {code(C::SET_WATCHDOG_GUIDE), "Unknown command received: 0x89"},
        {kOutsideTheSet, "Unknown command received: 0xff"},
        {code(C::AUTH_RESPONSE), "Unknown command received: 0x6f"},
        {code(C::SET_SCOPE_PARAMS), "Scope parameters set successfully"},
        {code(C::SEND_SHUTDOWN), "Lin Guider accepted the shutdown/restart request"},
    };
    for (const Case& c : cases) {
        // The log is emptied for each case, so a matching line can only come from the frame just
        // received.
        resetDebugLogForTests();
        seen.clear();
        receive(frame(c.code, "any"));
        EXPECT_TRUE(logged(c.line)) << c.code;
        EXPECT_TRUE(seen.isEmpty()) << "code " << c.code << " reaches no handler";
    }
    // Ignored replies produce only the decoder's line; a never-sent command still reaches its handler.
    resetDebugLogForTests();
    receive(frame(C::MOUNT_PAUSE_CAPTURE) + frame(C::SET_WEATHER) + frame(C::START_DARK_CALIBRATION));
    auto processing = [](C command) {
        return QStringLiteral("Processing command ID: %1 with payload size: 0").arg(vantrelCode(command));
    };
    // The whole log is compared, so an extra line for an ignored reply, such as one calling it
    // unknown, fails the test.
    EXPECT_EQ(log(), QStringList({processing(C::MOUNT_PAUSE_CAPTURE), processing(C::SET_WEATHER),
                                  processing(C::START_DARK_CALIBRATION)}));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].code, code(C::START_DARK_CALIBRATION));
}

TEST_F(ReceivePath, AFailingHandlerIsLoggedAndDecodingGoesOn) {
    // This takes the place of the recording handler, so the failed frame leaves nothing in the
    // list and the one entry expected below is the frame behind it.
    link->dispatcher().setHandler(C::START_DARK_CALIBRATION, [](const QByteArray&) { throw std::runtime_error("boom"); });
    receive(frame(C::START_DARK_CALIBRATION) + frame(C::GET_SCOPE_PARAMS, "next"));
    EXPECT_TRUE(logged(QStringLiteral("Error processing message %1: boom").arg(code(C::START_DARK_CALIBRATION))));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, "next");
}

TEST_F(ReceivePath, ImageRepliesAreCheckedBeforeDispatch) {
    QList<QString> calls;
    // Bound as a reference, so that the assignments reach the receiver's own handlers and not a
    // copy.
    auto& handlers = link->receiver().imageHandlers();
    handlers.dslrLiveViewFrame = [&](const QByteArray&) { calls << "dslrFrame"; };
    handlers.dslrEmptyFrame = [&] { calls << "dslrEmpty"; };
    handlers.dslrPreviewImage = [&](const QByteArray&) { calls << "dslrPreview"; };
    handlers.ccdLiveViewData = [&](const QByteArray&) { calls << "ccdFrame"; };
    handlers.ccdPreview = [&](const QByteArray&) { calls << "ccdPreview"; };
    // The reply passes as a JPEG by its start marker FF D8 and end marker FF D9; the two bytes
    // between them are no real image.
    const QByteArray jpeg("\xFF\xD8\x01\x02\xFF\xD9", 6);

    receive(frame(C::GET_DSLR_LIVE_VIEW_FRAME));
    receive(frame(C::GET_DSLR_LIVE_VIEW_FRAME, jpeg));

    // A capture that is not a JPEG ends with the log line: it reaches neither an image handler nor
    // the dispatcher. The same bytes under PREVIEW_DSLR do go on to the dispatcher.
    receive(frame(C::CAPTURE_DSLR, "not a jpeg"));
    EXPECT_TRUE(logged("Invalid JPEG data received for preview"));
    receive(frame(C::PREVIEW_DSLR, "not a jpeg") + frame(C::PREVIEW_DSLR, jpeg));

    // Twenty one-byte replies count as frames not ready yet. The log shows the 1st and the 20th,
    // so polling does not flood it.
    for (int i = 0; i < 20; ++i) receive(frame(C::GET_CCD_IMAGE, "\xFF"));
    EXPECT_EQ(countLogged("CCD live view: waiting for frame (processing x1)"), 1);
    EXPECT_EQ(countLogged("CCD live view: waiting for frame (processing x20)"), 1);
    EXPECT_FALSE(logged("CCD live view: waiting for frame (processing x2)"));
    receive(frame(C::GET_CCD_IMAGE, jpeg) + frame(C::GET_PREVIEW_CCD, "x") + frame(C::GET_PREVIEW_CCD, jpeg));

    EXPECT_EQ(calls, QList<QString>({"dslrEmpty", "dslrFrame", "dslrPreview", "ccdFrame", "ccdPreview"}));
    ASSERT_EQ(seen.size(), 1) << "only the non-JPEG PREVIEW_DSLR goes on to the dispatch";
    EXPECT_EQ(seen[0].code, code(C::PREVIEW_DSLR));
}

TEST_F(ReceivePath, RecordCcdGoesToTheQuickVideoOnlyWhileOneWaits) {
    QStringList calls;
    bool quickVideoPending = false;
    // The predicate reads the flag by reference when a message arrives, so setting it between the
    // two frames changes the route without registering again.
    link->dispatcher().setRecordCcdHandlers([&](const QByteArray&) { calls << "quickVideo"; },
                                            [&](const QByteArray&) { calls << "liveViewStart"; },
                                            [&] { return quickVideoPending; });
    receive(frame(C::RECORD_CCD));
    quickVideoPending = true;
    receive(frame(C::RECORD_CCD));
    EXPECT_EQ(calls, QStringList({"liveViewStart", "quickVideo"}));
}

TEST_F(ReceivePath, NothingIsWrittenWhileALargePayloadArrives) {
    const QByteArray payload(2000000, 'p');
    const QByteArray bytes = frame(C::GET_SCOPE_PARAMS, payload);
    // The first 100000 bytes hold the header and 99992 bytes of payload. The announced length of
    // 2000000 alone makes it large.
    receive(bytes.left(100000));
    ASSERT_TRUE(link->receiver().isLargePayload());
    queue(C::GET_HW_STATUS);
    clock.advance(1000);
    EXPECT_TRUE(writtenCodes().isEmpty());
    receive(bytes.mid(100000));
    // The held command goes out as soon as the last byte is in, with no further advance of the
    // clock in this test.
    EXPECT_EQ(writtenCodes(), codes({C::GET_HW_STATUS}));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload.size(), payload.size());
}

// A large payload cut short has the rule of a small one: given up once a whole frame is found
// after its header, and after 5 s of silence when none is, whether or not a send is waiting.
TEST_F(ReceivePath, ALargePayloadCutShortIsResynchronisedAsASmallOneIs) {
    const QString cut = QStringLiteral("Message %1 of %2 bytes was cut short at %3 - resyncing");
    receive(header(C::GET_SCOPE_PARAMS, 2000000) + QByteArray(100, 'x') + frame(C::GET_CAMERA_PARAMS, "inner"));
    queue(C::GET_HW_STATUS);
    clock.advance(4900);
    EXPECT_FALSE(loggedStartingWith("Message ")) << "a frame is given 5 s";
    EXPECT_TRUE(writtenCodes().isEmpty());
    clock.advance(200);
    // The cut is reported at 113 bytes: 100 of filler and the 8 + 5 bytes of the inner frame. That
    // frame was first taken for payload, and is decoded once the search starts again behind the
    // outer header.
    EXPECT_TRUE(logged(cut.arg(code(C::GET_SCOPE_PARAMS)).arg(2000000).arg(100 + 13)));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, "inner");
    EXPECT_EQ(writtenCodes(), codes({C::GET_HW_STATUS}));

    // Nothing queued and nothing after the cut: the silence alone ends it, and a header found in
    // the stale bytes has its own time.
    resetDebugLogForTests();
    receive(header(C::GET_SCOPE_PARAMS, 2000000) + QByteArray(1000, 'y') + header(C::GET_CAMERA_PARAMS, 500) + "z");
    clock.advance(5100);
    // Here 1009 bytes had come in: 1000 of filler, the 8-byte inner header and one byte of its
    // payload. That header becomes the pending one, with 1 of 500 bytes.
    EXPECT_TRUE(logged(cut.arg(code(C::GET_SCOPE_PARAMS)).arg(2000000).arg(1000 + 9)));
    EXPECT_FALSE(link->receiver().isLargePayload());
    EXPECT_EQ(link->receiver().pendingCode(), code(C::GET_CAMERA_PARAMS));
    // The inner header gets a full 5 s from the moment it is found. Its bytes are older than that,
    // so timing it by their arrival would end it at once.
    clock.advance(5100);
    EXPECT_TRUE(logged(cut.arg(code(C::GET_CAMERA_PARAMS)).arg(500).arg(1)));
    EXPECT_EQ(link->receiver().pendingLength(), -1);
}

TEST_F(ReceivePath, AStallCheckAfterADisconnectDiscardsBytesOfTheNextSession) {
    receive(header(C::GET_SCOPE_PARAMS, 2000000) + QByteArray(100, 'x') + frame(C::GET_CAMERA_PARAMS, "old"));
    queue(C::GET_HW_STATUS);
    // One second is short of the 5 s limit, so the stall check is still outstanding when the
    // generation changes.
    clock.advance(1000);
    // The user disconnects while the runner waits; the bytes in the buffer are no longer this session's.
    status->raiseGeneration();
    clock.advance(10000);
    EXPECT_FALSE(loggedStartingWith("Message ")) << "no resync of another session's bytes";
    EXPECT_TRUE(seen.isEmpty()) << "nothing of the old stream is dispatched";
}

TEST_F(ReceivePath, APayloadStillTricklingIsNotStalledBeforeSixtySeconds) {
    receive(header(C::GET_SCOPE_PARAMS, 2000000));
    queue(C::GET_HW_STATUS);
    // Bytes come in each second, so the 5 s silence limit is not reached. After 59 rounds the
    // clock stands at 59 s, with 59000 of 2000000 bytes received.
    for (int second = 1; second < 60; ++second) {
        clock.advance(1000);
        receive(QByteArray(1000, 't'));
    }
    EXPECT_FALSE(loggedStartingWith("Message "));
    // At 61 s the frame is given up although the last bytes came only 2 s earlier, so it is the
    // total time that ends it and not the silence.
    clock.advance(2000);
    EXPECT_TRUE(loggedStartingWith(
        QStringLiteral("Message %1 of 2000000 bytes was cut short at").arg(code(C::GET_SCOPE_PARAMS))));
}

} // namespace
