#pragma once

#include "platform/async.h"
#include "platform/byte_channel.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The flags and counters that several parts of the device link read and write: the connection
// and role, the outstanding-request bookkeeping of the sender, the live-view and capture flags
// that steer the queue's priorities and the frame checks. One struct, owned by the client, so a
// new feature finds its flags here instead of reaching into another component.
struct VantrelLinkBook {
    // Connection and role.
    ByteChannelPtr channel;
    bool isConnected = false;
    bool listening = false;
    bool connecting = false; // only ever shown in a log line
    quint64 connectionGeneration = 0;
    // Created by each connect attempt; the role is awaited while it exists and is not complete.
    std::optional<Completion<bool>> roleDecision;
    bool isMasterClient = false;
    bool isViewerMode = false;
    // Stops the once-a-second position polling from sending while true.
    bool positionPollingPaused = false;

    bool isAwaitingRole() const { return roleDecision.has_value() && !roleDecision->isCompleted(); }

    // Outstanding frame requests: at most one of each is queued or waiting for its reply.
    bool ccdFrameOutstanding = false;
    bool dslrLiveViewFrameOutstanding = false;

    // Guider requests: set when written, lowered and cleared by their replies, read by the
    // guider-frame timer. Times are monotonic milliseconds.
    std::optional<qint64> lastGuiderImageSent;
    int guiderImagesInFlight = 0;
    std::optional<qint64> lastDriftRequestSent;

    // Live view.
    bool ccdLiveViewRunning = false;
    bool ccdLiveViewPaused = false;
    bool dslrLiveViewRunning = false;
    int dslrEmptyLiveViewFrames = 0;
    int ccdFramesWaited = 0;
    // A quick video recording waits for its answer: a RECORD_CCD reply is its answer.
    bool quickVideoPending = false;

    // DSLR settings: the change counter when the settings request now being answered was sent.
    quint64 dslrSettingChangeCounter = 0;
    std::optional<quint64> dslrSettingsRequestCounter;

    // Captures and previews.
    bool dslrCaptureRunning = false;
    bool ccdCaptureRunning = false;
    bool dslrPreviewWait = false;
    bool ccdPreviewWait = false;
    QString capturePhase;
    std::optional<qint64> lastSeenDslrPreviewNumber;
    std::optional<qint64> lastSeenCcdPreviewNumber;

    // Device scripts: the running script has been taken over by this client.
    bool scriptTakenOver = false;
};
