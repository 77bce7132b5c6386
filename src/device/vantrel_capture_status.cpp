/*
 * Asks the device for its capture status at intervals and turns each reply into state, stream
 * texts, previews and the return to live view. A timer tick queues a request, a single runner
 * writes it, and the dispatcher hands the reply to handleGetCaptureStatus, which works through a
 * fixed order of steps. The running flags in the shared bookkeeping tell this client's runs from
 * those begun elsewhere; stopping the polling clears them, so code that needs them afterwards has
 * to read them first. A clock of zero ends a run, and what follows depends on the camera, the mode
 * and whether this client is the master.
 */
#include "device/vantrel_capture_status.h"

#include "device/capture_mode.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_dslr.h"
#include "device/vantrel_dslr_imaging.h"
#include "device/vantrel_link.h"
#include "device/vantrel_link_status.h"
#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/incoming_number.h"
#include "platform/sleep.h"
#include "platform/timer.h"

#include <cmath>
#include <stdexcept>

namespace {

using C = VantrelCommands;

// Empty text, a fraction such as "1.5" and a number too large for 64 bits all give nothing rather
// than zero.
std::optional<qint64> integer(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Shutter times, frame counts and intervals are counts of seconds or frames: never negative, and
// far below what their products (a run's length) could overflow.
constexpr qint64 kCaptureLargestFigure = 1'000'000'000;

qint64 unitInteger(const QString& field, QChar unit, const char* name) {
    // "30s" gives 30, and so does a bare "30". "-5s", "abc" and anything above the limit throw;
    // handleGetCaptureStatus catches that and gives up the rest of the reply.
    QString digits = field;
    digits.remove(unit);
    const std::optional<qint64> value = integer(digits.trimmed());
    if (!value || *value < 0 || *value > kCaptureLargestFigure)
        throw std::invalid_argument(std::string("invalid ") + name + " value: \"" + field.toStdString() + "\"");
    return *value;
}

// A step from exposing to one of these means a frame has just been finished. A report without a
// phase has an empty text here and does not match.
bool isFrameEndPhase(const QString& phase) {
    return phase == QStringLiteral("waiting") || phase == QStringLiteral("dithering") || phase == QStringLiteral("paused");
}

} // namespace

// The report.

std::optional<CaptureStatusReport> CaptureStatusReport::parse(const QString& text, qsizetype* fieldCount) {
    // The reply may have different lengths, and each group of fields is read only if it is
    // complete: 4 are required, the 5th is the phase, 7 bring the preview numbers, 9 the watchdog
    // and 13 its match. "00:01:30,30s,5x,10s,exposing,12,7" has seven and so carries a phase and
    // previews 12 and 7, but no watchdog.
    QStringList fields = text.split(QLatin1Char(','));
    for (QString& field : fields) field = field.trimmed();
    // Filled in before the length test, so the caller can log the count of a refused text. An
    // empty text counts as one field.
    if (fieldCount) *fieldCount = fields.size();
    if (fields.size() < 4) return std::nullopt;
    CaptureStatusReport report;
    // The figures with units are kept as text and converted on demand. A report can therefore
    // parse well and still throw later from shutterSeconds, frameCount or intervalSeconds.
    report.fields = fields;
    report.clock = fields[0];
    if (fields.size() >= 5) report.phase = fields[4];
    if (fields.size() >= 7) {
        const std::optional<qint64> dslr = integer(fields[5]);
        const std::optional<qint64> ccd = integer(fields[6]);
        // The two numbers are taken together or not at all, so hasPreviewNumbers covers both.
        if (dslr && ccd) {
            report.dslrPreviewNumber = dslr;
            report.ccdPreviewNumber = ccd;
        }
    }
    if (fields.size() >= 9) {
        const std::optional<qint64> litMean = integer(fields[7]);
        const std::optional<qint64> exposureUs = integer(fields[8]);
        constexpr QStringView source = u"GET_CAPTURE_STATUS";
        // Lit means are 16-bit levels; an exposure of the watchdog is under an hour.
        if (litMean && exposureUs &&
            acceptIncomingNumber(source, u"lit mean", double(*litMean), {0, 65535}) &&
            acceptIncomingNumber(source, u"watchdog exposure", double(*exposureUs), {0, 3.6e9})) {
            Watchdog watchdog{*litMean, *exposureUs, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
            // Reached only when mean and exposure were both accepted; if either is out of range,
            // the match fields are ignored as well.
            if (fields.size() >= 13) {
                const QString& mode = fields[9];
                // An unknown mode is left unset, and the three fractions after it are still read.
                if (mode == QStringLiteral("disk") || mode == QStringLiteral("hold") || mode == QStringLiteral("frame"))
                    watchdog.mode = mode;
                // Fractions of the frame, sent in thousandths.
                auto thousandths = [&](int index, QStringView what) -> std::optional<double> {
                    const std::optional<qint64> value = integer(fields[index]);
                    if (!value) return std::nullopt;
                    // 500 becomes 0.5, while 1200 becomes 1.2 and is refused. Each of the three
                    // fractions is judged separately, so one bad value does not cost the others.
                    const double fraction = double(*value) / 1000.0;
                    if (!acceptIncomingNumber(source, what, fraction, {0, 1})) return std::nullopt;
                    return fraction;
                };
                watchdog.matchX = thousandths(10, u"match x");
                watchdog.matchY = thousandths(11, u"match y");
                watchdog.radiusFrac = thousandths(12, u"radius");
            }
            report.watchdog = watchdog;
        }
    }
    return report;
}

// The index is in range because parse returns no report with fewer than four fields.
qint64 CaptureStatusReport::shutterSeconds() const { return unitInteger(fields[1], QLatin1Char('s'), "shutter"); }
qint64 CaptureStatusReport::frameCount() const { return unitInteger(fields[2], QLatin1Char('x'), "frame count"); }
qint64 CaptureStatusReport::intervalSeconds() const { return unitInteger(fields[3], QLatin1Char('s'), "interval"); }

// Polling and the status queue.

VantrelCaptureStatus::VantrelCaptureStatus(Parts parts) : _parts(parts), _statusTimer(new Timer(parts.lifetime)) {
    // Binding the connection to the lifetime object ends it when that object goes.
    QObject::connect(_statusTimer, &Timer::timeout, _parts.lifetime, [this] { _tick(); });
    _parts.link.dispatcher().setHandler(C::GET_CAPTURE_STATUS,
                                        [this](const QByteArray& payload) { handleGetCaptureStatus(payload); });

    // Other parts of the client reach the polling and the flags through these functions. They hold
    // this object, so they must not be called once it is gone.
    VantrelClientHooks::Capture& hooks = _parts.hooks.capture;
    hooks.stopCaptureStatusPolling = [this] { stopCaptureStatusPolling(); };
    hooks.startCaptureStatusPolling = [this] { startCaptureStatusPolling(); };
    hooks.captureStatusPollingRunning = [this] { return captureStatusPollingActive(); };
    // With the last clock forgotten, the next status counts as new even if it shows the same time.
    hooks.resetLastCaptureStatus = [this] {
        _parts.capture.lastClock.clear();
        _parts.capture.lastClockTimeMs.reset();
    };
    hooks.clearCaptureBookkeeping = [this] { _clearBookkeeping(); };
    hooks.clearCaptureRunning = [this] {
        _parts.capture.dslrCaptureRunning = false;
        _parts.capture.ccdCaptureRunning = false;
    };
    hooks.clearDslrPreviewWait = [this] { _clearDslrPreviewWait(); };
    hooks.markCaptureRunning = [this](CaptureCamera camera) { _markCaptureRunning(camera); };
}

VantrelCaptureStatus::~VantrelCaptureStatus() { delete _statusTimer; }

// Completing the preview with nothing releases a quick capture that waits for its picture.
void VantrelCaptureStatus::_clearDslrPreviewWait() {
    _parts.capture.previewRequested = false;
    _parts.capture.previewIsOurs = false;
    _parts.capture.completeDslrPreview(std::nullopt);
}

void VantrelCaptureStatus::_clearBookkeeping() {
    CaptureBookkeeping& capture = _parts.capture;
    // Clears the DSLR and CCD flags; the mount's flag is not touched here, unlike in
    // stopCaptureStatusPolling.
    capture.dslrCaptureRunning = false;
    capture.ccdCaptureRunning = false;
    _clearDslrPreviewWait();
    capture.lastPhase.clear();
    // Without the old numbers and phase, the next report is not compared with those of an earlier
    // run.
    capture.lastDslrPreviewNumber.reset();
    capture.lastCcdPreviewNumber.reset();
}

void VantrelCaptureStatus::_markCaptureRunning(CaptureCamera camera) {
    CaptureBookkeeping& capture = _parts.capture;
    // At most one flag is left up: marking one camera lowers the other two, and none lowers all
    // three.
    capture.dslrCaptureRunning = camera == CaptureCamera::dslr;
    capture.ccdCaptureRunning = camera == CaptureCamera::ccd;
    capture.mountCaptureRunning = camera == CaptureCamera::mount;
}

void VantrelCaptureStatus::startCaptureStatusPolling() {
    // A call during active polling restarts the period rather than adding a second timer.
    _statusTimer->stop();
    _statusTimer->startPeriodic(kPollPeriodMs);
    addDebugMessage(QStringLiteral("Capture status polling started"));
}

bool VantrelCaptureStatus::_scriptCapturing() const {
    return _parts.state.scriptRunning() && _parts.state.scriptPhase() == kScriptCapturePhase;
}

bool VantrelCaptureStatus::_anythingToFollow() const {
    const CaptureBookkeeping& capture = _parts.capture;
    const VantrelState& state = _parts.state;
    // Any one of these keeps the timer going. The state and the script count beside the run flags,
    // and watchdog guiding needs the readings in the status even when no run is on.
    return capture.dslrCaptureRunning || capture.ccdCaptureRunning || capture.mountCaptureRunning ||
           state.captureActive() || _scriptCapturing() || state.watchdogGuideEnabled();
}

void VantrelCaptureStatus::_tick() {
    if (!_parts.status.isConnected() || !_anythingToFollow()) {
        addDebugMessage(QStringLiteral("Capture status timer: Not connected or capture stopped, stopping timer"));
        // Only the timer is stopped here. stopCaptureStatusPolling would also clear the run flags,
        // and a lost connection does not prove that the run has ended.
        _statusTimer->stop();
        return;
    }
    queueCaptureStatusCommand();
}

void VantrelCaptureStatus::stopCaptureStatusPolling() {
    // Does more than its name says: it also drops the waiting request, gives up the runner and
    // clears the run flags. It is safe to repeat, and the clearing happens even when the timer was
    // already still.
    if (_statusTimer->isActive()) {
        _statusTimer->stop();
        addDebugMessage(QStringLiteral("Capture status timer cancelled"));
    }
    _statusQueued = false;
    _runnerBusy = false;
    // A runner suspended in a wait cannot be stopped from here, so it is made outdated. One begun
    // at generation 4 wakes, finds 5 and leaves without touching _runnerBusy, which by then may
    // belong to a newer runner.
    ++_runnerGeneration;
    CaptureBookkeeping& capture = _parts.capture;
    capture.dslrCaptureRunning = false;
    capture.ccdCaptureRunning = false;
    capture.mountCaptureRunning = false;
    capture.dslrStartUnconfirmed = false;
    capture.timelapseIntervalLiveView = false;
}

bool VantrelCaptureStatus::captureStatusPollingActive() const { return _statusTimer->isActive(); }

void VantrelCaptureStatus::queueCaptureStatusCommand() {
    if (!_parts.status.isConnected()) return;
    // One request waiting is enough: while a write stalls, the ticks do not pile up behind it.
    _statusQueued = true;
    // The task is not awaited. It catches its own exceptions and returns at once if a runner is
    // already at work, leaving the request to that one.
    _processCaptureStatusQueue();
}

QCoro::Task<> VantrelCaptureStatus::_processCaptureStatusQueue() {
    if (_runnerBusy || !_statusQueued) co_return;
    if (!_parts.status.isConnected()) {
        _statusQueued = false;
        co_return;
    }
    AliveGuard alive(_parts.lifetime);
    const quint64 generation = _runnerGeneration;
    // The guard is tested first, so the generation, a member, is not read once the object may be
    // gone. The test is repeated after each wait and in the catch block.
    auto abandoned = [&] { return !alive || _runnerGeneration != generation; };
    _runnerBusy = true;
    try {
        while (_statusQueued && _parts.status.isConnected()) {
            // The request stays queued while it is written.
            const bool sent = co_await _parts.link.wire().sendCommand(C::GET_CAPTURE_STATUS);
            if (abandoned()) co_return;
            // Clearing after the write absorbs ticks that came during it: the request just sent
            // serves them too. One queued during the pause below gets another round of the loop.
            _statusQueued = false;
            // A failed write is not tried again here; the next tick queues a fresh request.
            if (!sent) break;
            co_await sleepFor(kAfterStatusSendMs);
            if (abandoned()) co_return;
        }
    } catch (const std::exception& error) {
        if (abandoned()) co_return;
        addDebugMessage(QStringLiteral("Error in capture status queue processing: ") + exceptionText(error));
        _statusQueued = false;
    }
    _runnerBusy = false;
    if (_statusQueued && _parts.status.isConnected()) {
        Timer::singleShot(kRunAgainMs, _parts.lifetime, [this] { _processCaptureStatusQueue(); });
    }
}

void VantrelCaptureStatus::safeAddToStream(const QString& text) {
    // Many callers post in the middle of a clean-up, so a failing post is logged and the steps
    // after it still run.
    try {
        _parts.texts.post(text);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error adding data to stream: ") + exceptionText(error));
    }
}

// The status reply: one step after the other; a step that returns true ends this reply.

void VantrelCaptureStatus::_sayOutcomeAfterLoss(const QString& text) {
    CutRunNotice& cut = _parts.capture.cutByLoss;
    // Says once what became of a run that was under way when the link broke, using the first
    // status that can be read after that.
    if (!cut.pending()) return;
    if (CaptureStatusReport::isIdle(text)) {
        cut.report(RunOutcome::notRunning);
    } else if (const std::optional<CaptureStatusReport> report = CaptureStatusReport::parse(text)) {
        // Failure is looked for before the clock, so a failed run that already shows 00:00:00 is
        // not reported as finished. Part of the word is enough in any case: "Failed" contains
        // "fail".
        const bool failed = report->phase.contains(QStringLiteral("fail"), Qt::CaseInsensitive) ||
                            report->phase.contains(QStringLiteral("error"), Qt::CaseInsensitive);
        if (failed)
            cut.report(RunOutcome::failed);
        else
            cut.report(_isZeroClock(report->clock) ? RunOutcome::finished : RunOutcome::stillRunning);
    }
    // Nothing readable: still unknown until a status that is.
}

void VantrelCaptureStatus::handleGetCaptureStatus(const QByteArray& payload) {
    // The order of the steps matters. Idle and unreadable replies end here; preview numbers and
    // watchdog readings are taken before the repeat test; frames are detected before the phase is
    // replaced; a zero clock ends the run, and only a running one gets its figures stored.
    try {
        const QString text = QString::fromUtf8(payload);
        // Comes first because several of the steps below can end the reply early.
        _sayOutcomeAfterLoss(text);
        if (CaptureStatusReport::isIdle(text)) {
            // Read before _takeIdleStatus, which stops the polling and thereby lowers this very
            // flag.
            const bool refused = _parts.capture.dslrStartUnconfirmed;
            _takeIdleStatus();
            if (refused) _refuseUnconfirmedDslrRun();
            return;
        }
        qsizetype fieldCount = 0;
        const std::optional<CaptureStatusReport> report = CaptureStatusReport::parse(text, &fieldCount);
        if (!report) {
            addDebugMessage(QStringLiteral("Invalid status format - expected 4 parts, got %1").arg(fieldCount));
            // A reply that cannot be read ends the polling and, with it, the run flags.
            stopCaptureStatusPolling();
            return;
        }
        // Any readable report confirms that a bulb run was accepted, even if its clock is still
        // zero.
        _parts.capture.dslrStartUnconfirmed = false;
        const QString& clock = report->clock;
        if (_isCcdZeroClockBeforeItRan(clock)) return;
        if (report->hasPreviewNumbers())
            _parts.dslrImaging.requestNewPreviews(*report->dslrPreviewNumber, *report->ccdPreviewNumber);
        // Taken before the repeat test, so fresh readings get through even when the clock has not
        // moved.
        _takeWatchdogReadings(*report);
        if (_repeatsLastClock(clock)) return;
        const RunSide side = _runSide();
        // All three are converted before the run is touched. A bad field throws here, and the run
        // is neither ended nor adopted on the strength of half a report.
        const qint64 shutter = report->shutterSeconds();
        const qint64 frames = report->frameCount();
        const qint64 interval = report->intervalSeconds();

        _followTimelapseLiveView(report->phase);
        _detectFrameCompletion(*report, interval);
        // Stored only now, because _detectFrameCompletion has to see the phase of the report
        // before.
        _parts.capture.lastPhase = report->phase;

        if (_isZeroClock(clock)) {
            _endOfRun(clock, side, shutter, frames, interval);
            return;
        }
        const CaptureBookkeeping& capture = _parts.capture;
        // A clock is running but no flag explains it, so the run is not one this client has
        // marked.
        if (!capture.dslrCaptureRunning && !capture.ccdCaptureRunning && !capture.mountCaptureRunning) {
            _adoptForeignRun(clock);
        } else if (_parts.state.captureActive() && !captureStatusPollingActive()) {
            // The report may answer a request made outside the timer, so an active run can turn up
            // here with the polling at rest.
            addDebugMessage(QStringLiteral("Capture active but polling stopped - restarting status polling"));
            startCaptureStatusPolling();
        }
        _storeFigures(*report, shutter, frames, interval);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error parsing capture status: ") + exceptionText(error));
    }
}

// "Idle" clears this client's run flags; the state's captureActive stays as it is.
void VantrelCaptureStatus::_takeIdleStatus() {
    VantrelState& state = _parts.state;
    state.updateCaptureStatus(0, 0, 0, QStringLiteral("00:00:00"));
    state.updateExposureWatchdog(false);
    // Also clears the flags that still mark a run, which is why the caller reads what it needs
    // beforehand.
    stopCaptureStatusPolling();
    safeAddToStream(QStringLiteral("00:00:00 0s 0x 0s"));
}

// The camera never began the DSLR run it was asked for: the run is over before it started.
void VantrelCaptureStatus::_refuseUnconfirmedDslrRun() {
    if (!_parts.state.captureActive()) return; // ended or stopped already
    const QString text = QStringLiteral("The camera did not start the capture");
    addDebugMessage(QStringLiteral("DSLR capture not started: the status is idle before the run's clock"));
    safeAddToStream(text);
    // The bulb start has no reply of its own, so its refusal is reported from here, with the same
    // calls the sequence and time-lapse handlers use.
    _parts.state.reportCaptureStartRefused(text);
    _parts.state.updateCaptureActive(false);
}

// A CCD run's first statuses can still show the zero clock of before it started.
bool VantrelCaptureStatus::_isCcdZeroClockBeforeItRan(const QString& clock) {
    CaptureBookkeeping& capture = _parts.capture;
    // Concerns CCD runs only. Returning true ends the whole reply, so the early zero clock brings
    // no previews and no readings and does not end the run.
    if (!capture.ccdCaptureRunning) return false;
    if (!_isZeroClock(clock)) {
        capture.ccdClockSeen = true;
        return false;
    }
    // For a new run, 00:00:00 is skipped, 00:00:01 raises the flag, and the next 00:00:00 passes
    // through and counts as the end.
    return !capture.ccdClockSeen;
}

void VantrelCaptureStatus::_takeWatchdogReadings(const CaptureStatusReport& report) {
    // A report without readings leaves the last ones in the state; only an idle status withdraws
    // them.
    if (!report.watchdog) return;
    const CaptureStatusReport::Watchdog& w = *report.watchdog;
    _parts.state.updateExposureWatchdog(true, w.litMean, w.exposureUs, w.mode, w.matchX, w.matchY, w.radiusFrac);
}

// The same clock again within half a second is the same status asked twice.
bool VantrelCaptureStatus::_repeatsLastClock(const QString& clock) {
    CaptureBookkeeping& capture = _parts.capture;
    const qint64 now = Clock::instance().monotonicMs();
    // The stored time is not renewed by a repeat. With a limit of 500 ms, a clock first seen at
    // 1000 is skipped at 1400 and accepted at 1500, so a paused run whose clock stands still is
    // still processed.
    if (clock == capture.lastClock && capture.lastClockTimeMs && now - *capture.lastClockTimeMs < kSameClockMs)
        return true;
    capture.lastClock = clock;
    capture.lastClockTimeMs = now;
    return false;
}

VantrelCaptureStatus::RunSide VantrelCaptureStatus::_runSide() const {
    const CaptureBookkeeping& capture = _parts.capture;
    const VantrelState& state = _parts.state;
    RunSide side;
    // A run flag decides by itself; an initialised camera counts only while no mount run is on.
    // Both sides can be true, and the code after a run then looks at the DSLR first.
    side.dslr = capture.dslrCaptureRunning || (state.isDSLRInitialized() && !capture.mountCaptureRunning);
    side.ccd = capture.ccdCaptureRunning || (state.ccdInitialized() && !capture.mountCaptureRunning);
    return side;
}

// A DSLR time-lapse shows live view while it waits between its stills.
void VantrelCaptureStatus::_followTimelapseLiveView(const QString& phase) {
    if (!_parts.capture.dslrCaptureRunning || _parts.state.captureMode() != CaptureMode::timeLapse) return;
    // Other phases, such as dithering, leave the live view as it is.
    if (phase == QStringLiteral("waiting") || phase == QStringLiteral("paused")) {
        _parts.dslrImaging.setDslrTimelapseIntervalLiveView(true);
    } else if (phase == QStringLiteral("exposing")) {
        _parts.dslrImaging.setDslrTimelapseIntervalLiveView(false);
    }
}

void VantrelCaptureStatus::_detectFrameCompletion(const CaptureStatusReport& report, qint64 intervalSeconds) {
    const CaptureBookkeeping& capture = _parts.capture;
    // Mount runs are left out, as they have no preview to fetch here.
    if (!capture.dslrCaptureRunning && !capture.ccdCaptureRunning) return;
    if (capture.lastPhase != QStringLiteral("exposing") || !isFrameEndPhase(report.phase)) return;
    addDebugMessage(QStringLiteral("Frame completion detected: state changed from exposing to ") + report.phase);
    const bool timelapse = capture.dslrCaptureRunning && _parts.state.captureMode() == CaptureMode::timeLapse;
    // A preview is requested only if none is pending or received and the report has no preview
    // numbers; where it has them, requestNewPreviews already looks after the pictures. Time-lapses
    // are left out as well.
    if (capture.dslrCaptureRunning && !timelapse && !capture.previewRequested && !capture.previewReceived &&
        !report.hasPreviewNumbers()) {
        addDebugMessage(QStringLiteral("DSLR frame capture completed - requesting preview"));
        _waitForFramePreview(intervalSeconds);
    } else if (_runSide().ccd) {
        addDebugMessage(QStringLiteral("CCD frame capture completed - preview handled separately"));
    }
}

// The picture needs a few seconds to reach the device's card before its preview can be read.
void VantrelCaptureStatus::_waitForFramePreview(qint64 intervalSeconds) {
    CaptureBookkeeping& capture = _parts.capture;
    // Raised now and not when the request goes out, so that status reports arriving during the
    // delay do not set up a second one.
    capture.previewRequested = true;
    _parts.state.cleardslrPreviewImage();
    Timer::singleShot(kPreviewAfterFrameMs, _parts.lifetime, [this] {
        CaptureBookkeeping& capture = _parts.capture;
        // The picture may have come by another way during the delay; then there is nothing to ask
        // for.
        if (capture.previewReceived) {
            capture.previewRequested = false;
            return;
        }
        capture.previewIsOurs = true;
        _parts.dslrImaging.requestDSLRPreview();
    });
    // Four fifths of the interval, but at least 12 s: an interval of 60 s gives 48, while 10 s
    // would give 8 and is raised to 12.
    const qint64 timeout = std::max<qint64>(12, std::llround(double(intervalSeconds) * 0.8));
    addDebugMessage(QStringLiteral("Setting DSLR preview request timeout to %1 seconds (based on interval: %2s)")
                        .arg(timeout)
                        .arg(intervalSeconds));
    Timer::singleShot(int(timeout * 1000), _parts.lifetime, [this, timeout] {
        CaptureBookkeeping& capture = _parts.capture;
        // A lowered flag means the request was settled or cancelled before the time ran out.
        if (!capture.previewRequested) return;
        addDebugMessage(QStringLiteral("DSLR preview request timeout after %1s - resetting flag").arg(timeout));
        // Only the flag is reset, which lets a later frame ask for its preview again.
        capture.previewRequested = false;
    });
}

// A zero clock: a run ended, or nothing runs.
void VantrelCaptureStatus::_endOfRun(const QString& clock, RunSide side, qint64 shutter, qint64 frames,
                                     qint64 interval) {
    CaptureBookkeeping& capture = _parts.capture;
    VantrelState& state = _parts.state;
    const bool anyRun = capture.dslrCaptureRunning || capture.ccdCaptureRunning || capture.mountCaptureRunning;
    // While watchdog guiding runs without a capture, zero clocks are normal. Cleaning up would
    // stop the polling that brings the readings.
    if (state.watchdogGuideEnabled() && !anyRun && !state.captureActive() && !_scriptCapturing()) return;
    // A script can show a zero clock while its capture phase is still on, so the run is not taken
    // as over and polling is kept alive.
    if (_scriptCapturing()) {
        addDebugMessage(QStringLiteral("Idle capture status during script capture — keep polling"));
        if (!captureStatusPollingActive()) startCaptureStatusPolling();
        return;
    }
    addDebugMessage(QStringLiteral("Received 00:00:00 status after capture - cleaning up"));
    addDebugMessage(QStringLiteral("Final status values: shutter=%1, frames=%2, interval=%3").arg(shutter).arg(frames).arg(interval));
    // Copied before stopCaptureStatusPolling clears the flags; the steps below judge the ended run
    // by this copy.
    const EndedRun run{anyRun, capture.mountCaptureRunning, capture.dslrCaptureRunning, state.captureMode()};
    capture.timelapseIntervalLiveView = false;

    _askLastPreview(run);

    stopCaptureStatusPolling();
    capture.dslrCaptureRunning = false;
    capture.ccdCaptureRunning = false;
    capture.mountCaptureRunning = false;
    // Must come before the return to live view: _returnAfterRunOnViewer does nothing while a
    // capture is still marked active.
    state.updateCaptureActive(false);
    state.updateCaptureStatus(0, 0, 0, clock);
    safeAddToStream(clock + QStringLiteral(" 0s 0x 0s"));

    // Only a master outside viewer mode commands the cameras itself; other clients just go back to
    // watching.
    if (_parts.status.isMasterClient() && !_parts.status.isViewerMode()) {
        _returnAfterRunOnMaster(run, side);
    } else {
        _returnAfterRunOnViewer();
    }
}

void VantrelCaptureStatus::_askLastPreview(const EndedRun& run) {
    CaptureBookkeeping& capture = _parts.capture;
    // Time-lapses and runs without the DSLR need no closing preview.
    if (!run.dslrRan || run.mode == CaptureMode::timeLapse) return;
    const bool sequence = _isKeptMode(run.mode) || capture.keepPreviewAfterRun;
    // A single picture needs no second request once its preview is in. A sequence asks regardless,
    // because the preview already received may show an earlier frame.
    if (!sequence && capture.previewReceived) return;
    // Set even when a request is already on its way, so that the pending preview is claimed for
    // this run too.
    capture.previewIsOurs = true;
    if (capture.previewRequested) return;
    addDebugMessage(sequence ? QStringLiteral("DSLR sequence finished — requesting last-frame preview")
                             : QStringLiteral("DSLR run finished — requesting preview for this capture"));
    capture.previewRequested = true;
    _parts.dslrImaging.requestDSLRPreview();
}

void VantrelCaptureStatus::_returnAfterRunOnMaster(const EndedRun& run, RunSide side) {
    CaptureBookkeeping& capture = _parts.capture;
    VantrelState& state = _parts.state;
    _parts.dslrImaging.stopLiveViewRequests();
    addDebugMessage(QStringLiteral("Stopped live view requests after normal capture completion"));

    // The first branch that fits decides: DSLR, then CCD, then mount, then a camera known only
    // from its run flag.
    if (run.anyRun && side.dslr && state.isDSLRInitialized()) {
        if (!_isKeptMode(run.mode) && !capture.keepPreviewAfterRun) {
            // A DSLR time-lapse has its own delay here, separate from that of the other short
            // runs.
            const int delay = run.mode == CaptureMode::timeLapse ? kTimelapseLiveViewMs : kShortRunLiveViewMs;
            addDebugMessage(QStringLiteral("DSLR short capture finished — live view in %1ms").arg(delay));
            Timer::singleShot(delay, _parts.lifetime, [this] {
                // The picture is removed only when the delay is over, so it stays visible until
                // live view is due.
                _parts.state.cleardslrPreviewImage();
                if (!_parts.dslrImaging.liveViewActive()) _parts.dslrImaging.handleStartLiveView(true);
                _parts.dslr.getDSLRSettings();
            });
        } else {
            addDebugMessage(QStringLiteral("DSLR sequence finished, keeping preview (last frame may still be in flight)"));
            // The last frame's preview may arrive after this, so the flag stays up until a new
            // DSLR run sets it afresh or a manual stop lowers it.
            capture.keepPreviewAfterRun = true;
            state.keepCapturePreview();
        }
    } else if (run.anyRun && side.ccd && state.ccdInitialized()) {
        // Only the two short modes go straight back to live view; the sequence modes, time-lapses
        // and runs marked as a sequence keep their last picture.
        if (run.mode == CaptureMode::fifteen || run.mode == CaptureMode::thirty) {
            addDebugMessage(QStringLiteral("CCD short capture finished, returning to live view"));
            _parts.ccdImaging.resumeLiveViewAfterShortCcdRun();
        } else if (_isKeptMode(run.mode) || run.mode == CaptureMode::timeLapse || capture.ccdRunIsSequence) {
            addDebugMessage(QStringLiteral("CCD sequence finished, keeping the last preview"));
            state.keepCapturePreview();
        } else if (!capture.ccdLiveViewRestored) {
            addDebugMessage(QStringLiteral("CCD capture stopped, now restarting CCD live view"));
            // The capture state is reset before the delayed start, so live view does not begin
            // with that of the finished run.
            _parts.ccdImaging.resetCCDCaptureState();
            Timer::singleShot(kCcdLiveViewAfterRunMs, _parts.lifetime, [this] { _parts.ccdImaging.startCCDLiveView(true); });
        }
    } else if (run.mountRun) {
        // A mount run gets this far because _runSide does not count initialised cameras while the
        // mount flag is up.
        addDebugMessage(QStringLiteral("Mount capture completed successfully"));
    } else if (run.anyRun) {
        if (side.dslr) {
            // The run flag was set although the camera was not yet marked as initialised. A run
            // that has just ended shows the camera is there, so it is marked now.
            state.updateDSLRInitialization();
            addDebugMessage(QStringLiteral("✓ DSLR marked as initialized due to active capture"));
        } else if (side.ccd) {
            state.updateCCDInitialization(true);
            addDebugMessage(QStringLiteral("✓ CCD marked as initialized due to active capture"));
        }
    } else {
        addDebugMessage(QStringLiteral("No camera marked as initialized - no active capture detected"));
    }
}

void VantrelCaptureStatus::_returnAfterRunOnViewer() {
    const VantrelState& state = _parts.state;
    // Nothing is started over a live view already on, nor over a capture that is still active.
    if (state.dslrLiveViewActive() || state.ccdLiveViewActive() || state.captureActive()) return;
    if (state.activeImagerType() != ImagerType::none) _parts.dslrImaging.startViewerLiveView(state.activeImagerType());
}

// A clock running that no run of this client explains: another client started it.
void VantrelCaptureStatus::_adoptForeignRun(const QString& clock) {
    CaptureBookkeeping& capture = _parts.capture;
    VantrelState& state = _parts.state;
    CaptureCamera type = CaptureCamera::none;
    // The CCD is tried first when both cameras are initialised. If neither is, no run flag goes
    // up, so the next running clock comes through here again until a camera is known.
    if (state.ccdInitialized()) {
        capture.ccdCaptureRunning = true;
        type = CaptureCamera::ccd;
    } else if (state.isDSLRInitialized()) {
        capture.dslrCaptureRunning = true;
        type = CaptureCamera::dslr;
    } else {
        addDebugMessage(QStringLiteral("Active capture detected before camera identity known"));
    }
    addDebugMessage(QStringLiteral("Detected active %1 capture that we didn't start: %2").arg(toText(type), clock));
    state.updateCaptureActive(true, type);
    // Forgets the phase just stored, so a frame's end is recognised only after a later report of
    // this run has said exposing.
    capture.lastPhase.clear();
    if (!captureStatusPollingActive()) {
        startCaptureStatusPolling();
    } else {
        addDebugMessage(QStringLiteral("Capture status polling already active, skipping start request"));
    }
}

void VantrelCaptureStatus::_storeFigures(const CaptureStatusReport& report, qint64 shutter, qint64 frames,
                                         qint64 interval) {
    // The state takes frames, interval, shutter, whereas the stream line reads shutter, frames,
    // interval: "00:01:30 30s 5x 10s" for 5 frames of 30 s at 10 s. The post is not wrapped here,
    // so if it fails the state is already updated and the caller logs the error.
    _parts.state.updateCaptureStatus(frames, interval, shutter, report.clock);
    _parts.texts.post(QStringLiteral("%1 %2s %3x %4s").arg(report.clock).arg(shutter).arg(frames).arg(interval));
}
