/*
 * Runs a CameraPaneController in tests against fakes of the device client, the capture operations,
 * the SSH connection and the pointing device. The fakes write down what the pane asks in lists and
 * counters, and answer from public fields that a test sets beforehand. SetUp() signs the client in
 * and gives the pointing fake the same device state; open() then builds and starts the controller,
 * and TearDown() destroys it while the fakes still stand. The fixture keeps its own hold on the
 * fakes, so their logs can still be read once the pane is gone.
 */
#pragma once

#include "camera_pane/camera_pane_controller.h"
#include "camera_pane/device_messages.h"
#include "camera_pane/pointing_messages.h"
#include "platform/async.h"
#include "device/chat_room.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "shell/camera_pane_side.h"
#include "support/fake_pointing_device.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/temporary_preferences.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// The device state the pane listens to, with a count of its change listeners (of everything
// or of some concerns).
class ProbedVantrelState : public VantrelState {
public:
    // receivers() is protected in QObject, which is why counting needs a subclass. It counts
    // connections, not objects: a listener connected to both signals adds two.
    int changeListeners() const {
        return receivers(SIGNAL(changed())) + receivers(SIGNAL(concernsChanged(VantrelConcerns)));
    }
};

// The pane's view of the device client over a real device state, recording what the pane asked.
class FakeCameraPaneDevice : public CameraPaneDevice {
public:
    // The state object stays alive while missingClient is set; only the access to it goes away, so
    // a test can turn the flag on and off. The pointer is borrowed from this fake.
    VantrelState* state() const override { return missingClient ? nullptr : deviceState.get(); }
    ChatRoom* chatRoom() const override { return missingClient ? nullptr : &room; }
    bool isConnected() const override { return connected; }
    bool dslrSequenceRunning() const override { return dslrSequence; }
    // fail() comes before the record, so a call that throws leaves no trace in sentChats. A text
    // answered with chatError is recorded all the same.
    std::optional<QString> sendChat(const QString& text) override {
        fail();
        sentChats << text;
        return chatError;
    }
    void stopPositionPolling() override {
        fail();
        ++pollingStops;
    }
    // A cleared region is recorded too, as an empty optional, so the list shows sets and clears in
    // order.
    void setGuiderRegion(std::optional<GuiderRegion> region) override {
        fail();
        guiderRegions.push_back(region);
    }

    // Each request is listed, repeats included, while the flag keeps just the latest;
    // guiderFrameRequestsActive() answers from that flag.
    void manageGuiderImageRequests(bool on) override {
        fail();
        guiderRequests.push_back(on);
        guiderRequestsActive = on;
    }
    bool guiderFrameRequestsActive() const override { return guiderRequestsActive; }
    // A QCoro task runs at once up to its first suspension, so the call is in the log even before
    // the caller awaits the task.
    QCoro::Task<bool> cancelScript() override {
        calls << QStringLiteral("cancelScript");
        co_return true;
    }
    QCoro::Task<bool> stopGuiding() override {
        calls << QStringLiteral("stopGuiding");
        co_return true;
    }
    // The flags are logged as 1 or 0 and an absent angle as -1: (true, false, nullopt) gives
    // "setWatchdogGuide 1 0 -1". An angle of exactly -1 would read the same.
    QCoro::Task<bool> setWatchdogGuide(bool enabled, bool limb, std::optional<double> angle) override {
        calls << QStringLiteral("setWatchdogGuide %1 %2 %3").arg(enabled).arg(limb).arg(angle.value_or(-1));
        co_return true;
    }
    bool sendSmallBodyEphemeris(const SmallBodyEphemeris& ephemeris) override {
        calls << QStringLiteral("sendSmallBodyEphemeris ") + ephemeris.name;
        return true;
    }

    int positionListeners() const { return receivers(SIGNAL(positionUpdate(PanePositionUpdate))); }
    // Signs the client in under the name the server gave.
    void signIn(const QString& name) {
        // The access goes in as granted with the master role, together with the name.
        deviceState->updateAccessInfo(QString(), name, AccessResult::granted, ClientRole::master);
    }

    // Owned here and lent out as a raw pointer by state(); the fixture's SetUp() also hands it to
    // the pointing fake. Replacing it in the middle of a test would leave those pointers dangling.
    std::unique_ptr<ProbedVantrelState> deviceState = std::make_unique<ProbedVantrelState>();
    // Mutable because the const chatRoom() gives out a pointer through which the room can be
    // changed.
    mutable ChatRoom room;
    bool connected = true;
    bool dslrSequence = false;
    // Every operation fails as a client that was never initialised.
    bool missingClient = false;
    // Empty means that sendChat() reports no error.
    std::optional<QString> chatError;
    QStringList sentChats;
    int pollingStops = 0;
    std::vector<std::optional<GuiderRegion>> guiderRegions;
    std::vector<bool> guiderRequests;
    bool guiderRequestsActive = false;
    // The device operations asked, in order.
    QStringList calls;

private:
    // The chat, polling and guider image calls go through here first. The coroutine operations and
    // the ephemeris do not look at missingClient: they log and answer true.
    void fail() const {
        if (missingClient) throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
    }
};

// The pane's capture view of the device client as a call log: every operation is granted and
// answers `answer`; the quick video waits until videoDone is completed.
class FakeCameraPaneCapture : public CameraPaneCapture {
public:
    // The request is logged whether or not it is granted.
    bool requireControl(const QString& reason) override {
        calls << QStringLiteral("requireControl ") + reason;
        return granted;
    }
    QCoro::Task<bool> quickCaptureDSLR() override { return answered(QStringLiteral("quickCaptureDSLR")); }
    QCoro::Task<bool> captureQuickCCD() override { return answered(QStringLiteral("captureQuickCCD")); }
    QCoro::Task<bool> captureQuickVideo() override {
        calls << QStringLiteral("captureQuickVideo");
        // The copy keeps this capture tied to the completion that was current when it began, so a
        // test may put a fresh one in videoDone for the next capture without moving this one.
        const Completion<bool> done = videoDone;
        const std::optional<bool> result = co_await done.wait(-1);
        // A wait that ends without a value counts as a failed video.
        co_return result.value_or(false);
    }
    QCoro::Task<> pauseCCDLiveView() override {
        calls << QStringLiteral("pauseCCDLiveView");
        co_return;
    }
    QCoro::Task<bool> resumeCCDLiveView() override { return answered(QStringLiteral("resumeCCDLiveView")); }
    QCoro::Task<bool> handleStartLiveView(bool force) override {
        return answered(QStringLiteral("handleStartLiveView %1").arg(force));
    }
    void startLiveViewRequests() override { calls << QStringLiteral("startLiveViewRequests"); }
    void stopLiveViewRequests() override { calls << QStringLiteral("stopLiveViewRequests"); }
    QCoro::Task<> resumeLiveViewAfterShortCcdRun() override {
        calls << QStringLiteral("resumeLiveViewAfterShortCcdRun");
        co_return;
    }
    void requestDSLRPreview() override { calls << QStringLiteral("requestDSLRPreview"); }
    void requestCCDPreview() override { calls << QStringLiteral("requestCCDPreview"); }
    // The numbers follow the name in the order of the parameters: (2, 5, 10) is logged as
    // "startCaptureCCD 2 5 10".
    QCoro::Task<bool> startCaptureCCD(int s, int f, int i) override {
        return answered(QStringLiteral("startCaptureCCD %1 %2 %3").arg(s).arg(f).arg(i));
    }
    QCoro::Task<bool> startCaptureDSLR(int s, int f, int i) override {
        return answered(QStringLiteral("startCaptureDSLR %1 %2 %3").arg(s).arg(f).arg(i));
    }
    QCoro::Task<bool> captureCCDTimelapse(int f, int i) override {
        return answered(QStringLiteral("captureCCDTimelapse %1 %2").arg(f).arg(i));
    }
    QCoro::Task<bool> startDSLRTimelapse(int f, int i) override {
        return answered(QStringLiteral("startDSLRTimelapse %1 %2").arg(f).arg(i));
    }
    // The arguments are left out of the log, so a test sees that a sequence was started but not
    // with which values.
    QCoro::Task<bool> startCCDSequence(QList<int>, int) override { return answered(QStringLiteral("startCCDSequence")); }
    QCoro::Task<bool> startDSLRSequence(QList<int>) override { return answered(QStringLiteral("startDSLRSequence")); }
    QCoro::Task<bool> startMountCapture(QString method, MountCaptureOptions) override {
        return answered(QStringLiteral("startMountCapture ") + method);
    }
    QCoro::Task<bool> stopCaptureCCD() override { return answered(QStringLiteral("stopCaptureCCD")); }
    QCoro::Task<bool> stopCaptureDSLR() override { return answered(QStringLiteral("stopCaptureDSLR")); }
    QCoro::Task<bool> stopMountCapture() override { return answered(QStringLiteral("stopMountCapture")); }
    QCoro::Task<bool> pauseCCDSequence() override { return answered(QStringLiteral("pauseCCDSequence")); }
    QCoro::Task<bool> pauseDSLRSequence() override { return answered(QStringLiteral("pauseDSLRSequence")); }
    QCoro::Task<bool> pauseAstroSequence() override { return answered(QStringLiteral("pauseAstroSequence")); }
    QCoro::Task<bool> resumeCCDSequence() override { return answered(QStringLiteral("resumeCCDSequence")); }
    QCoro::Task<bool> resumeDSLRSequence() override { return answered(QStringLiteral("resumeDSLRSequence")); }
    QCoro::Task<bool> resumeAstroSequence() override { return answered(QStringLiteral("resumeAstroSequence")); }
    QCoro::Task<bool> setExposureWatchdog(bool enabled, int mode, ExposureWatchdogOptions) override {
        return answered(QStringLiteral("setExposureWatchdog %1 %2").arg(enabled).arg(mode));
    }

    // Read by requireControl() alone. The other operations do not check it: with granted false
    // they still log and give `answer`.
    bool granted = true;
    bool answer = true;
    Completion<bool> videoDone;
    QStringList calls;

private:
    // Takes the text by value so that the coroutine owns it. `answer` is read during the call
    // itself, so changing it later affects later calls only.
    QCoro::Task<bool> answered(QString call) {
        calls << call;
        co_return answer;
    }
};

// The SSH maintenance connection as a call log: "connect" and "disconnect" in order.
class FakeCameraPaneSsh : public CameraPaneSsh {
public:
    void connect() override { calls << QStringLiteral("connect"); }
    void disconnect() override { calls << QStringLiteral("disconnect"); }
    QStringList calls;
};

// A camera pane over the fakes, on a manual clock and temporary preferences.
class CameraPaneFixture : public ::testing::Test {
protected:
    // The clock goes in before any controller exists. The debug log, the mount notifiers and the
    // pane's side are shared by the whole process, so they are reset here lest an earlier test
    // shows through.
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        resetMountNotifiersForTests();
        cameraPaneOnRight().setValue(false);
        device->signIn(QStringLiteral("ada"));
        // Both fakes must look at one state object, or a change made through the device would not
        // reach the pointing side.
        pointing->deviceState = device->deviceState.get();
    }
    // The pane goes first, while the clock, the preferences and the fakes it uses are still there.
    // The side is then put back because it outlives the fixture.
    void TearDown() override {
        pane.reset();
        cameraPaneOnRight().setValue(false);
    }

    // Left to the test to call, so that it can prepare the fakes first. On a second call the new
    // controller is built before the old one is destroyed, and references returned earlier become
    // invalid.
    CameraPaneController& open(CameraPaneController::Inputs inputs = {}) {
        pane = std::make_unique<CameraPaneController>(CameraPaneServices{device, ssh, pointing, capture}, std::move(inputs));
        pane->start();
        return *pane;
    }

    ManualClock clock;
    TemporaryPreferences prefs;
    // The device client's and the GoTos' notices in words, as the application shows them.
    DeviceMessages deviceMessages;
    PointingMessages pointingMessages;
    std::shared_ptr<FakeCameraPaneDevice> device = std::make_shared<FakeCameraPaneDevice>();
    std::shared_ptr<FakeCameraPaneSsh> ssh = std::make_shared<FakeCameraPaneSsh>();
    std::shared_ptr<FakePointingDevice> pointing = std::make_shared<FakePointingDevice>();
    std::shared_ptr<FakeCameraPaneCapture> capture = std::make_shared<FakeCameraPaneCapture>();
    // Declared last, so it is destroyed before the members above it even where TearDown() did not
    // reset it.
    std::unique_ptr<CameraPaneController> pane;
};
