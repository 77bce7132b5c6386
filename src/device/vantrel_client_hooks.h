#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Seams through which the connection and role steps reach device features built elsewhere
// (capture status, guider frames, live view, cameras, mount, scripts, SSH, site clock). Each is
// empty until its feature sets it; an empty hook does nothing (or answers its stated default).
struct VantrelClientHooks {
    using Action = std::function<void()>;

    // Capture status polling and bookkeeping.
    Action stopCaptureStatusPolling;     // also empties its queue and clears its runner flag
    Action startCaptureStatusPolling;
    std::function<bool()> captureStatusPollingRunning; // default false
    Action resetLastCaptureStatus;       // last status text empty, its time the epoch
    Action clearCaptureBookkeeping;      // capture running flags, preview waits, phase, preview numbers
    // Guider frames.
    Action clearGuiderFrameBookkeeping;  // counts, last frame, frame times of the old connection
    Action stopGuiderFrameRequests;
    // Live view.
    Action stopCcdLiveView;
    Action cancelCcdLiveViewTimer;       // and marks CCD live view off
    Action cancelDslrLiveViewTimers;     // and marks DSLR live view off
    Action stopDslrLiveViewFrameRequests;
    Action cancelViewerPollTimers;       // the viewer's DSLR and CCD frame polls
    Action resumeMasterLiveView;
    std::function<void(const QString& imagerType)> startViewerLiveView;
    // Cameras.
    std::function<QCoro::Task<QString>()> askActiveImagerType; // default "none"
    std::function<QCoro::Task<std::optional<QString>>()> scanAndInitializeCameras; // an error text
    Action startDslrLiveView;
    Action startCcdLiveView;
    std::function<QCoro::Task<bool>(const QString& cameraType)> restoreCameraFromPreferences;
    // Mount, scripts.
    Action askRaDecSwapStates;
    Action requestTrackingState;
    Action requestScriptList;
    Action requestScriptState;
    Action clearScriptTakeover;
    // SSH maintenance connection: a viewer keeps its shell only with an admin account.
    std::function<bool()> sshShellAllowed; // default true
    Action disconnectSsh;
    // Site clock offset in hours; none gives the computer's own zone back.
    std::function<void(std::optional<double>)> setSiteClockOffset;

    static void run(const Action& action) {
        if (action) action();
    }
};
