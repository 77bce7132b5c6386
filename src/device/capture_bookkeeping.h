#pragma once

#include "device/cut_run_notice.h"
#include "platform/async.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <cmath>
#include <optional>

// What the imager's runs share: the one truth of what runs, read and changed by the CCD imaging,
// the DSLR imaging, the capture status and the capture runs. The client owns it; stopping the
// capture-status polling clears the running flags wherever it is called.
struct CaptureBookkeeping {
    // Runs this client started or adopted.
    bool dslrCaptureRunning = false;
    bool ccdCaptureRunning = false;
    bool mountCaptureRunning = false;
    // A DSLR run was asked for and no capture status has shown it yet: its start has no reply of
    // its own, so an idle status before its clock is the camera's refusal.
    bool dslrStartUnconfirmed = false;

    // The CCD run: its clock was seen running (a zero clock before that is not its end), it is an
    // "A", "B" or "T" run, and live view already came back after a short run.
    bool ccdClockSeen = false;
    bool ccdRunIsSequence = false;
    bool ccdLiveViewRestored = false;
    // The CCD live-view values to restore after a short run.
    std::optional<int> savedCcdLiveViewExposure;
    std::optional<int> savedCcdLiveViewGain;

    // The current DSLR run is an "A" or "B" run: its last preview stays on screen at the end.
    bool keepPreviewAfterRun = false;

    // The link was lost under a run: what became of it is said at the first status after it.
    CutRunNotice cutByLoss{QStringLiteral("capture")};

    // The last capture status taken: clock text, when (monotonic ms), phase word.
    QString lastClock;
    std::optional<qint64> lastClockTimeMs;
    QString lastPhase;

    // DSLR live view and previews.
    bool dslrLiveViewActive = false;        // this client considers DSLR live view running
    bool timelapseIntervalLiveView = false; // live view runs between the frames of a time-lapse
    bool previewRequested = false;          // a preview asked after a capture is unanswered
    bool previewReceived = false;           // a DSLR preview arrived since the current run began
    bool previewIsOurs = false;             // the next DSLR preview belongs to a known capture
    // The quick capture's wait for its DSLR preview: the bytes, or nothing when none comes.
    std::optional<Completion<QByteArray>> dslrPreviewCompletion;
    // The preview counters last reported in the capture status; none until the first report.
    std::optional<qint64> lastDslrPreviewNumber;
    std::optional<qint64> lastCcdPreviewNumber;

    // Completes the quick capture's preview wait, if one is pending, and forgets it.
    void completeDslrPreview(std::optional<QByteArray> bytes) {
        if (!dslrPreviewCompletion) return;
        Completion<QByteArray> completion = *dslrPreviewCompletion;
        dslrPreviewCompletion.reset();
        if (bytes) completion.complete(std::move(*bytes));
        else completion.completeWithNothing();
    }
};

// Short texts for the screens about captures ("CCD sequence started", the idle status, ...).
// Created with the client and never closed: a post reaches the listeners present at that moment
// and is dropped when there are none.
class CaptureTexts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void post(const QString& text) { Q_EMIT posted(text); }

Q_SIGNALS:
    void posted(const QString& text);
};

// One event for each valid CCD preview, after it was stored in the device state; listeners read
// the picture from there.
class CcdPreviewEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void post() { Q_EMIT previewCCD(); }

Q_SIGNALS:
    void previewCCD();
};

// Microseconds to whole milliseconds, halves away from zero.
inline qint64 usToMs(qint64 microseconds) {
    return static_cast<qint64>(std::llround(static_cast<double>(microseconds) / 1000.0));
}

// What the CCD imaging asks of the capture status.
class CaptureStatusControl {
public:
    // (Re)starts the 1 s status polling; the first request goes out a second later.
    virtual void startCaptureStatusPolling() = 0;
    // Stops it, empties its queue and clears the DSLR, CCD and mount running flags and the
    // time-lapse interval live view.
    virtual void stopCaptureStatusPolling() = 0;
    // The status timer runs.
    virtual bool captureStatusPollingActive() const = 0;
    // One status request through the status queue.
    virtual void queueCaptureStatusCommand() = 0;

protected:
    ~CaptureStatusControl() = default;
};

// What the capture status and the DSLR imaging ask of the CCD imaging.
class CcdImagingControl {
public:
    // The master's live view (a viewer is redirected to its own); false when refused.
    virtual QCoro::Task<bool> startCCDLiveView(bool restoreSettings) = 0;
    virtual QCoro::Task<> pauseCCDLiveView() = 0;
    // A run that is neither short nor a sequence ended: flags, state and polling back to idle.
    virtual void resetCCDCaptureState() = 0;
    // The end of a "15" or "30" run: the live-view exposure and gain back, then live view; once.
    virtual QCoro::Task<> resumeLiveViewAfterShortCcdRun() = 0;
    // A viewer's CCD frame polling, and its end.
    virtual void startViewerCCDLiveView() = 0;
    virtual void cancelViewerCcdFrameTimer() = 0;
    // Queues GET_PREVIEW_CCD.
    virtual void requestCCDPreview() = 0;

protected:
    ~CcdImagingControl() = default;
};
