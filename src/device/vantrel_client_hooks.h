#pragma once

#include "device/imager_type.h"
#include "device/observer_site.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Seams through which the connection and role steps reach parts built elsewhere, grouped by the
// part that fills them: a device part fills its own group when the client builds it; the
// application's composition fills the groups of services outside the device client. An empty
// hook does nothing (or answers its stated default).
struct VantrelClientHooks {
    using Action = std::function<void()>;

    // Capture status and bookkeeping.
    struct Capture {
        Action stopCaptureStatusPolling;                   // also empties its queue and clears its runner flag
        Action startCaptureStatusPolling;
        std::function<bool()> captureStatusPollingRunning; // default false
        Action resetLastCaptureStatus;                     // last status text empty, its time the epoch
        Action clearCaptureBookkeeping; // capture running flags, preview waits, phase, preview numbers
        Action clearCaptureRunning;     // the DSLR and CCD capture-running flags only
        Action clearDslrPreviewWait;
        // The camera of the capture the device runs: its running flag set, the other two cleared.
        std::function<void(CaptureCamera)> markCaptureRunning;
    } capture;

    // Guider frames.
    struct Guider {
        Action clearGuiderFrameBookkeeping; // counts, last frame, frame times of the old connection
        Action stopGuiderFrameRequests;
        Action startGuiderFrameRequests; // the periodic guider frame requests, when no DSLR answers
        // On: the periodic guider frame requests run (or start once the camera is online); off: stop.
        std::function<void(bool on)> manageGuiderImageRequests;
    } guider;

    // CCD and DSLR live view and previews.
    struct Imaging {
        Action stopCcdLiveView;
        Action cancelCcdLiveViewTimer;   // and marks CCD live view off
        Action cancelDslrLiveViewTimers; // and marks DSLR live view off
        Action markCcdLiveViewOff;       // the client's own flag only; timers stay
        Action markDslrLiveViewOff;
        Action stopDslrLiveViewFrameRequests;
        Action cancelViewerPollTimers; // the viewer's DSLR and CCD frame polls
        Action resumeMasterLiveView;
        std::function<void(ImagerType)> startViewerLiveView;
        Action startDslrLiveView;
        Action startCcdLiveView;
        // Toward the camera detection and settings:
        std::function<bool()> ccdLiveViewRunning;   // the client's own flag; default false
        std::function<bool()> ccdLiveViewStreaming; // running and not paused; default false
        Action cancelCcdFrameTimer;                 // the frame request timer only; the flag stays
        Action resumeCcdFrameTimer;                 // that timer again, if the live view streams
        Action performCcdPolling;                   // one live-view frame request at once
        // Started after a camera initialisation, which has just sent the live-view settings.
        std::function<QCoro::Task<>()> startCcdLiveViewKeepingSettings;
        std::function<bool()> dslrLiveViewRunning; // the client's own flag; default false
        std::function<QCoro::Task<>()> handleStartLiveView; // the DSLR's, without forcing a restart
        std::function<QCoro::Task<>()> stopDslrLiveView;
    } imaging;

    // Camera detection and the imager description.
    struct Cameras {
        // The device's answer text ("dslr", "ccd", "none" or a camera name); default empty.
        std::function<QCoro::Task<QString>()> askActiveImagerType;
        std::function<QCoro::Task<std::optional<QString>>()> scanAndInitializeCameras; // an error text
        std::function<QCoro::Task<bool>(ImagerType)> restoreCameraFromPreferences;
    } cameras;

    // Mount pointing.
    struct Pointing {
        Action askRaDecSwapStates;
        Action requestTrackingState;
        Action startViewerStatusPolling; // a viewer asks the tracking state and the mount's status
    } pointing;

    // Device scripts.
    struct Scripts {
        Action requestScriptList;
        Action requestScriptState;
        Action clearScriptTakeover; // the next script-state reply takes the running script over again
    } scripts;

    // The SSH maintenance connection: a viewer keeps its shell only with an admin account.
    struct Ssh {
        std::function<bool()> sshShellAllowed; // default true
        Action disconnectSsh;
    } ssh;

    // The site clock: an offset in hours; none gives the computer's own zone back.
    struct SiteClock {
        std::function<void(std::optional<double>)> setSiteClockOffset;
    } siteClock;

    // The observer's place as the app shell keeps it (latitude and longitude; elevation may be 0).
    struct Observer {
        std::function<QCoro::Task<std::optional<ObserverSite>>()> loadObserverCache; // default none
    } observer;

    // The names of the hooks nobody filled, as "group.hook".
    QStringList unset() const;

    static void run(const Action& action) {
        if (action) action();
    }
};
