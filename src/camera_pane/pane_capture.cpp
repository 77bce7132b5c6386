// The status line's Photo and Video buttons, the live view around captures, and the pane's
// reaction to the device's capture status.

#include "camera_pane/pane_capture.h"

#include "camera_pane/pane_display.h"
#include "camera_pane/pane_guarded.h"
#include "camera_pane/pane_polling.h"

#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/timer.h"

#include <exception>

namespace {

constexpr int kVideoSeconds = 60;
// Each tick takes one second off the count, so this interval and the seconds above belong
// together: 60 ticks of 1000 ms bring the button from 1:00 to 0:00.
constexpr int kVideoTickMs = 1000;

} // namespace

PaneCapture::PaneCapture(std::shared_ptr<CameraPaneCapture> device, std::shared_ptr<ImagerFrameNotifier> frames,
                         PaneDisplay& display, const PaneTracking& tracking, PaneFrame& frame, Hooks hooks,
                         QObject* parent)
    : QObject(parent), _device(std::move(device)), _frames(std::move(frames)), _display(display), _tracking(tracking),
      _frame(frame), _hooks(std::move(hooks)), _videoCountdownTimer(new Timer(this)) {
    connect(_videoCountdownTimer, &Timer::timeout, this, &PaneCapture::videoCountdownTick);
}

PaneCapture::~PaneCapture() = default;

// Keeps only the addresses, so both objects must outlive their use here. It has to run before
// capture statuses arrive, because onCaptureStatusChanged goes straight through _polling when a
// script is running.
void PaneCapture::connectTo(Links links) {
    _polling = &links.polling;
    _watchdog = &links.watchdog;
}

bool PaneCapture::dslrInitialized() const {
    return _display.dslrInitialized();
}

bool PaneCapture::ccdInitialized() const {
    return _display.ccdInitialized();
}

bool PaneCapture::showsImager() const {
    return _display.showImager();
}

void PaneCapture::guarded(const char* what, const std::function<void()>& step) {
    paneGuarded(what, step);
}

void PaneCapture::start() {
    loadSelectedIntervalometerButton();
}

void PaneCapture::dispose() {
    _videoCountdownTimer->stop();
}

// Minutes are not padded and seconds are: 60 gives 1:00, 59 gives 0:59, 125 gives 2:05. A negative
// count is raised to zero first and reads 0:00.
QString PaneCapture::formatVideoRemaining(int seconds) {
    seconds = std::max(0, seconds);
    return QString::number(seconds / 60) + QLatin1Char(':') + zeroPadded(seconds % 60, 2);
}

// ---- Photo ----

void PaneCapture::pressPhoto() {
    takePhoto(); // not awaited: the button shows the progress
}

// Runs one photo from press to redrawn button: the checks come first and leave no state behind
// when they fail, then the in-progress flag goes up, the CCD or DSLR path runs, and the flag comes
// down after the frame wait or after a failure.
QCoro::Task<> PaneCapture::takePhoto() {
    if (_photoInProgress) co_return;
    // The pane can be destroyed while the coroutine is suspended, so members are touched after a
    // co_await only once this guard has been tested.
    AliveGuard alive(this);
    try {
        if (!captureDevice().requireControl(photoAction())) co_return;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error capturing image: ") + exceptionText(error));
        co_return;
    }
    if (!connected()) {
        showDisplaySnackBar(QStringLiteral("No photo: the telescope is not connected"));
        co_return;
    }
    if (!dslrInitialized() && !ccdInitialized()) {
        addDebugMessage(QStringLiteral("No camera initialized for capture"));
        showDisplaySnackBar(QStringLiteral("No photo: no camera is ready"));
        co_return;
    }
    // Set before the first co_await, so a second press during the capture returns at the top
    // instead of starting another one.
    _photoInProgress = true;
    rebuild();
    bool failed = false;
    try {
        // With both cameras initialized the CCD takes the photo.
        if (ccdInitialized())
            co_await quickCCDCapture();
        else
            co_await quickDSLRCapture();
        // The preview that came with the photo is on screen before the button returns.
        if (alive && shown()) {
            // The local copy keeps the notifier alive through the wait even if the pane, and its
            // own pointer with it, goes away meanwhile.
            std::shared_ptr<ImagerFrameNotifier> frames = _frames;
            co_await frames->waitUntilDrawn(kPhotoFrameWait);
        }
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error capturing image: ") + exceptionText(error));
        // Only exceptions the quick captures let through arrive here, such as one from pausing or
        // resuming the live view. A refused capture is reported inside them and leaves this false,
        // since they bring the live view back themselves.
        failed = true;
    }
    if (!alive) co_return;
    if (failed) {
        guarded("restarting the live view", [this] { _display.reactivateLiveView(); });
        guarded("restarting the live view requests", [this] { startImagerLiveViewRequests(); });
    }
    if (shown() && _photoInProgress) {
        _photoInProgress = false;
        rebuild();
    }
}

QCoro::Task<> PaneCapture::quickDSLRCapture() {
    AliveGuard alive(this);
    std::shared_ptr<CameraPaneCapture> device = _device;
    stopImagerLiveViewRequests();
    try {
        const bool done = co_await device->quickCaptureDSLR();
        if (!alive) co_return;
        // Read after the await, so the preview test sees the state as the capture left it.
        const VantrelState* s = state();
        if (!done) {
            addDebugMessage(QStringLiteral("Failed to complete DSLR quick capture"));
            // A lost link has said what it cut off.
            if (connected()) showDisplaySnackBar(kPhotoRefusedText);
        } else if (s && !s->dslrPreviewImage() && !s->lastDSLRPreview())
            addDebugMessage(QStringLiteral("No DSLR preview image available after capture"));
    } catch (const std::exception& error) {
        if (alive) {
            addDebugMessage(QStringLiteral("Error capturing DSLR image: ") + exceptionText(error));
            if (connected()) showDisplaySnackBar(kPhotoRefusedText);
        }
    }
    if (!alive) co_return;
    // Live view comes back whatever the capture gave.
    co_await device->handleStartLiveView(true);
    if (alive) startImagerLiveViewRequests();
}

// Same course as the DSLR path, but the live view is paused and resumed on the device rather than
// by stopping the pane's requests.
QCoro::Task<> PaneCapture::quickCCDCapture() {
    AliveGuard alive(this);
    std::shared_ptr<CameraPaneCapture> device = _device;
    // Outside the try on purpose of flow: an exception here skips the capture and the resume below
    // and goes to takePhoto, which restarts the live view.
    co_await device->pauseCCDLiveView();
    try {
        const bool done = co_await device->captureQuickCCD();
        if (!alive) co_return;
        const VantrelState* s = state();
        if (!done) {
            addDebugMessage(QStringLiteral("Failed to start CCD capture"));
            if (connected()) showDisplaySnackBar(kPhotoRefusedText);
        } else if (s && !s->ccdPreviewImage() && !s->lastCCDPreview())
            addDebugMessage(QStringLiteral("No CCD image received after capture"));
    } catch (const std::exception& error) {
        if (alive) {
            addDebugMessage(QStringLiteral("Error capturing CCD image: ") + exceptionText(error));
            if (connected()) showDisplaySnackBar(kPhotoRefusedText);
        }
    }
    if (!alive) co_return;
    // Reached after a success, a refusal or a caught exception alike, so the pause above is always
    // matched while the pane lives.
    co_await device->resumeCCDLiveView();
}

// ---- Video ----

void PaneCapture::pressVideo() {
    recordVideo(); // not awaited: the button counts down
}

QCoro::Task<> PaneCapture::recordVideo() {
    // The optional doubles as the recording flag. A held 0 still counts as set, so a press at
    // 0:00, while the device has yet to answer, starts nothing.
    if (_videoSecondsLeft) co_return;
    try {
        if (!captureDevice().requireControl(videoAction())) co_return;
        if (!ccdInitialized()) co_return; // a DSLR records no video here
        co_await quickCCDVideo();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error recording CCD video: ") + exceptionText(error));
    }
}

QCoro::Task<> PaneCapture::quickCCDVideo() {
    AliveGuard alive(this);
    std::shared_ptr<CameraPaneCapture> device = _device;
    co_await device->pauseCCDLiveView();
    if (!alive) co_return;
    // Started only once the pause is through, so the time that takes is not counted as recording.
    beginVideoCountdown();
    try {
        const bool done = co_await device->captureQuickVideo();
        if (alive && !done) addDebugMessage(QStringLiteral("Failed to record CCD video"));
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error recording CCD video: ") + exceptionText(error));
    }
    if (!alive) co_return;
    // Ends before the live view resumes, so the button does not wait for the resume.
    endVideoCountdown();
    co_await device->resumeCCDLiveView();
}

void PaneCapture::beginVideoCountdown() {
    _videoCountdownTimer->stop();
    _videoSecondsLeft = kVideoSeconds;
    rebuild();
    _videoCountdownTimer->startPeriodic(kVideoTickMs);
}

// Counts 60, 59 and so on down to 1; the tick that finds 1 stores 0 and stops the timer. The value
// is cleared only by endVideoCountdown, when the capture call has returned or thrown.
void PaneCapture::videoCountdownTick() {
    if (!shown()) {
        _videoCountdownTimer->stop();
        return;
    }
    if (_videoSecondsLeft && *_videoSecondsLeft > 1) {
        _videoSecondsLeft = *_videoSecondsLeft - 1;
    } else {
        // 0:00 stays until the device answers.
        _videoSecondsLeft = 0;
        _videoCountdownTimer->stop();
    }
    _hooks.statusLineChanged();
}

void PaneCapture::endVideoCountdown() {
    _videoCountdownTimer->stop();
    if (shown() && _videoSecondsLeft) {
        _videoSecondsLeft.reset();
        rebuild();
    }
}

// ---- Live view around captures ----

void PaneCapture::stopImagerLiveViewRequests() {
    // The CCD's live view is paused and resumed on its own.
    if (showsImager() && dslrInitialized()) captureDevice().stopLiveViewRequests();
}

// Does nothing while the pane shows something other than the imager or has no initialized DSLR, so
// callers need not test the camera type first.
void PaneCapture::startImagerLiveViewRequests() {
    if (showsImager() && dslrInitialized()) captureDevice().startLiveViewRequests();
}

QCoro::Task<> PaneCapture::restartLiveViewAfterFilterSequence() {
    if (!showsImager() || (!dslrInitialized() && !ccdInitialized())) co_return;
    addDebugMessage(QStringLiteral("Restarting live view after filter sequence"));
    startImagerLiveViewRequests();
    // Only the two short run lengths need this extra resume for a CCD; other selections finish
    // with the requests above.
    if (ccdInitialized() && (_selectedIntervalometerButton == QLatin1String("15") ||
                             _selectedIntervalometerButton == QLatin1String("30"))) {
        std::shared_ptr<CameraPaneCapture> device = _device;
        co_await device->resumeLiveViewAfterShortCcdRun();
    }
}

// ---- The device's capture status ----

void PaneCapture::onCaptureStatusChanged() {
    if (!shown()) return;
    guarded("following the capture status", [this] {
        VantrelState* device = state();
        if (!device) return;
        const bool active = device->captureActive();
        // The end of a run is an edge: inactive now, active at the previous notification. Repeated
        // inactive reports therefore do not end it twice.
        const bool justEnded = !active && _wasCaptureActive;
        // True when the run that just ended was one step of a filter sequence that the user has
        // not stopped. The astro controls are then left alone, so they do not flash to stopped
        // between two filters.
        const bool filterGoesOn =
            justEnded && !_continuingFilterSequence && _filterController.running() && !_filterController.userStopped();
        const bool astro = _selectedIntervalometerButton == QLatin1String("A");
        if (justEnded && astro && !filterGoesOn) {
            addDebugMessage(
                QStringLiteral("[_onCaptureStatusChanged] Astro capture just became inactive - resetting UI."));
            resetAstroCaptureUi();
        }
        if (justEnded && device->scriptRunning()) _polling->releaseScriptSessionControls();
        if (active && !_intervalometerActive) {
            // A run the pane did not start shows its row once the device reports it.
            _intervalometerActive = true;
            // A button already selected is kept; the device's mode fills in only an empty
            // selection.
            if (!_selectedIntervalometerButton && device->captureMode() != CaptureMode::none)
                _selectedIntervalometerButton = toText(device->captureMode());
            rebuild();
        }
        if (astro && !filterGoesOn) {
            if (active) {
                if (!_astroRunning || _astroStopped) setAstroControls(true, _astroPaused, false);
            } else if (!_astroPaused && (_astroRunning || !_astroStopped)) {
                // A paused run also reports inactive, so pausing must not be taken for a stop.
                setAstroControls(false, false, true);
            }
        }
        if (device->guidingActive() && !_display.isGuiderActive()) _display.followGuiding();
        // Stored before the returns below, or the next inactive report would look like another end
        // of the same run. It must also stay after justEnded, which needs the old value.
        _wasCaptureActive = active;
        if (_continuingFilterSequence || !filterGoesOn) return;
        // True means another step follows. False means the sequence is over, and the astro reset
        // held back above by filterGoesOn is made up for here before the live view returns.
        if (_filterController.onCaptureCompleted()) {
            continueFilterSequence(); // not awaited
            return;
        }
        if (_selectedIntervalometerButton == QLatin1String("A")) resetAstroCaptureUi();
        restartLiveViewAfterFilterSequence(); // not awaited
    });
}

void PaneCapture::onCaptureStartRefused(const QString& reason) {
    if (!shown()) return;
    guarded("taking a refused capture", [&] {
        addDebugMessage(QStringLiteral("Capture refused by the device: ") + reason);
        // Read before finish(), because the message further down still needs to know whether a
        // sequence was cut short.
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

// Picks up a capture or guiding that was already running when the pane opened, without waiting for
// the next status change to show it.
void PaneCapture::checkForActiveCaptureOnStartup() {
    guarded("checking for a running capture", [this] {
        const VantrelState* device = state();
        if (!device) return;
        if (device->captureActive() && !_intervalometerActive) {
            _intervalometerActive = true;
            rebuild();
        }
        if (device->guidingActive() && !_display.isGuiderActive()) _display.followGuiding();
    });
}
