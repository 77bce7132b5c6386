/*
 * Starts, pauses, resumes and stops camera runs, either by commanding a DSLR through the device or
 * by having the mount controller run the sequence. Start and stop methods build a payload and
 * queue it or write it at once, so their true means the command went out, not that the camera
 * obeyed; the quick capture is the exception and waits for the answer. Replies come back through
 * handlers set in the constructor, which settle the running flags, the state and the status
 * polling. The bookkeeping and state objects are shared with the status code, which follows the
 * run from then on and also notices its end.
 */
#include "device/vantrel_capture_runs.h"

#include "device/vantrel_capture_status.h"
#include "device/vantrel_dslr_imaging.h"
#include "device/vantrel_link.h"
#include "device/vantrel_link_status.h"
#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/byte_codec.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "platform/timer.h"

#include <exception>
#include <stdexcept>

namespace {

using C = VantrelCommands;

// Success is a first byte of exactly 1; an empty payload reads as failure. Handlers that must tell
// a malformed reply from a refusal test for emptiness before calling this.
bool done(const QByteArray& payload) { return !payload.isEmpty() && quint8(payload[0]) == 1; }

// A negative figure would wrap round to a run of some 4294967295 s: it is refused before anything is sent.
template <typename Values>
QByteArray uint32Payload(const Values& values) {
    // Each value takes four bytes, highest first: {30, 10, 5} becomes 0000001E 0000000A 00000005,
    // 12 bytes with no length or separator.
    ByteWriter writer(Endian::Big);
    for (int value : values) {
        if (value < 0) throw std::invalid_argument("negative value in capture parameters");
        writer.u32(quint32(value));
    }
    return writer.take();
}
// A braced list gives the template nothing to deduce its type from, so this overload accepts it
// and names the type outright. The explicit argument also makes the call reach the template
// instead of this function again.
QByteArray uint32Payload(std::initializer_list<int> values) { return uint32Payload<std::initializer_list<int>>(values); }

// {4, 2, 60} gives "4,2,60"; an empty list gives an empty text, which is why mountCaptureText
// tests for one before adding its separator.
QString joined(const QList<int>& numbers) {
    QStringList texts;
    for (int number : numbers) texts << QString::number(number);
    return texts.join(QLatin1Char(','));
}

} // namespace

// No handler is set here for CAPTURE_DSLR or MOUNT_PAUSE_CAPTURE. The first is confirmed by the
// next readable capture status, the second is taken as done once it is written. The lambdas hold
// this object, so it has to outlive their use by the dispatcher.
VantrelCaptureRuns::VantrelCaptureRuns(Parts parts) : _parts(parts) {
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(C::STOP_CAPTURE_DSLR, [this](const QByteArray& p) { _handleStopCaptureDSLRResponse(p); });
    dispatcher.setHandler(C::START_SEQUENCE_DSLR, [this](const QByteArray& p) { _handleStartSequenceResponse(p); });
    dispatcher.setHandler(C::PAUSE_SEQUENCE_DSLR, [this](const QByteArray& p) {
        _handleSequenceAnswer(p, QStringLiteral("DSLR sequence pause response: "));
    });
    dispatcher.setHandler(C::RESUME_SEQUENCE_DSLR, [this](const QByteArray& p) {
        _handleSequenceAnswer(p, QStringLiteral("DSLR sequence resume response: "));
    });
    dispatcher.setHandler(C::START_TIMELAPSE_DSLR, [this](const QByteArray& p) { _handleDSLRTimelapseStartResponse(p); });
    dispatcher.setHandler(C::QUICK_CAPTURE_DSLR, [this](const QByteArray& p) { _handleQuickCaptureDSLRResponse(p); });
    dispatcher.setHandler(C::MOUNT_START_CAPTURE, [this](const QByteArray& p) { _handleMountStartCaptureResponse(p); });
    dispatcher.setHandler(C::MOUNT_STOP_CAPTURE, [this](const QByteArray& p) { _handleMountStopCaptureResponse(p); });
    dispatcher.setHandler(C::MOUNT_RESUME_CAPTURE, [this](const QByteArray&) { _handleMountResumeCaptureResponse(); });
}

// Decides by reason what becomes of a waiting quick capture and of the notice about a run cut by a
// lost link. Leaving on purpose drops both; lost replies, a restart or a role switch end only the
// quick capture and keep the notice.
void VantrelCaptureRuns::reset(VantrelReset reason) {
    switch (reason) {
    case VantrelReset::disconnect:
    case VantrelReset::disconnectFromServer:
        // The user left: nothing is to be said of the run once a link is back.
        _parts.capture.cutByLoss.forget();
        [[fallthrough]];
    case VantrelReset::repliesLost:
    case VantrelReset::linGuiderRestart:
    case VantrelReset::roleSwitch:
        // The member is emptied before complete is called, so whatever the completion wakes finds
        // no capture waiting. quickCaptureDSLR then sees false, skips its preview wait and
        // returns.
        if (_quickCapture) std::exchange(_quickCapture, std::nullopt)->complete(false);
        break;
    case VantrelReset::connectionLost:
        // Without a run or a quick photo under way there is no outcome to learn later, so the loss
        // is not noted.
        if (_parts.state.captureActive() || _parts.state.quickPhotoActive())
            _parts.captureStatus.linkLostUnderCapture();
        break;
    case VantrelReset::connectionReset:
    case VantrelReset::socketCleanup:
        break;
    }
}

// Payloads.

QByteArray VantrelCaptureRuns::captureDslrPayload(int exposureSeconds, int frames, int intervalSeconds) {
    return uint32Payload({exposureSeconds, frames, intervalSeconds});
}

// The number of steps is not checked here but in startDSLRSequence; 13 of them make 52 bytes.
QByteArray VantrelCaptureRuns::sequencePayload(const QList<int>& steps) { return uint32Payload(steps); }

// The message has three words like captureDslrPayload's, with the last one fixed at zero: 100
// frames every 5 s give 00000064 00000005 00000000.
QByteArray VantrelCaptureRuns::timelapsePayload(int frames, int intervalSeconds) {
    return uint32Payload({frames, intervalSeconds, 0});
}

// Mount commands carry text, not the binary words of the DSLR commands. The match is exact, so "a"
// or "15" is unknown and yields nothing.
std::optional<QByteArray> VantrelCaptureRuns::mountCaptureText(const QString& method, const MountCaptureOptions& o) {
    if (method == QStringLiteral("15s") || method == QStringLiteral("30s")) return method.toLatin1();
    if (method == QStringLiteral("A")) {
        if (o.astroSequence.isEmpty()) return QByteArray("A");
        // Counts 4 and 2 with a final 60 become "A|4,2,60". Without a sequence the bare "A" is
        // sent, with no trailing separator.
        return (QStringLiteral("A|") + joined(o.astroSequence)).toLatin1();
    }
    if (method == QStringLiteral("B") || method == QStringLiteral("T")) {
        // The order is shutter, interval, frames: B with 60 s, 5 s and 20 frames gives
        // "B|60|5|20". Options left at their defaults give "B|0|0|1".
        return QStringLiteral("%1|%2|%3|%4").arg(method).arg(o.shutterSeconds).arg(o.intervalSeconds).arg(o.frameCount).toLatin1();
    }
    return std::nullopt;
}

// DSLR runs.

void VantrelCaptureRuns::_prepareDslrIntervalometer() {
    // The mode is read from the state at this moment, so a caller has to store the mode before
    // starting the run. For astro and bulb the last picture stays on show afterwards; both
    // _requestFinalStatus and the status code's end of run look at this flag.
    CaptureBookkeeping& capture = _parts.capture;
    const CaptureMode mode = _parts.state.captureMode();
    capture.keepPreviewAfterRun = mode == CaptureMode::astro || mode == CaptureMode::bulb;
    // A preview left over from an earlier run would otherwise stop _detectFrameCompletion from
    // asking for the new run's first one.
    capture.previewReceived = false;
    capture.timelapseIntervalLiveView = false;
}

void VantrelCaptureRuns::_beginDslrRun(const QString& pauseReason) {
    _parts.dslrImaging.pauseLiveViewFrameRequestsDuringCapture(pauseReason);
    _prepareDslrIntervalometer();
}

// True means the command is queued. Whether the camera began shows only in the status reports that
// follow.
QCoro::Task<bool> VantrelCaptureRuns::startCaptureDSLR(int exposureSeconds, int frames, int intervalSeconds) {
    try {
        // The payload comes first because a negative number throws: the start then fails with live
        // view and bookkeeping untouched.
        const QByteArray payload = captureDslrPayload(exposureSeconds, frames, intervalSeconds);
        _beginDslrRun(QStringLiteral("bulb capture start"));
        _parts.link.queue().queueCommand(C::CAPTURE_DSLR, payload);
        // The run flags go up only after queueing has succeeded, so an exception there leaves no
        // run marked as active.
        _parts.capture.dslrCaptureRunning = true;
        // This command has no reply handler, so the start stays unconfirmed until a status settles
        // it. A readable report clears the flag; an idle one while it is still up is treated as a
        // refusal by the camera.
        _parts.capture.dslrStartUnconfirmed = true;
        _parts.state.updateCaptureActive(true);
        // Polling comes after the flags because a timer tick that finds nothing to follow stops
        // the timer again.
        _parts.captureStatus.startCaptureStatusPolling();
        co_return true;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error starting DSLR capture: ") + exceptionText(error));
    }
    co_return false;
}

QCoro::Task<bool> VantrelCaptureRuns::startDSLRSequence(QList<int> steps) {
    // Twelve frame counts, one for each exposure of the ladder, and the interval make 13. Lists of
    // 12 or 14 are turned away without a log line, before anything is touched.
    if (steps.size() != kLadderSteps + 1) co_return false;
    try {
        const QByteArray payload = sequencePayload(steps);
        _beginDslrRun(QStringLiteral("sequence capture start"));
        _parts.link.queue().queueCommand(C::START_SEQUENCE_DSLR, payload);
        // dslrStartUnconfirmed is not raised here, unlike in startCaptureDSLR: this command has
        // its own reply, and _handleStartSequenceResponse deals with a refusal.
        _parts.capture.dslrCaptureRunning = true;
        _parts.state.updateCaptureActive(true);
        _parts.captureStatus.startCaptureStatusPolling();
        co_return true;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error starting DSLR sequence: ") + exceptionText(error));
    }
    co_return false;
}

void VantrelCaptureRuns::_handleStartSequenceResponse(const QByteArray& payload) {
    // An empty reply counts as a refusal too, whereas the time-lapse handler only logs one and
    // leaves the run as it is.
    if (!done(payload)) {
        const QString text = QStringLiteral("Failed to start DSLR sequence");
        addDebugMessage(text);
        _parts.captureStatus.safeAddToStream(text);
        // Stopping the polling also clears the three running flags, so the refused run needs no
        // further bookkeeping here.
        _parts.captureStatus.stopCaptureStatusPolling();
        _parts.state.reportCaptureStartRefused(text);
        _parts.state.updateCaptureActive(false);
        return;
    }
    // Success repeats what the start did. That is harmless when nothing has changed, and it puts
    // the run back if the flags were cleared between the command and its reply.
    _parts.dslrImaging.pauseLiveViewFrameRequestsDuringCapture(QStringLiteral("sequence capture"));
    _parts.captureStatus.startCaptureStatusPolling();
    _parts.capture.dslrCaptureRunning = true;
    // The start gave no camera; the confirmed run is now recorded as the DSLR's.
    _parts.state.updateCaptureActive(true, CaptureCamera::dslr);
}

QCoro::Task<bool> VantrelCaptureRuns::startDSLRTimelapse(int frames, int intervalSeconds) {
    // After a wait the objects behind this one may be gone. The guard watches the lifetime object
    // and is tested after the wait and in the catch block, before any member is used.
    AliveGuard alive(_parts.lifetime);
    try {
        const QByteArray payload = timelapsePayload(frames, intervalSeconds);
        _beginDslrRun(QStringLiteral("timelapse capture start"));
        // Written straight to the wire and awaited, not queued as the sequence is, so the result
        // tells whether the write itself succeeded. The run flags wait for that.
        const bool written = co_await _parts.link.wire().sendCommand(C::START_TIMELAPSE_DSLR, payload);
        if (!alive) co_return false;
        if (written) {
            addDebugMessage(QStringLiteral("Timelapse started successfully"));
            _parts.capture.dslrCaptureRunning = true;
            // Cleared a second time, since a preview could have come in while the write was
            // awaited.
            _parts.capture.previewReceived = false;
            _parts.state.updateCaptureActive(true);
            _parts.captureStatus.startCaptureStatusPolling();
        } else {
            addDebugMessage(QStringLiteral("Failed to start timelapse"));
        }
        co_return written;
    } catch (const std::exception& error) {
        if (!alive) co_return false;
        addDebugMessage(QStringLiteral("Error starting timelapse: ") + exceptionText(error));
    }
    co_return false;
}

void VantrelCaptureRuns::_handleDSLRTimelapseStartResponse(const QByteArray& payload) {
    // A malformed reply says nothing about the run, so the flags and the polling are left as they
    // are.
    if (payload.isEmpty()) {
        addDebugMessage(QStringLiteral("Invalid timelapse start response payload"));
        return;
    }
    if (done(payload)) {
        _parts.dslrImaging.pauseLiveViewFrameRequestsDuringCapture(QStringLiteral("timelapse capture"));
        _prepareDslrIntervalometer();
        _parts.capture.dslrCaptureRunning = true;
        // Naming the mode matters: the live view between stills and the shorter delay before live
        // view returns at the end both depend on timeLapse being stored.
        _parts.state.updateCaptureActive(true, CaptureCamera::dslr, CaptureMode::timeLapse);
        _parts.captureStatus.startCaptureStatusPolling();
        _parts.captureStatus.safeAddToStream(QStringLiteral("Timelapse sequence started"));
        return;
    }
    addDebugMessage(QStringLiteral("Timelapse failed to start"));
    const QString text = QStringLiteral("Failed to start timelapse");
    _parts.captureStatus.safeAddToStream(text);
    // The camera refused the run; the link to the device is as open as before.
    _parts.captureStatus.stopCaptureStatusPolling();
    _parts.state.reportCaptureStartRefused(text);
    _parts.state.updateCaptureActive(false);
}

// Queues the command and changes nothing else. Polling goes on and the run stays marked as
// running, so the paused phase arrives with the status reports. pauseAstroSequence works
// differently and stops the polling.
QCoro::Task<bool> VantrelCaptureRuns::pauseDSLRSequence() {
    try {
        _parts.link.queue().queueCommand(C::PAUSE_SEQUENCE_DSLR);
        co_return true;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error pausing DSLR sequence: ") + exceptionText(error));
    }
    co_return false;
}

QCoro::Task<bool> VantrelCaptureRuns::resumeDSLRSequence() {
    try {
        _parts.link.queue().queueCommand(C::RESUME_SEQUENCE_DSLR);
        // Starting an active timer again would restart its period and put off the next status, so
        // it is started only when it stands still.
        if (!_parts.captureStatus.captureStatusPollingActive()) _parts.captureStatus.startCaptureStatusPolling();
        co_return true;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error resuming DSLR sequence: ") + exceptionText(error));
    }
    co_return false;
}

void VantrelCaptureRuns::_handleSequenceAnswer(const QByteArray& payload, const QString& prefix) {
    // Replies to pause and resume are only logged; no flag or state follows from them.
    if (payload.isEmpty()) return;
    addDebugMessage(prefix + (done(payload) ? QStringLiteral("success") : QStringLiteral("failed")));
}

// Waits twice: up to 120 s for the camera's answer, then, after a success, up to 20 s for the
// preview. The result reports the answer alone, so a picture whose preview never arrives still
// returns true.
QCoro::Task<bool> VantrelCaptureRuns::quickCaptureDSLR() {
    // The member is emptied as soon as the answer arrives, so this turns away a second call during
    // the first wait but not during the preview wait.
    if (_quickCapture && !_quickCapture->isCompleted()) {
        addDebugMessage(QStringLiteral("Quick DSLR capture already in progress"));
        co_return false;
    }
    AliveGuard alive(_parts.lifetime);
    CaptureBookkeeping& capture = _parts.capture;
    VantrelState& state = _parts.state;
    try {
        addDebugMessage(QStringLiteral("Starting single DSLR image capture using QUICK_CAPTURE_DSLR"));
        _parts.dslrImaging.pauseLiveViewFrameRequestsDuringCapture(QStringLiteral("quick DSLR capture"));
        capture.dslrLiveViewActive = false;
        state.updateDSLRLiveViewState(false);
        // A single picture is not a run. With this flag down, _detectFrameCompletion does not ask
        // for a preview on top of the one the reply handler requests.
        capture.dslrCaptureRunning = false;
        capture.previewReceived = false;
        state.setQuickPhotoActive(true);

        // Both completions are stored before the command is queued, so that a quick reply finds
        // them. The stored copies and the locals stand for the same wait: completing a member's
        // copy wakes the one awaited here.
        const Completion<QByteArray> preview;
        capture.dslrPreviewCompletion = preview;
        const Completion<bool> answer;
        _quickCapture = answer;
        _parts.link.queue().queueCommand(C::QUICK_CAPTURE_DSLR);

        // False comes from a failing reply or from reset; no value at all means the time ran out.
        std::optional<bool> taken = co_await answer.wait(kQuickCaptureWaitMs);
        if (!alive) co_return false;
        // The wait is over either way: the next quick capture is accepted, a late reply ignored.
        if (_quickCapture == answer) _quickCapture.reset();
        if (!taken) {
            addDebugMessage(QStringLiteral("Quick DSLR capture timed out after %1ms").arg(kQuickCaptureWaitMs));
            // A time-out is treated like a refusal, which skips the preview wait below.
            taken = false;
        }
        if (*taken) {
            const std::optional<QByteArray> bytes = co_await preview.wait(kQuickPreviewWaitMs);
            if (!alive) co_return false;
            // The wait also comes back empty when completeDslrPreview ended it without a picture.
            // Only a completion still open means the 20 s have passed.
            if (!bytes && !preview.isCompleted())
                addDebugMessage(QStringLiteral("DSLR preview was not received after quick capture"));
        }
        // During the wait another quick capture may have stored its own completion here; the
        // comparison keeps that one in place.
        if (capture.dslrPreviewCompletion == preview) capture.dslrPreviewCompletion.reset();
        state.setQuickPhotoActive(false);
        co_return *taken;
    } catch (const std::exception& error) {
        if (!alive) co_return false;
        addDebugMessage(QStringLiteral("Error in DSLR quick capture: ") + exceptionText(error));
    }
    // After an error nothing may stay pending: the answer is dropped so the next capture is
    // accepted, and the preview is completed empty to release whoever waits for it.
    _quickCapture.reset();
    state.setQuickPhotoActive(false);
    capture.completeDslrPreview(std::nullopt);
    co_return false;
}

void VantrelCaptureRuns::_handleQuickCaptureDSLRResponse(const QByteArray& payload) {
    try {
        const bool succeeded = done(payload);
        // The answer to a capture whose wait already ended starts nothing: no text, no preview.
        if (!_quickCapture) {
            addDebugMessage(QStringLiteral("Quick DSLR capture reply with no capture waiting - ignored"));
            return;
        }
        // Taken out first, so that a capture started as a result of complete can store its own
        // answer without this handler erasing it.
        Completion<bool> answer = *std::exchange(_quickCapture, std::nullopt);
        // This ends the first wait in quickCaptureDSLR, which on success goes on to wait for the
        // preview requested just below.
        answer.complete(succeeded);
        if (succeeded) {
            addDebugMessage(QStringLiteral("Quick DSLR capture completed on server"));
            _parts.captureStatus.safeAddToStream(QStringLiteral("Quick capture completed"));
            _parts.capture.previewIsOurs = true;
            _parts.dslrImaging.requestDSLRPreview();
            return;
        }
        addDebugMessage(payload.isEmpty() ? QStringLiteral("Invalid quick capture response payload")
                                          : QStringLiteral("Quick DSLR capture failed on server"));
        _parts.captureStatus.safeAddToStream(QStringLiteral("Quick capture failed"));
        // No picture will come, so the preview wait is closed now instead of being left to run
        // out.
        _parts.capture.completeDslrPreview(std::nullopt);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error handling QUICK_CAPTURE_DSLR response: ") + exceptionText(error));
    }
}

// Only queues the request. The run is taken down in _handleStopCaptureDSLRResponse, once the
// device has agreed.
QCoro::Task<bool> VantrelCaptureRuns::stopCaptureDSLR() {
    try {
        _parts.link.queue().queueCommand(C::STOP_CAPTURE_DSLR);
        co_return true;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error stopping DSLR capture: ") + exceptionText(error));
    }
    co_return false;
}

QCoro::Task<> VantrelCaptureRuns::_handleStopCaptureDSLRResponse(QByteArray payload) {
    // The payload is taken by value because this coroutine suspends, and a reference into the
    // dispatcher's data might not last that long. An empty or refusing reply leaves the run marked
    // as active and still polled.
    if (payload.isEmpty()) {
        addDebugMessage(QStringLiteral("Invalid stop capture response payload"));
        co_return;
    }
    if (!done(payload)) {
        _parts.captureStatus.safeAddToStream(QStringLiteral("Failed to stop capture"));
        co_return;
    }
    AliveGuard alive(_parts.lifetime);
    // This has to come before _requestFinalStatus, which may itself schedule live view to start
    // again.
    _parts.dslrImaging.stopLiveViewRequests();
    addDebugMessage(QStringLiteral("Stopped live view requests immediately after manual capture stop"));
    try {
        co_await _requestFinalStatus();
    } catch (const std::exception& error) {
        // A failed final status is only logged: the polling and the active flag below still have
        // to be cleared.
        if (!alive) co_return;
        addDebugMessage(QStringLiteral("Error getting final status: ") + exceptionText(error));
    }
    if (!alive) co_return;
    // Polling ends last because stopping it also discards a status request still waiting, which
    // could be the final one.
    _parts.captureStatus.stopCaptureStatusPolling();
    _parts.state.updateCaptureActive(false);
}

QCoro::Task<> VantrelCaptureRuns::_requestFinalStatus() {
    CaptureBookkeeping& capture = _parts.capture;
    VantrelState& state = _parts.state;
    // Mode and flag are read before the wait: a status reply arriving meanwhile can go through
    // _endOfRun and change them.
    const CaptureMode mode = state.captureMode();
    const bool keep = mode == CaptureMode::astro || mode == CaptureMode::bulb || capture.keepPreviewAfterRun;
    capture.timelapseIntervalLiveView = false;

    AliveGuard alive(_parts.lifetime);
    _parts.captureStatus.queueCaptureStatusCommand();
    // The reply itself is not awaited; the 100 ms just give it time to arrive. The clean-up below
    // runs whether it did or not.
    co_await sleepFor(kFinalStatusWaitMs);
    if (!alive) co_return;

    capture.dslrCaptureRunning = false;
    // Lowering this also disarms a pending preview time-out, which does nothing once the flag is
    // down.
    capture.previewRequested = false;
    state.updateCaptureActive(false);
    _parts.captureStatus.safeAddToStream(QStringLiteral("00:00:00 0s 0x 0s"));

    // Keeping the picture means returning here, before the preview is cleared and live view is
    // scheduled.
    if (keep) {
        addDebugMessage(QStringLiteral("DSLR stop — keeping last preview (mode %1)").arg(toText(mode)));
        state.keepCapturePreview();
        capture.keepPreviewAfterRun = false;
        co_return;
    }
    capture.keepPreviewAfterRun = false;
    state.cleardslrPreviewImage();
    if (!state.isDSLRInitialized()) co_return;
    // 400 ms after a time-lapse, 1000 ms after other runs.
    const int delay = mode == CaptureMode::timeLapse ? kTimelapseLiveViewMs : kLiveViewAfterStopMs;
    addDebugMessage(QStringLiteral("DSLR stop — live view in %1ms").arg(delay));
    Timer::singleShot(delay, _parts.lifetime, [this] {
        // Live view is checked when the timer fires, not when it is set, as something else may
        // have started it in between.
        if (!_parts.dslrImaging.liveViewActive()) _parts.dslrImaging.handleStartLiveView(true);
    });
}

// Mount-driven runs.

QCoro::Task<bool> VantrelCaptureRuns::_sendMountCommand(C command, QByteArray payload, MountTexts texts) {
    // Shared by the four mount commands. A missing connection is logged and answered with false
    // before anything is written; an exception ends in the same false.
    if (!_parts.status.isConnected()) {
        addDebugMessage(texts.notConnected);
        co_return false;
    }
    AliveGuard alive(_parts.lifetime);
    try {
        if (!texts.before.isEmpty()) addDebugMessage(texts.before);
        const bool written = co_await _parts.link.wire().sendCommand(command, std::move(payload));
        if (!alive) co_return false;
        // Pausing and resuming pass no text for failure, so their failed writes leave no line,
        // while a successful write is logged in each case.
        if (written || !texts.failed.isEmpty()) addDebugMessage(written ? texts.written : texts.failed);
        co_return written;
    } catch (const std::exception& error) {
        if (!alive) co_return false;
        addDebugMessage(texts.errorPrefix + exceptionText(error));
    }
    co_return false;
}

QCoro::Task<bool> VantrelCaptureRuns::startMountCapture(QString method, MountCaptureOptions options) {
    // An unknown method is refused here, even before the connection is looked at.
    const std::optional<QByteArray> text = mountCaptureText(method, options);
    if (!text) {
        addDebugMessage(QStringLiteral("Mount capture: Invalid capture method: %1 (must be 15s, 30s, A, B, or T)").arg(method));
        co_return false;
    }
    // Stays empty for "15s", "30s" and a plain "A", and _sendMountCommand then skips the line.
    QString before;
    if (method == QStringLiteral("B") || method == QStringLiteral("T")) {
        before = QStringLiteral("Mount capture B/T mode: shutter=%1, interval=%2, frames=%3")
                     .arg(options.shutterSeconds)
                     .arg(options.intervalSeconds)
                     .arg(options.frameCount);
    } else if (method == QStringLiteral("A") && !options.astroSequence.isEmpty()) {
        before = QStringLiteral("Mount capture A mode: sequence=") + joined(options.astroSequence);
    }
    const MountTexts texts{QStringLiteral("Mount capture: Not connected to server"), before,
                           QStringLiteral("Mount capture started with method: ") + method,
                           QStringLiteral("Failed to start mount capture with method: ") + method,
                           QStringLiteral("Error starting mount capture: ")};
    // No flag is set on success. The run counts as started only when
    // _handleMountStartCaptureResponse receives a 1.
    co_return co_await _sendMountCommand(C::MOUNT_START_CAPTURE, *text, texts);
}

void VantrelCaptureRuns::_handleMountStartCaptureResponse(const QByteArray& payload) {
    if (payload.isEmpty()) {
        addDebugMessage(QStringLiteral("Invalid mount start capture response payload length: %1").arg(payload.size()));
        return;
    }
    // There is nothing to undo on failure, since the start marked nothing.
    if (!done(payload)) {
        addDebugMessage(QStringLiteral("Mount capture start failed"));
        return;
    }
    addDebugMessage(QStringLiteral("Mount capture started successfully"));
    // Raised before polling starts, so the first tick has a run to follow.
    _parts.capture.mountCaptureRunning = true;
    _parts.state.updateCaptureActive(true, CaptureCamera::mount);
    _parts.captureStatus.startCaptureStatusPolling();
    addDebugMessage(QStringLiteral("Started capture status polling for mount capture"));
}

QCoro::Task<bool> VantrelCaptureRuns::stopMountCapture() {
    const MountTexts texts{QStringLiteral("Mount capture: Not connected to server"), {},
                           QStringLiteral("Mount capture stopped"), QStringLiteral("Failed to stop mount capture"),
                           QStringLiteral("Error stopping mount capture: ")};
    const QByteArray noPayload;
    co_return co_await _sendMountCommand(C::MOUNT_STOP_CAPTURE, noPayload, texts);
}

void VantrelCaptureRuns::_handleMountStopCaptureResponse(const QByteArray& payload) {
    if (payload.isEmpty()) {
        addDebugMessage(QStringLiteral("Invalid mount stop capture response payload length: %1").arg(payload.size()));
        return;
    }
    // A refused stop keeps the mount flag and the polling, and the run is followed as before.
    if (!done(payload)) {
        addDebugMessage(QStringLiteral("Mount capture stop failed"));
        return;
    }
    addDebugMessage(QStringLiteral("Mount capture stopped successfully"));
    _parts.capture.mountCaptureRunning = false;
    _parts.state.updateCaptureActive(false);
    _parts.captureStatus.stopCaptureStatusPolling();
    addDebugMessage(QStringLiteral("Stopped capture status polling for mount capture"));
}

void VantrelCaptureRuns::_storeFiguresWithMode(CaptureMode mode) {
    // The state takes the figures and the mode in one call, so the current figures are read back
    // and stored unchanged with the new mode.
    const VantrelState& state = _parts.state;
    _parts.state.updateCaptureStatus(state.captureFrameCount(), state.captureIntervalSeconds(),
                                     state.captureShutterSeconds(), state.captureTimeElapsed(), mode);
}

QCoro::Task<bool> VantrelCaptureRuns::pauseAstroSequence() {
    // _sendMountCommand's own guard protects only its own body, so this coroutine needs another
    // for the lines after its wait.
    AliveGuard alive(_parts.lifetime);
    const MountTexts texts{QStringLiteral("Not connected to server"), QStringLiteral("Sending MOUNT_PAUSE_CAPTURE command"),
                           QStringLiteral("Astro sequence paused command sent"), {},
                           QStringLiteral("Error pausing astro sequence: ")};
    const QByteArray noPayload;
    const bool written = co_await _sendMountCommand(C::MOUNT_PAUSE_CAPTURE, noPayload, texts);
    // A failed write changes nothing: the run stays active and polled.
    if (!alive || !written) co_return false;
    // With the polling stopped, the last figures stay frozen on show. The state's captureActive is
    // not touched, so the paused run still counts as active there.
    _parts.capture.mountCaptureRunning = false;
    _parts.captureStatus.stopCaptureStatusPolling();
    _storeFiguresWithMode(CaptureMode::paused);
    co_return true;
}

QCoro::Task<bool> VantrelCaptureRuns::resumeAstroSequence() {
    AliveGuard alive(_parts.lifetime);
    const MountTexts texts{QStringLiteral("Not connected to server"), QStringLiteral("Sending MOUNT_RESUME_CAPTURE command"),
                           QStringLiteral("Astro sequence resume command sent"), {},
                           QStringLiteral("Error resuming astro sequence: ")};
    const QByteArray noPayload;
    const bool written = co_await _sendMountCommand(C::MOUNT_RESUME_CAPTURE, noPayload, texts);
    if (!alive || !written) co_return false;
    // The flag goes up at once, but polling resumes only some time after the device's reply.
    _parts.capture.mountCaptureRunning = true;
    _storeFiguresWithMode(CaptureMode::active);
    co_return true;
}

void VantrelCaptureRuns::_handleMountResumeCaptureResponse() {
    // The reply's content is not looked at; its arrival is enough. Polling begins 8 s later, and
    // if nothing is left to follow by then, its first tick stops the timer again.
    Timer::singleShot(kMountResumePollingMs, _parts.lifetime, [this] { _parts.captureStatus.startCaptureStatusPolling(); });
}
