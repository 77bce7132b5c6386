#include "device/vantrel_capture_status.h"

VantrelCaptureStatus::VantrelCaptureStatus(Parts parts) : _parts(parts) {}

void VantrelCaptureStatus::startCaptureStatusPolling() {}
void VantrelCaptureStatus::stopCaptureStatusPolling() {
    _parts.capture.dslrCaptureRunning = false;
    _parts.capture.ccdCaptureRunning = false;
    _parts.capture.mountCaptureRunning = false;
    _parts.capture.timelapseIntervalLiveView = false;
}
bool VantrelCaptureStatus::captureStatusPollingActive() const { return false; }
void VantrelCaptureStatus::queueCaptureStatusCommand() {}
