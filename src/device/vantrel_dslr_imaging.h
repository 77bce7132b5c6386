#pragma once

#include "device/capture_bookkeeping.h"
#include "device/imager_type.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class Timer;
class VantrelGuiderFrames;
class VantrelLinkStatus;
class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// The DSLR's pictures: live view on the device, the 200 ms frame polling of the controller and
// of a viewer, the forced restart after a run of empty frames, the holding back of frame requests
// while the camera exposes, and the previews of the pictures it took, shown and saved once.
class VantrelDslrImaging {
public:
    static constexpr int kFramePeriodMs = 200;
    // Empty frame replies in a row that force a restart, and the least time between two.
    static constexpr int kEmptyFramesBeforeRestart = 20;
    static constexpr qint64 kForcedRestartGapMs = 5000;

    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        VantrelLink& link;
        VantrelState& state;
        VantrelClientHooks& hooks; // its imaging hooks are filled here
        VantrelGuiderFrames& guiderFrames;
        CaptureBookkeeping& capture;
        CcdImagingControl& ccdImaging;
    };

    explicit VantrelDslrImaging(Parts parts);
    ~VantrelDslrImaging();

    // A viewer (or a client without control) only receives the controller's live view.
    QCoro::Task<bool> handleStartLiveView(bool force = false);
    QCoro::Task<bool> stopLiveView();
    // Frame polling now, without a command to the device.
    void startLiveViewRequests();
    void stopLiveViewRequests();
    void stopDSLRPeriodicImageRequests();
    void requestDSLRPreview();

    bool liveViewActive() const { return _parts.capture.dslrLiveViewActive; }

    void startViewerLiveView(ImagerType type);
    void startViewerDSLRLiveView();
    // After a role switch made this client master.
    QCoro::Task<> resumeMasterLiveView();
    // Timers stopped and queued frame requests dropped; the live-view flag stays.
    void pauseLiveViewFrameRequestsDuringCapture(const QString& reason);
    // Live view between the frames of a DSLR time-lapse.
    QCoro::Task<> setDslrTimelapseIntervalLiveView(bool on);
    // The device's newest preview numbers from the capture status.
    void requestNewPreviews(qint64 dslrNumber, qint64 ccdNumber);

    // Every controller and viewer frame timer, and the live-view flag.
    void cancelTimers();
    void cancelViewerFrameTimer();

private:
    void _startLiveViewTimer();
    void _requestDslrLiveViewFrame();
    void _startGuiderFramesIfGuiding();
    void _handleStartLiveViewResponse(const QByteArray& payload);
    void _handleStopLiveViewResponse(const QByteArray& payload);
    void _handleLiveViewFrame(const QByteArray& bytes);
    void _maybeRestartDslrLiveViewAfterEmptyFrame();
    QCoro::Task<> _forceRestart();
    void _handleDSLRPreviewImageResponse(const QByteArray& bytes);
    void _handlePreviewDSLRError();
    void _setLiveViewActive(bool on);

    Parts _parts;
    Timer* _startTimer;
    Timer* _requestTimer;
    Timer* _viewerFrameTimer;
    int _emptyFrames = 0;
    std::optional<qint64> _lastForcedRestartMs;
};
