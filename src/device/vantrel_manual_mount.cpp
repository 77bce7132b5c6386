/*
 * Sends manual movement, backlash calibration, axis swap and firmware update commands to the mount
 * and takes in its answers. The constructor registers handlers with the link's dispatcher, so an
 * answer arrives apart from the call that asked for it and the two meet in shared fields. A
 * backlash status goes both to _lastStatus, which getBacklashStatus and the wait read, and to the
 * shared state, which the timer-driven poll reads. A firmware update waits on a Completion that
 * its handler or a reset fulfils. Coroutines that use members after an await first check that the
 * lifetime object still exists.
 */
#include "device/vantrel_manual_mount.h"

#include "device/vantrel_client_hooks.h"
#include "device/vantrel_control.h"
#include "device/vantrel_link.h"
#include "device/vantrel_link_status.h"
#include "device/vantrel_state.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/sleep.h"
#include "platform/stored_number.h"
#include "platform/timer.h"

#include <exception>
#include <limits>

namespace {

QString onOff(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }
QString successFailed(bool ok) { return ok ? QStringLiteral("success") : QStringLiteral("failed"); }

} // namespace

// The timer is only created and connected here; it stays idle until _startPolling sets it going.
VantrelManualMount::VantrelManualMount(Parts parts) : _parts(parts), _pollTimer(new Timer(parts.lifetime)) {
    QObject::connect(_pollTimer, &Timer::timeout, _parts.lifetime, [this] { _pollTick(); });
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    // This answer is merely logged: progress is learnt from the GET_BACKLASH_STATUS answers, not
    // from the reply to the start.
    dispatcher.setHandler(VantrelCommands::START_BACKLASH_CALIBRATION, [](const QByteArray& payload) {
        addDebugMessage(QStringLiteral("Received Start Backlash Calibration response. Payload length: %1").arg(payload.size()));
    });
    dispatcher.setHandler(VantrelCommands::GET_BACKLASH_STATUS, [this](const QByteArray& p) { _handleBacklashStatus(p); });
    dispatcher.setHandler(VantrelCommands::GET_RA_DEC_SWAP_STATUS, [this](const QByteArray& p) { _handleSwapStates(p); });
    dispatcher.setHandler(VantrelCommands::SET_RA_DEC_SWAP, [this](const QByteArray& p) { _handleSetSwap(p); });
    dispatcher.setHandler(VantrelCommands::MOUNT_OTA, [this](const QByteArray& p) { _handleMountOta(p); });
    _parts.hooks.pointing.askRaDecSwapStates = [this] { getSwapStates(); };
}

// The timer's callback captures this object, so the timer must not outlive it.
VantrelManualMount::~VantrelManualMount() { delete _pollTimer; }

qint64 VantrelManualMount::calibrationPollLimitMs() {
    // At most a day: a stored figure past it is refused rather than overflowing the milliseconds.
    const QString key = QStringLiteral("calibration_poll_limit_minutes");
    // The lower bound lets any negative number through, and std::max then lifts it to one minute.
    // A stored 0 thus gives 60000 ms and 10 gives 600000 ms, while 2000 is past the 1440 limit and
    // falls back to 5 minutes, 300000 ms.
    const qint64 minutes =
        checkedPreference(Preferences::instance().getInt(key), {-std::numeric_limits<double>::max(), 24 * 60}, key)
            .value_or(5);
    return std::max<qint64>(minutes, 1) * 60 * 1000;
}

// The numbers are the device's own. 3 and 4 must stay in step with kDone and kFailed, which decide
// how the wait ends.
QString VantrelManualMount::backlashStatusLabel(int status) {
    switch (status) {
    case 0: return QStringLiteral("UNCALIBRATED");
    case 1: return QStringLiteral("RA_MOVING");
    case 2: return QStringLiteral("DEC_MOVING");
    case 3: return QStringLiteral("DONE");
    case 4: return QStringLiteral("FAILED");
    default: return QStringLiteral("UNKNOWN");
    }
}

// Joystick and focusers.

QCoro::Task<bool> VantrelManualMount::sendMountJoystickControl(int direction) {
    // Direction 0 is the stop, so only a real movement asks for an idle mount.
    return _sendDriveByte(VantrelCommands::MOUNT_JOYSTICK_CONTROL, QStringLiteral("Moving the mount"), direction,
                          direction != 0);
}

// Both focusers pass false for every code, so focusing is not held back by a slew or by running
// guiding.
QCoro::Task<bool> VantrelManualMount::sendMountImagerFocuser(int code) {
    return _sendDriveByte(VantrelCommands::MOUNT_IMAGER_FOCUSER, QStringLiteral("Focusing"), code, false);
}

QCoro::Task<bool> VantrelManualMount::sendMountGuiderFocuser(int code) {
    return _sendDriveByte(VantrelCommands::MOUNT_GUIDER_FOCUSER, QStringLiteral("Focusing"), code, false);
}

// Common path of the joystick and focuser commands: control first, then the idle mount if asked
// for, the range, the connection, and last the send. Each refusal returns false before anything
// goes out. No member is used after the await, so no AliveGuard is needed.
QCoro::Task<bool> VantrelManualMount::_sendDriveByte(VantrelCommands command, QString reason, int value,
                                                     bool needsIdleMount) {
    VantrelControl& control = _parts.control;
    if (!control.requireControl(reason)) co_return false;
    // A stop must always get through, even while the mount slews or the autoguider runs.
    if (needsIdleMount && (!control.requireMountIdle(reason) || !control.requireGuidingStopped(reason))) co_return false;
    // Checked before the cast to char below, which would otherwise cut a larger number down to
    // some other byte: 257 would go out as 1.
    if (value < 0 || value > 4) {
        addDebugMessage(QStringLiteral("Mount control: Invalid direction value: %1 (must be 0-4)").arg(value));
        co_return false;
    }
    if (!_parts.status.isConnected()) {
        addDebugMessage(QStringLiteral("Mount control: Not connected to server"));
        co_return false;
    }
    try {
        // The count comes first, then the fill byte: this is one byte holding the value, not a
        // text.
        const QByteArray payload(1, char(value));
        co_return co_await _parts.link.wire().sendCommand(command, payload);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error sending mount manual control: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

// Backlash calibration.

bool VantrelManualMount::isBacklashPolling() const { return _pollTimer->isActive(); }

// A running poll means this client started the calibration. A viewer runs no poll for a
// calibration started elsewhere, so there the reported status decides: 1 and 2 are the two moving
// phases.
bool VantrelManualMount::isBacklashCalibrationActive() const {
    if (isBacklashPolling()) return true;
    const qint64 status = _parts.state.backlashStatus();
    return _parts.status.isViewerMode() && (status == 1 || status == 2);
}

void VantrelManualMount::updateAutoBacklash(bool value) { _parts.state.updateAutoBacklash(value); }

// Starts the device's calibration and then the status poll. The poll begins only after a
// successful send, so a failed start leaves the previous status and timer untouched.
QCoro::Task<bool> VantrelManualMount::startBacklashCalibration() {
    if (!_parts.control.requireMountControl(QStringLiteral("Backlash calibration"))) co_return false;
    // The callback is tested before it is called because calling an empty std::function throws.
    if ((_reticlePollRunning && _reticlePollRunning()) || isBacklashCalibrationActive()) {
        addDebugMessage(QStringLiteral("Calibration already in progress, please wait for current calibration to complete"));
        co_return false;
    }
    AliveGuard alive(_parts.lifetime);
    ByteWriter payload;
    // Two 16-bit values, the RA move and then the Dec move, 25 pixels each: four bytes in all.
    payload.i16(kTestMovePixels).i16(kTestMovePixels);
    const QByteArray bytes = payload.take();
    const bool sent = co_await _parts.link.wire().sendCommand(VantrelCommands::START_BACKLASH_CALIBRATION, bytes);
    if (!alive || _parts.status.isDisposed()) co_return false;
    if (!sent) {
        addDebugMessage(QStringLiteral("Failed to start backlash calibration"));
        co_return false;
    }
    // A single arg() fills both places, since QString replaces every occurrence of the
    // lowest-numbered marker.
    addDebugMessage(QStringLiteral("Backlash calibration started with RA: %1px, DEC: %1px").arg(kTestMovePixels));
    // A "done" or "failed" of an earlier run must not end this one: the status counts again from
    // the device's first answer after the start.
    _lastStatus.reset();
    // Without this, a getBacklashStatus call within 500 ms of an earlier request would be held
    // back and report 0 instead of asking.
    _lastStatusRequestMs.reset();
    // _pollTick reads this value: a 3 or 4 left from the last run would stop the new poll on its
    // first tick.
    _parts.state.updateBacklashStatus(0);
    _startPolling();
    co_return true;
}

// Restarting also restarts the time limit, which is counted from _pollStartedMs on the monotonic
// clock, so a change of the system time does not affect it.
void VantrelManualMount::_startPolling() {
    _pollTimer->stop();
    _pollStartedMs = Clock::instance().monotonicMs();
    _pollTimer->startPeriodic(kPollMs);
    addDebugMessage(QStringLiteral("Started backlash calibration status polling"));
}

void VantrelManualMount::_stopPolling() {
    _pollTimer->stop();
    _pollStartedMs.reset();
}

// Each tick judges the status stored by earlier answers and only then asks for a new one, so a
// final status is noticed on the tick after it arrives.
void VantrelManualMount::_pollTick() {
    const qint64 status = _parts.state.backlashStatus();
    // 0, 1 and 2 keep the poll going. Done, failed and any unknown number end it.
    if (status < 0 || status > 2) {
        _stopPolling();
        addDebugMessage(QStringLiteral("Backlash calibration polling stopped. Final status: %1").arg(status));
        return;
    }
    // With the default of 5 minutes the poll gives up on the first tick at or after 300000 ms. The
    // limit is read anew on each tick, so a changed preference takes effect during a run.
    if (_pollStartedMs && Clock::instance().monotonicMs() - *_pollStartedMs >= calibrationPollLimitMs()) {
        _stopPolling();
        addDebugMessage(QStringLiteral("Backlash calibration polling stopped after %1 minutes without a final status")
                            .arg(calibrationPollLimitMs() / 60000));
        return;
    }
    _parts.link.queue().queueCommand(VantrelCommands::GET_BACKLASH_STATUS);
}

// Returns what _handleBacklashStatus has stored by the time the send finishes, which may still be
// the answer to an earlier request.
QCoro::Task<int> VantrelManualMount::getBacklashStatus() {
    const qint64 now = Clock::instance().monotonicMs();
    // With a request at 1000 ms, a call at 1300 ms gets the stored status and one at 1500 ms asks
    // again.
    if (_lastStatusRequestMs && now - *_lastStatusRequestMs < kPollMs) co_return _lastStatus.value_or(0);
    // Set before the await, so that a second caller arriving during the send is held back too. A
    // failed send counts as a request as well.
    _lastStatusRequestMs = now;
    AliveGuard alive(_parts.lifetime);
    try {
        co_await _parts.link.wire().sendCommand(VantrelCommands::GET_BACKLASH_STATUS);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error getting backlash status: ") + QString::fromUtf8(error.what()));
    }
    // _lastStatus belongs to this object and must not be read once the lifetime has ended.
    if (!alive) co_return 0;
    co_return _lastStatus.value_or(0);
}

// Waits by asking repeatedly, independently of the timer's poll and its limit. Done gives true;
// failure, an unknown status, a closed connection or running out of passes gives false.
QCoro::Task<bool> VantrelManualMount::waitForBacklashCalibration() {
    AliveGuard alive(_parts.lifetime);
    const quint64 generation = _parts.status.connectionGeneration();
    // 60 passes with a 500 ms pause after each make at least 30 seconds, plus the time the sends
    // take.
    for (int pass = 0; pass < kWaitPasses; ++pass) {
        const int status = co_await getBacklashStatus();
        if (!alive || _parts.status.isDisposed()) co_return false;
        // A new generation means the link was replaced meanwhile, so a status from it says nothing
        // about the calibration being waited for.
        if (_parts.status.connectionGeneration() != generation) {
            addDebugMessage(QStringLiteral("Backlash calibration wait ended: the connection was closed"));
            co_return false;
        }
        if (status == kDone) {
            addDebugMessage(QStringLiteral("Backlash calibration completed successfully"));
            co_return true;
        }
        if (status == kFailed) {
            addDebugMessage(QStringLiteral("Backlash calibration failed"));
            co_return false;
        }
        // 0, 1 and 2 pass all three tests and lead to another pass; anything above 4 is no known
        // status.
        if (status > kFailed) {
            addDebugMessage(QStringLiteral("Invalid backlash status received: %1").arg(status));
            co_return false;
        }
        co_await sleepFor(kPollMs);
        if (!alive) co_return false;
    }
    addDebugMessage(QStringLiteral("Backlash calibration timed out after %1 attempts").arg(kWaitPasses));
    co_return false;
}

// Feeds both readers of the status: _lastStatus for getBacklashStatus and the shared state for
// _pollTick. A payload too short for 16 bits changes neither.
void VantrelManualMount::_handleBacklashStatus(const QByteArray& payload) {
    ByteReader reader(payload);
    const quint16 status = reader.u16();
    if (!reader.ok()) {
        addDebugMessage(QStringLiteral("Invalid backlash status payload"));
        return;
    }
    _lastStatus = status;
    _parts.state.updateBacklashStatus(status);
    addDebugMessage(QStringLiteral("Backlash calibration status: %1 (%2)").arg(backlashStatusLabel(status)).arg(status));
}

// Swap states.

QCoro::Task<bool> VantrelManualMount::getSwapStates() {
    // The result tells only whether the request was sent; the states themselves arrive in
    // _handleSwapStates.
    const bool sent = co_await _parts.link.wire().sendCommand(VantrelCommands::GET_RA_DEC_SWAP_STATUS);
    addDebugMessage(QStringLiteral("Requested swap states from server"));
    co_return sent;
}

// The parameters come Dec first, but the wire carries RA in byte 0 and Dec in byte 1. Swapping
// either order would set the wrong axis.
QCoro::Task<bool> VantrelManualMount::setRADecSwap(bool decSwap, bool raSwap) {
    QByteArray payload(2, '\0');
    payload[0] = char(raSwap ? 1 : 0);
    payload[1] = char(decSwap ? 1 : 0);
    co_return co_await _parts.link.wire().sendCommand(VantrelCommands::SET_RA_DEC_SWAP, std::move(payload));
}

void VantrelManualMount::_handleSwapStates(const QByteArray& payload) {
    if (payload.size() < 2) {
        addDebugMessage(QStringLiteral("Invalid swap states response payload"));
        return;
    }
    // Only 1 means swapped; any other byte reads as off.
    const bool ra = quint8(payload[0]) == 1;
    const bool dec = quint8(payload[1]) == 1;
    addDebugMessage(QStringLiteral("Server swap states - RA: %1, DEC: %2").arg(onOff(ra), onOff(dec)));
    _parts.state.updateRADecSwapStatus(ra, dec);
    addDebugMessage(QStringLiteral("Client state synced - RA: %1, DEC: %2").arg(trueFalse(ra), trueFalse(dec)));
}

// These two bytes are results per axis, not swap positions, so they are never written to the
// state.
void VantrelManualMount::_handleSetSwap(const QByteArray& payload) {
    if (payload.size() < 2) {
        addDebugMessage(QStringLiteral("Invalid RA/DEC swap response payload"));
        return;
    }
    const bool ra = quint8(payload[0]) == 1;
    const bool dec = quint8(payload[1]) == 1;
    addDebugMessage(QStringLiteral("Server response: RA %1, DEC %2").arg(successFailed(ra), successFailed(dec)));
    if (ra && dec) return;
    addDebugMessage(QStringLiteral("Server failed - reverting local state"));
    // The state holds what the device last reported; telling its listeners again puts the
    // settings panel's switches back to those values.
    _parts.state.notifyChanged(VantrelConcern::mount | VantrelConcern::hardware);
}

// Firmware update.

QCoro::Task<int> VantrelManualMount::triggerMountOta(QString password, QString ssid, QString url) {
    if (!_parts.status.isConnected()) {
        addDebugMessage(QStringLiteral("Mount OTA: Not connected to Vantrel"));
        co_return 0;
    }
    if (password.isEmpty() || ssid.isEmpty() || url.isEmpty()) {
        addDebugMessage(QStringLiteral("Mount OTA: ssid/password/url required"));
        co_return 0;
    }
    // The fields are separated by "|" on the wire: one inside them would shift the password
    // into the address.
    if (ssid.contains(QLatin1Char('|')) || password.contains(QLatin1Char('|'))) {
        addDebugMessage(QStringLiteral("Mount OTA: the Wi-Fi name and password must not contain \"|\""));
        co_return 0;
    }
    AliveGuard alive(_parts.lifetime);
    // The local copy and _pendingOta share one completion. Should a second update replace the
    // member, the comparisons with mine below keep this call from clearing the newer one.
    Completion<int> mine;
    _pendingOta = mine;
    // The payload carries the Wi-Fi password: only its size is ever logged.
    QByteArray payload = encodeUtf8(ssid + QLatin1Char('|') + password + QLatin1Char('|') + url);
    const bool sent = co_await _parts.link.wire().sendCommand(VantrelCommands::MOUNT_OTA, std::move(payload));
    if (!alive) co_return 0;
    if (!sent) {
        if (_pendingOta == mine) _pendingOta.reset();
        co_return 0;
    }
    // No code means either that the wait ran out or that reset ended it with nothing;
    // isCompleted() below tells the two apart.
    const std::optional<int> code = co_await mine.wait(kOtaWaitMs);
    // The command has gone out by now, so the outcome is reported as unconfirmed rather than as 0.
    if (!alive) co_return kOtaNotConfirmed;
    if (_pendingOta == mine) _pendingOta.reset();
    if (code) co_return *code;
    if (mine.isCompleted()) {
        addDebugMessage(QStringLiteral("Mount OTA: the connection ended before Vantrel answered"));
    } else {
        addDebugMessage(QStringLiteral("Mount OTA: timed out waiting for Vantrel response"));
    }
    co_return kOtaNotConfirmed;
}

// Hands the code to the waiting triggerMountOta. An answer that nobody awaits, or a second one, is
// ignored; an empty payload counts as code 0.
void VantrelManualMount::_handleMountOta(const QByteArray& payload) {
    if (!_pendingOta || _pendingOta->isCompleted()) return;
    const int code = payload.isEmpty() ? 0 : quint8(payload[0]);
    addDebugMessage(QStringLiteral("MOUNT_OTA response code: %1").arg(code));
    _pendingOta->complete(code);
}

void VantrelManualMount::reset(VantrelReset reason) {
    switch (reason) {
    case VantrelReset::repliesLost:
        // Releases the update's wait at once instead of letting it run for the full 200 seconds.
        if (_pendingOta) _pendingOta->completeWithNothing();
        return;
    case VantrelReset::connectionLost:
    case VantrelReset::disconnect:
    case VantrelReset::disconnectFromServer:
    case VantrelReset::linGuiderRestart:
    case VantrelReset::roleSwitch:
        // Only the timer is stopped. waitForBacklashCalibration notices the closed connection by
        // its generation.
        if (isBacklashPolling()) {
            _stopPolling();
            addDebugMessage(QStringLiteral("Backlash calibration polling stopped: the connection was closed"));
        }
        return;
    case VantrelReset::connectionReset:
    case VantrelReset::socketCleanup:
        return;
    }
}
