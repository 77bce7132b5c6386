// The status line's Photo and Video buttons, the live view around captures, the preview panel,
// and the pane's reaction to the device's capture status.

#include "camera_pane/camera_pane_controller.h"

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/timer.h"

#include <exception>

namespace {

// This drives the button's display only; the recording is over when captureQuickVideo() answers,
// be that earlier or later.
constexpr int kVideoSeconds = 60;
constexpr int kVideoTickMs = 1000;

} // namespace

// Gives minutes and two-digit seconds: 60 becomes 1:00, 5 becomes 0:05, and a negative count is
// shown as 0:00.
QString CameraPaneController::formatVideoRemaining(int seconds) {
    seconds = std::max(0, seconds);
    return QString::number(seconds / 60) + QLatin1Char(':') + zeroPadded(seconds % 60, 2);
}

// ---- Photo ----

void CameraPaneController::pressPhoto() {
    takePhoto(); // not awaited: the button shows the progress
}

// Runs one photo from the checks to the preview on screen. The refusals come before the
// in-progress flag is set, so an early return has nothing to undo.
QCoro::Task<> CameraPaneController::takePhoto() {
    // Nothing suspends between this test and the setting of the flag, so a second press on the
    // same thread finds the flag already set and leaves.
    if (_photoInProgress) co_return;
    // The controller can be destroyed while the coroutine is suspended, so the guard is asked
    // after an await before members are touched again.
    AliveGuard alive(this);
    try {
        if (!capture().requireControl(photoAction())) co_return;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error capturing image: ") + exceptionText(error));
        co_return;
    }
    if (!_services.device->isConnected()) {
        showDisplaySnackBar(QStringLiteral("No photo: the telescope is not connected"));
        co_return;
    }
    if (!_inputs.dslrInitialized && !_inputs.ccdInitialized) {
        addDebugMessage(QStringLiteral("No camera initialized for capture"));
        showDisplaySnackBar(QStringLiteral("No photo: no camera is ready"));
        co_return;
    }
    _photoInProgress = true;
    rebuild();
    bool failed = false;
    try {
        // With both cameras initialized the CCD takes the photo.
        if (_inputs.ccdInitialized) co_await quickCCDCapture();
        else co_await quickDSLRCapture();
        // The preview that came with the photo is on screen before the button returns.
        if (alive && _shown) {
            // The local copy keeps the notifier in existence during the wait even if the
            // controller that owns the member goes away.
            std::shared_ptr<ImagerFrameNotifier> frames = _imagerFrames;
            co_await frames->waitUntilDrawn(kPhotoFrameWait);
        }
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error capturing image: ") + exceptionText(error));
        failed = true;
    }
    if (!alive) co_return;
    // The quick captures handle a failed capture themselves. What arrives here comes from pausing
    // or resuming the live view or from the wait for the frame, so the live view may have been
    // left off and is started again.
    if (failed) {
        guarded("restarting the live view", [this] { reactivateLiveView(); });
        guarded("restarting the live view requests", [this] { startImagerLiveViewRequests(); });
    }
    if (_shown && _photoInProgress) {
        _photoInProgress = false;
        rebuild();
    }
}

// Stops the live view requests, takes the picture, then starts the live view and the requests
// again. A refusal or an exception from the capture is logged and handled here, so both still lead
// to the restart.
QCoro::Task<> CameraPaneController::quickDSLRCapture() {
    AliveGuard alive(this);
    // A copy of the pointer, so the capture device outlives the awaits whatever happens to the
    // controller.
    std::shared_ptr<CameraPaneCapture> device = _capture;
    stopImagerLiveViewRequests();
    try {
        const bool done = co_await device->quickCaptureDSLR();
        if (!alive) co_return;
        const VantrelState* s = state();
        // A false answer counts as a refused photo and is shown to the user; a finished capture
        // without any preview is only logged.
        if (!done) {
            addDebugMessage(QStringLiteral("Failed to complete DSLR quick capture"));
            // A lost link has said what it cut off.
            if (isConnected()) showDisplaySnackBar(kPhotoRefusedText);
        } else if (s && !s->dslrPreviewImage() && !s->lastDSLRPreview())
            addDebugMessage(QStringLiteral("No DSLR preview image available after capture"));
    } catch (const std::exception& error) {
        if (alive) {
            addDebugMessage(QStringLiteral("Error capturing DSLR image: ") + exceptionText(error));
            if (isConnected()) showDisplaySnackBar(kPhotoRefusedText);
        }
    }
    if (!alive) co_return;
    // Live view comes back whatever the capture gave.
    co_await device->handleStartLiveView(true);
    // The requests wait until the live view start has been answered. If that start throws, the
    // exception goes up to takePhoto(), which makes its own attempt at a restart.
    if (alive) startImagerLiveViewRequests();
}

// The pause stands outside the try block: if it throws, no capture is attempted and takePhoto()
// takes the error. Once the pause has succeeded, a refused or failed capture still reaches the
// resume at the end.
QCoro::Task<> CameraPaneController::quickCCDCapture() {
    AliveGuard alive(this);
    std::shared_ptr<CameraPaneCapture> device = _capture;
    co_await device->pauseCCDLiveView();
    try {
        const bool done = co_await device->captureQuickCCD();
        if (!alive) co_return;
        const VantrelState* s = state();
        if (!done) {
            addDebugMessage(QStringLiteral("Failed to start CCD capture"));
            if (isConnected()) showDisplaySnackBar(kPhotoRefusedText);
        } else if (s && !s->ccdPreviewImage() && !s->lastCCDPreview())
            addDebugMessage(QStringLiteral("No CCD image received after capture"));
    } catch (const std::exception& error) {
        if (alive) {
            addDebugMessage(QStringLiteral("Error capturing CCD image: ") + exceptionText(error));
            if (isConnected()) showDisplaySnackBar(kPhotoRefusedText);
        }
    }
    if (!alive) co_return;
    co_await device->resumeCCDLiveView();
}

// ---- Video ----

void CameraPaneController::pressVideo() {
    recordVideo(); // not awaited: the button counts down
}

QCoro::Task<> CameraPaneController::recordVideo() {
    // This tests whether the optional holds a value, not whether the value is above zero. A
    // countdown resting at 0 while the device finishes therefore still blocks a new recording.
    if (_videoSecondsLeft) co_return;
    try {
        if (!capture().requireControl(videoAction())) co_return;
        if (!_inputs.ccdInitialized) co_return; // a DSLR records no video here
        co_await quickCCDVideo();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error recording CCD video: ") + exceptionText(error));
    }
}

// The countdown starts after the pause has been answered, so waiting for the pause does not use up
// its seconds. It ends before the resume, which frees the button without waiting for the live
// view.
QCoro::Task<> CameraPaneController::quickCCDVideo() {
    AliveGuard alive(this);
    std::shared_ptr<CameraPaneCapture> device = _capture;
    co_await device->pauseCCDLiveView();
    if (!alive) co_return;
    beginVideoCountdown();
    try {
        const bool done = co_await device->captureQuickVideo();
        if (alive && !done) addDebugMessage(QStringLiteral("Failed to record CCD video"));
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error recording CCD video: ") + exceptionText(error));
    }
    if (!alive) co_return;
    endVideoCountdown();
    co_await device->resumeCCDLiveView();
}

// The full rebuild switches the button to its counting form; the ticks after it refresh just the
// status line.
void CameraPaneController::beginVideoCountdown() {
    _videoCountdownTimer->stop();
    _videoSecondsLeft = kVideoSeconds;
    rebuild();
    _videoCountdownTimer->startPeriodic(kVideoTickMs);
}

void CameraPaneController::videoCountdownTick() {
    if (!_shown) {
        _videoCountdownTimer->stop();
        return;
    }
    // From 60, the first tick shows 59, the 59th shows 1, and the 60th takes the other branch,
    // which stops the timer with 0 still stored.
    if (_videoSecondsLeft && *_videoSecondsLeft > 1) {
        _videoSecondsLeft = *_videoSecondsLeft - 1;
    } else {
        // 0:00 stays until the device answers.
        _videoSecondsLeft = 0;
        _videoCountdownTimer->stop();
    }
    Q_EMIT statusLineChanged();
}

// Works the same whether the countdown is still going or already rests at 0. Emptying the optional
// is what lets recordVideo() accept the next press.
void CameraPaneController::endVideoCountdown() {
    _videoCountdownTimer->stop();
    if (_shown && _videoSecondsLeft) {
        _videoSecondsLeft.reset();
        rebuild();
    }
}

// ---- Live view around captures ----

void CameraPaneController::stopImagerLiveViewRequests() {
    // The CCD's live view is paused and resumed on its own.
    if (_showImager && _inputs.dslrInitialized) capture().stopLiveViewRequests();
}

// Counterpart of stopImagerLiveViewRequests() with the same condition, so a pane without the
// imager or without a DSLR sends neither call.
void CameraPaneController::startImagerLiveViewRequests() {
    if (_showImager && _inputs.dslrInitialized) capture().startLiveViewRequests();
}

QCoro::Task<> CameraPaneController::restartLiveViewAfterFilterSequence() {
    if (!_showImager || (!_inputs.dslrInitialized && !_inputs.ccdInitialized)) co_return;
    addDebugMessage(QStringLiteral("Restarting live view after filter sequence"));
    startImagerLiveViewRequests();
    // The CCD needs its own resume after the runs behind the 15 and 30 buttons; with another
    // selection this function leaves the CCD's live view as it is.
    if (_inputs.ccdInitialized &&
        (_selectedIntervalometerButton == QLatin1String("15") || _selectedIntervalometerButton == QLatin1String("30"))) {
        std::shared_ptr<CameraPaneCapture> device = _capture;
        co_await device->resumeLiveViewAfterShortCcdRun();
    }
}

// Pauses the live view only when the imager is shown and the guider is active, and leaves it alone
// during a capture.
void CameraPaneController::stopImagerLiveView() {
    if (!_showImager || !_isGuiderActive) return;
    const VantrelState* device = state();
    if (device && device->captureActive()) {
        addDebugMessage(QStringLiteral("Not pausing live view: capture is in progress"));
        return;
    }
    pauseLiveView();
}

// ---- The preview panel ----

void CameraPaneController::showLastPreview() {
    // Takes one of three ways: a DSLR shows what is stored and asks for a fresh picture, a CCD
    // with nothing stored asks for one, and all other cases try the stored picture.
    VantrelState* device = state();
    if (!device) return;
    const bool ccdPresent = _inputs.ccdInitialized || device->ccdInitialized();
    // A CCD rules out the DSLR way even if both cameras are present. A DSLR that is merely listed
    // as available is enough, initialized or not.
    const bool dslrPath = !ccdPresent && (_inputs.dslrInitialized || !device->availableDSLRs().isEmpty());
    const bool dslrPreview = device->dslrPreviewImage().has_value();
    const bool ccdPreview = device->ccdPreviewImage().has_value();
    const bool lastDslr = device->lastDSLRPreview().has_value();
    const bool lastCcd = device->lastCCDPreview().has_value();
    addDebugMessage(QStringLiteral("Preview check - DSLR: ") + trueFalse(dslrPreview) + QStringLiteral(", CCD: ") +
                    trueFalse(ccdPreview) + QStringLiteral(", Last DSLR: ") + trueFalse(lastDslr) +
                    QStringLiteral(", Last CCD: ") + trueFalse(lastCcd));
    // The result of activateManualPreview() is ignored on this way: with nothing stored the panel
    // stays open, because a picture has just been asked for.
    if (dslrPath) {
        device->armManualPreview();
        device->activateManualPreview();
        capture().requestDSLRPreview();
        addDebugMessage(QStringLiteral("DSLR preview — showing local last and refreshing from Pi"));
        return;
    }
    if (ccdPresent && !ccdPreview && !lastCcd) {
        device->armManualPreview();
        capture().requestCCDPreview();
        addDebugMessage(QStringLiteral("No CCD preview stored yet — asking the Pi for the last one"));
        return;
    }
    // Reached with a CCD picture in store or with no camera at all. A false answer means there is
    // nothing to show, so the panel does not stay open empty.
    if (!device->activateManualPreview()) {
        addDebugMessage(QStringLiteral("No preview image available to show"));
        closePanel(PanelId::preview); // the caller rebuilds
    }
}

// ---- The device's capture status ----

void CameraPaneController::onCaptureStatusChanged() {
    // Works out what changed by comparing the device's active flag with the one remembered from
    // the last call, then updates the controls, and last of all moves a filter sequence on.
    if (!_shown) return;
    guarded("following the capture status", [this] {
        VantrelState* device = state();
        if (!device) return;
        const bool active = device->captureActive();
        const bool justEnded = !active && _wasCaptureActive;
        // True while a filter sequence is running that the user has not stopped. It does not yet
        // say that another step follows; onCaptureCompleted() answers that further down.
        const bool filterGoesOn = justEnded && !_continuingFilterSequence && _filterController.running() &&
                                  !_filterController.userStopped();
        const bool astro = _selectedIntervalometerButton == QLatin1String("A");
        // Between two steps of a filter sequence the reset is held back, so the controls do not
        // fall to stopped while the sequence may continue.
        if (justEnded && astro && !filterGoesOn) {
            addDebugMessage(QStringLiteral("[_onCaptureStatusChanged] Astro capture just became inactive - resetting UI."));
            resetAstroCaptureUi();
        }
        if (justEnded && device->scriptRunning()) releaseScriptSessionControls();
        if (active && !_intervalometerActive) {
            // A run the pane did not start shows its row once the device reports it.
            _intervalometerActive = true;
            // A button that is already selected is kept; the device's mode fills the selection
            // only when there is none.
            if (!_selectedIntervalometerButton && device->captureMode() != CaptureMode::none)
                _selectedIntervalometerButton = toText(device->captureMode());
            rebuild();
        }
        if (astro && !filterGoesOn) {
            // The flags are compared first so that repeated reports do not set the controls again.
            // An idle device with a paused run counts as paused, not stopped, and its controls
            // stay.
            if (active) {
                if (!_astroRunning || _astroStopped) setAstroControls(true, _astroPaused, false);
            } else if (!_astroPaused && (_astroRunning || !_astroStopped)) {
                setAstroControls(false, false, true);
            }
        }
        if (device->guidingActive() && !_isGuiderActive) updateGuiderState();
        // Stored before the sequence is moved on and before the returns below, so the next report
        // does not take the same ending for a new one.
        _wasCaptureActive = active;
        if (_continuingFilterSequence || !filterGoesOn) return;
        if (_filterController.onCaptureCompleted()) {
            continueFilterSequence(); // not awaited
            return;
        }
        // The sequence has no further step, so the reset held back above is made up for now,
        // followed by the live view.
        if (_selectedIntervalometerButton == QLatin1String("A")) resetAstroCaptureUi();
        restartLiveViewAfterFilterSequence(); // not awaited
    });
}

void CameraPaneController::onCaptureStartRefused(const QString& reason) {
    if (!_shown) return;
    guarded("taking a refused capture", [&] {
        addDebugMessage(QStringLiteral("Capture refused by the device: ") + reason);
        // Read before finish() ends the sequence, because the message further down still has to
        // say whether one was cut off.
        const bool filterRun = _filterController.running();
        if (filterRun) {
            addDebugMessage(QStringLiteral("Filter sequence stopped: its step was refused"));
            _filterController.finish();
        }
        showDisplaySnackBar(filterRun ? reason + QStringLiteral("; the filter sequence stopped") : reason);
        if (_selectedIntervalometerButton == QLatin1String("A")) resetAstroCaptureUi();
        restartLiveViewAfterFilterSequence(); // not awaited
        rebuild();
    });
}

// Picks up a capture or guiding that was already running when the pane opened. Unlike
// onCaptureStatusChanged() it selects no intervalometer button.
void CameraPaneController::checkForActiveCaptureOnStartup() {
    guarded("checking for a running capture", [this] {
        const VantrelState* device = state();
        if (!device) return;
        if (device->captureActive() && !_intervalometerActive) {
            _intervalometerActive = true;
            rebuild();
        }
        if (device->guidingActive() && !_isGuiderActive) updateGuiderState();
    });
}
