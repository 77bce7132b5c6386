#pragma once

#include "device/vantrel_guider.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class VantrelState;

// What the camera pane's displays, joystick and focus loops use of the device client. Reads answer
// a neutral value when there is no client; operations throw std::exception with the client's own
// error (its "not initialized" one among them), which the callers catch and log.
class PaneImagingDevice {
public:
    virtual ~PaneImagingDevice() = default;

    // The process-wide device state; nullptr when there is no client.
    virtual VantrelState* state() const = 0;
    virtual bool isMasterClient() const = 0;
    virtual bool isViewerMode() const = 0;

    // The imager's live view.
    virtual QCoro::Task<bool> startCCDLiveView() = 0;
    virtual QCoro::Task<bool> resumeCCDLiveView() = 0;
    virtual QCoro::Task<> pauseCCDLiveView() = 0;
    virtual QCoro::Task<bool> handleStartLiveView() = 0;
    virtual QCoro::Task<bool> stopLiveView() = 0;
    virtual void startLiveViewRequests() = 0;
    virtual void stopLiveViewRequests() = 0;
    // The device's last capture preview (PREVIEW_DSLR, GET_PREVIEW_CCD); shown when it answers.
    virtual void requestDSLRPreview() = 0;
    virtual void requestCCDPreview() = 0;

    // The guider's square and calibrations.
    virtual QCoro::Task<bool> getSquarePosition() = 0;
    virtual QCoro::Task<bool> getSquareSize() = 0;
    virtual QCoro::Task<bool> setSquarePosition(int x, int y) = 0;
    virtual QCoro::Task<> startReticleCalibration() = 0;
    virtual QCoro::Task<> getReticleCalibrationStatus() = 0;
    virtual bool isBacklashCalibrationActive() const = 0;
    // The guider's frame period in milliseconds; 0 when the client knows none.
    virtual int guiderFramePeriodMs() const = 0;

    // The mount's and focusers' manual moves, and guiding.
    virtual bool requireControl(const QString& reason) = 0;
    virtual bool requireMountIdle(const QString& reason) = 0;
    virtual bool requireGuidingStopped(const QString& reason) = 0;
    virtual QCoro::Task<bool> sendMountJoystickControl(int code) = 0;
    virtual QCoro::Task<bool> sendMountImagerFocuser(int code) = 0;
    virtual QCoro::Task<bool> sendMountGuiderFocuser(int code) = 0;
    // While a manual move runs, the client's target-position polling pauses.
    virtual void setMountNudgeActive(bool active) = 0;
    virtual QCoro::Task<bool> startGuiding(GuidingSettings settings) = 0;
    virtual QCoro::Task<bool> stopGuiding() = 0;
};

// The application's: the process-wide device client.
std::shared_ptr<PaneImagingDevice> appPaneImagingDevice();
