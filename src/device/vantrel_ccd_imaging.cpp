/*
 * Runs the CCD camera over the device link: live view, quick photos and videos, previews and
 * intervalometer runs. A request queues a command and returns or waits. The device's answer comes
 * back through handlers installed in the constructor, which complete the pending slot a quick
 * capture waits on or move the shared capture bookkeeping and state. Live view and captures
 * exclude each other, so a capture first pauses live view, and live view refuses to start while a
 * capture is active or the state's clock is not zero. Run flags are raised before the start
 * command is queued, and whatever ends a run must put the clock back to zero before live view can
 * return.
 */
#include "device/vantrel_ccd_imaging.h"

#include "device/preview_gallery.h"
#include "device/vantrel_ccd_settings.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_link.h"
#include "device/vantrel_link_status.h"
#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "platform/timer.h"

#include <QDateTime>
#include <QStringList>

#include <exception>
#include <stdexcept>

namespace {

using C = VantrelCommands;

// Also the test for "no run": startCCDLiveView and resumeCCDLiveView refuse while the state's
// elapsed clock is anything else.
const QString kIdleClock = QStringLiteral("00:00:00");
// The capture status of nothing running, as the screens show it.
const QString kIdleStatusText = QStringLiteral("00:00:00 0s 0x 0s");
const QString kPreviewPrefix = QStringLiteral("QV_CCD_");

// A restore of the live-view settings needs this long to settle on the camera.
constexpr int kRestoreSettleMs = 300;
// Used in place of kRestoreSettleMs when the isOnRelay callback is set and returns true.
constexpr int kRestoreSettleOnRelayMs = 50;
// The device answers a quick capture within its exposure plus this.
constexpr int kQuickCaptureMarginMs = 30000;
// Counted from the moment the device accepts the capture, so it adds to the time already spent
// waiting for that answer.
constexpr int kQuickPreviewWaitMs = 20000;
// Counted from the queueing of RECORD_CCD, so it has to cover the recording itself as well as the
// answer.
constexpr int kQuickVideoWaitMs = 90000;
// Live view comes back this long after the preview that ended a capture.
constexpr int kLiveViewAfterPreviewMs = 800;
constexpr int kFinalStatusWaitMs = 100;
constexpr int kStatusPollingDelayMs = 500;
constexpr int kShortRunSettleMs = 1000;
// A sequence payload is this many frame counts followed by the interval: 13 values of 4 bytes, 52
// bytes in all.
constexpr int kSequenceExposureCount = 12;

// Only a first byte of 1 is success. An empty payload counts as failure here, so handlers that
// treat "no answer content" differently must test for it first.
bool succeeded(const QByteArray& payload) { return !payload.isEmpty() && payload[0] == '\x01'; }

// Packs the values in order as 32-bit fields. A negative value throws, because the cast would turn
// -1 into 4294967295 frames or seconds. The run starters call this before they pause live view, so
// a bad argument leaves the camera as it was.
QByteArray uint32s(std::initializer_list<qint64> values) {
    ByteWriter writer;
    for (qint64 value : values) {
        if (value < 0) throw std::invalid_argument("negative value in capture parameters");
        writer.u32(quint32(value));
    }
    return writer.take();
}

// hh:mm:ss, the hours as many digits as they need.
QString durationClock(qint64 seconds) {
    const QLatin1Char zero('0');
    // The width of 2 is a minimum: 3725 s gives 01:02:05, and 360000 s gives 100:00:00.
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

// Log text such as "{exposure: 500, gain: 3}". Going through QVariant lets one template serve maps
// whose values are plain numbers and maps whose values are already variants.
template <typename Map>
QString describe(const Map& map) {
    QStringList entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        entries << it.key() + QStringLiteral(": ") + QVariant(it.value()).toString();
    }
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// A missing key gives nothing rather than 0, so a later restore can tell "not known" from a real
// zero and leave that setting alone.
std::optional<int> paramOf(const QMap<QString, qint64>& params, const QString& key) {
    if (!params.contains(key)) return std::nullopt;
    return int(params.value(key));
}

QDateTime localNowFromClock() { return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowUtcMicros() / 1000).toLocalTime(); }

} // namespace

VantrelCcdImaging::VantrelCcdImaging(Parts parts)
    : _parts(parts), _liveViewTimer(new Timer(parts.lifetime)), _viewerFrameTimer(new Timer(parts.lifetime)) {
    // The connections use the lifetime object as their context, while the lambdas hold this
    // object; that is why the destructor has to delete both timers itself.
    QObject::connect(_liveViewTimer, &Timer::timeout, _parts.lifetime, [this] { _performCCDPolling(); });
    QObject::connect(_viewerFrameTimer, &Timer::timeout, _parts.lifetime, [this] { _viewerFrameTick(); });

    VantrelLink& link = _parts.link;
    // Passed as a function rather than a value, so the queue sees the live-view state of the
    // moment it asks.
    link.queue().setCcdLiveViewStreaming([this] { return liveViewStreaming(); });
    VantrelReceiver::ImageHandlers& images = link.receiver().imageHandlers();
    images.ccdLiveViewData = [this](const QByteArray& jpeg) { _handleccdLiveViewData(jpeg); };
    images.ccdPreview = [this](const QByteArray& jpeg) { _handlePreviewCCD(jpeg); };

    VantrelDispatcher& dispatcher = link.dispatcher();
    dispatcher.setHandler(C::QUICK_CAPTURE_CCD, [this](const QByteArray& p) { _handleQuickCaptureCCDResponse(p); });
    dispatcher.setHandler(C::CAPTURE_CCD, [this](const QByteArray& p) { _handleCaptureCCDResponse(p); });
    dispatcher.setHandler(C::SEQUENCE_CCD, [this](const QByteArray& p) { _handleSequenceCCDResponse(p); });
    // Pause and resume share one handler; the flag only chooses the wording of the log and screen
    // texts.
    dispatcher.setHandler(C::PAUSE_SEQUENCE_CCD, [this](const QByteArray& p) { _handleSequenceStepResponse(p, true); });
    dispatcher.setHandler(C::RESUME_SEQUENCE_CCD,
                          [this](const QByteArray& p) { _handleSequenceStepResponse(p, false); });
    dispatcher.setHandler(C::TIMELAPSE_CCD, [this](const QByteArray&) { _handleTimelapseCCDResponse(); });
    dispatcher.setHandler(C::STOP_CCD_CAPTURE, [this](const QByteArray& p) { _handleStopCCDCaptureResponse(p); });
    dispatcher.setHandler(C::CCD_ERROR, [this](const QByteArray& p) { _handleCaptureCCDError(p); });
    // RECORD_CCD answers can belong to a quick video or to a live-view start. The third function
    // tells which: it holds while a video waits, and also after one has timed out with its answer
    // still to come, so that late answer is not read as live view having started.
    dispatcher.setRecordCcdHandlers([this](const QByteArray& p) { _handleQuickVideoResponse(p); },
                                    [this](const QByteArray& p) { _handleStartCCDLiveViewResponse(p); },
                                    [this] { return _pendingQuickVideo.has_value() || _quickVideoAnswerOwed; });

    VantrelClientHooks::Imaging& imaging = _parts.hooks.imaging;
    imaging.stopCcdLiveView = [this] { stopCCDLiveView(); };
    // Ends live view on this side only: the timer and both flags go, but no stop is queued and the
    // state is not told.
    imaging.cancelCcdLiveViewTimer = [this] {
        _cancelCCDLiveViewTimer();
        _liveViewRunning = false;
        _liveViewPaused = false;
    };
    imaging.markCcdLiveViewOff = [this] { _liveViewRunning = false; };
    imaging.startCcdLiveView = [this] { startCCDLiveView(true); };
    imaging.ccdLiveViewRunning = [this] { return _liveViewRunning; };
    imaging.ccdLiveViewStreaming = [this] { return liveViewStreaming(); };
    // Stops the ticks but keeps the running and paused flags, which is what allows
    // resumeCcdFrameTimer below to pick up again.
    imaging.cancelCcdFrameTimer = [this] { _cancelCCDLiveViewTimer(); };
    imaging.resumeCcdFrameTimer = [this] {
        // An active timer is left alone, so repeated calls do not keep pushing the next frame
        // request back by a full period.
        if (liveViewStreaming() && !_liveViewTimer->isActive()) _startCCDLiveViewTimer();
    };
    imaging.performCcdPolling = [this] { _performCCDPolling(); };
    imaging.startCcdLiveViewKeepingSettings = [this]() -> QCoro::Task<> { co_await startCCDLiveView(false); };
}

// Without this the timers could go on ticking into a destroyed object for as long as the lifetime
// object exists.
VantrelCcdImaging::~VantrelCcdImaging() {
    delete _liveViewTimer;
    delete _viewerFrameTimer;
}

void VantrelCcdImaging::reset(VantrelReset reason) {
    switch (reason) {
    case VantrelReset::disconnect:
    case VantrelReset::disconnectFromServer:
    case VantrelReset::linGuiderRestart:
    case VantrelReset::roleSwitch:
        // A late answer of the old link will not come over the new one.
        _quickVideoAnswerOwed = false;
        break;
    // Completing the slots wakes captureQuickCCD and captureQuickVideo at once with a failure;
    // otherwise a video would sit out its 90 s limit. Each slot is emptied before it is completed,
    // so code woken by the completion finds it free.
    case VantrelReset::repliesLost:
        // The link ended under a quick photo or video: it was not taken, or not that we know.
        if (_pendingQuickCapture) std::exchange(_pendingQuickCapture, std::nullopt)->complete(false);
        if (_pendingQuickVideo) std::exchange(_pendingQuickVideo, std::nullopt)->complete(false);
        if (_pendingPreview) _completePendingPreview(std::nullopt);
        break;
    default:
        break;
    }
}

// Live view for the master client.

QCoro::Task<bool> VantrelCcdImaging::startCCDLiveView(bool restoreSettings) {
    VantrelState& state = _parts.state;
    if (!state.ccdInitialized()) co_return false;
    // Both are tested because they change separately: the active flag can be down while the clock
    // of the last run is still on the state.
    if (state.captureActive() || state.captureTimeElapsed() != kIdleClock) {
        addDebugMessage(QStringLiteral("startCCDLiveView: Not starting live view - capture is in progress"));
        co_return false;
    }
    // A viewer does not drive the camera, so the request goes to the viewer live view with the
    // active imager. The true returned here reports the redirect, not that frames are arriving.
    if (_parts.status.isViewerMode()) {
        addDebugMessage(QStringLiteral("startCCDLiveView: Viewer client detected - redirecting to viewer live view"));
        if (_parts.hooks.imaging.startViewerLiveView)
            _parts.hooks.imaging.startViewerLiveView(state.activeImagerType());
        co_return true;
    }
    // Must come before the plain running test, since a paused live view still has _liveViewRunning
    // set. Resuming skips both the start spacing and the restore of settings.
    if (_liveViewRunning && _liveViewPaused) co_return co_await resumeCCDLiveView();
    if (_liveViewRunning) co_return true;

    // The spacing is measured from the last start that got past this check. Refused attempts do
    // not move the mark, so a caller that keeps trying gets through once the spacing is over.
    const qint64 now = Clock::instance().monotonicMs();
    if (_lastLiveViewStartMs && now - *_lastLiveViewStartMs < kLiveViewStartSpacingMs) {
        addDebugMessage(QStringLiteral("startCCDLiveView: Rate limited - too soon since last start (%1ms)")
                            .arg(now - *_lastLiveViewStartMs));
        co_return false;
    }
    _lastLiveViewStartMs = now;
    state.clearccdLiveView();

    // The awaits below can outlast the lifetime object. After each one the guard is tested before
    // a member is touched; any new await here needs the same test.
    AliveGuard alive(_parts.lifetime);
    bool failed = false;
    try {
        const VantrelCcdSettings& settings = _parts.ccdSettings;
        // Exposure and gain are restored as a pair; when either was not saved, the camera keeps
        // its present settings.
        if (restoreSettings && settings.originalCCDExposure() && settings.originalCCDGain()) {
            addDebugMessage(QStringLiteral("startCCDLiveView: Restoring saved settings: exposure=%1us, gain=%2")
                                .arg(*settings.originalCCDExposure())
                                .arg(*settings.originalCCDGain()));
            co_await _parts.ccdSettings.restoreOriginalCCDSettings();
            if (!alive) co_return false;
            const int settleMs = _parts.isOnRelay && _parts.isOnRelay() ? kRestoreSettleOnRelayMs : kRestoreSettleMs;
            co_await sleepFor(settleMs);
            if (!alive) co_return false;
        }
        // The flags go up before the first poll, because _performCCDPolling queues a request only
        // while liveViewStreaming() holds. The direct poll asks for the first frame without
        // waiting a timer period.
        _liveViewPaused = false;
        _liveViewRunning = true;
        state.updateCCDLiveViewState(true);
        _startCCDLiveViewTimer();
        _performCCDPolling();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error starting CCD live view: ") + exceptionText(error));
        failed = true;
    }
    if (failed) {
        _liveViewRunning = false;
        _liveViewPaused = false;
        state.updateCCDLiveViewState(false);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> VantrelCcdImaging::resumeCCDLiveView() {
    const VantrelState& state = _parts.state;
    // The same refusals as in startCCDLiveView, repeated because the camera pane and the end of a
    // short run can come here directly.
    if (!state.ccdInitialized() || state.captureActive() || state.captureTimeElapsed() != kIdleClock) co_return false;
    if (_parts.status.isViewerMode()) {
        if (_parts.hooks.imaging.startViewerLiveView)
            _parts.hooks.imaging.startViewerLiveView(state.activeImagerType());
        co_return true;
    }
    _liveViewPaused = false;
    // The two methods cannot call each other endlessly: start hands over to resume only when live
    // view is running, and resume hands over to start only when it is not. No settings are
    // restored on this path.
    if (!_liveViewRunning) co_return co_await startCCDLiveView(false);
    _startCCDLiveViewTimer();
    _performCCDPolling();
    addDebugMessage(QStringLiteral("CCD live view resumed"));
    co_return true;
}

// Leaves _liveViewRunning set, which is how a later start knows to resume instead of starting
// anew. No stop command goes to the device.
QCoro::Task<> VantrelCcdImaging::pauseCCDLiveView() {
    if (!_liveViewRunning && !_liveViewPaused) co_return;
    _liveViewPaused = true;
    _cancelCCDLiveViewTimer();
    _withdrawFrameRequests();
    addDebugMessage(QStringLiteral("CCD live view paused (polling stopped, camera armed)"));
}

QCoro::Task<bool> VantrelCcdImaging::stopCCDLiveView() {
    try {
        // Saved first, while the live-view values are still the current ones;
        // startCCDLiveView(true) is what puts saved settings back.
        _parts.ccdSettings.saveCurrentCCDSettings();
        _liveViewRunning = false;
        _liveViewPaused = false;
        _cancelCCDLiveViewTimer();
        _withdrawFrameRequests();
        // The queue is emptied before the stop goes in, so the stop is what the device gets next.
        VantrelCommandQueue& queue = _parts.link.queue();
        queue.clearCommandQueueForModeSwitch();
        // A viewer ends only its own side; the camera belongs to the controller and must go on
        // running for it.
        if (!_parts.status.isViewerMode()) queue.queueCommand(C::STOP_CCD_CAPTURE);
        _parts.state.updateCCDLiveViewState(false);
        addDebugMessage(QStringLiteral("CCD live view stopped - settings saved for restoration"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error stopping CCD live view: ") + exceptionText(error));
        co_return false;
    }
    co_return true;
}

void VantrelCcdImaging::_startCCDLiveViewTimer() {
    _liveViewTimer->startPeriodic(kLiveViewFrameMs);
    // The figure in this text is written out, so it has to be changed by hand together with
    // kLiveViewFrameMs.
    addDebugMessage(QStringLiteral("CCD live view timer started with 500ms interval"));
}

void VantrelCcdImaging::_cancelCCDLiveViewTimer() { _liveViewTimer->stop(); }

// Both steps are needed: one takes back a request not yet sent, the other drops the mark of one
// already sent. With the mark left standing, the one-request limit could hold back the first
// request after a resume.
void VantrelCcdImaging::_withdrawFrameRequests() {
    VantrelCommandQueue& queue = _parts.link.queue();
    queue.removeQueued(C::GET_CCD_IMAGE);
    queue.clearFrameOutstanding(C::GET_CCD_IMAGE);
}

void VantrelCcdImaging::_performCCDPolling() {
    if (_parts.status.isConnected()) {
        // The queue keeps at most one frame request queued or outstanding.
        if (liveViewStreaming()) _parts.link.queue().queueCommand(C::GET_CCD_IMAGE);
        return;
    }
    // A tick without a connection ends live view on this side. With _liveViewRunning down, the
    // next startCCDLiveView takes the full path instead of reporting that it already runs.
    addDebugMessage(QStringLiteral("CCD polling: Not connected, stopping timer"));
    _cancelCCDLiveViewTimer();
    _liveViewRunning = false;
    _parts.link.queue().clearFrameOutstanding(C::GET_CCD_IMAGE);
}

// Keeps the flag used here and the state shown on the screens in step.
void VantrelCcdImaging::_markLiveView(bool on) {
    _liveViewRunning = on;
    _parts.state.updateCCDLiveViewState(on);
}

void VantrelCcdImaging::_handleccdLiveViewData(const QByteArray& jpeg) {
    try {
        // On the master a frame that was still on its way when a capture began is dropped. A
        // viewer takes frames during a run too, since they are what it follows the controller's
        // camera by.
        if (!_parts.capture.ccdCaptureRunning || _parts.status.isViewerMode()) {
            _parts.state.updateccdLiveView(jpeg);
        } else {
            addDebugMessage(
                QStringLiteral("_handleccdLiveViewData: Skipping live view update during capture (master mode)"));
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in _handleccdLiveViewData: ") + exceptionText(error));
    }
}

void VantrelCcdImaging::_handleStartCCDLiveViewResponse(const QByteArray& payload) {
    // An empty answer is taken neither as success nor as refusal and leaves live view as it
    // stands.
    if (payload.isEmpty()) return;
    if (succeeded(payload)) {
        _markLiveView(true);
        addDebugMessage(QStringLiteral("CCD live view started successfully"));
        _startCCDLiveViewTimer();
    } else {
        addDebugMessage(QStringLiteral("Failed to start CCD live view"));
        _markLiveView(false);
    }
}

// Answers both stopCCDLiveView and stopCaptureCCD, which queue the same command. After a stopped
// run, success therefore also ends a live view that was only paused, and the next one is a fresh
// start. A failed or empty answer changes nothing.
void VantrelCcdImaging::_handleStopCCDCaptureResponse(const QByteArray& payload) {
    if (payload.isEmpty()) {
        addDebugMessage(QStringLiteral("Invalid stop CCD capture response payload"));
    } else if (succeeded(payload)) {
        // Off on the device: nothing left for the frame timer to ask.
        _cancelCCDLiveViewTimer();
        _markLiveView(false);
        addDebugMessage(QStringLiteral("CCD capture stopped successfully"));
    } else {
        addDebugMessage(QStringLiteral("Failed to stop CCD capture"));
    }
}

// Live view for a viewer: it only receives what the controller's camera produces.

void VantrelCcdImaging::startViewerCCDLiveView() {
    // Runs before the timer is started, so that cancelling the viewer timers cannot stop the one
    // started here.
    VantrelClientHooks::run(_parts.hooks.imaging.cancelViewerPollTimers);
    _markLiveView(true);
    _viewerFrameTimer->startPeriodic(kLiveViewFrameMs);
}

void VantrelCcdImaging::cancelViewerCcdFrameTimer() { _viewerFrameTimer->stop(); }

// Ends itself when the client stops being a viewer or loses the connection, so a role switch need
// not reach this timer first.
void VantrelCcdImaging::_viewerFrameTick() {
    if (_parts.status.isViewerMode() && _parts.status.isConnected()) {
        _parts.link.queue().queueCommand(C::GET_CCD_IMAGE);
    } else {
        _viewerFrameTimer->stop();
    }
}

// Previews.

void VantrelCcdImaging::requestCCDPreview() {
    try {
        // Only queues the request; the picture arrives later in _handlePreviewCCD.
        _parts.link.queue().queueCommand(C::GET_PREVIEW_CCD);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error requesting CCD preview: ") + exceptionText(error));
    }
}

void VantrelCcdImaging::_completePendingPreview(std::optional<QByteArray> bytes) {
    if (!_pendingPreview) return;
    // The slot is emptied before the waiter is woken. Completing with nothing ends the wait
    // without a picture, which captureQuickCCD can tell from a timeout by isCompleted().
    Completion<QByteArray> pending = *std::exchange(_pendingPreview, std::nullopt);
    if (bytes) pending.complete(std::move(*bytes));
    else pending.completeWithNothing();
}

void VantrelCcdImaging::_handlePreviewCCD(const QByteArray& jpeg) {
    try {
        // A whole JPEG ends in the bytes FF D9, so a picture cut short is caught here. The size is
        // tested first to keep the two index reads in range. A waiting quick capture is released
        // at once instead of waiting out its limit.
        if (jpeg.size() < 2 || jpeg[jpeg.size() - 2] != '\xFF' || jpeg[jpeg.size() - 1] != '\xD9') {
            addDebugMessage(QStringLiteral("Invalid JPEG data received for CCD - missing end marker"));
            _completePendingPreview(std::nullopt);
            return;
        }
        VantrelState& state = _parts.state;
        CaptureBookkeeping& capture = _parts.capture;
        if (_pendingPreview) {
            _completePendingPreview(jpeg);
            // With no status polling there is no run behind this preview, so the quick capture is
            // over and live view may return. While polling is active, the run's own end clears
            // these flags.
            if (!_parts.captureStatus.captureStatusPollingActive()) {
                capture.ccdCaptureRunning = false;
                state.updateCaptureActive(false);
                _startLiveViewLater(false);
            }
        }
        // Compared before the new picture is stored. The same bytes sent twice are shown again but
        // saved to the gallery once.
        const bool same = state.lastCCDPreview() == jpeg;
        state.updateCCDPreviewImage(jpeg);
        // prepareIntervalometerCamera sets this for astro, bulb and timelapse runs, and
        // captureQuickCCD clears it, so a quick photo takes the automatic preview path.
        if (capture.ccdRunIsSequence) state.keepCapturePreview();
        else state.startAutoPreview();

        if (!same) {
            // The name is made now so that it carries the arrival time, not the time after the
            // save delay. The lambda holds its own copy of the picture, which later previews
            // cannot replace.
            const QString name = previewFileName(kPreviewPrefix, localNowFromClock());
            Timer::singleShot(kPreviewSaveDelayMs, _parts.lifetime,
                              [jpeg, name] { savePreviewImageToGallery(jpeg, name); });
        }
        _parts.previews.post();
        _parts.texts.post(QStringLiteral("Captured CCD frame"));

        // A zero clock in a run that is still marked as running means this was its last picture.
        // _beginRun clears the last clock, so a new run cannot meet this condition before a status
        // has reported zero.
        if (capture.lastClock == kIdleClock && capture.ccdCaptureRunning &&
            _parts.captureStatus.captureStatusPollingActive()) {
            _finishRunAfterLastPreview();
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error processing CCD preview image: ") + exceptionText(error));
        _completePendingPreview(std::nullopt);
    }
}

QCoro::Task<> VantrelCcdImaging::_finishRunAfterLastPreview() {
    // The nested call returns normally even when the lifetime object has gone, so the guard has to
    // be tested again here.
    AliveGuard alive(_parts.lifetime);
    co_await _requestFinalCCDStatus();
    if (!alive) co_return;
    _parts.captureStatus.stopCaptureStatusPolling();
    _parts.capture.ccdCaptureRunning = false;
    _parts.state.updateCaptureActive(false);
    _parts.texts.post(kIdleStatusText);
}

QCoro::Task<> VantrelCcdImaging::_requestFinalCCDStatus() {
    AliveGuard alive(_parts.lifetime);
    // Waits a fixed 100 ms and not for the reply itself. Everything below then forces the idle
    // state, whether or not a reply came in that time.
    _parts.link.queue().queueCommand(C::GET_CAPTURE_STATUS);
    co_await sleepFor(kFinalStatusWaitMs);
    if (!alive) co_return;
    _parts.captureStatus.stopCaptureStatusPolling();
    _parts.capture.ccdCaptureRunning = false;
    _parts.state.updateCaptureActive(false);
    // The final status may come too soon after the last one to be taken; the run's clock must
    // not stay on the state, or live view would be refused as if a capture still ran.
    _parts.state.updateCaptureStatus(0, 0, 0, kIdleClock);
    _parts.texts.post(kIdleStatusText);
    _parts.state.clearCCDPreviewImage();
    if (_parts.state.ccdInitialized()) _startLiveViewLater(true);
}

void VantrelCcdImaging::_startLiveViewLater(bool explainWhenBusy) {
    // The conditions are read when the timer fires, because another capture can begin during the
    // 800 ms. The lifetime object as context drops the call if it goes away first.
    Timer::singleShot(kLiveViewAfterPreviewMs, _parts.lifetime, [this, explainWhenBusy] {
        const VantrelState& state = _parts.state;
        if (state.captureActive()) {
            if (explainWhenBusy) addDebugMessage(QStringLiteral("Not restarting live view - capture still active"));
            return;
        }
        // A live view the capture only paused stays paused until the camera pane resumes it.
        if (state.ccdInitialized() && !_liveViewRunning) startCCDLiveView(true);
    });
}

// Quick capture and quick video.

QCoro::Task<bool> VantrelCcdImaging::captureQuickCCD() {
    // The slot is what refuses a second call. It is freed when the device answers, when this
    // capture gives up, or when the replies are lost.
    if (_pendingQuickCapture) {
        addDebugMessage(QStringLiteral("Quick CCD capture already in progress"));
        co_return false;
    }
    VantrelState& state = _parts.state;
    CaptureBookkeeping& capture = _parts.capture;
    const VantrelCcdSettings& settings = _parts.ccdSettings;
    addDebugMessage(QStringLiteral("Starting single CCD image capture using QUICK_CAPTURE_CCD"));
    addDebugMessage(QStringLiteral("CCD Capture: Current exposure: %1us, gain: %2")
                        .arg(settings.lastSentExposure())
                        .arg(settings.lastSentGain()));
    addDebugMessage(QStringLiteral("CCD Capture: Current camera params: ") + describe(state.ccdCameraParams()));
    addDebugMessage(QStringLiteral("CCD Capture: Settings state: ") + describe(settings.getCurrentCCDSettingsState()));

    AliveGuard alive(_parts.lifetime);
    // Claimed before the pause, so a second call meanwhile is refused.
    const Completion<bool> result;
    // The slot and the local variable refer to one completion: the answer handler completes it
    // through the slot while this coroutine waits on its own. Comparing the two later shows
    // whether the slot still belongs to this capture.
    _pendingQuickCapture = result;
    bool failed = false;
    bool answer = false;
    try {
        co_await pauseCCDLiveView();
        if (!alive) co_return false;
        capture.ccdRunIsSequence = false;
        capture.ccdCaptureRunning = true;
        state.setQuickPhotoActive(true);
        // Set up before the command is queued, so the preview requested by the answer handler
        // always finds its waiter.
        const Completion<QByteArray> preview;
        _pendingPreview = preview;
        _parts.link.queue().queueCommand(C::QUICK_CAPTURE_CCD);

        // Falls back to the timing exposure when no usable one was sent. With 2,000,000 us the
        // limit is 2000 + 30000 = 32000 ms.
        const int exposure = settings.lastSentExposure() >= 1 ? settings.lastSentExposure() : settings.timingExposure();
        const int limitMs = int(usToMs(exposure)) + kQuickCaptureMarginMs;
        // Three outcomes: true for taken, false for refused or link lost, and nothing for a
        // timeout.
        std::optional<bool> taken = co_await result.wait(limitMs);
        if (!alive) co_return false;
        if (!taken) {
            addDebugMessage(QStringLiteral("Quick CCD capture timed out after %1ms").arg(limitMs));
            // Given up: this one's preview is not waited for, and the slot is freed below, so the
            // next quick capture is accepted and a late answer finds nothing waiting.
            if (_pendingPreview == preview) _completePendingPreview(std::nullopt);
        }
        answer = taken.value_or(false);
        if (answer) {
            // A missing picture does not change the answer: the device has already confirmed the
            // photo, so the call still returns true.
            const std::optional<QByteArray> picture = co_await preview.wait(kQuickPreviewWaitMs);
            if (!alive) co_return false;
            // An uncompleted preview means the wait ran out, so its slot must be freed here. If it
            // was completed with nothing, the slot is already empty.
            if (!picture && !preview.isCompleted()) {
                addDebugMessage(QStringLiteral("CCD preview was not received after quick capture"));
                if (_pendingPreview == preview) _pendingPreview.reset();
            }
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error capturing CCD image: ") + exceptionText(error));
        failed = true;
    }
    // The answer handler may have emptied the slot long ago and another capture may have claimed
    // it since, so only this capture's own entry is removed.
    if (_pendingQuickCapture == result) _pendingQuickCapture.reset();
    capture.ccdCaptureRunning = false;
    state.setQuickPhotoActive(false);
    if (failed) {
        _parts.captureStatus.stopCaptureStatusPolling();
        _completePendingPreview(std::nullopt);
        co_return false;
    }
    co_return answer;
}

void VantrelCcdImaging::_handleQuickCaptureCCDResponse(const QByteArray& payload) {
    try {
        if (!_pendingQuickCapture) {
            // The capture gave up waiting; what it took is not asked for any more.
            addDebugMessage(QStringLiteral("QUICK_CAPTURE_CCD response with no capture waiting - ignored"));
            return;
        }
        const bool ok = succeeded(payload);
        Completion<bool> pending = *std::exchange(_pendingQuickCapture, std::nullopt);
        pending.complete(ok);
        // Only a confirmed photo has a preview to ask for. On any other answer the preview slot is
        // released below, since no picture will come to fill it.
        if (ok) {
            requestCCDPreview();
            return;
        }
        addDebugMessage(payload.isEmpty() ? QStringLiteral("Invalid QUICK_CAPTURE_CCD response payload")
                                          : QStringLiteral("Quick CCD capture failed on server"));
        _completePendingPreview(std::nullopt);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error handling QUICK_CAPTURE_CCD response: ") + exceptionText(error));
    }
}

QCoro::Task<bool> VantrelCcdImaging::captureQuickVideo() {
    if (_pendingQuickVideo) {
        addDebugMessage(QStringLiteral("Quick CCD video already in progress"));
        co_return false;
    }
    AliveGuard alive(_parts.lifetime);
    VantrelState& state = _parts.state;
    const Completion<bool> result;
    _pendingQuickVideo = result;
    bool answer = false;
    try {
        co_await pauseCCDLiveView();
        if (!alive) co_return false;
        // Raised after the pause and lowered on the common path at the end, which a timeout and an
        // exception reach too.
        state.setQuickVideoActive(true);
        // The next RECORD_CCD answer is this video's.
        _quickVideoAnswerOwed = false;
        _parts.link.queue().queueCommand(C::RECORD_CCD, uint32s({kQuickVideoLengthMs}));
        const std::optional<bool> recorded = co_await result.wait(kQuickVideoWaitMs);
        if (!alive) co_return false;
        if (!recorded) {
            addDebugMessage(QStringLiteral("Quick CCD video timed out"));
            // The device may still answer after the timeout. The owed flag keeps that answer
            // directed to _handleQuickVideoResponse, which drops it. If the slot is no longer this
            // video's, there is nothing to mark.
            if (_pendingQuickVideo == result) {
                _pendingQuickVideo.reset();
                _quickVideoAnswerOwed = true;
            }
        }
        answer = recorded.value_or(false);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error capturing CCD video: ") + exceptionText(error));
    }
    if (_pendingQuickVideo == result) _pendingQuickVideo.reset();
    state.setQuickVideoActive(false);
    co_return answer;
}

void VantrelCcdImaging::_handleQuickVideoResponse(const QByteArray& payload) {
    if (!_pendingQuickVideo) {
        // The one late answer has now come, so the next RECORD_CCD answer is free to mean a
        // live-view start.
        _quickVideoAnswerOwed = false;
        addDebugMessage(QStringLiteral("RECORD_CCD response after the quick video gave up - ignored"));
        return;
    }
    Completion<bool> pending = *std::exchange(_pendingQuickVideo, std::nullopt);
    pending.complete(succeeded(payload));
}

// Intervalometer runs.

QCoro::Task<> VantrelCcdImaging::prepareIntervalometerCamera() {
    CaptureBookkeeping& capture = _parts.capture;
    // Lowered for each run so that resumeLiveViewAfterShortCcdRun can do its work once after it.
    capture.ccdLiveViewRestored = false;
    const CaptureMode mode = _parts.state.captureMode();
    capture.ccdRunIsSequence =
        mode == CaptureMode::astro || mode == CaptureMode::bulb || mode == CaptureMode::timeLapse;
    const QMap<QString, qint64> params = _parts.state.ccdCameraParams();
    // The live-view exposure and gain are noted before the run starts, to be sent back after it. A
    // value the state does not hold stays empty and is not restored.
    capture.savedCcdLiveViewExposure = paramOf(params, QStringLiteral("exposure"));
    capture.savedCcdLiveViewGain = paramOf(params, QStringLiteral("gain"));
    co_await pauseCCDLiveView();
}

// Called before the start command is queued, so that the device's answer finds the flags already
// up. A refusal takes them down again through _endRefusedRun.
void VantrelCcdImaging::_beginRun() {
    CaptureBookkeeping& capture = _parts.capture;
    capture.ccdCaptureRunning = true;
    capture.ccdClockSeen = false;
    // The last clock still holds the previous run's end; a preview arriving before this run's
    // first status would otherwise be taken for this run's last one and end it.
    capture.lastClock.clear();
    _parts.state.updateCaptureActive(true);
}

// For a start that threw on this side. It clears what _beginRun raised and may run even if
// _beginRun was not reached.
void VantrelCcdImaging::_abandonRunStart(const QString& line) {
    addDebugMessage(line);
    _parts.capture.ccdCaptureRunning = false;
    _parts.state.updateCaptureActive(false);
    _parts.captureStatus.stopCaptureStatusPolling();
}

QCoro::Task<bool> VantrelCcdImaging::startCaptureCCD(int shutterSeconds, int frames, int intervalSeconds) {
    addDebugMessage(QStringLiteral("Starting CCD sequence capture with parameters:"));
    addDebugMessage(QStringLiteral("  Shutter: %1 seconds").arg(shutterSeconds));
    addDebugMessage(QStringLiteral("  Frames: %1").arg(frames));
    addDebugMessage(QStringLiteral("  Interval: %1 seconds").arg(intervalSeconds));
    AliveGuard alive(_parts.lifetime);
    std::optional<QString> error;
    try {
        // Built first, so that a negative argument throws before live view is paused or a flag is
        // raised.
        const QByteArray payload = uint32s({shutterSeconds, frames, intervalSeconds});
        co_await prepareIntervalometerCamera();
        if (!alive) co_return false;
        VantrelState& state = _parts.state;
        state.notifyChanged(VantrelConcern::capture);
        addDebugMessage(QStringLiteral("Sending CAPTURE_CCD command with payload size: %1").arg(payload.size()));
        _beginRun();
        // Intervals lie between frames, so there is one fewer than frames: 10 frames of 30 s at 5
        // s give 300 + 45 = 345 s, shown as 00:05:45. With no frames the interval part is 0
        // instead of negative. The 64-bit casts keep long runs from overflowing int.
        const qint64 seconds =
            qint64(shutterSeconds) * frames + (frames >= 1 ? qint64(intervalSeconds) * (frames - 1) : 0);
        // Puts the expected length on the screens before the first status; while that clock is not
        // zero it also keeps live view from starting.
        state.updateCaptureStatus(frames, intervalSeconds, shutterSeconds, durationClock(seconds));
        Timer::singleShot(kStatusPollingDelayMs, _parts.lifetime, [this] {
            // Tested when the timer fires, because the run can be refused or stopped within the
            // 500 ms and polling must not start for it then.
            if (_parts.capture.ccdCaptureRunning) _parts.captureStatus.startCaptureStatusPolling();
        });
        _parts.link.queue().queueCommand(C::CAPTURE_CCD, payload);
    } catch (const std::exception& thrown) {
        error = exceptionText(thrown);
    }
    if (error) {
        _abandonRunStart(QStringLiteral("Error starting CCD capture: ") + *error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> VantrelCcdImaging::startCCDSequence(QList<int> frameCounts, int intervalSeconds) {
    addDebugMessage(QStringLiteral("Starting CCD sequence with interval: %1 seconds").arg(intervalSeconds));
    AliveGuard alive(_parts.lifetime);
    std::optional<QString> error;
    try {
        // A shorter list would make the index loop below read past its end. Counts after the
        // twelfth are not sent.
        if (frameCounts.size() < kSequenceExposureCount) {
            throw std::invalid_argument("expected 12 frame counts, got " + std::to_string(frameCounts.size()));
        }
        ByteWriter writer;
        for (int i = 0; i < kSequenceExposureCount; ++i) writer.bytes(uint32s({frameCounts[i]}));
        writer.bytes(uint32s({intervalSeconds}));
        const QByteArray payload = writer.take();
        co_await prepareIntervalometerCamera();
        if (!alive) co_return false;
        _beginRun();
        // An active poll is left running rather than restarted; the answer handler makes the same
        // test.
        if (!_parts.captureStatus.captureStatusPollingActive()) _parts.captureStatus.startCaptureStatusPolling();
        _parts.link.queue().queueCommand(C::SEQUENCE_CCD, payload);
    } catch (const std::exception& thrown) {
        error = exceptionText(thrown);
    }
    if (error) {
        _abandonRunStart(QStringLiteral("Error starting CCD sequence: ") + *error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> VantrelCcdImaging::captureCCDTimelapse(int frames, int intervalSeconds) {
    addDebugMessage(QStringLiteral("Starting CCD timelapse capture: %1 frames, %2 second intervals")
                        .arg(frames)
                        .arg(intervalSeconds));
    AliveGuard alive(_parts.lifetime);
    std::optional<QString> error;
    try {
        const QByteArray payload = uint32s({frames, intervalSeconds});
        co_await prepareIntervalometerCamera();
        if (!alive) co_return false;
        _beginRun();
        // Polling is not started here but in _handleTimelapseCCDResponse, so the failure path
        // below has no polling of its own to stop.
        _parts.link.queue().queueCommand(C::TIMELAPSE_CCD, payload);
        addDebugMessage(QStringLiteral("CCD timelapse command sent: %1 frames").arg(frames));
    } catch (const std::exception& thrown) {
        error = exceptionText(thrown);
    }
    if (error) {
        addDebugMessage(QStringLiteral("Error starting CCD timelapse: ") + *error);
        _parts.capture.ccdCaptureRunning = false;
        _parts.state.updateCaptureActive(false);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> VantrelCcdImaging::pauseCCDSequence() {
    addDebugMessage(QStringLiteral("Pausing CCD sequence"));
    // True means only that the command was queued. The outcome arrives in
    // _handleSequenceStepResponse, and the run stays marked as running, so the status is still
    // followed.
    _parts.link.queue().queueCommand(C::PAUSE_SEQUENCE_CCD);
    co_return true;
}

QCoro::Task<bool> VantrelCcdImaging::resumeCCDSequence() {
    addDebugMessage(QStringLiteral("Resuming CCD sequence"));
    _parts.link.queue().queueCommand(C::RESUME_SEQUENCE_CCD);
    co_return true;
}

QCoro::Task<bool> VantrelCcdImaging::stopCaptureCCD() {
    // Releases a quick capture waiting for its picture before the flags go down. The run ends on
    // this side at once, without waiting for the device to confirm the stop.
    _completePendingPreview(std::nullopt);
    _parts.capture.ccdCaptureRunning = false;
    _parts.state.updateCaptureActive(false);
    _parts.captureStatus.stopCaptureStatusPolling();
    _parts.link.queue().queueCommand(C::STOP_CCD_CAPTURE);
    co_return true;
}

void VantrelCcdImaging::_handleCaptureCCDResponse(const QByteArray& payload) {
    // An empty answer leaves the run as _beginRun set it; only an explicit refusal ends it.
    if (payload.isEmpty()) {
        addDebugMessage(QStringLiteral("Invalid CCD capture response payload"));
        return;
    }
    if (!succeeded(payload)) {
        _endRefusedRun(QStringLiteral("Failed to start CCD capture"));
        return;
    }
    _parts.capture.ccdCaptureRunning = true;
    // _beginRun raised the flag without naming a camera; the confirmed start now ties the run to
    // the CCD.
    _parts.state.updateCaptureActive(true, CaptureCamera::ccd);
    _parts.texts.post(QStringLiteral("CCD capture sequence started"));
    // The phase of the previous run must not carry over into this one.
    _parts.capture.lastPhase.clear();
    _parts.captureStatus.startCaptureStatusPolling();
}

void VantrelCcdImaging::_handleSequenceCCDResponse(const QByteArray& payload) {
    if (payload.isEmpty()) return;
    const bool ok = succeeded(payload);
    addDebugMessage(QStringLiteral("CCD sequence response: ") +
                    (ok ? QStringLiteral("success") : QStringLiteral("failed")));
    if (!ok) {
        _endRefusedRun(QStringLiteral("Failed to start CCD sequence"));
        return;
    }
    _parts.capture.ccdCaptureRunning = true;
    _parts.state.updateCaptureActive(true, CaptureCamera::ccd);
    _parts.capture.lastPhase.clear();
    if (!_parts.captureStatus.captureStatusPollingActive()) _parts.captureStatus.startCaptureStatusPolling();
    _parts.texts.post(QStringLiteral("CCD sequence started"));
}

void VantrelCcdImaging::_handleSequenceStepResponse(const QByteArray& payload, bool pause) {
    if (payload.isEmpty()) return;
    const bool ok = succeeded(payload);
    addDebugMessage(
        (pause ? QStringLiteral("Pause sequence response: ") : QStringLiteral("Resume sequence response: ")) +
        (ok ? QStringLiteral("success") : QStringLiteral("failed")));
    // Only the text changes: neither answer touches the run flags or the polling.
    if (pause) _parts.texts.post(ok ? QStringLiteral("Sequence paused") : QStringLiteral("Failed to pause sequence"));
    else _parts.texts.post(ok ? QStringLiteral("Sequence resumed") : QStringLiteral("Failed to resume sequence"));
}

void VantrelCcdImaging::_handleTimelapseCCDResponse() {
    addDebugMessage(QStringLiteral("CCD timelapse response received from server"));
    _parts.captureStatus.startCaptureStatusPolling();
    // ccdCaptureRunning is already up from _beginRun, so what is added here is the camera and the
    // timelapse mode.
    _parts.state.updateCaptureActive(true, CaptureCamera::ccd, CaptureMode::timeLapse);
    _parts.texts.post(QStringLiteral("CCD timelapse started"));
}

void VantrelCcdImaging::_handleCaptureCCDError(const QByteArray& payload) {
    // The content is not read: any non-empty error ends the run on this side, whether it was
    // starting or well under way.
    if (payload.isEmpty()) return;
    addDebugMessage(QStringLiteral("CCD capture error occurred"));
    _endRefusedRun(QStringLiteral("CCD capture error occurred"));
}

void VantrelCcdImaging::_endRefusedRun(const QString& text) {
    // The device refused the run or the camera failed; the link itself is fine, so the server
    // connection, its users and control requests stay as they are.
    _parts.texts.post(text);
    _parts.state.reportCaptureStartRefused(text);
    resetCCDCaptureState();
}

// Ends of runs.

void VantrelCcdImaging::resetCCDCaptureState() {
    // Clears this side only and sends nothing to the device. The zero clock matters as much as the
    // flag, because live view is refused while either still speaks of a run.
    _parts.capture.ccdCaptureRunning = false;
    _parts.state.updateCaptureActive(false, CaptureCamera::ccd, CaptureMode::none);
    _parts.state.updateCaptureStatus(0, 0, 0, kIdleClock);
    _parts.captureStatus.stopCaptureStatusPolling();
}

QCoro::Task<> VantrelCcdImaging::resumeLiveViewAfterShortCcdRun() {
    CaptureBookkeeping& capture = _parts.capture;
    // Once per run: the mark is set before the first await, so a second call arriving during the
    // restore returns here. prepareIntervalometerCamera lowers it for the next run.
    if (capture.ccdLiveViewRestored) co_return;
    capture.ccdLiveViewRestored = true;
    capture.ccdRunIsSequence = false;
    // Taken out and emptied in one step, so these values cannot be restored again after a later
    // run.
    const std::optional<int> exposure = std::exchange(capture.savedCcdLiveViewExposure, std::nullopt);
    const std::optional<int> gain = std::exchange(capture.savedCcdLiveViewGain, std::nullopt);

    AliveGuard alive(_parts.lifetime);
    std::optional<QString> error;
    try {
        // An exposure must be above zero to be sent, while a gain of 0 is a valid setting and goes
        // out like any other.
        if (exposure && *exposure > 0 && !co_await _parts.ccdSettings.setCCDExposure(*exposure))
            error = QStringLiteral("the exposure was not sent");
        if (!alive) co_return;
        if (gain && !co_await _parts.ccdSettings.setCCDGain(*gain)) error = QStringLiteral("the gain was not sent");
        if (!alive) co_return;
    } catch (const std::exception& thrown) {
        error = exceptionText(thrown);
    }
    // A failed restore is only logged; live view still comes back, with whatever settings the
    // camera has.
    if (error) addDebugMessage(QStringLiteral("Warning: Failed to restore live view exposure: ") + *error);

    // Has to come before the resume, which refuses while a capture is active or the clock is not
    // zero.
    resetCCDCaptureState();
    co_await sleepFor(kShortRunSettleMs);
    if (!alive) co_return;
    // A status arriving during the settling second could have put a run's clock back on the state,
    // so it is zeroed again just before the resume.
    _parts.state.updateCaptureStatus(0, 0, 0, kIdleClock);
    co_await resumeCCDLiveView();
}
