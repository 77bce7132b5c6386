#pragma once

#include "device/vantrel_calibration.h"
#include "device/vantrel_capture_runs.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

// What the pane's capture controls, intervalometer and exposure watchdog use of the device client.
// Each operation answers as the client does (false when refused, not connected or not confirmed);
// without a client every operation throws the client's "not initialized" error, which the pane
// catches and logs.
class CameraPaneCapture {
public:
    virtual ~CameraPaneCapture() = default;

    // The client's guard: false (after its own notice) for a viewer.
    virtual bool requireControl(const QString& reason) = 0;

    // Quick captures and the live view around them.
    virtual QCoro::Task<bool> quickCaptureDSLR() = 0;
    virtual QCoro::Task<bool> captureQuickCCD() = 0;
    virtual QCoro::Task<bool> captureQuickVideo() = 0;
    virtual QCoro::Task<> pauseCCDLiveView() = 0;
    virtual QCoro::Task<bool> resumeCCDLiveView() = 0;
    virtual QCoro::Task<bool> handleStartLiveView(bool force) = 0;
    virtual void startLiveViewRequests() = 0;
    virtual void stopLiveViewRequests() = 0;
    virtual QCoro::Task<> resumeLiveViewAfterShortCcdRun() = 0;
    virtual void requestDSLRPreview() = 0;
    virtual void requestCCDPreview() = 0;

    // Intervalometer runs on the CCD, the DSLR or the mount controller.
    virtual QCoro::Task<bool> startCaptureCCD(int shutterSeconds, int frames, int intervalSeconds) = 0;
    virtual QCoro::Task<bool> startCaptureDSLR(int shutterSeconds, int frames, int intervalSeconds) = 0;
    virtual QCoro::Task<bool> captureCCDTimelapse(int frames, int intervalSeconds) = 0;
    virtual QCoro::Task<bool> startDSLRTimelapse(int frames, int intervalSeconds) = 0;
    virtual QCoro::Task<bool> startCCDSequence(QList<int> frameCounts, int intervalSeconds) = 0;
    virtual QCoro::Task<bool> startDSLRSequence(QList<int> steps) = 0;
    virtual QCoro::Task<bool> startMountCapture(QString method, MountCaptureOptions options) = 0;
    virtual QCoro::Task<bool> stopCaptureCCD() = 0;
    virtual QCoro::Task<bool> stopCaptureDSLR() = 0;
    virtual QCoro::Task<bool> stopMountCapture() = 0;
    virtual QCoro::Task<bool> pauseCCDSequence() = 0;
    virtual QCoro::Task<bool> pauseDSLRSequence() = 0;
    virtual QCoro::Task<bool> pauseAstroSequence() = 0;
    virtual QCoro::Task<bool> resumeCCDSequence() = 0;
    virtual QCoro::Task<bool> resumeDSLRSequence() = 0;
    virtual QCoro::Task<bool> resumeAstroSequence() = 0;

    // The device's exposure watchdog (SET_EXPOSURE_WATCHDOG, 52 bytes).
    virtual QCoro::Task<bool> setExposureWatchdog(bool enabled, int mode, ExposureWatchdogOptions options) = 0;
};
