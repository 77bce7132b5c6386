/*
 * Runs the DSLR's live picture and its previews: timers queue frame requests, and the frames and
 * preview images that come back go into the shared device state. The constructor registers with
 * the dispatcher, the receiver and the client hooks, so replies arrive as callbacks and not as
 * results of the sending call. The flag capture.dslrLiveViewActive gates the controller's polling,
 * and the device state keeps its own live view flag beside it. A controller starts with
 * handleStartLiveView and may then move on to startLiveViewRequests, which swaps one timer for
 * another. A viewer polls with a third timer and leaves the device's live view alone.
 */
#include "device/vantrel_dslr_imaging.h"

#include "device/preview_gallery.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_guider_frames.h"
#include "device/vantrel_link.h"
#include "device/vantrel_link_status.h"
#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/timer.h"

#include <QDateTime>

#include <exception>

namespace {

using C = VantrelCommands;

// A whole JPEG file: the start and the end marker.
bool isCompleteJpeg(const QByteArray& bytes) {
    // The casts matter where char is signed: 0xFF would then read as -1 and never equal 255. The
    // size check only keeps the indexes valid; the shortest input that passes has four bytes, FF
    // D8 FF D9, because in three bytes the second would have to be D8 and FF at once.
    return bytes.size() >= 2 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8 &&
           quint8(bytes[bytes.size() - 2]) == 0xFF && quint8(bytes[bytes.size() - 1]) == 0xD9;
}

QDateTime localNow() {
    const DateTime now = DateTime::now();
    return QDateTime(QDate(now.year(), now.month(), now.day()), QTime(now.hour(), now.minute(), now.second()));
}

// Not awaited: the preview is on screen already; a failed save only logs.
QCoro::Task<> saveInBackground(QByteArray bytes, QString name) {
    // Both arguments are taken by value, so the coroutine owns them while the save is pending and
    // the caller has long returned.
    co_await savePreviewImageToGallery(std::move(bytes), std::move(name));
}

} // namespace

VantrelDslrImaging::VantrelDslrImaging(Parts parts)
    : _parts(parts), _startTimer(new Timer(parts.lifetime)), _requestTimer(new Timer(parts.lifetime)),
      _viewerFrameTimer(new Timer(parts.lifetime)) {
    // This tick ends its own timer once the link is gone, so polling does not resume by itself
    // after a reconnect; live view has to be started again.
    QObject::connect(_startTimer, &Timer::timeout, _parts.lifetime, [this] {
        if (_parts.status.isConnected()) {
            _requestDslrLiveViewFrame();
            return;
        }
        addDebugMessage(QStringLiteral("DSLR live view timer: Not connected, stopping timer"));
        _startTimer->stop();
        _parts.capture.dslrLiveViewActive = false;
    });
    QObject::connect(_requestTimer, &Timer::timeout, _parts.lifetime, [this] { _requestDslrLiveViewFrame(); });
    // The role can change while this timer runs. The first tick that finds no viewer or no
    // connection stops it, and startViewerDSLRLiveView has to start it again.
    QObject::connect(_viewerFrameTimer, &Timer::timeout, _parts.lifetime, [this] {
        if (_parts.status.isViewerMode() && _parts.status.isConnected()) {
            _parts.link.queue().queueCommand(C::GET_DSLR_LIVE_VIEW_FRAME);
        } else {
            _viewerFrameTimer->stop();
        }
    });

    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(C::START_DSLR_LIVE_VIEW, [this](const QByteArray& p) { _handleStartLiveViewResponse(p); });
    dispatcher.setHandler(C::STOP_DSLR_LIVE_VIEW, [this](const QByteArray& p) { _handleStopLiveViewResponse(p); });
    dispatcher.setHandler(C::PREVIEW_DSLR_ERROR, [this](const QByteArray&) { _handlePreviewDSLRError(); });
    VantrelReceiver::ImageHandlers& images = _parts.link.receiver().imageHandlers();
    images.dslrLiveViewFrame = [this](const QByteArray& p) { _handleLiveViewFrame(p); };
    images.dslrEmptyFrame = [this] { _maybeRestartDslrLiveViewAfterEmptyFrame(); };
    images.dslrPreviewImage = [this](const QByteArray& p) { _handleDSLRPreviewImageResponse(p); };

    VantrelClientHooks::Imaging& hooks = _parts.hooks.imaging;
    hooks.cancelDslrLiveViewTimers = [this] { cancelTimers(); };
    // Clears the polling flag only; the live view flag in the device state keeps its value, unlike
    // with _setLiveViewActive.
    hooks.markDslrLiveViewOff = [this] { _parts.capture.dslrLiveViewActive = false; };
    hooks.stopDslrLiveViewFrameRequests = [this] { stopLiveViewRequests(); };
    hooks.cancelViewerPollTimers = [this] {
        cancelViewerFrameTimer();
        _parts.ccdImaging.cancelViewerCcdFrameTimer();
    };
    hooks.resumeMasterLiveView = [this] { resumeMasterLiveView(); };
    hooks.startViewerLiveView = [this](ImagerType type) { startViewerLiveView(type); };
    // The returned task is dropped: a QCoro task runs at once up to its first wait and goes on
    // without its caller. The handleStartLiveView hook below is for callers that wait for the end.
    hooks.startDslrLiveView = [this] { handleStartLiveView(); };
    hooks.dslrLiveViewRunning = [this] { return liveViewActive(); };
    hooks.handleStartLiveView = [this]() -> QCoro::Task<> { co_await handleStartLiveView(); };
    hooks.stopDslrLiveView = [this]() -> QCoro::Task<> { co_await stopLiveView(); };
}

// The timer callbacks capture this but are bound to the lifetime object. Deleting the timers drops
// those connections, so no tick can reach a destroyed object.
VantrelDslrImaging::~VantrelDslrImaging() {
    delete _startTimer;
    delete _requestTimer;
    delete _viewerFrameTimer;
}

void VantrelDslrImaging::_setLiveViewActive(bool on) {
    _parts.capture.dslrLiveViewActive = on;
    _parts.state.updateDSLRLiveViewState(on);
}

// Live view on the controller.

QCoro::Task<bool> VantrelDslrImaging::handleStartLiveView(bool force) {
    const VantrelLinkStatus& status = _parts.status;
    // Either condition alone is enough to be treated as a viewer, so a client that is not the
    // master never sends START, even with force.
    if (status.isViewerMode() || !status.isMasterClient()) {
        addDebugMessage(QStringLiteral("handleStartLiveView: viewer - receive-only DSLR live view"));
        startViewerLiveView(ImagerType::dslr);
        co_return true;
    }
    if (liveViewActive() && !force) {
        addDebugMessage(QStringLiteral("Live view already active, skipping duplicate start"));
        co_return true;
    }
    // This object may be gone when the send returns; the guard tells so before any member is
    // touched again.
    AliveGuard alive(_parts.lifetime);
    try {
        // Polling stays off until the device answers. Ticks of the timer started below find the
        // flag false and queue nothing, and it does not matter whether the reply comes before or
        // after that timer starts.
        _setLiveViewActive(false);
        stopLiveViewRequests();
        const bool written = co_await _parts.link.wire().sendCommand(C::START_DSLR_LIVE_VIEW);
        if (!alive) co_return false;
        if (!written) co_return false;
        // Frames are asked once the device's reply has marked live view active again.
        _startLiveViewTimer();
        co_return true;
    } catch (const std::exception& error) {
        if (!alive) co_return false;
        addDebugMessage(QStringLiteral("Error starting live view: ") + exceptionText(error));
    }
    // Reached only after an exception, since each path through the try block returns.
    _setLiveViewActive(false);
    co_return false;
}

void VantrelDslrImaging::_handleStartLiveViewResponse(const QByteArray& payload) {
    // A first byte of 1 means started. Another value, or an empty payload, counts as refused and
    // turns both flags off.
    if (!payload.isEmpty() && quint8(payload[0]) == 1) {
        _setLiveViewActive(true);
        return;
    }
    if (payload.isEmpty()) addDebugMessage(QStringLiteral("Invalid start live view response payload"));
    _setLiveViewActive(false);
    // A refused start goes over to guider frames, without the guiding check that
    // _startGuiderFramesIfGuiding makes.
    _parts.guiderFrames.startTimer();
}

void VantrelDslrImaging::_handleStopLiveViewResponse(const QByteArray& payload) {
    if (payload.isEmpty()) {
        addDebugMessage(QStringLiteral("Invalid stop live view response payload"));
        return;
    }
    if (quint8(payload[0]) == 1) _parts.capture.dslrLiveViewActive = false;
}

void VantrelDslrImaging::_startLiveViewTimer() {
    // A running request timer already asks for frames at the same period, so a second timer would
    // double the requests.
    if (_requestTimer->isActive()) return;
    _startTimer->stop();
    _startTimer->startPeriodic(kFramePeriodMs);
}

// Takes over from the start timer after a successful start. It sets the polling flag itself, so
// frames are asked from the next tick on without waiting for the START reply.
void VantrelDslrImaging::startLiveViewRequests() {
    stopDSLRPeriodicImageRequests();
    _startTimer->stop();
    _requestTimer->stop();
    _parts.capture.dslrLiveViewActive = true;
    _requestTimer->startPeriodic(kFramePeriodMs);
    _startGuiderFramesIfGuiding();
}

void VantrelDslrImaging::_startGuiderFramesIfGuiding() {
    if (_parts.state.guiderActive() && !_parts.guiderFrames.periodicRequestsActive()) _parts.guiderFrames.startTimer();
}

void VantrelDslrImaging::_requestDslrLiveViewFrame() {
    const CaptureBookkeeping& capture = _parts.capture;
    if (!_parts.status.isConnected() || !capture.dslrLiveViewActive) return;
    // During a capture frames are asked only in the pauses of a timelapse. Capture running with
    // the interval flag off queues nothing; with the flag on, or with no capture, the request goes
    // out.
    if (capture.dslrCaptureRunning && !capture.timelapseIntervalLiveView) return;
    _parts.link.queue().queueCommand(C::GET_DSLR_LIVE_VIEW_FRAME);
}

void VantrelDslrImaging::stopLiveViewRequests() {
    _startTimer->stop();
    _requestTimer->stop();
    _parts.link.queue().clearFrameOutstanding(C::GET_DSLR_LIVE_VIEW_FRAME);
    _parts.capture.dslrLiveViewActive = false;
}

// Contains no wait, so it finishes within the call. True means the stop was queued or the viewer's
// polling ended, not that the device has confirmed.
QCoro::Task<bool> VantrelDslrImaging::stopLiveView() {
    try {
        _startTimer->stop();
        _requestTimer->stop();
        _parts.capture.dslrLiveViewActive = false;
        _parts.link.queue().clearFrameOutstanding(C::GET_DSLR_LIVE_VIEW_FRAME);
        _emptyFrames = 0;
        // The device's live view is the controller's: a viewer only stops receiving it.
        if (_parts.status.isViewerMode() || !_parts.status.isMasterClient()) {
            _viewerFrameTimer->stop();
        } else {
            _parts.link.queue().queueCommand(C::STOP_DSLR_LIVE_VIEW);
        }
        _startGuiderFramesIfGuiding();
        co_return true;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error stopping live view: ") + exceptionText(error));
    }
    co_return false;
}

void VantrelDslrImaging::stopDSLRPeriodicImageRequests() {
    // The guider frame timer only ever runs while its requests are marked running.
    if (_parts.guiderFrames.periodicRequestsActive()) return;
    _parts.guiderFrames.stopTimer();
}

// Purely local: unlike stopLiveView it sends nothing to the device and does not bring back guider
// frames.
void VantrelDslrImaging::cancelTimers() {
    _startTimer->stop();
    _requestTimer->stop();
    _viewerFrameTimer->stop();
    _parts.capture.dslrLiveViewActive = false;
}

void VantrelDslrImaging::cancelViewerFrameTimer() { _viewerFrameTimer->stop(); }

void VantrelDslrImaging::_handleLiveViewFrame(const QByteArray& bytes) {
    // Done before the check for empty bytes, so an empty answer also ends the wait for this frame.
    _parts.link.queue().clearFrameOutstanding(C::GET_DSLR_LIVE_VIEW_FRAME);
    // A restart needs empty frames in a row; a frame arriving here starts the count again.
    _emptyFrames = 0;
    if (bytes.isEmpty()) return;
    try {
        // An arriving frame is itself proof of live view, so it switches both flags on when the
        // state does not show it yet.
        if (!_parts.state.dslrLiveViewActive()) _setLiveViewActive(true);
        _parts.state.updatedslrLiveView(bytes);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error processing live view frame: ") + exceptionText(error));
    }
}

void VantrelDslrImaging::_maybeRestartDslrLiveViewAfterEmptyFrame() {
    const VantrelLinkStatus& status = _parts.status;
    // Only a connected controller with live view on and no capture running may restart. In other
    // cases the empty frame is not even counted.
    if (!status.isConnected() || !liveViewActive() || _parts.capture.dslrCaptureRunning || status.isViewerMode() ||
        !status.isMasterClient()) {
        return;
    }
    if (++_emptyFrames < kEmptyFramesBeforeRestart) return;
    const qint64 now = Clock::instance().monotonicMs();
    // The count is kept when the gap has not passed, so the first empty frame after it restarts at
    // once. The very first restart has no earlier time and waits for no gap.
    if (_lastForcedRestartMs && now - *_lastForcedRestartMs < kForcedRestartGapMs) return;
    _emptyFrames = 0;
    // Noted before the outcome is known, so a failed restart also holds off the next one.
    _lastForcedRestartMs = now;
    addDebugMessage(QStringLiteral("DSLR live view: empty frames — forcing START"));
    _forceRestart();
}

QCoro::Task<> VantrelDslrImaging::_forceRestart() {
    AliveGuard alive(_parts.lifetime);
    // Force is needed because live view still counts as active here, and a plain start would
    // return as a duplicate.
    const bool started = co_await handleStartLiveView(true);
    if (alive && started) startLiveViewRequests();
}

// Viewers and role changes.

void VantrelDslrImaging::startViewerLiveView(ImagerType type) {
    switch (type) {
    case ImagerType::dslr: startViewerDSLRLiveView(); break;
    case ImagerType::ccd: _parts.ccdImaging.startViewerCCDLiveView(); break;
    case ImagerType::none: addDebugMessage(QStringLiteral("_startViewerLiveView: No active imager detected")); break;
    }
}

void VantrelDslrImaging::startViewerDSLRLiveView() {
    // Stops the CCD viewer timer as well, so a viewer does not poll both cameras after a switch.
    VantrelClientHooks::run(_parts.hooks.imaging.cancelViewerPollTimers);
    _setLiveViewActive(true);
    addDebugMessage(QStringLiteral("Viewer DSLR live view state set to active"));
    // A viewer never starts or stops live view on the device; it only asks for the frames.
    _viewerFrameTimer->startPeriodic(kFramePeriodMs);
}

QCoro::Task<> VantrelDslrImaging::resumeMasterLiveView() {
    const VantrelState& state = _parts.state;
    if (state.captureActive()) co_return;
    // The DSLR comes first when both cameras are ready. If its live view is already on, the CCD
    // branch is still tried.
    if (state.isDSLRInitialized() && !state.dslrLiveViewActive()) {
        co_await handleStartLiveView();
    } else if (state.ccdInitialized() && !state.ccdLiveViewActive()) {
        co_await _parts.ccdImaging.startCCDLiveView(true);
    }
}

// Captures.

void VantrelDslrImaging::pauseLiveViewFrameRequestsDuringCapture(const QString& reason) {
    // The live view flags stay as they are, since only the asking pauses. Stopping the timers
    // would not recall requests already queued, so these are removed too.
    _startTimer->stop();
    _requestTimer->stop();
    VantrelCommandQueue& queue = _parts.link.queue();
    queue.clearFrameOutstanding(C::GET_DSLR_LIVE_VIEW_FRAME);
    queue.removeQueued(C::GET_DSLR_LIVE_VIEW_FRAME);
    addDebugMessage(QStringLiteral("Paused live view frame requests during ") + reason);
}

QCoro::Task<> VantrelDslrImaging::setDslrTimelapseIntervalLiveView(bool on) {
    CaptureBookkeeping& capture = _parts.capture;
    if (on == capture.timelapseIntervalLiveView) co_return;
    // Set before the restart, because _requestDslrLiveViewFrame reads it to allow polling while
    // the capture is running.
    capture.timelapseIntervalLiveView = on;
    if (!on) {
        addDebugMessage(QStringLiteral("T interval: pausing DSLR live view polls for next still"));
        pauseLiveViewFrameRequestsDuringCapture(QStringLiteral("timelapse exposing"));
        co_return;
    }
    addDebugMessage(QStringLiteral("T interval: resuming DSLR live view polls"));
    AliveGuard alive(_parts.lifetime);
    const bool started = co_await handleStartLiveView(true);
    // The flag is read again because the next still may have begun during the wait; polling must
    // then stay paused.
    if (alive && started && capture.timelapseIntervalLiveView) startLiveViewRequests();
}

// Previews.

void VantrelDslrImaging::requestDSLRPreview() {
    try {
        // One of the three is enough: an initialized DSLR, a running DSLR capture or an active
        // quick photo.
        if (!_parts.state.isDSLRInitialized() && !_parts.capture.dslrCaptureRunning && !_parts.state.quickPhotoActive()) {
            addDebugMessage(QStringLiteral("Skipping DSLR preview request - DSLR not initialized and no active capture"));
            return;
        }
        addDebugMessage(QStringLiteral("Requesting DSLR preview image via PREVIEW_DSLR"));
        _parts.link.queue().queueCommand(C::PREVIEW_DSLR);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error requesting DSLR preview: ") + exceptionText(error));
    }
}

void VantrelDslrImaging::requestNewPreviews(qint64 dslrNumber, qint64 ccdNumber) {
    CaptureBookkeeping& capture = _parts.capture;
    // The first report after a connection only records the numbers.
    if (capture.lastDslrPreviewNumber && dslrNumber != *capture.lastDslrPreviewNumber) {
        addDebugMessage(QStringLiteral("New DSLR preview on the server (#%1) - requesting it").arg(dslrNumber));
        // Remembered now, because the capture may be over by the time the picture arrives.
        if (capture.dslrCaptureRunning || capture.keepPreviewAfterRun || _parts.state.captureActive())
            capture.previewIsOurs = true;
        _parts.link.queue().queueCommand(C::PREVIEW_DSLR);
    }
    if (capture.lastCcdPreviewNumber && ccdNumber != *capture.lastCcdPreviewNumber) {
        addDebugMessage(QStringLiteral("New CCD preview on the server (#%1) - requesting it").arg(ccdNumber));
        _parts.ccdImaging.requestCCDPreview();
    }
    capture.lastDslrPreviewNumber = dslrNumber;
    capture.lastCcdPreviewNumber = ccdNumber;
}

void VantrelDslrImaging::_handleDSLRPreviewImageResponse(const QByteArray& bytes) {
    if (!isCompleteJpeg(bytes)) return;
    CaptureBookkeeping& capture = _parts.capture;
    VantrelState& state = _parts.state;
    try {
        // Compared before the update below stores the new image. A picture delivered twice is
        // shown again but not saved twice.
        const bool sameAsLast = state.lastDSLRPreview() == bytes;
        const QString name = previewFileName(QStringLiteral("QV_"), localNow());
        // Without one of these reasons the picture still goes into the state and the gallery, but
        // with show false and no automatic preview.
        const bool show = capture.previewIsOurs || capture.keepPreviewAfterRun || state.quickPhotoActive() ||
                          state.captureActive() || capture.dslrCaptureRunning || state.manualPreviewActive();
        // Serves one picture only, so it is cleared once show has been worked out.
        capture.previewIsOurs = false;
        state.updateDSLRPreviewImage(bytes, name, show);
        capture.previewReceived = true;
        if (!sameAsLast) saveInBackground(bytes, name);
        capture.previewRequested = false;
        addDebugMessage(QStringLiteral("DSLR preview received successfully - resetting request flag"));
        capture.completeDslrPreview(bytes);
        if (show && capture.keepPreviewAfterRun) {
            state.keepCapturePreview();
            // While the run goes on the flag stays, so later pictures of the run are kept on
            // screen as well; the first one handled after its end clears it.
            if (!capture.dslrCaptureRunning && !state.captureActive()) capture.keepPreviewAfterRun = false;
        } else if (show && !state.manualPreviewActive() && !capture.keepPreviewAfterRun) {
            state.startAutoPreview();
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error handling preview image: ") + exceptionText(error));
        capture.previewRequested = false;
        // Answers whoever waits for the preview with nothing, so a failure here does not leave
        // them waiting.
        capture.completeDslrPreview(std::nullopt);
        state.cleardslrPreviewImage();
    }
}

void VantrelDslrImaging::_handlePreviewDSLRError() {
    addDebugMessage(QStringLiteral("DSLR preview not ready yet"));
    // Ends the request the way a failed image does, but leaves the preview already in the state
    // untouched.
    _parts.capture.previewRequested = false;
    _parts.capture.completeDslrPreview(std::nullopt);
}
