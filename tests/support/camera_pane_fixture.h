#pragma once

#include "camera_pane/camera_pane_controller.h"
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

// The device state the pane listens to, with a count of its change listeners.
class ProbedVantrelState : public VantrelState {
public:
    int changeListeners() const { return receivers(SIGNAL(changed())); }
};

// The pane's view of the device client over a real device state, recording what the pane asked.
class FakeCameraPaneDevice : public CameraPaneDevice {
public:
    VantrelState* state() const override { return missingClient ? nullptr : deviceState.get(); }
    ChatRoom* chatRoom() const override { return missingClient ? nullptr : &room; }
    bool isConnected() const override { return connected; }
    bool dslrSequenceRunning() const override { return dslrSequence; }
    std::optional<QString> sendChat(const QString& text) override {
        fail();
        sentChats << text;
        return chatError;
    }
    void stopPositionPolling() override {
        fail();
        ++pollingStops;
    }
    void setGuiderRegion(std::optional<GuiderRegion> region) override {
        fail();
        guiderRegions.push_back(region);
    }

    void manageGuiderImageRequests(bool on) override {
        fail();
        guiderRequests.push_back(on);
        guiderRequestsActive = on;
    }
    bool guiderFrameRequestsActive() const override { return guiderRequestsActive; }
    QCoro::Task<bool> cancelScript() override {
        calls << QStringLiteral("cancelScript");
        co_return true;
    }
    QCoro::Task<bool> stopGuiding() override {
        calls << QStringLiteral("stopGuiding");
        co_return true;
    }
    QCoro::Task<bool> stopCapture() override {
        calls << QStringLiteral("stopCapture");
        co_return true;
    }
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
        deviceState->updateAccessInfo(QString(), name, AccessResult::granted, ClientRole::master);
    }

    std::unique_ptr<ProbedVantrelState> deviceState = std::make_unique<ProbedVantrelState>();
    mutable ChatRoom room;
    bool connected = true;
    bool dslrSequence = false;
    // Every operation fails as a client that was never initialised.
    bool missingClient = false;
    std::optional<QString> chatError;
    QStringList sentChats;
    int pollingStops = 0;
    std::vector<std::optional<GuiderRegion>> guiderRegions;
    std::vector<bool> guiderRequests;
    bool guiderRequestsActive = false;
    // The device operations asked, in order.
    QStringList calls;

private:
    void fail() const {
        if (missingClient) throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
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
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        resetMountNotifiersForTests();
        cameraPaneOnRight().setValue(false);
        device->signIn(QStringLiteral("ada"));
        pointing->deviceState = device->deviceState.get();
    }
    void TearDown() override {
        pane.reset();
        cameraPaneOnRight().setValue(false);
    }

    CameraPaneController& open(CameraPaneController::Inputs inputs = {}) {
        pane = std::make_unique<CameraPaneController>(CameraPaneServices{device, ssh, pointing, {}}, std::move(inputs));
        pane->start();
        return *pane;
    }

    ManualClock clock;
    TemporaryPreferences prefs;
    std::shared_ptr<FakeCameraPaneDevice> device = std::make_shared<FakeCameraPaneDevice>();
    std::shared_ptr<FakeCameraPaneSsh> ssh = std::make_shared<FakeCameraPaneSsh>();
    std::shared_ptr<FakePointingDevice> pointing = std::make_shared<FakePointingDevice>();
    std::unique_ptr<CameraPaneController> pane;
};
