/*
 * Packs autoguider commands into 16-bit values, sends them over the link and turns the replies
 * into updates of the shared VantrelState. The constructor registers the reply handlers, so a get
 * request only reports whether it was sent; its figures reach the state later through a handler.
 * Starting and stopping work alike: the guiding flag changes when a status or drift reply arrives,
 * not when the command goes out. A hardware status reply drives the setup by queueing follow-up
 * requests, applying the saved camera settings and starting or stopping the frame timer.
 */
#include "device/vantrel_guider.h"

#include "device/device_notices.h"
#include "device/vantrel_control.h"
#include "device/vantrel_guider_frames.h"
#include "device/vantrel_link.h"
#include "device/vantrel_link_status.h"
#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/byte_codec.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/sleep.h"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>

namespace {

using C = VantrelCommands;

// The order is the wire order of the settings reply: _handleGuiderSettings reads one 16-bit value
// per key, so guideRate is bytes 0-1 and frameTime, the 19th, bytes 36-37. Moving, adding or
// dropping a key shifts the values of those after it and changes the 38-byte minimum checked
// there.
const std::array<const char*, 19> kGuiderSettingKeys = {
    "guideRate",  "thresholdAlgorithm", "squareSize", "raDirections", "decDirections", "raFrames",  "decFrames",
    "raPropGain", "decPropGain",        "raIntGain",  "decIntGain",   "raMaxPulse",    "decMaxPulse", "raMinPulse",
    "decMinPulse", "aperture",          "focalLength", "ditherRange", "frameTime"};

// A saved guide-camera percentage scaled to the device's range.
int scaledPercent(const QString& key, int maximum) {
    // A missing preference counts as 50 percent, and a saved 150 is cut to 100 so the result stays
    // within 0 to maximum. With maximum 255, 50 percent is 127.5 and rounds away from zero to 128;
    // with 720 it is 360.
    const qint64 percent = std::clamp<qint64>(Preferences::instance().getInt(key).valueOr(50), 0, 100);
    return int(roundHalfAwayFromZero(double(percent) / 100 * maximum));
}

} // namespace

VantrelGuider::VantrelGuider(Parts parts) : _parts(parts) { _registerHandlers(); }

// The mask wraps rather than clamps: 300 and -1 become 01 2C FF FF, and 70000 goes out as 4464.
// Callers must keep values in 16 bits themselves.
QByteArray VantrelGuider::pair(int first, int second) {
    ByteWriter writer;
    writer.u16(quint16(first & 0xFFFF)).u16(quint16(second & 0xFFFF));
    return writer.take();
}

// Codes without a case of their own, not just one simulation code, fall back to "simulation", so
// an unknown driver is reported under that name too.
QString VantrelGuider::cameraDriverName(int code) {
    switch (code) {
    case 2: return QStringLiteral("webcamera");
    case 9: return QStringLiteral("zwo_asi");
    case 10: return QStringLiteral("svbony");
    default: return QStringLiteral("simulation");
    }
}

QString VantrelGuider::mountDriverName(int code) {
    return code == 5 ? QStringLiteral("korvo") : QStringLiteral("simulation");
}

QCoro::Task<bool> VantrelGuider::_sendPair(VantrelCommands command, int first, int second) {
    return _parts.link.wire().sendCommand(command, pair(first, second));
}

// Starting and stopping.

QCoro::Task<bool> VantrelGuider::startGuiding(GuidingSettings s) {
    if (!_parts.control.requireControl(QStringLiteral("Guiding"))) co_return false;
    if (!_parts.control.requireMountIdle(QStringLiteral("Guiding"))) co_return false;
    // Guiding that is already running counts as success, but the settings passed in are then not
    // sent; changed settings need the single setters or a stop first.
    if (_parts.state.guidingActive()) co_return true;
    // The awaits below can outlast the owner, so the guard is checked after each one before this
    // object is touched again. The settings were taken by value and live in the coroutine itself.
    AliveGuard alive(_parts.lifetime);
    // Every setting is sent even after one failed, so the device holds as many of them as it can.
    bool allApplied = true;
    // The command is awaited as the argument of this call, so it has been sent before the && is
    // evaluated. An earlier failure therefore cannot skip a later setting; it only keeps
    // allApplied false.
    const auto applied = [&allApplied](bool ok) { allApplied = allApplied && ok; };
    applied(co_await setGuideRateAndThreshold(s.guideRate, s.thresholdAlgorithm));
    if (!alive) co_return false;
    applied(co_await setSquareSize(s.squareSize));
    if (!alive) co_return false;
    applied(co_await setScopeParams(s.aperture, s.focalLength));
    if (!alive) co_return false;
    applied(co_await setDithering(s.dithering, s.ditheringRange));
    if (!alive) co_return false;
    applied(co_await setCorrectionDirections(s.raDirections, s.decDirections));
    if (!alive) co_return false;
    applied(co_await setAccumulationFrames(s.raFrames, s.decFrames));
    if (!alive) co_return false;
    applied(co_await setProportionalGains(s.raPropGain, s.decPropGain));
    if (!alive) co_return false;
    applied(co_await setIntegralGains(s.raIntGain, s.decIntGain));
    if (!alive) co_return false;
    applied(co_await setMaximumPulses(s.raMaxPulse, s.decMaxPulse));
    if (!alive) co_return false;
    applied(co_await setMinimumPulses(s.raMinPulse, s.decMinPulse));
    if (!alive) co_return false;

    bool started = false;
    if (allApplied) {
        // Reached only if all ten setting commands succeeded; otherwise started stays false and
        // the device is not told to guide.
        started = co_await _parts.link.wire().sendCommand(C::START_GUIDING);
        if (!alive) co_return false;
        if (started) {
            // The device gets half a second before it is asked for its status. The reply to that
            // request is what sets the guiding flag, through _handleGuideStatus, so callers may
            // see true returned while the state still says not guiding.
            co_await sleepFor(kStartStatusDelayMs);
            if (!alive) co_return false;
            _parts.link.queue().queueCommand(C::GET_GUIDE_STATUS);
        }
    } else {
        addDebugMessage(QStringLiteral("Some settings failed to apply, not starting guiding"));
    }
    addDebugMessage(QStringLiteral("=== GUIDING START COMPLETE ==="));
    co_return started;
}

QCoro::Task<bool> VantrelGuider::stopGuiding() {
    if (!_parts.control.requireControl(QStringLiteral("Guiding"))) co_return false;
    // With nothing to stop, the call succeeds without sending a command. The flag read here is the
    // last one a reply reported.
    if (!_parts.state.guidingActive()) co_return true;
    AliveGuard alive(_parts.lifetime);
    const bool stopped = co_await _parts.link.wire().sendCommand(C::STOP_GUIDING);
    if (!alive) co_return stopped;
    // The status request confirms the stop and lets _handleGuideStatus clear the flag and the
    // drift points. Its own result is ignored: the return value tells only whether the stop
    // command went out.
    if (stopped) {
        addDebugMessage(QStringLiteral("Requesting guide status to confirm stop..."));
        co_await sleepFor(kStopStatusDelayMs);
        if (!alive) co_return stopped;
        co_await _parts.link.wire().sendCommand(C::GET_GUIDE_STATUS);
        if (!alive) co_return stopped;
    }
    addDebugMessage(QStringLiteral("=== GUIDING STOP COMPLETE ==="));
    co_return stopped;
}

QCoro::Task<bool> VantrelGuider::getGuideStatus() {
    return _parts.link.wire().sendCommand(C::GET_GUIDE_STATUS);
}

// Queues a continuous guide command with both values zero. True means it was queued, not that the
// device has answered, and the guiding flag is neither checked nor changed.
bool VantrelGuider::stopGuide() {
    if (!_parts.control.requireControl(QStringLiteral("Moving the mount"))) return false;
    try {
        _parts.link.queue().queueCommand(C::GUIDE_CONTINUOUS, pair(0, 0));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error stopping guide: ") + QString::fromUtf8(error.what()));
        return false;
    }
    return true;
}

// Settings.

QCoro::Task<bool> VantrelGuider::setGuideRateAndThreshold(int rate, int threshold) {
    return _sendPair(C::SET_GUIDE_RATE_AND_THRESHOLD, rate, threshold);
}

QCoro::Task<bool> VantrelGuider::setSquareSize(int size) {
    try {
        // Awaiting inside the try is what lets the catch see an exception raised while sending;
        // returning the task directly would pass it on to the caller. The second value of the pair
        // is a fixed zero.
        co_return co_await _sendPair(C::SET_SQUARE_SIZE, size, 0);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in setSquareSize: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

QCoro::Task<bool> VantrelGuider::setScopeParams(int aperture, int focal) {
    AliveGuard alive(_parts.lifetime);
    const bool sent = co_await _sendPair(C::SET_SCOPE_PARAMS, aperture, focal);
    // The state takes the values as soon as the send succeeds, without reading them back from the
    // device. The alive check is needed because the state is reached through this object, which
    // may have gone during the await.
    if (sent && alive) _parts.state.updateScopeParams({{QStringLiteral("aperture"), aperture}, {QStringLiteral("focal"), focal}});
    co_return sent;
}

QCoro::Task<bool> VantrelGuider::setDithering(bool enabled, int range) {
    // Dithering has no separate switch in this command: off is sent as range 0, so enabling it
    // with range 0 sends the same bytes as disabling it.
    return _sendPair(C::DITHER, enabled ? range : 0, 0);
}

QCoro::Task<bool> VantrelGuider::setCorrectionDirections(int ra, int dec) {
    AliveGuard alive(_parts.lifetime);
    const bool sent = co_await _sendPair(C::SET_CORRECTION_DIRECTIONS, ra, dec);
    // The directions themselves are not stored here; listeners of the guiding concern are only
    // told that something changed.
    if (sent && alive) _parts.state.notifyChanged(VantrelConcern::guiding);
    co_return sent;
}

// This setter and the four after it put the RA value first and the Dec value second. They leave
// the local state alone and return only whether the send succeeded.
QCoro::Task<bool> VantrelGuider::setAccumulationFrames(int ra, int dec) { return _sendPair(C::SET_ACCUMULATION_FRAMES, ra, dec); }
QCoro::Task<bool> VantrelGuider::setProportionalGains(int ra, int dec) { return _sendPair(C::SET_PROPORTIONAL_GAINS, ra, dec); }
QCoro::Task<bool> VantrelGuider::setIntegralGains(int ra, int dec) { return _sendPair(C::SET_INTEGRAL_GAINS, ra, dec); }
QCoro::Task<bool> VantrelGuider::setMaximumPulses(int ra, int dec) { return _sendPair(C::SET_MAXIMUM_PULSES, ra, dec); }
QCoro::Task<bool> VantrelGuider::setMinimumPulses(int ra, int dec) { return _sendPair(C::SET_MINIMUM_PULSES, ra, dec); }

QCoro::Task<bool> VantrelGuider::setSquarePosition(int x, int y) {
    // Without control the square is not moved and nothing is sent, so false can mean a refusal as
    // well as a failed send.
    if (!_parts.control.requireControl(QStringLiteral("Moving the guide square"))) co_return false;
    co_return co_await _sendPair(C::SET_SQUARE_POSITION, x, y);
}

QCoro::Task<bool> VantrelGuider::getSquareSize() {
    return _parts.link.wire().sendCommand(C::GET_SQUARE_SIZE);
}
QCoro::Task<bool> VantrelGuider::getScopeParams() {
    return _parts.link.wire().sendCommand(C::GET_SCOPE_PARAMS);
}

QCoro::Task<bool> VantrelGuider::getSquarePosition() {
    const bool sent = co_await _parts.link.wire().sendCommand(C::GET_SQUARE_POSITION);
    // No member is touched after the await, which is why this coroutine needs no alive guard.
    addDebugMessage(QStringLiteral("GET_SQUARE_POSITION command sent, success: ") + trueFalse(sent));
    co_return sent;
}

void VantrelGuider::requestGuiderSettings() { _parts.link.queue().queueCommand(C::GET_GUIDER_SETTINGS); }

QCoro::Task<bool> VantrelGuider::setCameraParams(int exposure, int gain) { return _sendPair(C::SET_CAMERA_PARAMS, exposure, gain); }

// Unlike the paired settings, this payload is a single 16-bit value of two bytes, so 1000 goes out
// as 03 E8. The reply handler clears the frame history and logs the result.
QCoro::Task<bool> VantrelGuider::setFrameTime(int value) {
    ByteWriter writer;
    writer.u16(quint16(value & 0xFFFF));
    return _parts.link.wire().sendCommand(C::SET_FRAME_TIME, writer.take());
}

QCoro::Task<> VantrelGuider::setCameraDriverType(int camera, int mount) {
    co_await _sendPair(C::SET_CAMERA_DRIVER_TYPE, camera, mount);
}

QCoro::Task<> VantrelGuider::_applySavedGuideCameraSettings() {
    const int exposure = scaledPercent(QStringLiteral("guide_camera_expo"), kExposureMax);
    const int gain = scaledPercent(QStringLiteral("guide_camera_gain"), kGainMax);
    // The state shows the new exposure and gain before the command is sent, so readers need not
    // wait for a reply. With no saved percentages these are 128 and 360.
    _parts.state.updateCurrentCameraParams({{QStringLiteral("exposure"), exposure}, {QStringLiteral("gain"), gain}});
    // Its answer changes nothing here; the reply restarts the frame pacing.
    setCameraParams(exposure, gain);
    // Nothing in this function is awaited, so this statement is what makes it a coroutine that can
    // return a Task.
    co_return;
}

// Replies.

void VantrelGuider::_registerHandlers() {
    VantrelDispatcher& d = _parts.link.dispatcher();
    VantrelState& state = _parts.state;
    d.setHandler(C::GET_SCOPE_PARAMS, [&state](const QByteArray& payload) {
        ByteReader reader(payload);
        const quint16 aperture = reader.u16();
        const quint16 focal = reader.u16();
        // One check after both reads covers them together: a payload shorter than four bytes
        // leaves the stored scope values as they were.
        if (!reader.ok()) {
            addDebugMessage(QStringLiteral("Invalid scope params payload"));
            return;
        }
        state.updateScopeParams({{QStringLiteral("aperture"), aperture}, {QStringLiteral("focal"), focal}});
    });
    d.setHandler(C::GET_CAMERA_PARAMS, [&state](const QByteArray& payload) {
        ByteReader reader(payload);
        const quint16 exposure = reader.u16();
        const quint16 gain = reader.u16();
        if (!reader.ok()) {
            addDebugMessage(QStringLiteral("Invalid camera params payload length"));
            return;
        }
        state.updateCurrentCameraParams({{QStringLiteral("exposure"), exposure}, {QStringLiteral("gain"), gain}});
    });
    d.setHandler(C::SET_CAMERA_PARAMS, [this](const QByteArray&) { _parts.frames.restartPacing(); });
    d.setHandler(C::GET_CAMERA_MAX_VALUES, [&state](const QByteArray& payload) {
        ByteReader reader(payload);
        const quint16 maxExposure = reader.u16();
        const quint16 maxGain = reader.u16();
        // The receiver logs the rejection with the message's code.
        if (!reader.ok()) throw std::runtime_error("camera max values payload too short");
        // _handleHwStatus looks up these same two keys to decide whether the maxima must still be
        // requested, so a renamed key here would make it ask again at each camera report.
        state.updateCameraMaxValues({{QStringLiteral("maxexpo"), maxExposure}, {QStringLiteral("maxGain"), maxGain}});
        addDebugMessage(QStringLiteral("Updated state with max values: %1, %2").arg(maxExposure).arg(maxGain));
    });
    d.setHandler(C::GET_SQUARE_POSITION, [this](const QByteArray& p) { _handleSquarePosition(p); });
    d.setHandler(C::GET_SQUARE_SIZE, [&state](const QByteArray& payload) {
        // Four bytes are required although only the first two, the size, are read; the second
        // value is ignored.
        if (payload.size() < 4) {
            addDebugMessage(QStringLiteral("Invalid GET_SQUARE_SIZE response payload length: %1").arg(payload.size()));
            return;
        }
        ByteReader reader(payload);
        const quint16 size = reader.u16();
        state.updateSquareSize(size);
        addDebugMessage(QStringLiteral("Received square size: %1").arg(size));
    });
    d.setHandler(C::GET_DRIFT_DATA, [this](const QByteArray& p) { _handleDrift(p); });
    d.setHandler(C::GET_GUIDE_STATUS, [this](const QByteArray& p) { _handleGuideStatus(p); });
    d.setHandler(C::GET_CAMERA_DRIVER_TYPE, [this](const QByteArray& p) { _handleDriverType(p); });
    d.setHandler(C::SET_CAMERA_DRIVER_TYPE, [](const QByteArray&) {
        addDebugMessage(QStringLiteral("Camera and mount driver types set successfully"));
    });
    d.setHandler(C::GET_HW_STATUS, [this](const QByteArray& p) { _handleHwStatus(p); });
    d.setHandler(C::SET_FRAME_TIME, [this](const QByteArray& payload) {
        // The history is cleared before the payload is looked at, so it goes even when the device
        // reports failure or the reply is too short to hold a result.
        _parts.frames.clearFrameHistory();
        ByteReader reader(payload);
        const quint16 result = reader.u16();
        if (!reader.ok()) return;
        addDebugMessage(QStringLiteral("Frame time set ") +
                        (result == 1 ? QStringLiteral("successfully") : QStringLiteral("failed")));
    });
    d.setHandler(C::GET_GUIDER_SETTINGS, [this](const QByteArray& p) { _handleGuiderSettings(p); });
}

void VantrelGuider::_handleGuideStatus(const QByteArray& payload) {
    if (payload.size() < 2) {
        addDebugMessage(QStringLiteral("Invalid guide status payload - length too short"));
        return;
    }
    VantrelState& state = _parts.state;
    // Only FF FF means guiding; 00 FF or any other pair counts as stopped. The casts matter
    // because a signed char holding FF would compare as -1, not 255.
    const bool guiding = quint8(payload[0]) == 0xFF && quint8(payload[1]) == 0xFF;
    const bool wasGuiding = state.guidingActive();
    if (!guiding && wasGuiding) {
        state.clearDriftPoints();
        // The star state must be read here, before it is reset to none below, or the notice that
        // guiding stopped after a lost star would never be raised.
        if (state.guideStarState() == GuideStarState::lost)
            DeviceNotices::instance().raise(GuiderNotice{GuiderNotice::Kind::guidingStopped});
    }
    if (!guiding && state.guideStarState() != GuideStarState::none) state.updateGuideStarState(GuideStarState::none);
    // Repeated reports of the same status end here. The star reset above has already run, so a
    // leftover star state is cleared even when guiding was off before. Guider mode is switched on
    // only at the change from off to on.
    if (guiding == wasGuiding) return;
    state.updateGuidingStatus(guiding);
    if (guiding && !state.guiderActive()) {
        addDebugMessage(QStringLiteral("Auto-activating guider mode - guiding is active but guider mode was inactive"));
        state.updateGuiderActiveStatus(true);
    }
}

void VantrelGuider::_handleDrift(const QByteArray& payload) {
    ByteReader reader(payload);
    const quint16 raPixels = reader.u16();
    const quint16 decPixels = reader.u16();
    const quint16 raMs = reader.u16();
    const quint16 decMs = reader.u16();
    if (!reader.ok()) {
        addDebugMessage(QStringLiteral("Invalid drift data payload"));
        return;
    }
    _parts.state.updateDriftData(raPixels, decPixels, raMs, decMs);
    // The reply grows in steps: 8 bytes hold the drift alone, 12 add the star state and the
    // seconds left, and 14 add the dither state. The reader continues where it stopped, so the
    // dither value is right only because a 14-byte payload has also passed the 12-byte branch.
    if (payload.size() >= 12) {
        const GuideStarState star = guideStarStateFromWire(reader.u16());
        const quint16 secondsLeft = reader.u16();
        _applyGuideStarState(star, secondsLeft);
    }
    if (payload.size() >= 14) {
        const int dither = reader.u16();
        // Drift replies repeat the dither state, so only a change is acted on: 0, 2, 2 raises one
        // settling notice, and 0, 2, 0, 2 raises two.
        if (dither == _lastDitherState) return;
        _lastDitherState = dither;
        if (dither == 2) {
            addDebugMessage(QStringLiteral("Dithering - waiting for the guide star to settle"));
            DeviceNotices::instance().raise(GuiderNotice{GuiderNotice::Kind::settling});
        }
    }
}

void VantrelGuider::_applyGuideStarState(GuideStarState star, qint64 secondsLeft) {
    VantrelState& state = _parts.state;
    const GuideStarState old = state.guideStarState();
    // Notices and flag changes happen only when the star state changes. If lost arrives with 30
    // and then 29 seconds left, one notice is raised, carrying 30.
    if (star == old) return;
    state.updateGuideStarState(star);
    switch (star) {
    case GuideStarState::lost:
        addDebugMessage(QStringLiteral("Guide star lost - corrections paused, guiding stops in %1s").arg(secondsLeft));
        DeviceNotices::instance().raise(GuiderNotice{GuiderNotice::Kind::starLost, secondsLeft});
        break;
    case GuideStarState::notRecovered:
        addDebugMessage(QStringLiteral("Guide star not recovered - the Pi stopped guiding"));
        DeviceNotices::instance().raise(GuiderNotice{GuiderNotice::Kind::starNotRecovered});
        // Guiding is marked off here without waiting for a status reply. A later "not guiding"
        // reply then sees no change in guiding and only resets the star state to none.
        if (state.guidingActive()) {
            state.clearDriftPoints();
            state.updateGuidingStatus(false);
        }
        break;
    case GuideStarState::tracked:
        // A tracked star implies guiding, so the flags are switched on even if no status reply has
        // said so yet. The found notice needs a previous lost state; going from none to tracked is
        // silent.
        if (!state.guidingActive()) {
            state.updateGuidingStatus(true);
            if (!state.guiderActive()) state.updateGuiderActiveStatus(true);
        }
        if (old == GuideStarState::lost) {
            addDebugMessage(QStringLiteral("Guide star found - guiding resumed"));
            DeviceNotices::instance().raise(GuiderNotice{GuiderNotice::Kind::starFound});
        }
        break;
    case GuideStarState::none:
        if (state.guidingActive()) state.updateGuidingStatus(false);
        break;
    case GuideStarState::other: break;
    }
}

void VantrelGuider::_handleSquarePosition(const QByteArray& payload) {
    ByteReader reader(payload);
    // The long form is tested first because it starts with the same x and y as the short one. Its
    // fields fill 19 bytes, three unsigned and six signed 16-bit values and a flag byte, and the
    // twentieth is not read. A payload of 4 to 19 bytes updates the position alone.
    if (payload.size() >= 20) {
        const quint16 x = reader.u16();
        const quint16 y = reader.u16();
        const quint16 size = reader.u16();
        const qint16 originX = reader.i16();
        const qint16 originY = reader.i16();
        const qint16 raX = reader.i16();
        const qint16 raY = reader.i16();
        const qint16 decX = reader.i16();
        const qint16 decY = reader.i16();
        const quint8 flags = reader.u8();
        _parts.state.updateGuideOverlay(x, y, size, originX, originY, raX, raY, decX, decY, flags);
        return;
    }
    const quint16 x = reader.u16();
    const quint16 y = reader.u16();
    if (!reader.ok()) {
        addDebugMessage(QStringLiteral("Invalid GET_SQUARE_POSITION response payload"));
        return;
    }
    _parts.state.updateSquarePosition(x, y);
}

void VantrelGuider::_handleGuiderSettings(const QByteArray& payload) {
    // This length test is the only guard for the loop below, which does not check the reader: 19
    // keys of two bytes need 38 bytes. Extra bytes are ignored.
    if (payload.size() < 38) {
        addDebugMessage(QStringLiteral("Invalid GET_GUIDER_SETTINGS payload length: %1").arg(payload.size()));
        return;
    }
    ByteReader reader(payload);
    QMap<QString, qint64> settings;
    for (const char* key : kGuiderSettingKeys) settings.insert(QString::fromLatin1(key), reader.u16());
    _parts.state.updateGuiderSettings(std::move(settings));
}

void VantrelGuider::_handleDriverType(const QByteArray& payload) {
    if (payload.size() < 4) {
        addDebugMessage(QStringLiteral("Invalid camera driver type response payload length: %1").arg(payload.size()));
        return;
    }
    try {
        ByteReader reader(payload);
        const quint16 camera = reader.u16();
        const quint16 mount = reader.u16();
        addDebugMessage(QStringLiteral("Camera driver type response: camera=%1, mount=%2").arg(camera).arg(mount));
        const QString cameraName = cameraDriverName(camera);
        const QString mountName = mountDriverName(mount);
        _parts.state.updateCurrentHardwareTypes(cameraName, mountName);
        addDebugMessage(QStringLiteral("Current hardware types updated: camera=%1, mount=%2").arg(cameraName, mountName));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error handling camera driver type response: ") + QString::fromUtf8(error.what()));
    }
}

// The payload is taken by value because this is a coroutine, so it does not depend on the
// dispatcher's buffer staying valid.
QCoro::Task<> VantrelGuider::_handleHwStatus(QByteArray payload) {
    if (payload.size() < 4) {
        addDebugMessage(QStringLiteral("Invalid hardware status payload"));
        co_return;
    }
    // Each device has a 16-bit word, and a nonzero byte in either half means online: 00 01 00 00
    // is camera online, mount offline.
    const bool camera = payload[0] != 0 || payload[1] != 0;
    const bool mount = payload[2] != 0 || payload[3] != 0;
    const auto word = [](bool online) { return online ? QStringLiteral("online") : QStringLiteral("offline"); };
    addDebugMessage(QStringLiteral("Hardware status: Camera %1, Mount %2").arg(word(camera), word(mount)));
    VantrelState& state = _parts.state;
    state.updateHwStatus({{QStringLiteral("camera"), camera}, {QStringLiteral("mount"), mount}});
    VantrelCommandQueue& queue = _parts.link.queue();
    AliveGuard alive(_parts.lifetime);
    if (camera) {
        queue.queueCommand(C::GET_RETICLE_CALIBRATION_STATUS);
        queue.queueCommand(C::GET_DARK_CALIBRATION_STATUS);
        const QMap<QString, qint64> maxima = state.cameraMaxValues();
        // A missing key reads as 0 from the map, so maxima that were never received and maxima
        // reported as zero are both requested.
        if (maxima.value(QStringLiteral("maxGain")) == 0 || maxima.value(QStringLiteral("maxexpo")) == 0) {
            queue.queueCommand(C::GET_CAMERA_MAX_VALUES);
        }
        // A viewer only asks for the camera's present exposure and gain, while a client that is
        // not a viewer overwrites them with its saved percentages.
        if (_parts.status.isViewerMode()) {
            queue.queueCommand(C::GET_CAMERA_PARAMS);
        } else {
            co_await _applySavedGuideCameraSettings();
            if (!alive) co_return;
        }
        _parts.frames.startTimer();
    } else {
        _parts.frames.stopTimer();
    }
    // The mount is handled apart from the camera, so its status is requested even when the camera
    // is offline and the frame timer has just been stopped.
    if (mount) {
        queue.queueCommand(C::GET_GUIDE_STATUS);
        queue.queueCommand(C::MOUNT_GET_STATUS);
    } else {
        addDebugMessage(QStringLiteral("Mount offline. Some guiding features may be unavailable."));
    }
}
