#pragma once

#include "device/capture_bookkeeping.h"
#include "device/vantrel_component.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class Timer;
class VantrelLinkStatus;
class VantrelLink;
class VantrelState;
class VantrelCcdSettings;
struct VantrelClientHooks;

// The CCD imager's pictures and captures: live view for the master and for a viewer, previews,
// the quick capture and video, and the intervalometer's CCD runs.
class VantrelCcdImaging : public CcdImagingControl, public VantrelComponent {
public:
    // Every frame request and the intervalometer clock: how often live view asks for a frame.
    static constexpr int kLiveViewFrameMs = 500;
    // A new live-view start is refused this soon after the previous one.
    static constexpr int kLiveViewStartSpacingMs = 1000;
    // A preview is saved this long after it arrived.
    static constexpr int kPreviewSaveDelayMs = 1500;
    // The recording length a quick video asks for.
    static constexpr quint32 kQuickVideoLengthMs = 60000;

    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        // The link goes through the relay: the camera needs less settling time after a restore.
        std::function<bool()> isOnRelay;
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
    ~VantrelCcdImaging();
    VantrelCcdImaging(const VantrelCcdImaging&) = delete;
    VantrelCcdImaging& operator=(const VantrelCcdImaging&) = delete;

    // Live view. A viewer is redirected to its own receive-only live view. The screens start it
    // with the saved settings restored; the parts that call it through CcdImagingControl say which.
    QCoro::Task<bool> startCCDLiveView(bool restoreSettings = true) override;
    QCoro::Task<bool> resumeCCDLiveView();
    // Stops the frame requests and withdraws the queued ones; live view stays on for a resume.
    QCoro::Task<> pauseCCDLiveView() override;
    // Keeps the last sent exposure and gain to restore, and tells the device to stop.
    QCoro::Task<bool> stopCCDLiveView();
    bool liveViewRunning() const { return _liveViewRunning; }
    bool liveViewPaused() const { return _liveViewPaused; }
    bool liveViewStreaming() const { return _liveViewRunning && !_liveViewPaused; }

    // Previews.
    void requestCCDPreview() override;

    // Captures: the quick ones answer the device's result; the run starts answer whether the
    // request was queued (the device's refusal arrives later).
    QCoro::Task<bool> captureQuickCCD();
    QCoro::Task<bool> captureQuickVideo();
    QCoro::Task<bool> startCaptureCCD(int shutterSeconds, int frames, int intervalSeconds);
    // frameCounts: at least twelve, for the exposures 2, 4, 8, ... 3840 s in this order.
    QCoro::Task<bool> startCCDSequence(QList<int> frameCounts, int intervalSeconds);
    QCoro::Task<bool> captureCCDTimelapse(int frames, int intervalSeconds);
    QCoro::Task<bool> pauseCCDSequence();
    QCoro::Task<bool> resumeCCDSequence();
    QCoro::Task<bool> stopCaptureCCD();
    // Before an intervalometer run: the live-view exposure and gain kept, live view paused.
    QCoro::Task<> prepareIntervalometerCamera();

    // Ends of runs.
    void resetCCDCaptureState() override;
    QCoro::Task<> resumeLiveViewAfterShortCcdRun() override;

    // A viewer's frame polling.
    void startViewerCCDLiveView() override;
    void cancelViewerCcdFrameTimer() override;

    void reset(VantrelReset reason) override;

private:
    void _startCCDLiveViewTimer();
    void _cancelCCDLiveViewTimer();
    void _performCCDPolling();
    void _viewerFrameTick();
    void _withdrawFrameRequests();
    void _markLiveView(bool on);

    void _handleccdLiveViewData(const QByteArray& jpeg);
    void _handlePreviewCCD(const QByteArray& jpeg);
    QCoro::Task<> _finishRunAfterLastPreview();
    QCoro::Task<> _requestFinalCCDStatus();
    // 800 ms later, live view starts unless a capture is active or it still runs (or is paused).
    void _startLiveViewLater(bool explainWhenBusy);
    void _completePendingPreview(std::optional<QByteArray> bytes);

    void _handleStartCCDLiveViewResponse(const QByteArray& payload);
    void _handleStopCCDCaptureResponse(const QByteArray& payload);
    void _handleQuickCaptureCCDResponse(const QByteArray& payload);
    void _handleQuickVideoResponse(const QByteArray& payload);
    void _handleCaptureCCDResponse(const QByteArray& payload);
    void _handleSequenceCCDResponse(const QByteArray& payload);
    void _handleSequenceStepResponse(const QByteArray& payload, bool pause);
    void _handleTimelapseCCDResponse();
    void _handleCaptureCCDError(const QByteArray& payload);
    // A run's start was refused or the camera failed: the run is over, the link stays.
    void _endRefusedRun(const QString& text);
    // A run of this client is under way; nothing of the previous run's status is kept.
    void _beginRun();
    // The run's bookkeeping back to idle after a failed start.
    void _abandonRunStart(const QString& line);

    Parts _parts;
    bool _liveViewRunning = false;
    bool _liveViewPaused = false;
    Timer* _liveViewTimer;
    Timer* _viewerFrameTimer;
    std::optional<qint64> _lastLiveViewStartMs;
    std::optional<Completion<QByteArray>> _pendingPreview;
    std::optional<Completion<bool>> _pendingQuickCapture;
    std::optional<Completion<bool>> _pendingQuickVideo;
    // A quick video gave up waiting: its late answer is still routed to it (and dropped), not read
    // as a live-view start.
    bool _quickVideoAnswerOwed = false;
};
