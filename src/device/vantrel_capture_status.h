#pragma once

#include "device/capture_bookkeeping.h"
#include "device/capture_mode.h"
#include "device/imager_type.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class Timer;
class VantrelDslr;
class VantrelDslrImaging;
class VantrelLinkStatus;
class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// One GET_CAPTURE_STATUS reply as the device writes it: "Idle", or at least four comma-separated
// fields (clock, shutter "30s", frames "10x", interval "5s"), then the phase, the newest DSLR and
// CCD preview numbers, the exposure watchdog's readings and its match area.
struct CaptureStatusReport {
    struct Watchdog {
        qint64 litMean = 0;
        qint64 exposureUs = 0;
        std::optional<QString> mode;
        std::optional<double> matchX, matchY, radiusFrac;
    };

    QStringList fields; // trimmed
    QString clock;
    QString phase; // empty when absent
    std::optional<qint64> dslrPreviewNumber, ccdPreviewNumber; // both or neither
    std::optional<Watchdog> watchdog;

    // None for fewer than four fields; the field count is then in fieldCount.
    static std::optional<CaptureStatusReport> parse(const QString& text, qsizetype* fieldCount = nullptr);
    static bool isIdle(const QString& text) { return text.trimmed() == QStringLiteral("Idle"); }
    // Shutter, frames and interval with their unit letters removed; throws when one is no integer.
    qint64 shutterSeconds() const;
    qint64 frameCount() const;
    qint64 intervalSeconds() const;
    bool hasPreviewNumbers() const { return dslrPreviewNumber.has_value(); }
};

// The capture status: the once-a-second status polling with its own queue, and the state machine
// the status drives for DSLR, CCD and mount runs alike (frame ends and their previews, the end of a
// run and what comes back on screen after it, and runs this client did not start).
class VantrelCaptureStatus : public CaptureStatusControl {
public:
    static constexpr int kPollPeriodMs = 1000;
    static constexpr int kAfterStatusSendMs = 50;
    static constexpr int kRunAgainMs = 100;
    static constexpr qint64 kSameClockMs = 500;
    static constexpr int kPreviewAfterFrameMs = 7000;
    static constexpr int kShortRunLiveViewMs = 2500;
    static constexpr int kTimelapseLiveViewMs = 400;
    static constexpr int kCcdLiveViewAfterRunMs = 1000;
    // The script step whose captures the status follows.
    static constexpr qint64 kScriptCapturePhase = 8;

    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        VantrelLink& link;
        VantrelState& state;
        VantrelClientHooks& hooks; // its capture hooks are filled here
        CaptureBookkeeping& capture;
        CaptureTexts& texts;
        CcdImagingControl& ccdImaging;
        VantrelDslrImaging& dslrImaging;
        VantrelDslr& dslr;
    };

    explicit VantrelCaptureStatus(Parts parts);
    ~VantrelCaptureStatus();

    void startCaptureStatusPolling() override;
    void stopCaptureStatusPolling() override;
    bool captureStatusPollingActive() const override;
    void queueCaptureStatusCommand() override;

    // The link ended under a run that goes on, or not, on the device: said as unknown until the
    // first status after the link is back says what became of it.
    void linkLostUnderCapture() { _parts.capture.cutByLoss.lost(); }

    // Posts to the screens' capture texts.
    void safeAddToStream(const QString& text);
    // The reply to GET_CAPTURE_STATUS.
    void handleGetCaptureStatus(const QByteArray& payload);

    // Status requests waiting in the status queue (never more than one).

private:
    // What the run ending at a zero clock was, noted before the flags are cleared.
    struct EndedRun {
        bool anyRun = false;
        bool mountRun = false;
        bool dslrRan = false;
        CaptureMode mode;
    };
    // Which camera a status belongs to; both can hold.
    struct RunSide {
        bool dslr = false;
        bool ccd = false;
    };

    void _tick();
    bool _anythingToFollow() const;
    bool _scriptCapturing() const;
    QCoro::Task<> _processCaptureStatusQueue();

    // The first status after a loss under a run, said.
    void _sayOutcomeAfterLoss(const QString& text);
    // The steps of a status reply, in order.
    void _takeIdleStatus();
    void _refuseUnconfirmedDslrRun();
    bool _isCcdZeroClockBeforeItRan(const QString& clock);
    void _takeWatchdogReadings(const CaptureStatusReport& report);
    bool _repeatsLastClock(const QString& clock);
    RunSide _runSide() const;
    void _followTimelapseLiveView(const QString& phase);
    void _detectFrameCompletion(const CaptureStatusReport& report, qint64 intervalSeconds);
    void _waitForFramePreview(qint64 intervalSeconds);
    void _endOfRun(const QString& clock, RunSide side, qint64 shutter, qint64 frames, qint64 interval);
    void _askLastPreview(const EndedRun& run);
    void _returnAfterRunOnMaster(const EndedRun& run, RunSide side);
    void _returnAfterRunOnViewer();
    void _adoptForeignRun(const QString& clock);
    void _storeFigures(const CaptureStatusReport& report, qint64 shutter, qint64 frames, qint64 interval);

    bool _isZeroClock(const QString& clock) const { return clock == QStringLiteral("00:00:00"); }
    bool _isKeptMode(CaptureMode mode) const { return mode == CaptureMode::astro || mode == CaptureMode::bulb; }
    void _clearBookkeeping();
    void _clearDslrPreviewWait();
    void _markCaptureRunning(CaptureCamera camera);

    Parts _parts;
    Timer* _statusTimer;
    bool _statusQueued = false;
    bool _runnerBusy = false;
    // Raised when the queue is emptied: a runner still waiting then leaves everything alone.
    quint64 _runnerGeneration = 0;
};
