/*
 * Sends CCD settings to the device and keeps the client's record of exposure and gain in step with
 * the replies. Exposure and gain live in three places: the last-sent members, the device state's
 * parameter map, and the preferences. A setter records its value before sending; the status reply
 * then either writes that value to the state and the preferences or, on refusal, reloads both
 * settings from the preferences. A full settings reply replaces the map and refreshes the
 * last-sent values. The restore point is a separate pair, which must be filled by
 * saveCurrentCCDSettings() or adoptLiveViewSettings() before restoreOriginalCCDSettings() sends
 * anything.
 */
#include "device/vantrel_ccd_settings.h"

#include "device/vantrel_client_hooks.h"
#include "device/vantrel_link.h"
#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/byte_codec.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/sleep.h"
#include "platform/stored_number.h"

#include <array>
#include <exception>

namespace {

using C = VantrelCommands;

// The first two names are preference keys, the next two are keys in the state's parameter map. The
// map keys must match the spellings in kAllSettingsKeys, because the full reply's handler looks
// exposure and gain up by them.
const QString kExposureKey = QStringLiteral("ccd_exposure");
const QString kGainKey = QStringLiteral("ccd_gain");
const QString kExposure = QStringLiteral("exposure");
const QString kGain = QStringLiteral("gain");

// The restore waits this long after each setting it sends.
constexpr int kRestoreStepMs = 50;
// A preference fall-back without a stored exposure.
constexpr int kFallbackExposureUs = 64;

// The all-settings reply: one signed 32-bit big-endian integer per key, in this order.
const std::array<const char*, 27> kAllSettingsKeys = {
    "gain",          "exposure",      "gamma",        "wb_red",
    "wb_blue",       "offset",        "flip",         "overclock",
    "auto_exp_max_gain", "auto_max_exp_ms", "auto_exp_target_brightness", "high_speed_mode",
    "mono_bin",      "temperature",   "bayer_pattern", "bin_x",
    "bin_y",         "roi_x",         "roi_y",        "roi_width",
    "roi_height",    "usb_speed",     "roi_preset",   "roi_enabled",
    "red_correction", "green_correction", "blue_correction"};

QByteArray int32(qint32 value) {
    ByteWriter writer;
    writer.i32(value);
    return writer.take();
}

// One byte per switch, so setCCDFlip(true, false) sends the two bytes 01 00, horizontal first.
QByteArray flag(bool on) { return QByteArray(1, on ? '\x01' : '\x00'); }

} // namespace

VantrelCcdSettings::VantrelCcdSettings(Parts parts) : _parts(parts) {
    // The handlers capture this, so the object must stay at its address and must not be gone when
    // the link dispatches a reply.
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(C::GET_CCD_ALL_SETTINGS, [this](const QByteArray& p) { _handleGetCCDAllSettingsResponse(p); });
    dispatcher.setHandler(C::SET_CCD_EXPOSURE, [this](const QByteArray& p) { _handleSetResponse(p, kExposure); });
    dispatcher.setHandler(C::SET_CCD_GAIN, [this](const QByteArray& p) { _handleSetResponse(p, kGain); });
    dispatcher.setHandler(C::SET_CCD_BAYER_PATTERN, [this](const QByteArray& p) {
        _handleLoggedResponse(p, QStringLiteral("SET_CCD_BAYER_PATTERN"), QStringLiteral("CCD Bayer pattern"));
    });
    dispatcher.setHandler(C::SET_CCD_IMAGE_FORMAT, [this](const QByteArray& p) {
        _handleLoggedResponse(p, QStringLiteral("SET_CCD_IMAGE_FORMAT"), QStringLiteral("CCD image format"));
    });
}

// For example, 0 gives 60000, 64 stays 64 and 300000 gives 250000. The comparison is done in 64
// bits before narrowing, so a huge value is capped rather than wrapped.
int VantrelCcdSettings::boundLiveViewExposure(qint64 microseconds) {
    if (microseconds < 1) return kLiveViewDefaultExposureUs;
    return int(std::min<qint64>(microseconds, kLiveViewMaxExposureUs));
}

// Hands back the wire's own task; the setters that return it directly touch no member after the
// send and so need no lifetime check.
QCoro::Task<bool> VantrelCcdSettings::_send(VantrelCommands command, QByteArray payload) {
    return _parts.link.wire().sendCommand(command, std::move(payload));
}

// Records the exposure in the last-sent value, the capture timing and the state before the send,
// so readers see it while the frame is still under way. If the device refuses it,
// _handleSetResponse puts the stored preferences in its place.
QCoro::Task<bool> VantrelCcdSettings::setCCDExposure(int microseconds) {
    _lastSentExposure = microseconds;
    _timingExposure = microseconds;
    addDebugMessage(QStringLiteral("setCCDExposure: Updated _lastSentExposure to %1μs").arg(microseconds));
    VantrelState& state = _parts.state;
    QMap<QString, qint64> params = state.ccdCameraParams();
    params.insert(kExposure, microseconds);
    state.updateCCDCameraParams(std::move(params));

    // The client can be destroyed while the send is awaited. After the wait no member may be
    // touched until the guard has been asked, hence the early return of false.
    AliveGuard alive(_parts.lifetime);
    const QByteArray payload = int32(microseconds);
    const bool sent = co_await _send(C::SET_CCD_EXPOSURE, payload);
    if (!alive) co_return false;
    // The next picture shows the new exposure.
    const VantrelClientHooks& hooks = _parts.hooks;
    // The hook may be unset, so it is tested before it is called. A poll follows only a written
    // frame and a running live view.
    if (sent && hooks.imaging.ccdLiveViewStreaming && hooks.imaging.ccdLiveViewStreaming())
        VantrelClientHooks::run(hooks.imaging.performCcdPolling);
    co_return sent;
}

QCoro::Task<bool> VantrelCcdSettings::setCCDGain(int gain) {
    // Must be set before the send: _handleSetResponse takes the confirmed gain from this member,
    // not from the reply.
    _lastSentGain = gain;
    addDebugMessage(QStringLiteral("setCCDGain: Updated _lastSentGain to %1").arg(gain));
    // The device state's gain changes when the device confirms it.
    return _send(C::SET_CCD_GAIN, int32(gain));
}

QCoro::Task<bool> VantrelCcdSettings::setCCDWhiteBalanceRed(int value) { return _send(C::SET_CCD_WB_R, int32(value)); }
QCoro::Task<bool> VantrelCcdSettings::setCCDWhiteBalanceBlue(int value) { return _send(C::SET_CCD_WB_B, int32(value)); }
QCoro::Task<bool> VantrelCcdSettings::setCCDFlip(bool horizontal, bool vertical) {
    return _send(C::SET_CCD_FLIP, flag(horizontal) + flag(vertical));
}
QCoro::Task<bool> VantrelCcdSettings::setCCDOverclock(int value) { return _send(C::SET_CCD_OVERCLOCK, int32(value)); }
QCoro::Task<bool> VantrelCcdSettings::setCCDUSBSpeed(int value) { return _send(C::SET_CCD_USB_SPEED, int32(value)); }
QCoro::Task<bool> VantrelCcdSettings::setCCDHighSpeed(bool on) { return _send(C::SET_CCD_HIGH_SPEED, flag(on)); }
QCoro::Task<bool> VantrelCcdSettings::setCCDMonoBin(bool on) { return _send(C::SET_CCD_MONO_BIN, flag(on)); }

QCoro::Task<bool> VantrelCcdSettings::setCCDCooling(double celsius) {
    // Five bytes: a byte of 1, then the temperature narrowed from double to a 32-bit float.
    ByteWriter writer;
    writer.u8(1).f32(float(celsius));
    return _send(C::SET_CCD_COOLING, writer.take());
}

QCoro::Task<bool> VantrelCcdSettings::setCCDBayerPattern(int index) {
    return _send(C::SET_CCD_BAYER_PATTERN, int32(index));
}

QCoro::Task<bool> VantrelCcdSettings::setCCDROI(int x, int y, int width, int height) {
    // Sixteen bytes, four 32-bit integers, in the order x, y, width, height.
    ByteWriter writer;
    writer.i32(x).i32(y).i32(width).i32(height);
    return _send(C::SET_CCD_ROI, writer.take());
}

// The format is taken by value, so it lives in the coroutine's frame and can still be used for the
// message after the wait.
QCoro::Task<bool> VantrelCcdSettings::setCCDImageFormat(QString format) {
    AliveGuard alive(_parts.lifetime);
    const QByteArray payload = encodeUtf8(format);
    const bool sent = co_await _send(C::SET_CCD_IMAGE_FORMAT, payload);
    if (!alive) co_return false;
    addDebugMessage((sent ? QStringLiteral("CCD image format set to: ") : QStringLiteral("Error setting CCD image format: ")) +
                    format);
    co_return sent;
}

// Settles an exposure or gain command by the first byte of the reply: 1 confirms, any other value
// is a refusal, and an empty payload changes nothing. A refusal returns before the save, so the
// preferences keep the earlier pair.
void VantrelCcdSettings::_handleSetResponse(const QByteArray& payload, const QString& key) {
    if (payload.isEmpty()) return;
    if (payload[0] != '\x01') {
        addDebugMessage(key == kExposure ? QStringLiteral("Failed to set CCD exposure")
                                         : QStringLiteral("Failed to set CCD gain"));
        _loadCCDSettingsFromPrefs();
        return;
    }
    VantrelState& state = _parts.state;
    QMap<QString, qint64> params = state.ccdCameraParams();
    // The reply is read for its status alone, so the value entered is the one last sent under this
    // key.
    params.insert(key, key == kExposure ? _lastSentExposure : _lastSentGain);
    state.updateCCDCameraParams(std::move(params));
    _saveCCDSettingsToPrefs();
}

// Reports the outcome in the debug log and leaves the state and preferences alone. Here an empty
// payload is logged, whereas _handleSetResponse passes over it silently.
void VantrelCcdSettings::_handleLoggedResponse(const QByteArray& payload, const QString& command,
                                               const QString& subject) {
    if (payload.isEmpty()) {
        addDebugMessage(QStringLiteral("Invalid %1 response payload").arg(command));
        return;
    }
    addDebugMessage(payload[0] == '\x01' ? subject + QStringLiteral(" set successfully")
                                         : QStringLiteral("Failed to set ") + subject);
}

// Exposure and gain are stored as a pair or not at all. If the state has a gain but no exposure
// yet, or an exposure of 0, neither preference is written.
void VantrelCcdSettings::_saveCCDSettingsToPrefs() {
    const QMap<QString, qint64> params = _parts.state.ccdCameraParams();
    if (!params.contains(kExposure) || !params.contains(kGain)) return;
    const qint64 exposure = params.value(kExposure);
    if (exposure < 1) {
        addDebugMessage(QStringLiteral("Not saving invalid exposure value (%1) to preferences").arg(exposure));
        return;
    }
    Preferences& preferences = Preferences::instance();
    preferences.setInt(kExposureKey, exposure);
    preferences.setInt(kGainKey, params.value(kGain));
}

void VantrelCcdSettings::_loadCCDSettingsFromPrefs() {
    try {
        const Preferences& preferences = Preferences::instance();
        const PreferenceRead<qint64> storedExposure = preferences.getInt(kExposureKey);
        const PreferenceRead<qint64> storedGain = preferences.getInt(kGainKey);
        // Both reads are checked before the state or a member changes, so an exception here leaves
        // exposure and gain as they were and ends in the log message below.
        storedExposure.checked(kExposureKey);
        storedGain.checked(kGainKey);
        const int exposure =
            int(checkedPreference(storedExposure, kStoredInt, kExposureKey).value_or(kFallbackExposureUs));
        const int gain = int(checkedPreference(storedGain, kStoredInt, kGainKey).value_or(0));
        _parts.state.updateCCDCameraParams({{kExposure, exposure}, {kGain, gain}});
        _lastSentExposure = exposure;
        _lastSentGain = gain;
        addDebugMessage(QStringLiteral("CCD settings loaded from preferences: exposure=%1, gain=%2 (updated "
                                       "_lastSentExposure: %1, _lastSentGain: %2)")
                            .arg(exposure)
                            .arg(gain));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error loading CCD settings from preferences: ") + exceptionText(error));
    }
}

void VantrelCcdSettings::getCCDAllSettings() {
    // The queue keeps at most one of these.
    _parts.link.queue().queueCommand(C::GET_CCD_ALL_SETTINGS);
}

// Decodes as many whole integers as the reply holds, up to the 27 of the table (108 bytes). A
// 10-byte reply yields gain and exposure, and its last two bytes are ignored. Fewer than 4 bytes
// hold no value, so the state is left untouched.
void VantrelCcdSettings::_handleGetCCDAllSettingsResponse(const QByteArray& payload) {
    if (payload.size() < 4) {
        addDebugMessage(QStringLiteral("Invalid GET_CCD_ALL_SETTINGS response payload size: %1").arg(payload.size()));
        return;
    }
    ByteReader reader(payload);
    QMap<QString, qint64> params;
    for (const char* key : kAllSettingsKeys) {
        if (reader.remaining() < 4) break;
        params.insert(QString::fromLatin1(key), reader.i32());
    }
    // The raw value stays under its own key and the quotient goes beside it: a red_correction of
    // -15 adds red_correction_float with -1.
    for (const char* colour : {"red_correction", "green_correction", "blue_correction"}) {
        const QString key = QString::fromLatin1(colour);
        // Integer division truncates toward zero.
        if (params.contains(key)) params.insert(key + QStringLiteral("_float"), params.value(key) / 10);
    }
    // Exposure and gain are copied out here because the map is moved into the state below and must
    // not be read afterwards.
    const std::optional<qint64> exposure =
        params.contains(kExposure) ? std::optional<qint64>(params.value(kExposure)) : std::nullopt;
    // A flag and a value rather than an optional, which GCC 12 wrongly warns may be read unset here.
    const bool hasGain = params.contains(kGain);
    const qint64 gain = params.value(kGain, 0);
    // Replaced, not merged: keys a short reply lacks are gone.
    _parts.state.updateCCDCameraParams(std::move(params));
    if (exposure) {
        // An exposure of 0 or less still reaches the state, but the last-sent and timing values
        // keep their former number, since restoring and capture timing build on them.
        if (*exposure > 0) {
            _lastSentExposure = int(*exposure);
            _timingExposure = int(*exposure);
        }
        addDebugMessage(QStringLiteral("GET_CCD_ALL_SETTINGS: exposure=%1μs gain=%2")
                            .arg(*exposure)
                            .arg(hasGain ? QString::number(gain) : QStringLiteral("null")));
    }
    // Unlike the exposure, a gain of 0 is accepted; only a reply too short to hold a gain leaves
    // the member alone.
    if (hasGain) _lastSentGain = int(gain);
}

// Copies the client's own last-sent values without asking the device, so it must run before live
// view or another user of the setters overwrites them.
void VantrelCcdSettings::saveCurrentCCDSettings() {
    _originalCCDExposure = _lastSentExposure;
    _originalCCDGain = _lastSentGain;
    addDebugMessage(QStringLiteral("Saved current CCD settings for restoration: exposure=%1us, gain=%2 (from "
                                   "_lastSentExposure: %1us, _lastSentGain: %2)")
                        .arg(_lastSentExposure)
                        .arg(_lastSentGain));
}

// Sends nothing and leaves the state map and the timing exposure alone; the caller has already
// sent these values.
void VantrelCcdSettings::adoptLiveViewSettings(int exposure, int gain) {
    _lastSentExposure = exposure;
    _originalCCDExposure = exposure;
    _lastSentGain = gain;
    _originalCCDGain = gain;
}

// Sends exposure, then gain, with a pause after each. Both halves of the restore point must be
// present. The restore point is not cleared afterwards, so a second call sends the same pair
// again.
QCoro::Task<> VantrelCcdSettings::restoreOriginalCCDSettings() {
    if (!_originalCCDExposure || !_originalCCDGain) {
        addDebugMessage(QStringLiteral("No original CCD settings to restore - camera should already have current settings"));
        co_return;
    }
    // Local copies, because the members may be changed by other calls while this coroutine is
    // suspended.
    const int original = *_originalCCDExposure;
    const int gain = *_originalCCDGain;
    // With a restore point of 1000000 the device gets 250000, and setCCDExposure makes that the
    // last-sent and timing exposure, while the restore point itself stays at 1000000.
    const int exposure = boundLiveViewExposure(original);
    if (exposure != original)
        addDebugMessage(QStringLiteral("Clamping restored live-view exposure %1μs → %2μs").arg(original).arg(exposure));
    addDebugMessage(QStringLiteral("Restoring original CCD settings: exposure=%1us, gain=%2").arg(exposure).arg(gain));
    AliveGuard alive(_parts.lifetime);
    // The result is not looked at, so the gain is still sent when the exposure could not be
    // written.
    co_await setCCDExposure(exposure);
    if (!alive) co_return;
    co_await sleepFor(kRestoreStepMs);
    if (!alive) co_return;
    co_await setCCDGain(gain);
    if (!alive) co_return;
    co_await sleepFor(kRestoreStepMs);
    if (!alive) co_return;
    addDebugMessage(QStringLiteral("Original CCD settings restoration completed"));
}

QVariantMap VantrelCcdSettings::getCurrentCCDSettingsState() const {
    const QMap<QString, qint64> params = _parts.state.ccdCameraParams();
    auto optional = [](const std::optional<int>& value) { return value ? QVariant(*value) : QVariant(); };
    // Looks for the key first, because value() would return 0 for a missing one and hide the
    // difference between absent and zero.
    auto stateValue = [&](const QString& key) { return params.contains(key) ? QVariant(params.value(key)) : QVariant(); };
    return {{QStringLiteral("lastSentExposure"), _lastSentExposure},
            {QStringLiteral("lastSentGain"), _lastSentGain},
            {QStringLiteral("originalCCDExposure"), optional(_originalCCDExposure)},
            {QStringLiteral("originalCCDGain"), optional(_originalCCDGain)},
            {QStringLiteral("stateExposure"), stateValue(kExposure)},
            {QStringLiteral("stateGain"), stateValue(kGain)}};
}
