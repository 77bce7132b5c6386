/*
 * Runs the reticle calibration, follows it by polling, and arms the exposure and guide watchdogs.
 * Starting a calibration may first run a backlash calibration with retries, then queues the start
 * command and a repeating timer. The timer does not wait for replies: each tick judges the status
 * last stored by the reply handler and then asks for a newer one, until a final status, the time
 * limit or the end of the session stops it. The watchdog setters pack their figures into fixed
 * records and update the shared state before sending.
 */
#include "device/vantrel_calibration.h"

#include "device/vantrel_client_hooks.h"
#include "device/vantrel_control.h"
#include "device/vantrel_link.h"
#include "device/vantrel_manual_mount.h"
#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "platform/timer.h"

#include <exception>

namespace {

// Fractions travel as whole thousandths: 0.25 becomes 250 and -90 becomes -90000. Halves round
// away from zero, so -0.0625 gives -62.5 and is sent as -63.
qint32 thousandths(double value) { return qint32(roundHalfAwayFromZero(value * 1000)); }

} // namespace

VantrelCalibration::VantrelCalibration(Parts parts) : _parts(parts), _pollTimer(new Timer(parts.lifetime)) {
    QObject::connect(_pollTimer, &Timer::timeout, _parts.lifetime, [this] { _pollTick(); });
    // Lets the manual mount see whether this poll is running, just as isAnyCalibrationActive asks
    // the mount about its backlash calibration.
    _parts.manualMount.setReticlePollRunning([this] { return isReticlePolling(); });
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    // The replies to the two start commands are only logged; progress comes through the status
    // commands registered below.
    dispatcher.setHandler(VantrelCommands::START_DARK_CALIBRATION, [](const QByteArray& payload) {
        addDebugMessage(QStringLiteral("Received Start Dark Calibration response. Payload length: %1").arg(payload.size()));
    });
    dispatcher.setHandler(VantrelCommands::START_RETICLE_CALIBRATION, [](const QByteArray& payload) {
        addDebugMessage(
            QStringLiteral("Received Start Reticle Calibration response. Payload length: %1").arg(payload.size()));
    });
    dispatcher.setHandler(VantrelCommands::GET_DARK_CALIBRATION_STATUS, [this](const QByteArray& p) { _handleDarkStatus(p); });
    dispatcher.setHandler(VantrelCommands::GET_RETICLE_CALIBRATION_STATUS,
                          [this](const QByteArray& p) { _handleReticleStatus(p); });
    dispatcher.setHandler(VantrelCommands::SET_EXPOSURE_WATCHDOG, [this](const QByteArray& p) { _handleExposureWatchdog(p); });
}

// Deleting the timer also drops its connection, so no tick can reach this object afterwards.
VantrelCalibration::~VantrelCalibration() { delete _pollTimer; }

// The running timer is itself the sign of a calibration in progress; there is no separate flag to
// keep in step.
bool VantrelCalibration::isReticlePolling() const { return _pollTimer->isActive(); }

bool VantrelCalibration::isAnyCalibrationActive() const {
    return isReticlePolling() || _parts.manualMount.isBacklashCalibrationActive();
}

// Logs a standard exception instead of passing it on, so a caller cannot tell a failed start from
// the finished task.
QCoro::Task<> VantrelCalibration::startReticleCalibration() {
    try {
        co_await _runReticleCalibration();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error starting reticle calibration: ") + QString::fromUtf8(error.what()));
    }
}

// Mount control and the absence of another calibration are required before anything is sent. The
// task ends once the start is queued and polling has begun, not when the calibration is done.
QCoro::Task<> VantrelCalibration::_runReticleCalibration() {
    if (!_parts.control.requireMountControl(QStringLiteral("Reticle calibration"))) co_return;
    if (isAnyCalibrationActive()) {
        addDebugMessage(QStringLiteral("Calibration already in progress, please wait for current calibration to complete"));
        co_return;
    }
    // Taken before the first wait; from here on, members may be used after a co_await only if the
    // guard still holds.
    AliveGuard alive(_parts.lifetime);
    if (_parts.state.autoBacklash()) {
        addDebugMessage(QStringLiteral("Auto backlash calibration enabled - starting backlash calibration first"));
        // The loop has no end condition of its own: it leaves by break on success or by co_return
        // after the third failure. With three attempts there are at most two pauses, 4000 ms
        // together.
        for (int attempt = 1;; ++attempt) {
            addDebugMessage(QStringLiteral("Backlash calibration attempt %1 of %2").arg(attempt).arg(kBacklashAttempts));
            VantrelManualMount& mount = _parts.manualMount;
            // A start that was not sent has no outcome to wait for: the status would be an old one.
            bool done = co_await mount.startBacklashCalibration();
            if (!alive) co_return;
            if (done) done = co_await mount.waitForBacklashCalibration();
            if (!alive) co_return;
            if (done) {
                addDebugMessage(QStringLiteral("Backlash calibration completed successfully on attempt %1, now "
                                               "starting reticle calibration")
                                    .arg(attempt));
                break;
            }
            // Tested before the pause, so the last failure is reported at once. The reticle
            // calibration does not go ahead without the backlash calibration that was asked for.
            if (attempt == kBacklashAttempts) {
                addDebugMessage(QStringLiteral("Backlash calibration failed after %1 attempts, reticle calibration "
                                               "will not proceed")
                                    .arg(kBacklashAttempts));
                addDebugMessage(
                    QStringLiteral("All backlash calibration attempts failed. Please check hardware and try again manually."));
                co_return;
            }
            addDebugMessage(
                QStringLiteral("Backlash calibration attempt %1 failed, waiting 2 seconds before retry...").arg(attempt));
            co_await sleepFor(kRetryPauseMs);
            if (!alive) co_return;
        }
    }
    ByteWriter payload;
    payload.u16(kReticleMode);
    _parts.link.queue().queueCommand(VantrelCommands::START_RETICLE_CALIBRATION, payload.take());
    // A final status of an earlier run must not end this run's poll: it counts again from the
    // device's first answer after the start.
    _parts.state.updateReticleCalibrationStatus(0, _parts.state.decSwapped());
    _startPolling();
}

// Stops a running timer first, so a restart begins a fresh interval and time limit. The first
// request goes out at once, which gives the device 500 ms to answer before the first tick looks at
// the status.
void VantrelCalibration::_startPolling() {
    _pollTimer->stop();
    _parts.link.queue().queueCommand(VantrelCommands::GET_RETICLE_CALIBRATION_STATUS);
    // The monotonic clock keeps the time limit right when the system time is changed during a run.
    _pollStartedMs = Clock::instance().monotonicMs();
    _pollTimer->startPeriodic(kPollMs);
    addDebugMessage(QStringLiteral("Started calibration status polling"));
}

void VantrelCalibration::_stopPolling() {
    _pollTimer->stop();
    _pollStartedMs.reset();
}

void VantrelCalibration::_pollTick() {
    const qint64 status = _parts.state.reticleCalibrationStatus();
    addDebugMessage(QStringLiteral("Calibration polling check - current status: %1").arg(status));
    // Values 0 to 5 mean the calibration is still under way; anything outside ends the poll. This
    // is tested before the time limit, so a final status that arrives just as the limit is reached
    // still counts as final.
    if (status < 0 || status > 5) {
        _stopPolling();
        addDebugMessage(QStringLiteral("Calibration polling stopped. Final status: %1").arg(status));
        return;
    }
    // The limit is the one the manual mount defines for calibration polls, not one of this class.
    const qint64 limitMs = VantrelManualMount::calibrationPollLimitMs();
    if (_pollStartedMs && Clock::instance().monotonicMs() - *_pollStartedMs >= limitMs) {
        _stopPolling();
        addDebugMessage(
            QStringLiteral("Calibration polling stopped after %1 minutes without a final status").arg(limitMs / 60000));
        return;
    }
    _parts.link.queue().queueCommand(VantrelCommands::GET_RETICLE_CALIBRATION_STATUS);
}

// Sends a request but does not wait for its reply, so the status returned is the one from before
// it. The second value is true even if sending failed, which only the log shows; a client that has
// gone away gives 0.
QCoro::Task<std::pair<qint64, bool>> VantrelCalibration::getReticleCalibrationStatus() {
    AliveGuard alive(_parts.lifetime);
    const bool sent = co_await _parts.link.wire().sendCommand(VantrelCommands::GET_RETICLE_CALIBRATION_STATUS);
    addDebugMessage(QStringLiteral("Get Reticle Calibration Status command sent. Success: %1")
                        .arg(trueFalse(sent)));
    if (!alive) co_return std::pair<qint64, bool>(0, true);
    co_return std::pair<qint64, bool>(_parts.state.reticleCalibrationStatus(), true);
}

void VantrelCalibration::_handleDarkStatus(const QByteArray& payload) {
    ByteReader reader(payload);
    const quint16 status = reader.u16();
    // Checked before the value is used: a payload shorter than two bytes leaves the stored status
    // as it was.
    if (!reader.ok()) {
        addDebugMessage(QStringLiteral("Invalid dark calibration status payload"));
        return;
    }
    addDebugMessage(QStringLiteral("Dark calibration status: %1").arg(status));
    _parts.state.updateDarkCalibrationStatus(status);
}

void VantrelCalibration::_handleReticleStatus(const QByteArray& payload) {
    ByteReader reader(payload);
    const quint16 status = reader.u16();
    const quint16 decFlags = reader.u16();
    // One check after both reads covers either being short, so the status is never updated without
    // its DEC flag.
    if (!reader.ok()) {
        addDebugMessage(QStringLiteral("Invalid reticle calibration status payload"));
        return;
    }
    // Only 0xFFFF means swapped; every other value reads as not swapped.
    const bool decSwapped = decFlags == 0xFFFF;
    addDebugMessage(QStringLiteral("Reticle calibration status: %1, DEC swapped: %2")
                        .arg(status)
                        .arg(trueFalse(decSwapped)));
    _parts.state.updateReticleCalibrationStatus(status, decSwapped);
}

// Watchdogs.

QByteArray VantrelCalibration::exposureWatchdogRecord(bool enabled, int mode, const ExposureWatchdogOptions& o) {
    ByteWriter record;
    record.reserve(52);
    record.i32(enabled ? 1 : 0)
        .i32(mode)
        .i32(o.targetBrightness)
        .i32(o.maxGain)
        .i32(o.maxExpUs)
        .i32(thousandths(o.moonPhase))
        .i32(thousandths(o.moonElongation))
        .i32(thousandths(o.moonWaxing))
        .i32(thousandths(o.sunAlt))
        .i32(o.profile)
        .i32(thousandths(o.moonSemiDiameter))
        .i32(o.useLimb ? 1 : 0)
        .i32(thousandths(o.illuminationAngle.value_or(0)));
    return record.take();
}

// Three 32-bit integers, 12 bytes; only the angle is scaled, so 45.5 degrees is sent as 45500.
QByteArray VantrelCalibration::guideWatchdogRecord(bool enabled, bool limb, double illuminationAngle) {
    ByteWriter record;
    record.i32(enabled ? 1 : 0).i32(limb ? 1 : 0).i32(thousandths(illuminationAngle));
    return record.take();
}

// The state shows the new switch before the device has agreed; a refusal arrives later and is
// undone in _handleExposureWatchdog. The result tells only how the sending went, not whether the
// watchdog was armed.
QCoro::Task<bool> VantrelCalibration::setExposureWatchdog(bool enabled, int mode, ExposureWatchdogOptions options) {
    QByteArray record = exposureWatchdogRecord(enabled, mode, options);
    _parts.state.updateExposureWatchdog(enabled);
    // Only the angle is given here; the guide's own switch and limb choice belong to
    // setWatchdogGuide.
    _parts.state.updateWatchdogGuide(std::nullopt, std::nullopt, options.illuminationAngle.value_or(0));
    co_return co_await _parts.link.wire().sendCommand(VantrelCommands::SET_EXPOSURE_WATCHDOG, std::move(record));
}

QCoro::Task<bool> VantrelCalibration::setWatchdogGuide(bool enabled, bool limb, std::optional<double> illuminationAngle) {
    // Without an angle from the caller, the one held in the state is used, and the same value goes
    // into both the record and the state.
    const double angle = illuminationAngle.value_or(_parts.state.moonIlluminationAngle());
    QByteArray record = guideWatchdogRecord(enabled, limb, angle);
    _parts.state.updateWatchdogGuide(enabled, limb, angle);
    // The device reports its watchdog readings in the capture status.
    if (enabled) VantrelClientHooks::run(_parts.hooks.capture.startCaptureStatusPolling);
    co_return co_await _parts.link.wire().sendCommand(VantrelCommands::SET_WATCHDOG_GUIDE, std::move(record));
}

void VantrelCalibration::_handleExposureWatchdog(const QByteArray& payload) {
    // A first byte of 1 confirms the command and needs no change, as the state was set when
    // sending. An empty payload counts as a failure, like any other first byte.
    if (!payload.isEmpty() && quint8(payload[0]) == 1) return;
    _parts.state.updateExposureWatchdog(false);
    addDebugMessage(QStringLiteral("Exposure watchdog arm failed"));
}

// Every reason is listed and there is no default, so a compiler that checks enum switches can
// point out a newly added one that still needs a decision.
void VantrelCalibration::reset(VantrelReset reason) {
    switch (reason) {
    case VantrelReset::connectionLost:
    case VantrelReset::disconnect:
    case VantrelReset::disconnectFromServer:
    case VantrelReset::linGuiderRestart:
    case VantrelReset::roleSwitch:
        // The session is over, so further status requests would have no one to answer them. The
        // message is logged only if a poll was really running.
        if (isReticlePolling()) {
            _stopPolling();
            addDebugMessage(QStringLiteral("Calibration polling stopped: the connection was closed"));
        }
        return;
    // These reasons leave a running poll alone; it goes on until a final status or its time limit.
    case VantrelReset::connectionReset:
    case VantrelReset::socketCleanup:
    case VantrelReset::repliesLost:
        return;
    }
}
