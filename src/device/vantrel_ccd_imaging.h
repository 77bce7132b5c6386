#pragma once

#include "device/capture_bookkeeping.h"

#include <QObject>

class VantrelLinkStatus;
class VantrelLink;
class VantrelState;
class VantrelCcdSettings;
struct VantrelClientHooks;

// The CCD imager's pictures and captures: live view for the master and for a viewer, previews,
// the quick capture and video, and the intervalometer's CCD runs.
class VantrelCcdImaging : public CcdImagingControl {
public:
    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        VantrelLink& link;
        VantrelState& state;
        VantrelClientHooks& hooks; // its CCD imaging hooks are filled here
        VantrelCcdSettings& ccdSettings;
        CaptureBookkeeping& capture;
        CaptureTexts& texts;
        CcdPreviewEvents& previews;
        CaptureStatusControl& captureStatus; // built after this part: used, never in the constructor
    };

    explicit VantrelCcdImaging(Parts parts);

    QCoro::Task<bool> startCCDLiveView(bool restoreSettings) override;
    QCoro::Task<> pauseCCDLiveView() override;
    void resetCCDCaptureState() override;
    QCoro::Task<> resumeLiveViewAfterShortCcdRun() override;
    void startViewerCCDLiveView() override;
    void cancelViewerCcdFrameTimer() override;
    void requestCCDPreview() override;

private:
    Parts _parts;
};
