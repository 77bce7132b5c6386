// The CCD imager's live view, previews, quick captures and runs: through the real device client
// against the fake telescope on loopback, and the imaging part alone over an in-process link
// where a test must steer the role or see the capture-status polling; both on the manual clock.

#include "device/vantrel_ccd_imaging.h"
#include "device/vantrel_ccd_settings.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_frame.h"
#include "platform/file_utils.h"
#include "support/flat_jpeg.h"
#include "support/fake_ccd_device.h"
#include "support/in_process_channel.h"
#include "support/log_lines.h"
#include "support/role_link_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

using Device = FakeCcdDevice;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Drives the complete client over the loopback link. The fake camera answers on the base fixture's
// server, and its reply fields (liveFrame, preview, quickCaptureReply, recordReply) can be
// replaced or reset during a test. The two signal connections collect what the client announces,
// so a test can wait on texts or previewEvents instead of guessing a delay.
class CcdLinkTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        device = std::make_unique<FakeCcdDevice>(vantrel);
        // The sender doubles as the connection's context object, so the connection ends with the
        // sender.
        QObject::connect(&client->captureTexts(), &CaptureTexts::posted, &client->captureTexts(),
                         [this](const QString& text) { texts << text; });
        QObject::connect(&client->ccdPreviewEvents(), &CcdPreviewEvents::previewCCD, &client->ccdPreviewEvents(),
                         [this] { ++previewEvents; });
    }

    // The master with its start-up requests over, the camera initialised and the server's
    // record emptied.
    void settleAsMaster() {
        connectAsMaster();
        // The hardware status request marks the start-up sequence as well under way. The further
        // second lets the remaining requests arrive before the record is emptied; otherwise they
        // would mix with those a test counts.
        ASSERT_TRUE(
            drive([&] { return vantrel.codes(FakeVantrelAccessServer::kMain).contains(code(C::GET_HW_STATUS)); }));
        runFor(1000);
        // Live view refuses to start while the camera counts as uninitialised, so nearly every
        // test here depends on this flag.
        state().updateCCDInitialization(true);
        vantrel.clearRecords();
    }

    // Counts since the last clearRecords(), not since the connection, so a test that clears the
    // record also restarts this count.
    int sent(C command) const { return int(payloadsOf(command).size()); }
    bool driveUntilSent(C command, int count = 1) {
        return drive([&] { return sent(command) >= count; }, 5000);
    }
    VantrelState& state() { return *client->state(); }

    std::unique_ptr<FakeCcdDevice> device;
    QStringList texts;
    int previewEvents = 0;
};

} // namespace

// Live view.

TEST_F(CcdLinkTest, LiveViewAsksForAFrameEveryHalfSecondWithOneOutstandingAtMost) {
    settleAsMaster();
    // With no frame to give, the fake leaves the request unanswered, which is the state the first
    // half of the test needs.
    device->liveFrame.reset(); // the camera is slow to give its first frame
    ASSERT_TRUE(finish(client->ccdImaging().startCCDLiveView()));
    EXPECT_TRUE(state().ccdLiveViewActive());
    runFor(2000);
    EXPECT_EQ(sent(C::GET_CCD_IMAGE), 1) << "no second request while the first is unanswered";

    device->liveFrame = Device::jpeg("frame-1");
    // Answers the request that is still outstanding by hand. The 2000 ms that follow hold four
    // half-second ticks, each asking once and being answered with frame-1, so the total is 1 + 4 =
    // 5.
    device->send(C::GET_CCD_IMAGE, Device::jpeg("frame-0"));
    runFor(2000);
    EXPECT_EQ(sent(C::GET_CCD_IMAGE), 5) << "one at each tick once answers come";
    EXPECT_EQ(state().ccdLiveViewFrame(), Device::jpeg("frame-1"));
}

TEST_F(CcdLinkTest, StartsAreRefusedWhileACaptureRunsAndTooSoonAfterTheLastStart) {
    settleAsMaster();
    // Three separate reasons for a refusal are tried in turn: a camera that is not initialised, a
    // capture clock that is not zero, and the active flag while the clock is zero. Each is undone
    // before the next is set, so that no refusal can be owed to an earlier one.
    state().updateCCDInitialization(false);
    EXPECT_FALSE(finish(client->ccdImaging().startCCDLiveView()));
    state().updateCCDInitialization(true);

    state().updateCaptureStatus(1, 0, 5, QStringLiteral("00:00:05"));
    EXPECT_FALSE(finish(client->ccdImaging().startCCDLiveView()));
    EXPECT_TRUE(logHas("startCCDLiveView: Not starting live view - capture is in progress"));
    state().updateCaptureStatus(0, 0, 0, QStringLiteral("00:00:00"));
    state().updateCaptureActive(true);
    // The same message was logged for the running clock. Without emptying the log, the check after
    // the second refusal would pass on the old line.
    resetDebugLogForTests();
    EXPECT_FALSE(finish(client->ccdImaging().startCCDLiveView()));
    EXPECT_TRUE(logHas("startCCDLiveView: Not starting live view - capture is in progress"));
    state().updateCaptureActive(false);
    EXPECT_EQ(sent(C::GET_CCD_IMAGE), 0);

    // The limit counts from the last start, not from the stop.
    ASSERT_TRUE(finish(client->ccdImaging().startCCDLiveView()));
    runFor(400);
    ASSERT_TRUE(finish(client->ccdImaging().stopCCDLiveView()));
    EXPECT_FALSE(finish(client->ccdImaging().startCCDLiveView()));
    // The text breaks off after the first digit of the elapsed milliseconds. About 400 ms have
    // passed since the start, so that digit is 4; measured from the stop just before, the figure
    // would be close to zero. With the next 600 ms the total reaches a second and a start is
    // accepted.
    EXPECT_TRUE(logHas("startCCDLiveView: Rate limited - too soon since last start (4"));
    runFor(600);
    EXPECT_TRUE(finish(client->ccdImaging().startCCDLiveView()));
}

TEST_F(CcdLinkTest, TheLiveViewStopReachesTheDevice) {
    settleAsMaster();
    ASSERT_TRUE(finish(client->ccdImaging().startCCDLiveView()));
    runFor(1000);
    ASSERT_TRUE(finish(client->ccdImaging().stopCCDLiveView()));
    // The stop task can finish before its command has reached the server, so the command is waited
    // for separately, and then the log line that follows the device's answer.
    ASSERT_TRUE(driveUntilSent(C::STOP_CCD_CAPTURE));
    EXPECT_TRUE(drive([&] { return logHas("CCD capture stopped successfully"); }));
    EXPECT_FALSE(client->ccdImaging().liveViewRunning());
    EXPECT_FALSE(state().ccdLiveViewActive());
    // Taken after the stop is confirmed. Four ticks would fit in the 2000 ms that follow, so an
    // unchanged count shows the timer has really ended.
    const int frames = sent(C::GET_CCD_IMAGE);
    runFor(2000);
    EXPECT_EQ(sent(C::GET_CCD_IMAGE), frames);
}

TEST_F(CcdLinkTest, AStartWithARestorePointSendsTheLiveViewSettingsFirst) {
    settleAsMaster();
    ASSERT_TRUE(finish(client->ccdSettings().setCCDExposure(20000)));
    ASSERT_TRUE(finish(client->ccdSettings().setCCDGain(120)));
    ASSERT_TRUE(finish(client->ccdImaging().startCCDLiveView()));
    ASSERT_TRUE(finish(client->ccdImaging().stopCCDLiveView())); // the sent values become the restore point
    // Carries the clock past the limit between two starts; without it the second start would be
    // refused as too soon. The record is then emptied so that the settings sent by the two setters
    // do not count as restored ones.
    runFor(1000);
    vantrel.clearRecords();

    ASSERT_TRUE(finish(client->ccdImaging().startCCDLiveView()));
    ASSERT_TRUE(driveUntilSent(C::GET_CCD_IMAGE));
    QList<int> order;
    // Keeps only the three commands of interest, in order of arrival. Just the first three are
    // compared, because later ticks may already have added more frame requests. 20000 us is
    // 0x4e20, hence the payload 00004e20.
    for (const FakeVantrelAccessServer::Frame& frame : vantrel.frames())
        if (codes({C::SET_CCD_EXPOSURE, C::SET_CCD_GAIN, C::GET_CCD_IMAGE}).contains(frame.code)) order << frame.code;
    EXPECT_EQ(order.mid(0, 3), codes({C::SET_CCD_EXPOSURE, C::SET_CCD_GAIN, C::GET_CCD_IMAGE}));
    EXPECT_EQ(payloadsOf(C::SET_CCD_EXPOSURE), QList<QByteArray>{hex("00004e20")});
    EXPECT_TRUE(logHas("startCCDLiveView: Restoring saved settings: exposure=20000us, gain=120"));
}

// Runs.

TEST_F(CcdLinkTest, RunRequestsCarryTheDevicesBytesAndTheirAnswersAreAnnounced) {
    settleAsMaster();
    // One request with everything expected of it. The start is held as a function, so the request
    // goes out when its row is reached and not while the table is being built.
    struct Row {
        const char* name;
        std::function<QCoro::Task<bool>()> start;
        C command;
        QByteArray payload;
        QString text;      // posted when the device answers
        QString clock;     // stored at the start; empty: not checked
        std::optional<CaptureMode> mode = {}; // recorded once the device answered
    };
    // Twelve counts, one per slot, with values only in the first and last. The payload is these
    // twelve as big-endian 32-bit numbers followed by the interval: 3, ten zeros, 1, then 10 as
    // 0000000a, 52 bytes in all. A shifted or dropped slot would show.
    const QList<int> counts = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The stored clock is shutter times frames plus the interval between frames, with none after
    // the last. 30 s x 10 + 5 s x 9 = 345 s gives 00:05:45; 3600 s x 30 + 60 s x 29 = 109740 s
    // gives 30:29:00, so hours run on past 24. Zero frames give 00:00:00, not a negative gap.
    const QList<Row> rows = {
        {"bulb", [&] { return client->ccdImaging().startCaptureCCD(30, 10, 5); }, C::CAPTURE_CCD,
         hex("0000001e0000000a00000005"), "CCD capture sequence started", "00:05:45"},
        {"bulb without frames", [&] { return client->ccdImaging().startCaptureCCD(30, 0, 5); }, C::CAPTURE_CCD,
         hex("0000001e0000000000000005"), "CCD capture sequence started", "00:00:00"},
        {"long bulb", [&] { return client->ccdImaging().startCaptureCCD(3600, 30, 60); }, C::CAPTURE_CCD,
         hex("00000e100000001e0000003c"), "CCD capture sequence started", "30:29:00"},
        {"astro",
         [&] { return client->ccdImaging().startCCDSequence(counts, 10); },
         C::SEQUENCE_CCD,
         hex("00000003") + hex("00000000").repeated(10) + hex("00000001") + hex("0000000a"),
         "CCD sequence started",
         {}},
        {"time-lapse",
         [&] { return client->ccdImaging().captureCCDTimelapse(100, 15); },
         C::TIMELAPSE_CCD,
         hex("000000640000000f"),
         "CCD timelapse started",
         {},
         CaptureMode::timeLapse},
        {"pause",
         [&] { return client->ccdImaging().pauseCCDSequence(); },
         C::PAUSE_SEQUENCE_CCD,
         {},
         "Sequence paused",
         {}},
        {"resume",
         [&] { return client->ccdImaging().resumeCCDSequence(); },
         C::RESUME_SEQUENCE_CCD,
         {},
         "Sequence resumed",
         {}},
        {"quick video",
         [&] { return client->ccdImaging().captureQuickVideo(); },
         C::RECORD_CCD,
         hex("0000ea60"),
         {},
         {}},
        {"stop", [&] { return client->ccdImaging().stopCaptureCCD(); }, C::STOP_CCD_CAPTURE, {}, {}, {}},
    };
    for (const Row& row : rows) {
        vantrel.clearRecords();
        texts.clear();
        // Puts the clock back to zero before each start, so a non-zero clock found afterwards was
        // written by this row and not left by the previous one.
        state().updateCaptureStatus(0, 0, 0, QStringLiteral("00:00:00"));
        EXPECT_TRUE(finish(row.start())) << row.name;
        if (!row.clock.isEmpty()) {
            EXPECT_EQ(state().captureTimeElapsed(), row.clock) << row.name;
        }
        ASSERT_TRUE(driveUntilSent(row.command)) << row.name;
        // Compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(payloadsOf(row.command).last().toHex(), row.payload.toHex()) << row.name;
        if (!row.text.isEmpty()) {
            EXPECT_TRUE(drive([&] { return texts.contains(row.text); })) << row.name;
        }
        // Read after the wait for the row's text, because the mode is recorded at the device's
        // answer and not at the request.
        if (row.mode) {
            EXPECT_EQ(state().captureMode(), *row.mode) << row.name;
        }
    }

    // One count short of twelve. The sequence is refused before a run is marked as active, so
    // nothing has to be rolled back.
    EXPECT_FALSE(finish(client->ccdImaging().startCCDSequence(counts.mid(0, 11), 10)));
    EXPECT_TRUE(logHas("Error starting CCD sequence: expected 12 frame counts, got 11"));
    EXPECT_FALSE(state().captureActive());
}

// Previews.

TEST_F(CcdLinkTest, ADistinctPreviewIsSavedOnceAfterItsDelayUnderThePictureFolder) {
    QTemporaryDir base;
    // Sends saved pictures into the temporary folder. The setting outlives this test, so it is put
    // back with an empty value at the end.
    FileUtils::setBaseDirectoryForTests(base.filePath("Pictures"));
    const QDir folder(base.filePath("Pictures/Korvo"));
    settleAsMaster();
    // Built in local time, so the file name expected below reads 213005 in whatever time zone the
    // test runs.
    const QDateTime arrival(QDate(2025, 3, 14), QTime(21, 30, 5));
    clock.setNowUtcMicros(arrival.toMSecsSinceEpoch() * 1000);
    // Only a picture that decodes is kept.
    const QByteArray picture = flatJpeg(Qt::red, QSize(64, 48));
    device->preview = picture;

    client->ccdImaging().requestCCDPreview();
    // The short limit keeps the arrival within the same second as the clock set above. The file is
    // written at least 1.5 s later and still carries second 05, so the name comes from the arrival
    // and not from the write.
    ASSERT_TRUE(drive([&] { return state().ccdPreviewImage().has_value(); }, 1000, 1));
    EXPECT_EQ(state().ccdPreviewImage(), picture);
    EXPECT_EQ(previewEvents, 1);
    EXPECT_TRUE(texts.contains("Captured CCD frame"));
    // 1400 ms stays short of the save delay and the further 600 ms passes it, which brackets the
    // 1.5 s from both sides.
    runFor(1400);
    EXPECT_FALSE(folder.exists("QV_CCD_20250314_213005.jpg")) << "not before 1.5 s";
    runFor(600);
    // The file appears when its write starts on the worker: the save is over once it holds the picture.
    const auto holds = [&](const QString& name, const QByteArray& bytes) {
        QFile saved(folder.filePath(name));
        return saved.open(QIODevice::ReadOnly) && saved.readAll() == bytes;
    };
    ASSERT_TRUE(drive([&] { return holds("QV_CCD_20250314_213005.jpg", picture); }));

    // The same picture again is shown but not saved a second time; a new one is.
    client->ccdImaging().requestCCDPreview();
    // The preview image is already set and equal, so the event count is the only sign that the
    // second one has arrived.
    ASSERT_TRUE(drive([&] { return previewEvents == 2; }));
    // Twice the save delay, long enough for a second save to have shown itself.
    runFor(3000);
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 1);
    // Another colour gives other bytes, which is what makes the preview distinct. Seconds have
    // passed since the first arrival, so the new file gets its own name and the folder holds two.
    device->preview = flatJpeg(Qt::blue, QSize(64, 48));
    client->ccdImaging().requestCCDPreview();
    ASSERT_TRUE(drive([&] { return previewEvents == 3; }));
    runFor(2000);
    EXPECT_TRUE(drive([&] { return folder.entryList(QDir::Files).size() == 2; }));
    FileUtils::setBaseDirectoryForTests({});
}

TEST_F(CcdLinkTest, AQuickCaptureAnswersWithItsPreviewAndLeavesLiveViewPaused) {
    settleAsMaster();
    ASSERT_TRUE(finish(client->ccdImaging().startCCDLiveView()));
    runFor(1000);
    // The quick capture pauses live view itself, and its task ends once the preview is stored. By
    // then both the quick photo flag and the capture flag must be down again, or the next live
    // view start would be refused.
    EXPECT_TRUE(finish(client->ccdImaging().captureQuickCCD()));
    EXPECT_EQ(state().ccdPreviewImage(), Device::jpeg("preview"));
    EXPECT_FALSE(state().quickPhotoActive());
    EXPECT_FALSE(state().captureActive());
    // Four ticks would fall in the following 2000 ms, so an equal count shows that the pause holds
    // after the capture is over.
    const int frames = sent(C::GET_CCD_IMAGE);
    runFor(2000);
    EXPECT_TRUE(client->ccdImaging().liveViewPaused()) << "the camera pane resumes it";
    EXPECT_EQ(sent(C::GET_CCD_IMAGE), frames);

    // No preview after the capture: the capture still answers true; a broken preview ends the
    // wait at once.
    device->preview.reset();
    EXPECT_TRUE(finish(client->ccdImaging().captureQuickCCD()));
    EXPECT_TRUE(logHas("CCD preview was not received after quick capture"));
    // Eight bytes that open with the JPEG start marker FF D8 but lack the end marker FF D9. The
    // length is given explicitly, and the data fails the end marker check, not the start check.
    device->preview = QByteArray("\xFF\xD8no end", 8);
    // Started without finish() so that the wait can be limited to 1000 ms. That tells an immediate
    // end from one reached by waiting out the time allowed for a preview.
    auto broken = testing_support::startTask(client->ccdImaging().captureQuickCCD());
    ASSERT_TRUE(drive([&] { return broken->done; }, 1000));
    EXPECT_TRUE(*broken->value);
    EXPECT_TRUE(logHas("Invalid JPEG data received for CCD - missing end marker"));
}

TEST_F(CcdLinkTest, AQuickCaptureThatTimesOutLetsTheNextStartAndIgnoresItsLateAnswer) {
    settleAsMaster();
    // The time allowed grows with the exposure: 250000 us are 250 ms, and 30000 + 250 = 30250 ms.
    // The test therefore finds the task still waiting after 30000 ms and finished 300 ms later.
    ASSERT_TRUE(finish(client->ccdSettings().setCCDExposure(250000)));
    device->quickCaptureReply.reset();
    auto first = testing_support::startTask(client->ccdImaging().captureQuickCCD());
    ASSERT_TRUE(driveUntilSent(C::QUICK_CAPTURE_CCD));
    runFor(30000);
    EXPECT_FALSE(first->done);
    runFor(300);
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(*first->value);
    EXPECT_TRUE(logHas("Quick CCD capture timed out after 30250ms"));

    // The answer to the capture that was given up. Taken at face value it would request a preview
    // for a capture nobody waits for, so the preview request count must stay at zero.
    device->send(C::QUICK_CAPTURE_CCD, Device::yes());
    runFor(500);
    EXPECT_EQ(sent(C::GET_PREVIEW_CCD), 0) << "the late answer asks for no preview";

    device->quickCaptureReply = Device::yes();
    EXPECT_TRUE(finish(client->ccdImaging().captureQuickCCD()));
    // The log was not emptied in between, so this covers the whole test: the timeout released the
    // guard against a second capture.
    EXPECT_FALSE(logHas("Quick CCD capture already in progress"));
    EXPECT_EQ(state().ccdPreviewImage(), Device::jpeg("preview"));
}

TEST_F(CcdLinkTest, AQuickVideoThatTimesOutLetsTheNextStartAndIgnoresItsLateAnswer) {
    settleAsMaster();
    // Keeps the video waiting, which leaves the quick video flag up and makes the second start
    // below fail.
    device->recordReply.reset();
    auto first = testing_support::startTask(client->ccdImaging().captureQuickVideo());
    ASSERT_TRUE(driveUntilSent(C::RECORD_CCD));
    EXPECT_TRUE(state().quickVideoActive());
    EXPECT_FALSE(finish(client->ccdImaging().captureQuickVideo())) << "one video at a time";
    EXPECT_TRUE(logHas("Quick CCD video already in progress"));
    // Together with the next 300 ms this brackets a limit of about 90 s, counted from the moment
    // the request was seen.
    runFor(89800);
    EXPECT_FALSE(first->done);
    runFor(300);
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(*first->value);
    EXPECT_TRUE(logHas("Quick CCD video timed out"));
    EXPECT_FALSE(state().quickVideoActive());

    // The late answer is not taken for a live-view start.
    device->send(C::RECORD_CCD, Device::yes());
    runFor(500);
    EXPECT_FALSE(client->ccdImaging().liveViewRunning());
    EXPECT_FALSE(logHas("CCD live view started successfully"));

    device->recordReply = Device::yes();
    EXPECT_TRUE(finish(client->ccdImaging().captureQuickVideo()));
    // Without a video waiting, a code-74 answer is a live-view start.
    device->send(C::RECORD_CCD, Device::yes());
    EXPECT_TRUE(drive([&] { return client->ccdImaging().liveViewRunning(); }));
}

// The imaging part alone: the role is steered and the capture-status polling recorded.

namespace {

// A link status whose answers are plain fields, so a test can switch between viewer and master in
// the middle of a case without a server. Master is defined as not viewer, so exactly one of the
// two roles holds at a time. The generation never changes, which means no reconnect is ever seen.
class SteerableLinkStatus : public VantrelLinkStatus {
public:
    explicit SteerableLinkStatus(ByteChannelPtr channel) : _channel(std::move(channel)) {}
    bool isConnected() const override { return connected; }
    ByteChannelPtr channel() const override { return _channel; }
    bool isAwaitingRole() const override { return false; }
    bool isMasterClient() const override { return !viewer; }
    bool isViewerMode() const override { return viewer; }
    quint64 connectionGeneration() const override { return 0; }
    bool isDisposed() const override { return false; }

    bool connected = true;
    bool viewer = false;

private:
    ByteChannelPtr _channel;
};

// The capture status as the imaging sees it, recording what it is asked.
class RecordingCaptureStatus : public CaptureStatusControl {
public:
    explicit RecordingCaptureStatus(CaptureBookkeeping& capture) : _capture(capture) {}
    void startCaptureStatusPolling() override {
        calls << "start";
        active = true;
    }
    void stopCaptureStatusPolling() override {
        calls << "stop";
        active = false;
        // Stopping also clears the running flags in the bookkeeping shared with the imaging part.
        // Tests of an ended run rely on this when they read ccdCaptureRunning afterwards.
        _capture.dslrCaptureRunning = _capture.ccdCaptureRunning = _capture.mountCaptureRunning = false;
    }
    bool captureStatusPollingActive() const override { return active; }
    // Only noted here, nothing is written. A status request found on the channel was therefore
    // sent by the imaging part itself.
    void queueCaptureStatusCommand() override { calls << "queue"; }

    QStringList calls;
    bool active = false;

private:
    CaptureBookkeeping& _capture;
};

// Builds the imaging part by hand on a link whose far end is a byte buffer. Outgoing traffic is
// read back from channel->written, incoming frames go straight into the receiver, and time moves
// only through advance() and run().
class CcdPartTest : public ::testing::Test {
protected:
    using C = VantrelCommands;

    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        state.updateCCDInitialization(true);
        QObject::connect(&texts, &CaptureTexts::posted, &texts, [this](const QString& text) { posted << text; });
    }

    QList<int> writtenCodes() const {
        QList<int> out;
        const QByteArray& bytes = channel->written;
        // Walks the written bytes frame by frame. A header is 8 bytes, with the payload length
        // big-endian in its last four, so a frame with a 4-byte payload puts the next header 12
        // bytes on. The loop stops when no full header is left.
        for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8 + qFromBigEndian<quint32>(bytes.constData() + at + 4))
            out << quint8(bytes[at + 3]);
        return out;
    }
    int written(C command) const { return int(writtenCodes().count(vantrelCode(command))); }
    void receive(C command, const QByteArray& payload) {
        // Header and payload are handed over in one piece and without a socket, so the clock does
        // not move for the delivery.
        link.receiver().onData(VantrelFrame::createHeader(vantrelCode(command), quint32(payload.size())) + payload);
    }
    void advance(qint64 ms) {
        // Moves in steps of 10 ms, with the remainder last (25 becomes 10, 10, 5), so timers set
        // while others fire still get their turn at the proper time. One large jump could run past
        // them.
        for (qint64 step = 0; step < ms; step += 10) clock.advance(std::min<qint64>(10, ms - step));
    }
    // Gives the task up to 500 steps of 10 ms, that is 5 s of manual time. A task that is done at
    // once leaves the clock untouched. One that never ends fails the test and yields a default
    // value, so the caller does not read an empty result.
    template <typename T>
    T run(QCoro::Task<T> task) {
        auto outcome = testing_support::startTask(std::move(task));
        for (int i = 0; i < 500 && !outcome->done; ++i) clock.advance(10);
        EXPECT_TRUE(outcome->done);
        return outcome->value.value_or(T{});
    }
    void run(QCoro::Task<> task) { run(testing_support::detail::endsTrue(std::move(task))); }
    // A CCD run this client started: live view paused, the capture active, polling on.
    void inARun() {
        ASSERT_TRUE(run(part.startCCDLiveView(false)));
        ASSERT_TRUE(run(part.startCaptureCCD(30, 10, 5)));
        // Polling does not begin with the start itself but a little later, so the run is not
        // complete until this time has passed.
        advance(500);
        ASSERT_TRUE(recorder.active);
    }

    // Members are built from top to bottom and destroyed in reverse. The channel must precede the
    // status, the status the link, and the imaging part stays last because it is given nearly all
    // of the others. Moving it up would hand it objects that do not exist yet.
    ManualClock clock;
    TemporaryPreferences prefs;
    QObject lifetime;
    std::shared_ptr<InProcessChannel> channel = std::make_shared<InProcessChannel>();
    SteerableLinkStatus status{channel};
    VantrelLink link{&lifetime, status};
    VantrelState state;
    VantrelClientHooks hooks;
    VantrelCcdSettings ccdSettings{{&lifetime, link, state, hooks}};
    // Shared by the recorder and the imaging part, so a stop noted by one is visible to the other,
    // and tests can set a run's state directly.
    CaptureBookkeeping capture;
    CaptureTexts texts;
    CcdPreviewEvents previews;
    RecordingCaptureStatus recorder{capture};
    VantrelCcdImaging part{{&lifetime, status, [] { return false; }, link, state, hooks, ccdSettings, capture, texts,
                            previews, recorder}};
    QStringList posted;
};

} // namespace

TEST_F(CcdPartTest, PausingWithdrawsQueuedFrameRequestsAndResumingPollsAtOnce) {
    ASSERT_TRUE(run(part.startCCDLiveView(false)));
    EXPECT_EQ(written(C::GET_CCD_IMAGE), 1);
    // Answers the first request; while it was outstanding the next tick would not ask again and
    // nothing would reach the queue.
    receive(C::GET_CCD_IMAGE, FakeCcdDevice::jpeg("f"));
    // A slow write holds the queue: the next frame request waits in it.
    channel->holdFlushes = true;
    // This command occupies the held writer, so the frame request of the tick at 500 ms has to
    // wait behind it. That gives the pause something to withdraw.
    link.queue().queueCommand(C::GET_HW_STATUS);
    advance(500);
    ASSERT_TRUE(link.queue().contains(C::GET_CCD_IMAGE));
    run(part.pauseCCDLiveView());
    EXPECT_FALSE(link.queue().contains(C::GET_CCD_IMAGE));
    EXPECT_TRUE(part.liveViewRunning() && part.liveViewPaused());
    // The queue moves again. Had the frame request stayed in it, it would be written now and the
    // count would be 2.
    channel->releaseFlushes();
    advance(2000);
    EXPECT_EQ(written(C::GET_CCD_IMAGE), 1);

    EXPECT_TRUE(run(part.resumeCCDLiveView()));
    EXPECT_EQ(written(C::GET_CCD_IMAGE), 2) << "at once, not at the next tick";
    EXPECT_TRUE(loggedLines("CCD live view resumed").size() == 1);

    // Pausing a live view that is off does nothing.
    run(part.stopCCDLiveView());
    resetDebugLogForTests();
    run(part.pauseCCDLiveView());
    EXPECT_FALSE(part.liveViewPaused());
    EXPECT_TRUE(loggedLines("CCD live view paused").isEmpty());
}

TEST_F(CcdPartTest, AViewerAsksForFramesOnlyWhileItIsAViewerAndShowsThemDuringACapture) {
    status.viewer = true;
    part.startViewerCCDLiveView();
    EXPECT_TRUE(state.ccdLiveViewActive());
    advance(500);
    EXPECT_EQ(written(C::GET_CCD_IMAGE), 1);
    capture.ccdCaptureRunning = true;
    receive(C::GET_CCD_IMAGE, FakeCcdDevice::jpeg("viewer"));
    EXPECT_EQ(state.ccdLiveViewFrame(), FakeCcdDevice::jpeg("viewer"));
    advance(500);
    EXPECT_EQ(written(C::GET_CCD_IMAGE), 2);
    // Answers the second request, so that the silence after the change of role comes from the role
    // and not from a request still outstanding.
    receive(C::GET_CCD_IMAGE, FakeCcdDevice::jpeg("viewer"));

    // Taking control ends the viewer's polling at its next tick; the master drops frames while
    // its own capture runs.
    status.viewer = false;
    advance(3000);
    EXPECT_EQ(written(C::GET_CCD_IMAGE), 2);
    // ccdCaptureRunning is still set from above. The same flag that did not bother the viewer now
    // makes the master drop the frame, and the viewer's last frame stays on display.
    receive(C::GET_CCD_IMAGE, FakeCcdDevice::jpeg("master"));
    EXPECT_EQ(state.ccdLiveViewFrame(), FakeCcdDevice::jpeg("viewer"));
    EXPECT_EQ(loggedLines("_handleccdLiveViewData: Skipping live view update during capture (master mode)").size(), 1);
    // Shows that the channel does hold traffic, so the zero stop commands below mean something: a
    // viewer's polling ends silently and must not stop the device's capture.
    EXPECT_TRUE(channel->written.size() > 0);
    EXPECT_EQ(written(C::STOP_CCD_CAPTURE), 0);
}

TEST_F(CcdPartTest, ARefusedRunOrACameraErrorEndsTheRunButLeavesTheServerConnection) {
    struct Row {
        const char* name;
        C reply;
        QByteArray payload;
        QString text;
    };
    // Each reply is delivered into a bulb run, the refused sequence included, so a refusal ends
    // the run in progress whichever command began it.
    const QList<Row> rows = {
        {"refused bulb run", C::CAPTURE_CCD, FakeCcdDevice::no(), "Failed to start CCD capture"},
        {"camera error", C::CCD_ERROR, "exposure failed", "CCD capture error occurred"},
        {"refused sequence", C::SEQUENCE_CCD, FakeCcdDevice::no(), "Failed to start CCD sequence"},
    };
    // Server state that has nothing to do with the run, set up so that the loop can find it
    // unchanged after each failure.
    state.updateServerConnection(true);
    state.addControlRequest(QStringLiteral("bob"));
    for (const Row& row : rows) {
        inARun();
        posted.clear();
        recorder.calls.clear();
        receive(row.reply, row.payload);
        EXPECT_EQ(posted, QStringList{row.text}) << row.name;
        EXPECT_EQ(recorder.calls, QStringList{"stop"}) << row.name;
        EXPECT_FALSE(capture.ccdCaptureRunning) << row.name;
        EXPECT_FALSE(state.captureActive()) << row.name;
        // The start had stored 00:05:45 for this run. Left in place, that clock would count as a
        // capture in progress and keep live view from returning.
        EXPECT_EQ(state.captureTimeElapsed(), "00:00:00") << row.name << ": live view may come back";
        EXPECT_TRUE(state.serverConnected()) << row.name;
        EXPECT_EQ(state.controlRequests(), QStringList{"bob"}) << row.name;
        EXPECT_TRUE(run(part.resumeCCDLiveView())) << row.name;
    }

    // An empty error report changes nothing.
    inARun();
    receive(C::CCD_ERROR, {});
    EXPECT_TRUE(state.captureActive());
    EXPECT_TRUE(capture.ccdCaptureRunning);
}

TEST_F(CcdPartTest, TheLastPreviewOfARunAsksForTheFinalStatusAndEndsTheRun) {
    inARun();
    // Stands for a status poll that has already reported a zero clock. Together with active
    // polling, this makes the next preview the last of the run.
    capture.lastClock = QStringLiteral("00:00:00");
    capture.ccdRunIsSequence = true;
    posted.clear();
    recorder.calls.clear();
    // Empties the record of the run's start, so the final status request is the single code left
    // to find.
    channel->written.clear();
    receive(C::GET_PREVIEW_CCD, FakeCcdDevice::jpeg("last"));
    EXPECT_EQ(writtenCodes(), QList<int>{vantrelCode(C::GET_CAPTURE_STATUS)});
    EXPECT_EQ(state.ccdPreviewImage(), FakeCcdDevice::jpeg("last"));
    advance(100);
    EXPECT_EQ(recorder.calls, QStringList({"stop", "stop"}));
    EXPECT_EQ(posted, QStringList({"Captured CCD frame", "00:00:00 0s 0x 0s", "00:00:00 0s 0x 0s"}));
    EXPECT_FALSE(state.captureActive());
    EXPECT_FALSE(state.ccdPreviewImage().has_value()) << "the display returns to live view";
    // The run only paused live view: it stays paused.
    advance(1000);
    EXPECT_TRUE(part.liveViewPaused());
    EXPECT_EQ(written(C::GET_CCD_IMAGE), 0);
}

TEST_F(CcdPartTest, TheIntervalometerKeepsTheLiveViewSettingsAndAShortRunRestoresThemOnce) {
    // The flag says whether the mode counts as a sequence, which keeps its last preview, or as a
    // short run, which returns to live view. The list ends with a short mode, so the second half
    // of the test continues from a short run.
    const std::pair<CaptureMode, bool> modes[] = {{CaptureMode::astro, true},   {CaptureMode::bulb, true},
                                                  {CaptureMode::timeLapse, true}, {CaptureMode::fifteen, false},
                                                  {CaptureMode::thirty, false}};
    QMap<QString, qint64> params = state.ccdCameraParams();
    params.insert(QStringLiteral("exposure"), 20000);
    params.insert(QStringLiteral("gain"), 150);
    state.updateCCDCameraParams(params);
    for (const auto& [mode, sequence] : modes) {
        state.updateCaptureStatus(0, 0, 0, QStringLiteral("00:00:00"), mode);
        // Set to true beforehand, so the false found below must have been written by the
        // preparation.
        capture.ccdLiveViewRestored = true;
        run(part.prepareIntervalometerCamera());
        EXPECT_EQ(capture.ccdRunIsSequence, sequence) << toText(mode).toStdString();
        EXPECT_FALSE(capture.ccdLiveViewRestored);
    }
    EXPECT_EQ(capture.savedCcdLiveViewExposure, 20000);
    EXPECT_EQ(capture.savedCcdLiveViewGain, 150);

    state.updateCaptureActive(true);
    // Two ends of the same run overlap, as when two notices of it arrive close together. The first
    // claims the restore, so exposure and gain go out once; the second must still finish.
    auto first = testing_support::startTask(part.resumeLiveViewAfterShortCcdRun());
    auto second = testing_support::startTask(part.resumeLiveViewAfterShortCcdRun());
    advance(1500);
    ASSERT_TRUE(first->done && second->done);
    EXPECT_EQ(written(C::SET_CCD_EXPOSURE), 1);
    EXPECT_EQ(written(C::SET_CCD_GAIN), 1);
    EXPECT_FALSE(state.captureActive());
    EXPECT_TRUE(part.liveViewStreaming());
    // No answer is given to this request, so later ticks add none and the count stays at one.
    EXPECT_EQ(written(C::GET_CCD_IMAGE), 1);
    // The restore point is used up, so a later end cannot send these values again.
    EXPECT_EQ(capture.savedCcdLiveViewExposure, std::nullopt);
}

TEST_F(CcdPartTest, APreviewThatComesAfterTheQuickCaptureGaveUpDoesNotEndTheNextRun) {
    auto quick = testing_support::startTask(part.captureQuickCCD());
    ASSERT_EQ(written(C::QUICK_CAPTURE_CCD), 1);
    receive(C::QUICK_CAPTURE_CCD, FakeCcdDevice::yes());
    // The preview is requested shortly after the accepted capture. It never comes, and the
    // following 20 s outlast the wait for it; the capture itself succeeded, so the result is still
    // true.
    advance(50);
    EXPECT_EQ(written(C::GET_PREVIEW_CCD), 1);
    advance(20000);
    ASSERT_TRUE(quick->done);
    EXPECT_TRUE(*quick->value);
    EXPECT_EQ(loggedLines("CCD preview was not received after quick capture").size(), 1);

    // A run starts; before its status polling begins, the old preview turns up.
    ASSERT_TRUE(run(part.startCaptureCCD(30, 10, 5)));
    // The case depends on this gap: the run is marked as running while its polling has not begun.
    // A preview arriving here cannot belong to the run and must be shown without ending it.
    ASSERT_FALSE(recorder.active);
    receive(C::GET_PREVIEW_CCD, FakeCcdDevice::jpeg("late"));
    EXPECT_EQ(state.ccdPreviewImage(), FakeCcdDevice::jpeg("late")) << "still shown";
    EXPECT_TRUE(capture.ccdCaptureRunning);
    EXPECT_TRUE(state.captureActive());
}
