/*
 * Stands in for the device client where the camera pane and joystick code call it, and records
 * what they ask. Most operations only append a line to calls through log(), whose constant true
 * becomes their result, so they succeed without changing the device state. A test steers the
 * remaining answers through the public fields, chiefly master and mountIdle. QCoro tasks start
 * eagerly, so a call is in the log even before its task is awaited.
 */
#pragma once

#include "camera_pane/pane_imaging_device.h"
#include "device/vantrel_state.h"

#include <QStringList>

#include <stdexcept>

// The displays' and joystick's view of the device client as a call log over a real device state:
// "mount 1", "imagerFocuser 0", "requireControl Moving the mount", ... in order.
class FakePaneImagingDevice : public PaneImagingDevice {
public:
    // The state is borrowed: it is not deleted here and must outlive its use through state().
    explicit FakePaneImagingDevice(VantrelState* state) : deviceState(state) {}

    VantrelState* state() const override { return deviceState; }
    bool isMasterClient() const override { return master; }
    // The exact opposite of isMasterClient, so the client is always one or the other.
    bool isViewerMode() const override { return !master; }

    QCoro::Task<bool> startCCDLiveView() override { co_return log(QStringLiteral("startCCDLiveView")); }
    QCoro::Task<bool> resumeCCDLiveView() override { co_return log(QStringLiteral("resumeCCDLiveView")); }
    QCoro::Task<> pauseCCDLiveView() override {
        log(QStringLiteral("pauseCCDLiveView"));
        co_return;
    }
    QCoro::Task<bool> handleStartLiveView() override { co_return log(QStringLiteral("handleStartLiveView")); }
    QCoro::Task<bool> stopLiveView() override { co_return log(QStringLiteral("stopLiveView")); }
    void startLiveViewRequests() override { log(QStringLiteral("startLiveViewRequests")); }
    void stopLiveViewRequests() override { log(QStringLiteral("stopLiveViewRequests")); }
    void requestDSLRPreview() override { log(QStringLiteral("requestDSLRPreview")); }
    void requestCCDPreview() override { log(QStringLiteral("requestCCDPreview")); }

    QCoro::Task<bool> getSquarePosition() override { co_return log(QStringLiteral("getSquarePosition")); }
    QCoro::Task<bool> getSquareSize() override { co_return log(QStringLiteral("getSquareSize")); }
    // Arguments become part of the entry: (10, 20) is logged as "setSquarePosition 10 20".
    QCoro::Task<bool> setSquarePosition(int x, int y) override {
        co_return log(QStringLiteral("setSquarePosition %1 %2").arg(x).arg(y));
    }
    QCoro::Task<> startReticleCalibration() override {
        log(QStringLiteral("startReticleCalibration"));
        co_return;
    }
    QCoro::Task<> getReticleCalibrationStatus() override {
        log(QStringLiteral("getReticleCalibrationStatus"));
        co_return;
    }
    bool isBacklashCalibrationActive() const override { return false; }
    int guiderFramePeriodMs() const override { return framePeriodMs; }

    // Logged before the answer is given, so a refused attempt shows in calls too.
    bool requireControl(const QString& reason) override {
        log(QStringLiteral("requireControl ") + reason);
        return master;
    }
    bool requireMountIdle(const QString& reason) override {
        log(QStringLiteral("requireMountIdle ") + reason);
        return mountIdle;
    }
    // Has no field behind it: the question is logged and the guard passes.
    bool requireGuidingStopped(const QString& reason) override {
        log(QStringLiteral("requireGuidingStopped ") + reason);
        return true;
    }
    QCoro::Task<bool> sendMountJoystickControl(int code) override { co_return log(QStringLiteral("mount %1").arg(code)); }
    QCoro::Task<bool> sendMountImagerFocuser(int code) override {
        co_return log(QStringLiteral("imagerFocuser %1").arg(code));
    }
    QCoro::Task<bool> sendMountGuiderFocuser(int code) override {
        co_return log(QStringLiteral("guiderFocuser %1").arg(code));
    }
    // Keeps just the latest value and adds nothing to calls, so tests that compare the call order
    // don't see nudges.
    void setMountNudgeActive(bool active) override { nudgeActive = active; }
    // Settings are stored beside the log entry, so the first element of started belongs to the
    // first "startGuiding" in calls, and so on.
    QCoro::Task<bool> startGuiding(GuidingSettings settings) override {
        started.push_back(settings);
        co_return log(QStringLiteral("startGuiding"));
    }
    QCoro::Task<bool> stopGuiding() override { co_return log(QStringLiteral("stopGuiding")); }

    // Only the calls that start with prefix.
    QStringList callsStartingWith(const QString& prefix) const {
        // The match is case-sensitive and keeps the order: "getSquare" finds both
        // getSquarePosition and getSquareSize, while "mount" does not find "requireMountIdle ...".
        QStringList out;
        for (const QString& call : calls)
            if (call.startsWith(prefix)) out << call;
        return out;
    }

    VantrelState* deviceState;
    bool master = true;
    bool mountIdle = true;
    bool nudgeActive = false;
    int framePeriodMs = 0;
    QStringList calls;
    std::vector<GuidingSettings> started;

private:
    bool log(const QString& call) {
        calls << call;
        return true;
    }
};
