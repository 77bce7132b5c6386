// A link that fails under the device client: replies that never come, a frame cut short, a
// telescope that falls silent, a link that ends under a GoTo or a capture and is taken up again.
// Through the real client against the fake telescope on loopback and the manual clock.

#include "camera_pane/device_messages.h"
#include "device/vantrel_link_watch.h"
#include "device/vantrel_receiver.h"
#include "models/mount_notifiers.h"
#include "support/fake_camera_device.h"
#include "support/fake_ccd_device.h"
#include "support/fake_vantrel_device_replies.h"
#include "support/role_link_fixture.h"

#include <cctype>

namespace {

using Server = FakeVantrelAccessServer;

class LinkFaultsTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        resetMountNotifiersForTests();
        device = std::make_unique<FakeCcdDevice>(vantrel);
        // Numbered frames, so that the one shown tells which request it answered.
        vantrel.setReply(code(C::GET_CCD_IMAGE), [this](const QByteArray&) -> std::optional<QByteArray> {
            ++asked;
            if (std::exchange(swallowNext, false)) return std::nullopt;
            return FakeCcdDevice::jpeg("frame-" + QByteArray::number(asked) + QByteArray(frameBytes, 'x'));
        });
    }
    void TearDown() override {
        resetMountNotifiersForTests();
        RoleLinkFixture::TearDown();
    }

    // The master with the start-up over and the CCD's live view showing frames.
    void liveViewRunning() {
        connectAsMaster();
        ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kMain).contains(code(C::GET_HW_STATUS)); }));
        runFor(1000);
        client->state()->updateCCDInitialization(true);
        const int before = asked;
        ASSERT_TRUE(finish(client->ccdImaging().startCCDLiveView()));
        ASSERT_TRUE(drive([&] { return shown() >= before + 2; }));
    }
    // The number of the frame shown last, 0 for none.
    int shown() const {
        const QByteArray frame = client->state()->ccdLiveViewFrame().value_or(QByteArray());
        qsizetype at = frame.indexOf("frame-");
        if (at < 0) return 0;
        int number = 0;
        for (at += 6; at < frame.size() && std::isdigit(uchar(frame[at])); ++at)
            number = number * 10 + (frame[at] - '0');
        return number;
    }

    std::unique_ptr<FakeCcdDevice> device;
    int asked = 0;
    bool swallowNext = false;
    int frameBytes = 0;
};

TEST_F(LinkFaultsTest, ALiveViewFrameWhoseReplyIsSwallowedIsAskedAgainOnceItsTimeIsOut) {
    liveViewRunning();
    if (HasFatalFailure()) return;
    swallowNext = true;
    const int swallowed = asked + 1;
    ASSERT_TRUE(drive([&] { return asked == swallowed; }, 2000));
    runFor(VantrelCommandQueue::kFrameReplyWaitMs - 1000);
    EXPECT_EQ(asked, swallowed) << "one frame request at a time while its reply may still come";
    ASSERT_TRUE(drive([&] { return asked > swallowed; }, 2000)) << "asked again once its time is out";
    EXPECT_TRUE(logHas("No reply to GET_CCD_IMAGE within 10 s - asking again"));
    ASSERT_TRUE(drive([&] { return shown() >= swallowed + 3; }, 3000)) << "and the frames flow again";
}

// The frame goes out with its whole length in the header and only part of it after; the frames
// after it are whole. Bytes keep coming (a status every second), or none come at all. A frame over
// 1 MiB holds the sender back while it arrives, so one cut short must not hold the link.
TEST_F(LinkFaultsTest, AFrameCutShortSwallowsNoReplyAfterItForGoodAndTheFramesResume) {
    struct Row {
        int frameBytes;
        qsizetype keep;
        bool moreBytesCome;
    };
    constexpr int kLarge = 2 * 1024 * 1024;
    for (const Row& row :
         {Row{4000, 16, true}, Row{4000, 16, false}, Row{kLarge, 1024 * 1024, true}, Row{kLarge, 1024 * 1024, false}}) {
        const bool moreBytesCome = row.moreBytesCome;
        SCOPED_TRACE(QStringLiteral("%1 bytes cut at %2, %3")
                         .arg(row.frameBytes)
                         .arg(row.keep)
                         .arg(moreBytesCome ? "bytes keep coming" : "nothing comes after it")
                         .toStdString());
        liveViewRunning();
        if (HasFatalFailure()) return;
        frameBytes = row.frameBytes;
        vantrel.cutNextFrame(row.keep);
        ASSERT_TRUE(drive([&] { return !vantrel.cutPending(); }, 2000));
        const int cut = asked;
        // The mount's position, sent right after the cut frame: whole, and not to be lost.
        vantrel.send(Server::kMain, code(C::TRACKED_OBJECT), DeviceReplies::trackedObject(6.5, 12.25, 40, 90));
        for (int second = 0; second < 6 && moreBytesCome; ++second) {
            runFor(1000);
            vantrel.send(Server::kMain, code(C::TRACKED_OBJECT), DeviceReplies::trackedObject(7 + second, 13, 40, 90));
        }
        ASSERT_TRUE(drive([&] { return logHas("Message 66 of "); }, 7000)) << "given up within 5 s or so";
        const double lastRa = moreBytesCome ? 12.0 : 6.5;
        EXPECT_TRUE(drive([&] { return client->state()->mountRaHours() == lastRa; }, 2000))
            << "the replies after it were read";
        EXPECT_TRUE(statusLine.texts().contains(DeviceMessages::pictureWaitsText())) << "the frozen picture is said";
        ASSERT_TRUE(drive([&] { return shown() > cut; }, VantrelCommandQueue::kFrameReplyWaitMs + 2000))
            << "the frame requests resume within their time-out";
        EXPECT_TRUE(statusLine.withdrawn.contains(DeviceMessages::pictureWaitsText()))
            << "and cleared by the next frame";
        statusLine.clear();
        client->connection().disconnect();
        vantrel.clearRecords();
        resetDebugLogForTests();
        frameBytes = 0;
    }
}

// A 30 s stall is said at 10 s and cleared when bytes come again, the link kept; a silence past
// the limit with requests asked again ends the link as lost.
TEST_F(LinkFaultsTest, ASilentTelescopeIsSaidClearedWhenItAnswersAndGivenUpAfterTheLimit) {
    liveViewRunning();
    if (HasFatalFailure()) return;
    statusLine.clear();
    vantrel.setStalled(true);
    runFor(VantrelLinkWatch::kSilenceShownMs - 1000);
    EXPECT_FALSE(statusLine.texts().contains(DeviceMessages::silenceText(10)));
    // The silence is counted while it lasts, in whole seconds.
    for (const int seconds : {10, 20, 30}) {
        runFor(seconds == 10 ? 1500 : 10000);
        ASSERT_FALSE(statusLine.shown.isEmpty());
        EXPECT_EQ(statusLine.shown.last().text, DeviceMessages::silenceText(seconds));
    }
    EXPECT_TRUE(client->linkWatch().isSilent());
    const int before = shown();
    vantrel.setStalled(false);
    ASSERT_TRUE(drive([&] { return shown() > before; }, 2000));
    EXPECT_EQ(statusLine.texts().last(), DeviceMessages::answersAgainText());
    EXPECT_FALSE(client->linkWatch().isSilent());
    EXPECT_TRUE(client->connection().isConnected()) << "a stall of half a minute keeps its link";
    EXPECT_FALSE(client->connection().linkLost());

    vantrel.setStalled(true);
    runFor(VantrelLinkWatch::kSilenceLostMs - 2000);
    EXPECT_TRUE(client->connection().isConnected());
    EXPECT_EQ(vantrel.openConnections(Server::kMain), 1) << "the hung telescope keeps its socket open";
    ASSERT_TRUE(drive([&] { return client->connection().linkLost(); }, 3000));
    EXPECT_FALSE(client->connection().isConnected());
    EXPECT_TRUE(logHas("No answer from the telescope for 45 s - closing the link"));
}

// One status request, written once and never answered: the silence is said at 10 s all the same,
// not only once something has been asked again; the link is not given up for it.
TEST_F(LinkFaultsTest, ASilenceIsSaidAtTenSecondsThoughNoRequestWasAskedAgain) {
    connectAsMaster();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kMain).contains(code(C::GET_HW_STATUS)); }));
    runFor(1000);
    // A byte comes, so the silence is counted from the request below.
    vantrel.send(Server::kMain, code(C::TRACKED_OBJECT), DeviceReplies::trackedObject(6.5, 12.25, 40, 90));
    ASSERT_TRUE(drive([&] { return client->state()->mountRaHours() == 6.5; }, 2000));
    vantrel.setStalled(true);
    statusLine.clear();
    client->queueCommand(C::GET_TRACKING_STATE);
    runFor(VantrelLinkWatch::kSilenceShownMs - 500);
    EXPECT_FALSE(statusLine.texts().contains(DeviceMessages::silenceText(10)));
    runFor(1000);
    EXPECT_TRUE(statusLine.texts().contains(DeviceMessages::silenceText(10)))
        << statusLine.texts().join(", ").toStdString();
    EXPECT_FALSE(logHas("No reply to "));
    runFor(VantrelLinkWatch::kSilenceLostMs);
    EXPECT_TRUE(client->connection().isConnected()) << "one request asked once does not end the link";
    vantrel.setStalled(false);
    vantrel.send(Server::kMain, code(C::TRACKED_OBJECT), DeviceReplies::trackedObject(6.5, 13, 40, 90));
    ASSERT_TRUE(drive([&] { return !client->linkWatch().isSilent(); }, 2000));
    EXPECT_EQ(statusLine.texts().last(), DeviceMessages::answersAgainText());
}

// A GoTo whose slew is counting down when the link ends, and one the device never answers.
TEST_F(LinkFaultsTest, AGotoCutOffOrNeverAnsweredEndsItsCountdownAndSaysThePositionIsUnknown) {
    struct Row {
        const char* what;
        bool answered;
        const char* text;
    };
    for (const Row& row : {Row{"the link ends under the slew", true,
                               "Link lost during the GoTo to Moon: the mount's position is unknown"},
                           Row{"no answer comes", false,
                               "The telescope did not answer the GoTo to Moon: the mount's position is unknown"}}) {
        SCOPED_TRACE(row.what);
        connectAsMaster();
        if (HasFatalFailure()) return;
        if (row.answered) {
            vantrel.setReply(code(C::TRACKED_OBJECT), [](const QByteArray&) {
                return DeviceReplies::trackedObject(3.2, 18.5, 30, 120, 99, "Slewing to moon");
            });
        } else {
            vantrel.clearReply(code(C::TRACKED_OBJECT));
        }
        statusLine.clear();
        ASSERT_TRUE(client->pointing().sendTrackedObject("moon", 3.2, 18.5, {TrackedObject::moon, false, 1.0}));
        if (row.answered) {
            ASSERT_TRUE(drive([&] { return mountSlewNotifier().value() != nullptr; }, 2000));
            runFor(3000);
            vantrel.closeConnections(Server::kMain);
            ASSERT_TRUE(drive([&] { return client->connection().linkLost(); }, 2000));
        } else {
            runFor(VantrelPointing::kGotoReplyWaitMs - 500);
            ASSERT_FALSE(statusLine.texts().contains(row.text));
            runFor(1000);
        }
        ASSERT_TRUE(statusLine.texts().contains(row.text)) << statusLine.texts().join(", ").toStdString();
        EXPECT_EQ(statusLine.shown.last().text, row.text) << "the countdown does not come back";
        EXPECT_FALSE(statusLine.shown.last().countdownSeconds.has_value());
        EXPECT_EQ(mountSlewNotifier().value(), nullptr) << "the countdown stopped";
        ASSERT_TRUE(client->pointing().lastGotoReply().value().has_value());
        EXPECT_FALSE(client->pointing().lastGotoReply().value()->ok);
        EXPECT_TRUE(client->pointing().lastGotoReply().value()->unanswered);
        client->connection().disconnect();
        resetMountNotifiersForTests();
    }
}

// The link ends by itself under a capture: said as unknown, and taken up again with the same
// access request and role; the user's own disconnect is no loss.
TEST_F(LinkFaultsTest, ALostLinkIsTakenUpAgainWithTheSameRequestAndRoleAndADisconnectIsNoLoss) {
    signUp("ann");
    client->connection().setLoginCredentials(QStringLiteral("ann"));
    client->state()->updateVPSConnection("Roof", "127.0.0.1");
    connectAsMaster();
    if (HasFatalFailure()) return;
    client->state()->updateCaptureActive(true);
    statusLine.clear();
    vantrel.closeConnections(Server::kMain);
    ASSERT_TRUE(drive([&] { return client->connection().linkLost(); }, 2000));
    EXPECT_EQ(client->connection().lostTelescopeName(), "Roof");
    EXPECT_TRUE(
        statusLine.texts().contains("Link lost during the capture: its outcome is unknown until the link is back"));

    ASSERT_TRUE(finish(client->connection().reconnectAfterLoss()));
    EXPECT_TRUE(client->connection().isMasterClient());
    EXPECT_FALSE(client->connection().linkLost());
    EXPECT_EQ(vantrel.connectionsMade(Server::kMain), 2);
    ASSERT_EQ(vantrel.accessRequests().size(), 2);
    const Server::AccessRequest first = vantrel.accessRequests()[0];
    const Server::AccessRequest again = vantrel.accessRequests()[1];
    EXPECT_EQ(again.form, first.form);
    EXPECT_EQ(again.pass, first.pass);
    EXPECT_EQ(again.deviceId, first.deviceId);
    EXPECT_EQ(again.viewOnly, first.viewOnly);
    EXPECT_EQ(client->state()->connectionName(), "Roof");

    client->connection().disconnect();
    EXPECT_FALSE(client->connection().linkLost());
    vantrel.closeConnections(Server::kMain);
    runFor(1000);
    EXPECT_FALSE(client->connection().linkLost());
}

// A capture and a script run go on, or not, on the device while the link is down: said as
// unknown at the loss, and as the device reports them once the link is back, never before.
TEST_F(LinkFaultsTest, ARunCutByALostLinkIsSaidAsUnknownThenAsTheDeviceReportsIt) {
    const auto scriptState = [](bool running, quint8 step) {
        QByteArray payload(74, '\0');
        payload[0] = running ? 1 : 0;
        payload[1] = char(step);
        return payload;
    };
    struct Row {
        const char* what;
        bool script;
        QByteArray report;
        const char* said;
    };
    const Row rows[] = {
        {"capture still running", false, "00:01:10,30s,10x,5s,exposing",
         "The capture went on while the link was down and is still running"},
        {"capture finished", false, "00:00:00,30s,10x,5s,done", "The capture finished while the link was down"},
        {"capture failed", false, "00:00:00,30s,10x,5s,failed", "The capture failed while the link was down"},
        {"capture gone", false, "Idle", "The telescope reports no capture: it ended while the link was down"},
        {"script still running", true, scriptState(true, 8),
         "The script run went on while the link was down and is still running"},
        {"script finished", true, scriptState(false, 10), "The script run finished while the link was down"},
        {"script failed", true, scriptState(false, 11), "The script run failed while the link was down"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        connectAsMaster();
        if (HasFatalFailure()) return;
        const QString lost =
            row.script
                ? QStringLiteral("Link lost during the script run: its outcome is unknown until the link is back")
                : QStringLiteral("Link lost during the capture: its outcome is unknown until the link is back");
        if (row.script)
            client->state()->updateScriptState(true, 1, QStringLiteral("ann"), 0, 8, QStringLiteral("M31"));
        else
            client->state()->updateCaptureActive(true);
        const QByteArray report = row.report;
        vantrel.setReply(code(row.script ? C::GET_SCRIPT_STATE : C::GET_CAPTURE_STATUS),
                         [report](const QByteArray&) { return report; });
        statusLine.clear();
        vantrel.closeConnections(Server::kMain);
        ASSERT_TRUE(drive([&] { return client->connection().linkLost(); }, 2000));
        EXPECT_EQ(statusLine.texts(), QStringList({lost})) << "nothing said of its end while the link is down";
        runFor(3000);
        EXPECT_EQ(statusLine.texts(), QStringList({lost}));

        ASSERT_TRUE(finish(client->connection().reconnectAfterLoss()));
        ASSERT_TRUE(drive([&] { return statusLine.texts().contains(row.said); }, 5000))
            << statusLine.texts().join(", ").toStdString();
        EXPECT_EQ(statusLine.texts().filter("while the link was down").size(), 1);
        client->connection().disconnect();
        client->state()->updateCaptureActive(false);
        client->state()->updateScriptState(false, 0, QString(), 0, 0, QString());
        vantrel.clearRecords();
    }
}

// The link ends under the live view and is taken up again; the pane starts the live view as soon
// as control is back, before the cameras are scanned and initialised again. The frame requests
// must go on after the scan, not stop with the one request that followed it.
TEST_F(LinkFaultsTest, AFrameTimerStoppedByTheCameraScanAfterAReconnectIsStartedAgain) {
    FakeCameraDevice cameras(vantrel);
    FakeCameraDevice::AsiCamera asi;
    asi.name = "ASI533MC Pro";
    cameras.ccdCameras = FakeCameraDevice::cameraList({asi});
    cameras.activeImager = "ccd";
    liveViewRunning();
    if (HasFatalFailure()) return;
    client->state()->updateActiveImagerType(ImagerType::ccd, QStringLiteral("ASI533MC Pro"));
    runFor(VantrelCcdImaging::kLiveViewStartSpacingMs);
    vantrel.closeConnections(Server::kMain);
    ASSERT_TRUE(drive([&] { return client->connection().linkLost(); }, 2000));

    auto reconnect = testing_support::startTask(client->connection().reconnectAfterLoss());
    ASSERT_TRUE(drive([&] { return client->connection().isMasterClient() && client->connection().hasRole(); }, 15000));
    ASSERT_TRUE(finish(client->ccdImaging().startCCDLiveView(false)));
    ASSERT_TRUE(drive([&] { return reconnect->done; }, 30000));
    ASSERT_TRUE(reconnect->value.value_or(false));
    ASSERT_TRUE(logHas("CCD camera initialized successfully"));

    const int afterScan = asked;
    runFor(VantrelCommandQueue::kFrameReplyWaitMs * 2);
    EXPECT_GE(asked, afterScan + 20) << "a frame request every half second, not a single one";
    EXPECT_GE(shown(), afterScan + 19);
    EXPECT_TRUE(client->ccdImaging().liveViewStreaming());
}

} // namespace
