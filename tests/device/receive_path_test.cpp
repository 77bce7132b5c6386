#include "support/link_fixture.h"

#include <stdexcept>

namespace {

class ReceivePath : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        for (int c = 0; c < kVantrelCommandCount; ++c) {
            client->dispatcher().setHandler(static_cast<VantrelCommands>(c),
                                            [this, c](const QByteArray& payload) { seen << Seen{c, payload}; });
        }
    }
    struct Seen {
        int code;
        QByteArray payload;
    };
    QList<Seen> seen;
};

TEST_F(ReceivePath, FramesInOneChunkAndSplitAtEveryByteAreDecoded) {
    const QByteArray two = frame(2, "abc") + frame(4, {});
    client->_onData(two);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].code, 2);
    EXPECT_EQ(seen[0].payload, "abc");
    EXPECT_EQ(seen[1].code, 4);
    EXPECT_TRUE(seen[1].payload.isEmpty()) << "a zero-length payload forms an 8-byte frame";

    seen.clear();
    const QByteArray one = frame(5, "payload!");
    for (qsizetype i = 0; i < one.size(); ++i) {
        EXPECT_TRUE(seen.isEmpty()) << "decoded before its last byte at " << i;
        client->_onData(one.mid(i, 1));
    }
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, "payload!");
    EXPECT_EQ(client->receiver().buffer().unread(), 0);
}

TEST_F(ReceivePath, GarbageBeforeAHeaderIsSkippedWithItsCount) {
    client->_onData(QByteArray("\x01\x02\x03\x04\x05", 5) + frame(2, "x"));
    EXPECT_TRUE(logged("Skipped 5 bytes to find the next message"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, "x");
}

TEST_F(ReceivePath, WithoutAHeaderAllButTheLastSevenBytesAreDiscarded) {
    client->_onData(QByteArray(10, 'g'));
    EXPECT_EQ(client->receiver().buffer().unread(), 7);
    EXPECT_FALSE(loggedStartingWith("Skipped"));
    // A header that began in the kept bytes still completes.
    client->_onData(QByteArray(7, 'g'));
    client->_onData(frame(2, "ok"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, "ok");
}

TEST_F(ReceivePath, LengthLimitsAtTheirEdges) {
    // 0x400000 is never a header: the search moves on to the real frame behind it.
    client->_onData(header(2, 0x400000) + frame(3, {}));
    EXPECT_EQ(client->receiver().pendingLength(), -1);
    EXPECT_TRUE(logged("Skipped 8 bytes to find the next message"));

    client->_onData(header(2, 0x3FFFFF));
    EXPECT_EQ(client->receiver().pendingLength(), 0x3FFFFF);
    EXPECT_TRUE(client->receiver().isLargePayload());
}

TEST_F(ReceivePath, ExactlyOneMebibyteIsNotALargePayload) {
    client->_onData(header(2, 1048576));
    EXPECT_FALSE(client->receiver().isLargePayload());
    client->receiver().reset(VantrelReset::connectionReset);
    client->_onData(header(2, 1048577));
    EXPECT_TRUE(client->receiver().isLargePayload());
}

TEST_F(ReceivePath, ThreeMegabyteFrameGrowsTheBufferByDoubling) {
    EXPECT_EQ(client->receiver().buffer().capacity(), 65536);
    QByteArray payload(3000000, '\0');
    for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(i * 7);
    const QByteArray bytes = frame(2, payload);
    for (qsizetype at = 0; at < bytes.size(); at += 65536) client->_onData(bytes.mid(at, 65536));
    EXPECT_EQ(client->receiver().buffer().capacity(), 4194304);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, payload) << "the payload must arrive uncorrupted";
    EXPECT_FALSE(client->receiver().isLargePayload());
}

TEST_F(ReceivePath, QuietCodesAreNotLoggedAndOthersAre) {
    client->_onData(frame(1, "x") + frame(2, "yz"));
    EXPECT_FALSE(logged("Processing command ID: 1 with payload size: 1"));
    EXPECT_TRUE(logged("Processing command ID: 2 with payload size: 2"));
}

TEST_F(ReceivePath, UnknownAndConfirmationCodesLogTheirLines) {
    struct Case {
        int code;
        QString line;
    };
    const QList<Case> cases = {
        {137, "Unknown command received: 0x89"},
        {255, "Unknown command received: 0xff"},
        {111, "Unknown command received: 0x6f"},
        {3, "Scope parameters set successfully"},
        {26, "Lin Guider accepted the shutdown/restart request"},
    };
    for (const Case& c : cases) {
        resetDebugLogForTests();
        seen.clear();
        client->_onData(frame(c.code, "any"));
        EXPECT_TRUE(logged(c.line)) << c.code;
        EXPECT_TRUE(seen.isEmpty()) << "code " << c.code << " reaches no handler";
    }
    // Ignored replies produce only the decoder's line; a never-sent command still reaches its handler.
    resetDebugLogForTests();
    client->_onData(frame(101) + frame(129) + frame(9));
    EXPECT_EQ(log(), QStringList({"Processing command ID: 101 with payload size: 0",
                                  "Processing command ID: 129 with payload size: 0",
                                  "Processing command ID: 9 with payload size: 0"}));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].code, 9);
}

TEST_F(ReceivePath, AFailingHandlerIsLoggedAndDecodingGoesOn) {
    client->dispatcher().setHandler(VantrelCommands::START_DARK_CALIBRATION,
                                    [](const QByteArray&) { throw std::runtime_error("boom"); });
    client->_onData(frame(9) + frame(2, "next"));
    EXPECT_TRUE(logged("Error processing message 9: boom"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, "next");
}

TEST_F(ReceivePath, ImageRepliesAreCheckedBeforeDispatch) {
    QList<QString> calls;
    auto& handlers = client->receiver().imageHandlers();
    handlers.dslrLiveViewFrame = [&](const QByteArray&) { calls << "dslrFrame"; };
    handlers.dslrEmptyFrame = [&] { calls << "dslrEmpty"; };
    handlers.dslrPreviewImage = [&](const QByteArray&) { calls << "dslrPreview"; };
    handlers.ccdLiveViewData = [&](const QByteArray&) { calls << "ccdFrame"; };
    handlers.ccdPreview = [&](const QByteArray&) { calls << "ccdPreview"; };
    const QByteArray jpeg("\xFF\xD8\x01\x02\xFF\xD9", 6);

    client->book().dslrLiveViewFrameOutstanding = true;
    client->book().dslrEmptyLiveViewFrames = 3;
    client->_onData(frame(51));
    EXPECT_FALSE(client->book().dslrLiveViewFrameOutstanding);
    client->_onData(frame(51, jpeg));
    EXPECT_EQ(client->book().dslrEmptyLiveViewFrames, 0);

    client->_onData(frame(52, "not a jpeg"));
    EXPECT_TRUE(logged("Invalid JPEG data received for preview"));
    client->_onData(frame(53, "not a jpeg") + frame(53, jpeg));

    client->book().ccdFrameOutstanding = true;
    for (int i = 0; i < 20; ++i) client->_onData(frame(66, "\xFF"));
    EXPECT_FALSE(client->book().ccdFrameOutstanding);
    EXPECT_EQ(client->book().ccdFramesWaited, 20);
    EXPECT_EQ(countLogged("CCD live view: waiting for frame (processing x1)"), 1);
    EXPECT_EQ(countLogged("CCD live view: waiting for frame (processing x20)"), 1);
    EXPECT_FALSE(logged("CCD live view: waiting for frame (processing x2)"));
    client->_onData(frame(66, jpeg) + frame(67, "x") + frame(67, jpeg));

    EXPECT_EQ(calls, QList<QString>({"dslrEmpty", "dslrFrame", "dslrPreview", "ccdFrame", "ccdPreview"}));
    ASSERT_EQ(seen.size(), 1) << "only the non-JPEG PREVIEW_DSLR goes on to the dispatch";
    EXPECT_EQ(seen[0].code, 53);
}

TEST_F(ReceivePath, GuiderImageRepliesCountDownTheRequestsInFlight) {
    client->book().guiderImagesInFlight = 2;
    client->book().lastGuiderImageSent = 5;
    client->book().lastDriftRequestSent = 7;
    client->_onData(frame(1));
    EXPECT_EQ(client->book().guiderImagesInFlight, 1);
    EXPECT_TRUE(client->book().lastGuiderImageSent.has_value());
    client->_onData(frame(1));
    EXPECT_EQ(client->book().guiderImagesInFlight, 0);
    EXPECT_FALSE(client->book().lastGuiderImageSent.has_value());
    client->_onData(frame(1));
    EXPECT_EQ(client->book().guiderImagesInFlight, 0) << "an unexpected reply must not go negative";
    client->_onData(frame(24));
    EXPECT_FALSE(client->book().lastDriftRequestSent.has_value());
}

TEST_F(ReceivePath, RecordCcdGoesToTheQuickVideoOnlyWhileOneWaits) {
    QStringList calls;
    client->dispatcher().setRecordCcdHandlers([&](const QByteArray&) { calls << "quickVideo"; },
                                              [&](const QByteArray&) { calls << "liveViewStart"; });
    client->_onData(frame(74));
    client->book().quickVideoPending = true;
    client->_onData(frame(74));
    EXPECT_EQ(calls, QStringList({"liveViewStart", "quickVideo"}));
}

TEST_F(ReceivePath, NothingIsWrittenWhileALargePayloadArrives) {
    const QByteArray payload(2000000, 'p');
    const QByteArray bytes = frame(2, payload);
    client->_onData(bytes.left(100000));
    ASSERT_TRUE(client->receiver().isLargePayload());
    client->queueCommand(VantrelCommands::GET_HW_STATUS);
    clock.advance(1000);
    EXPECT_TRUE(writtenCodes().isEmpty());
    client->_onData(bytes.mid(100000));
    EXPECT_EQ(writtenCodes(), QList<int>({code(VantrelCommands::GET_HW_STATUS)}));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload.size(), payload.size());
}

TEST_F(ReceivePath, AStalledLargePayloadIsResynchronisedAtTheRunnersNextWait) {
    // The stalled payload hides a real frame: after the resync the search finds it.
    client->_onData(header(2, 2000000) + QByteArray(100, 'x') + frame(4, "inner"));
    client->queueCommand(VantrelCommands::GET_HW_STATUS);
    clock.advance(5000);
    EXPECT_FALSE(loggedStartingWith("Payload of")) << "5 s of silence is not yet a stall";
    EXPECT_TRUE(writtenCodes().isEmpty());
    clock.advance(1000);
    EXPECT_TRUE(logged(QStringLiteral("Payload of 2000000 bytes stalled at %1 - resyncing").arg(100 + 13)));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].payload, "inner");
    EXPECT_EQ(writtenCodes(), QList<int>({code(VantrelCommands::GET_HW_STATUS)}));
}

TEST_F(ReceivePath, APayloadStillTricklingIsNotStalledBeforeSixtySeconds) {
    client->_onData(header(2, 2000000));
    client->queueCommand(VantrelCommands::GET_HW_STATUS);
    for (int second = 1; second < 60; ++second) {
        clock.advance(1000);
        client->_onData(QByteArray(1000, 't'));
    }
    EXPECT_FALSE(loggedStartingWith("Payload of"));
    clock.advance(2000);
    EXPECT_TRUE(loggedStartingWith("Payload of 2000000 bytes stalled at"));
}

} // namespace
