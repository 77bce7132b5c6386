#pragma once

#include "device/capture_bookkeeping.h"

#include <QObject>

class VantrelLinkStatus;
class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// The capture status: the once-a-second status polling with its own queue, and the state machine
// the status drives for DSLR, CCD and mount runs alike.
class VantrelCaptureStatus : public CaptureStatusControl {
public:
    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        VantrelLink& link;
        VantrelState& state;
        VantrelClientHooks& hooks; // its capture hooks are filled here
        CaptureBookkeeping& capture;
        CaptureTexts& texts;
        CcdImagingControl& ccdImaging;
    };

    explicit VantrelCaptureStatus(Parts parts);

    void startCaptureStatusPolling() override;
    void stopCaptureStatusPolling() override;
    bool captureStatusPollingActive() const override;
    void queueCaptureStatusCommand() override;

private:
    Parts _parts;
};
