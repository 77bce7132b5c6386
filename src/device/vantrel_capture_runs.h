#pragma once

#include "device/capture_bookkeeping.h"
#include "device/capture_mode.h"
#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class VantrelCaptureStatus;
class VantrelDslrImaging;
class VantrelLinkStatus;
class VantrelLink;
class VantrelState;

// The options of a mount-driven run.
struct MountCaptureOptions {
    QList<int> astroSequence; // "A": the frames per exposure of the ladder, then the interval
    int frameCount = 1;
    int intervalSeconds = 0;
    int shutterSeconds = 0;
};

// The imager's runs when it is a DSLR, or when no imaging camera is initialised and the mount
// controller runs the sequence itself: one command per action; the capture status follows the run.
class VantrelCaptureRuns : public VantrelComponent {
public:
    static constexpr int kQuickCaptureWaitMs = 120000;
    static constexpr int kQuickPreviewWaitMs = 20000;
    static constexpr int kFinalStatusWaitMs = 100;
    static constexpr int kTimelapseLiveViewMs = 400;
    static constexpr int kLiveViewAfterStopMs = 1000;
    static constexpr int kMountResumePollingMs = 8000;
    // The astro sequence's exposures, seconds; START_SEQUENCE_DSLR carries a frame count for each.
    static constexpr int kLadderSteps = 12;

    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        VantrelLink& link;
        VantrelState& state;
        CaptureBookkeeping& capture;
        VantrelCaptureStatus& captureStatus;
        VantrelDslrImaging& dslrImaging;
    };

    explicit VantrelCaptureRuns(Parts parts);

    QCoro::Task<bool> startCaptureDSLR(int exposureSeconds, int frames, int intervalSeconds);
    // Exactly 13 numbers: the frames of each ladder exposure, then the interval.
    QCoro::Task<bool> startDSLRSequence(QList<int> steps);
    QCoro::Task<bool> startDSLRTimelapse(int frames, int intervalSeconds);
    // One picture and its preview; false while another waits or when none comes within 120 s.
    QCoro::Task<bool> quickCaptureDSLR();
    QCoro::Task<bool> stopCaptureDSLR();
    QCoro::Task<bool> pauseDSLRSequence();
    QCoro::Task<bool> resumeDSLRSequence();

    // method: "15s", "30s", "A", "B" or "T".
    QCoro::Task<bool> startMountCapture(QString method, MountCaptureOptions options = {});
    QCoro::Task<bool> stopMountCapture();
    QCoro::Task<bool> pauseAstroSequence();
    QCoro::Task<bool> resumeAstroSequence();

    // A link that ended takes the quick capture's answer with it: its wait answers false at once.
    void reset(VantrelReset reason) override;

    static QByteArray captureDslrPayload(int exposureSeconds, int frames, int intervalSeconds);
    static QByteArray sequencePayload(const QList<int>& steps);
    static QByteArray timelapsePayload(int frames, int intervalSeconds);
    // None for an unknown method.
    static std::optional<QByteArray> mountCaptureText(const QString& method, const MountCaptureOptions& options);

private:
    void _prepareDslrIntervalometer();
    void _beginDslrRun(const QString& pauseReason);
    QCoro::Task<> _requestFinalStatus();
    QCoro::Task<> _handleStopCaptureDSLRResponse(QByteArray payload);
    void _handleStartSequenceResponse(const QByteArray& payload);
    void _handleSequenceAnswer(const QByteArray& payload, const QString& prefix);
    void _handleDSLRTimelapseStartResponse(const QByteArray& payload);
    void _handleQuickCaptureDSLRResponse(const QByteArray& payload);
    void _handleMountStartCaptureResponse(const QByteArray& payload);
    void _handleMountStopCaptureResponse(const QByteArray& payload);
    void _handleMountResumeCaptureResponse();
    void _storeFiguresWithMode(CaptureMode mode);
    // The log lines of a mount command sent at once; an empty line is not logged.
    struct MountTexts {
        QString notConnected;
        QString before;
        QString written;
        QString failed;
        QString errorPrefix;
    };
    // False without a connection, when the write fails or throws.
    QCoro::Task<bool> _sendMountCommand(VantrelCommands command, QByteArray payload, MountTexts texts);

    Parts _parts;
    // The quick capture's answer while one waits; dropped when its wait ends, so a late reply
    // finds nothing.
    std::optional<Completion<bool>> _quickCapture;
};
