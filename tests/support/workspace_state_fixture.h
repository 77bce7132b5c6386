/*
 * Gives each test a workspace state over fake services, with the process-wide state it shares
 * reset around it. SetUp installs the clock and clears the singletons before any state exists; a
 * test then calls open(), which creates and starts the state, and can call finishStartUp() to run
 * the clock past loading. TearDown disposes the state before it resets the channels and time zone.
 */
#pragma once

#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "platform/device_time_zone.h"
#include "platform/native_channels.h"
#include "shell/camera_pane_side.h"
#include "shell/celestial_positions_notifier.h"
#include "shell/initialization_screen_state.h"
#include "support/close_request_recorder.h"
#include "support/fake_workspace_services.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/temporary_preferences.h"

#include <gtest/gtest.h>

// The workspace frame's state over scripted services, on a manual clock, with the close requests
// and the wake-lock channel recorded.
class WorkspaceStateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        AppLifecycle::resetForTests();
        NativeChannels::resetForTests();
        NativeChannels::instance().setMethodCallHandler(QStringLiteral("com.example.korvo/wake_lock"),
                                                        [this](const MethodCall& call) {
                                                            // Only the method name is kept, and the answer is
                                                            // "not implemented", so nothing here acts on a wake
                                                            // lock.
                                                            wakeLockCalls << call.method;
                                                            return MethodResult::notImplemented();
                                                        });
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        cameraPaneOnRight().setValue(false);
        SiteClock::setOffsetHours(std::nullopt);
        services = std::make_shared<FakeWorkspaceServices>();
    }
    void TearDown() override {
        // A test that never called open() has no state.
        if (state) state->dispose();
        state.reset();
        NativeChannels::resetForTests();
        DeviceTimeZone::reset();
        SiteClock::setOffsetHours(std::nullopt);
    }

    InitializationScreenState& open(double latitude = 47.37, double longitude = 8.54, double altitude = 408) {
        state = InitializationScreenState::create(latitude, longitude, altitude, services);
        state->start();
        return *state;
    }
    // Lets the clock run until the start-up has left the status card (at most 10 s).
    void finishStartUp() {
        for (int i = 0; i < 1000 && state->isLoading(); ++i)
            clock.advance(10);
        // A failed assert leaves only this helper; the calling test runs on.
        ASSERT_FALSE(state->isLoading());
    }

    // Declared first, so it is destroyed after the members below.
    ManualClock clock;
    TemporaryPreferences prefs;
    CloseRequestRecorder closes;
    QStringList wakeLockCalls;
    std::shared_ptr<FakeWorkspaceServices> services;
    std::shared_ptr<InitializationScreenState> state;
};
