/*
 * Device commands here finish at once with fixed results and touch no state, while state() hands
 * out the VantrelState the benchmark supplied. The benchmark drives the code under test by
 * updating that state itself.
 */
#pragma once

// The displays', joystick's and focus loops' view of the device client for benchmarks: only the
// device state is read; nothing is sent.

#include "camera_pane/pane_imaging_device.h"
#include "device/vantrel_state.h"

class BenchImagingDevice : public PaneImagingDevice {
public:
    // The state is borrowed, not owned: it must outlive this object and everything that shares it,
    // since the destructor frees nothing and state() returns the raw pointer.
    explicit BenchImagingDevice(VantrelState* state) : _state(state) {}
    VantrelState* state() const override { return _state; }
    bool isMasterClient() const override { return true; }
    bool isViewerMode() const override { return false; }
    // None of these coroutines suspends, and a QCoro task starts eagerly, so each is finished when
    // the call returns and adds no wait on the event loop to the measured time.
    QCoro::Task<bool> startCCDLiveView() override { co_return true; }
    QCoro::Task<bool> resumeCCDLiveView() override { co_return true; }
    QCoro::Task<> pauseCCDLiveView() override { co_return; }
    QCoro::Task<bool> handleStartLiveView() override { co_return true; }
    QCoro::Task<bool> stopLiveView() override { co_return true; }
    // Starts no polling: a frame arrives only when the benchmark puts one into the state, so its
    // own loop sets the frame rate.
    void startLiveViewRequests() override {}
    void stopLiveViewRequests() override {}
    void requestDSLRPreview() override {}
    void requestCCDPreview() override {}
    QCoro::Task<bool> getSquarePosition() override { co_return true; }
    QCoro::Task<bool> getSquareSize() override { co_return true; }
    QCoro::Task<bool> setSquarePosition(int, int) override { co_return true; }
    QCoro::Task<> startReticleCalibration() override { co_return; }
    QCoro::Task<> getReticleCalibrationStatus() override { co_return; }
    bool isBacklashCalibrationActive() const override { return false; }
    int guiderFramePeriodMs() const override { return 0; }
    // The three guards ignore their text and grant the request, so guarded actions go ahead
    // whatever the state holds.
    bool requireControl(const QString&) override { return true; }
    bool requireMountIdle(const QString&) override { return true; }
    bool requireGuidingStopped(const QString&) override { return true; }
    // The argument is dropped and success reported, so the state shows no movement afterwards.
    QCoro::Task<bool> sendMountJoystickControl(int) override { co_return true; }
    QCoro::Task<bool> sendMountImagerFocuser(int) override { co_return true; }
    QCoro::Task<bool> sendMountGuiderFocuser(int) override { co_return true; }
    void setMountNudgeActive(bool) override {}
    QCoro::Task<bool> startGuiding(GuidingSettings) override { co_return true; }
    QCoro::Task<bool> stopGuiding() override { co_return true; }

private:
    VantrelState* _state;
};
