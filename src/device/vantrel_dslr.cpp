/*
 * Finds the DSLR at the telescope, reads its options and settings, changes them and manages its
 * storage card. A check sends a names request and waits on a completion that the names handler
 * fulfils; options and settings are then requested and reach the device state through their own
 * handlers. A changed setting is shown at once and queued, and counters of changes keep an older
 * settings reply from overwriting it. The card commands share one send-and-wait routine, with a
 * slot for each kind.
 */
#include "device/vantrel_dslr.h"

#include "device/imager_initialization_service.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_link.h"
#include "device/vantrel_link_status.h"
#include "device/vantrel_state.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"

#include <QVariantList>

#include <exception>
#include <stdexcept>

namespace {

using C = VantrelCommands;

constexpr quint16 kBulbCode = 65535;

// A shutter-speed code: milliseconds, or bulb. Code 0 has no text and fails the reply it is in.
QString decodeShutterSpeed(quint16 code) {
    // Tested before the other rules, since 65535 would otherwise be formatted as 65.535 seconds.
    if (code == kBulbCode) return QStringLiteral("bulb");
    if (code == 0) throw std::runtime_error("Invalid DSLR shutter speed code 0");
    // Below one second the text is a fraction: code 4 gives 1/250, and code 17 gives 1000 / 17 =
    // 58.8, shown as 1/59.
    if (code < 1000) return QStringLiteral("1/%1").arg(roundHalfAwayFromZero(1000.0 / code));
    // Whole seconds lose the decimals, so 2000 becomes 2, while 2500 goes on to the last line and
    // becomes 2.5.
    if (code % 1000 == 0) return QString::number(code / 1000);
    return formatShortestDouble(code / 1000.0);
}

// One length byte and that many bytes, a character per byte; empty and a failed reader when the
// text runs past the payload.
QString lengthPrefixedText(ByteReader& reader) {
    const quint8 length = reader.u8();
    return decodeLatin1(reader.bytes(length));
}

} // namespace

VantrelDslr::VantrelDslr(Parts parts) : _parts(parts) {
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(C::GET_DSLR_NAMES, [this](const QByteArray& p) { _handleGetDSLRNamesResponse(p); });
    dispatcher.setHandler(C::GET_DSLR_SETTINGS, [this](const QByteArray& p) { _handleGetDSLRSettingsResponse(p); });
    dispatcher.setHandler(C::GET_DSLR_OPTIONS, [this](const QByteArray& p) { _handleGetDSLROptionsResponse(p); });
    // The replies to these six commands have the same form, so one handler serves them, with the
    // setting bound at registration.
    const std::pair<C, Setting> setters[] = {{C::SET_DSLR_ISO, Setting::iso},
                                             {C::SET_DSLR_SHUTTER, Setting::shutter},
                                             {C::SET_DSLR_APERTURE, Setting::aperture},
                                             {C::SET_PICTURE_STYLE, Setting::pictureStyle},
                                             {C::SET_DSLR_IMAGE_FORMAT, Setting::imageFormat},
                                             {C::SET_DSLR_WHITE_BALANCE, Setting::whiteBalance}};
    for (const auto& entry : setters) {
        // Copied out of the loop entry, because the handler runs long after the table has gone.
        const Setting setting = entry.second;
        dispatcher.setHandler(entry.first, [this, setting](const QByteArray& p) { _handleSetResponse(setting, p); });
    }
    dispatcher.setHandler(C::GET_DSLR_STORAGE, [this](const QByteArray& p) {
        // A reply too short for two 32-bit numbers still completes the wait, with an inner none,
        // so the caller gets its result now and not after the timeout.
        if (p.size() < 8) {
            _storage.complete(std::nullopt);
            return;
        }
        ByteReader reader(p);
        const quint32 freeKb = reader.u32();
        _storage.complete(DslrStorage{freeKb, reader.u32()});
    });
    // Only a first byte of 1 means the card was formatted; an empty reply or another value
    // completes the wait with false.
    dispatcher.setHandler(C::FORMAT_DSLR_STORAGE,
                          [this](const QByteArray& p) { _format.complete(!p.isEmpty() && p[0] == '\x01'); });
    dispatcher.setHandler(C::FLUSH_DSLR_RAW, [this](const QByteArray& p) {
        // One flag byte and a 16-bit number are needed; a shorter reply completes the wait with
        // none.
        if (p.size() < 3) {
            _flush.complete(std::nullopt);
            return;
        }
        ByteReader reader(p);
        const bool drained = reader.u8() == 1;
        _flush.complete(DslrRawFlush{drained, reader.u16()});
    });
    // A read asked before a change and answered after it is stale: the runner notes the change
    // count at the moment the request goes out.
    _parts.link.queue().setSendNotice(C::GET_DSLR_SETTINGS, {[this] { _generationAsked = _settingGeneration; }, {}});
}

// Ends the waits whose answers can no longer come: a running check sees false, and the card
// requests get none. The setting counters are not touched here, and _names stays set until the
// check that owns it ends.
void VantrelDslr::reset(VantrelReset reason) {
    if (reason != VantrelReset::repliesLost) return;
    if (_names) _names->complete(false);
    _storage.clear();
    _format.clear();
    _flush.clear();
}

// Only one check runs at a time, and callers that arrive meanwhile share its result. True means
// the names reply listed at least one camera; the options and settings may still be on their way.
QCoro::Task<bool> VantrelDslr::startCheckingDSLR(int timeoutMs) {
    if (_checkRunning) {
        if (!_names) co_return false;
        // Held as a copy, because the running check resets _names when it ends. The second caller
        // waits for that end, so its own timeoutMs plays no part.
        const Completion<bool> running = *_names;
        // The running check completes it before it ends, whatever happens.
        co_return (co_await running.wait(-1)).value_or(false);
    }
    VantrelState& state = _parts.state;
    // This test and the next come before _checkRunning is set, so leaving here needs no cleanup.
    if (state.captureActive()) {
        addDebugMessage(QStringLiteral("Skipping DSLR detection - active capture detected"));
        co_return false;
    }
    if (!_parts.status.isMasterClient()) {
        addDebugMessage(QStringLiteral("Skipping DSLR detection - not master client"));
        co_return false;
    }
    const VantrelClientHooks& hooks = _parts.hooks;
    // A hook that is not set counts as live view off. The hook is called afresh each time, so the
    // value from before the check can be compared with the one after it.
    auto liveViewRunning = [&] { return hooks.imaging.dslrLiveViewRunning && hooks.imaging.dslrLiveViewRunning(); };
    _checkRunning = true;
    // The local and the member refer to the same completion, and it is stored before the send so
    // that a fast names reply finds it.
    const Completion<bool> names;
    _names = names;
    const bool liveViewWasRunning = liveViewRunning();
    AliveGuard alive(_parts.lifetime);
    // The exits taken with the object alive pass through here, or _checkRunning would stay set and
    // later checks would wait on this one. It wakes the callers sharing the check and clears
    // _names only if that is still this check's completion. With the object gone it touches
    // nothing.
    auto end = [&](bool result) {
        if (!alive) return false;
        Completion<bool>(names).complete(result);
        if (_names == names) _names.reset();
        _checkRunning = false;
        return result;
    };

    const bool sent = co_await _parts.link.wire().sendCommand(C::GET_DSLR_NAMES);
    if (!alive || !sent) co_return end(false);
    std::optional<bool> answer = co_await names.wait(timeoutMs);
    if (!alive) co_return false;
    // No value means nobody completed the wait in time; it is then treated like a reply without a
    // camera.
    if (!answer) {
        addDebugMessage(QStringLiteral("DSLR detection timed out after %1s").arg(timeoutMs / 1000));
        answer = false;
    }
    if (*answer) {
        // This waits for the request to be sent, not for the options themselves, which arrive in
        // their own handler.
        co_await getDSLROptions();
        if (!alive) co_return false;
        getDSLRSettings();
        // Live view is started again only if it ran before the check and has stopped since.
        if (liveViewWasRunning && !liveViewRunning()) {
            addDebugMessage(QStringLiteral("Restoring live view after DSLR initialization"));
            if (hooks.imaging.handleStartLiveView) co_await hooks.imaging.handleStartLiveView();
            if (!alive) co_return false;
        } else if (liveViewWasRunning) {
            addDebugMessage(QStringLiteral("Live view already active, skipping restoration"));
        }
    }
    co_return end(*answer);
}

// Takes the scan result so far and hands it back with the DSLR fields filled in, so scan steps can
// be chained. An exception becomes a text in the result, unless the result already holds an error.
QCoro::Task<CameraScanResult> VantrelDslr::detectDslr(CameraScanResult result, int timeoutMs) {
    addDebugMessage(QStringLiteral("=== DSLR Camera Detection ==="));
    AliveGuard alive(_parts.lifetime);
    try {
        const bool detected = co_await startCheckingDSLR(timeoutMs);
        if (!alive) co_return result;
        result.dslrDetected = detected;
        // Initialized asks for more than detected: the state must also list a camera at this
        // moment.
        if (detected && !_parts.state.availableDSLRs().isEmpty()) {
            result.dslrInitialized = true;
            addDebugMessage(QStringLiteral("DSLR detected and initialized successfully"));
        } else {
            addDebugMessage(QStringLiteral("DSLR not detected or failed to initialize"));
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error during DSLR detection: ") + exceptionText(error));
        if (!result.error) result.error = QStringLiteral("DSLR detection error: ") + exceptionText(error);
    }
    co_return result;
}

// Completes the running check with false so that it ends now and not at its timeout.
void VantrelDslr::_noDslr() {
    _parts.state.updateAvailableDSLRs({});
    if (_names) _names->complete(false);
    // Without a DSLR the guider's frames are what the display shows.
    VantrelClientHooks::run(_parts.hooks.guider.startGuiderFrameRequests);
}

// The payload is taken by value because this is a coroutine that can outlast the dispatcher's
// buffer; the view used for parsing then points into the coroutine's own copy.
QCoro::Task<> VantrelDslr::_handleGetDSLRNamesResponse(QByteArray payload) {
    if (payload.isEmpty()) {
        _noDslr();
        co_return;
    }
    QStringList names;
    QByteArrayView rest = QByteArrayView(payload).sliced(1);
    // The first byte is the number of names, each ended by a zero byte. With a count of 2 followed
    // by "A", zero, "B", the first pass takes A and the second takes B up to the end of the
    // payload. A count larger than the text stops when nothing is left.
    for (int i = 0; i < quint8(payload[0]) && !rest.isEmpty(); ++i) {
        const qsizetype end = rest.indexOf('\0');
        const QString name = decodeLatin1(end < 0 ? rest : rest.first(end)).trimmed();
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        // An empty name is skipped but still uses up one of the count.
        if (name.isEmpty()) continue;
        addDebugMessage(QStringLiteral("Found DSLR: ") + name);
        names << name;
    }
    if (names.isEmpty()) {
        // The names reply carries no separate "none" state: no name is no DSLR.
        if (_names) _names->complete(false);
        VantrelClientHooks::run(_parts.hooks.guider.startGuiderFrameRequests);
        co_return;
    }
    _parts.state.updateAvailableDSLRs(names);
    AliveGuard alive(_parts.lifetime);
    co_await ImagerInitializationService::instance().saveDSLRInfoToPreferences(names);
    if (!alive) co_return;
    // Completed last, so that a check woken by true finds the list already in the state. The time
    // spent saving counts towards that check's timeout.
    if (_names) _names->complete(true);
}

QCoro::Task<bool> VantrelDslr::getDSLROptions() {
    return _parts.link.wire().sendCommand(C::GET_DSLR_OPTIONS);
}

// True says only that the read was asked for; the values come later, through
// _handleGetDSLRSettingsResponse.
bool VantrelDslr::getDSLRSettings() {
    // The queue never holds two of these.
    _parts.link.queue().queueCommand(C::GET_DSLR_SETTINGS);
    return true;
}

void VantrelDslr::_handleGetDSLROptionsResponse(const QByteArray& payload) {
    // A reply this short is dropped quietly. A longer one that ends early throws further down,
    // before the state is written, so the options shown are not replaced by half a reply.
    if (payload.size() < 6) return;
    ByteReader reader(payload);
    quint16 counts[5];
    // The five counts come first, in the order in which the lists follow: ISO, shutter speed,
    // aperture, image format, white balance.
    for (quint16& count : counts) count = reader.u16();
    QVariantList isos;
    QStringList shutterSpeeds;
    QVariantList apertures;
    QStringList imageFormats;
    QStringList whiteBalances;
    // A count that runs past the payload fails the whole reply, as a short one does.
    for (int i = 0; i < counts[0] && reader.ok(); ++i) isos << int(reader.u16());
    for (int i = 0; i < counts[1] && reader.ok(); ++i) {
        const quint16 code = reader.u16();
        // Decoded only after a good read, so that a failed one leads to the error about the
        // reply's length and is not taken for a shutter code.
        if (reader.ok()) shutterSpeeds << decodeShutterSpeed(code);
    }
    // Apertures travel in tenths, so 28 becomes 2.8.
    for (int i = 0; i < counts[2] && reader.ok(); ++i) apertures << reader.u16() / 10.0;
    for (int i = 0; i < counts[3] && reader.ok(); ++i) imageFormats << lengthPrefixedText(reader);
    for (int i = 0; i < counts[4] && reader.ok(); ++i) whiteBalances << lengthPrefixedText(reader);
    if (!reader.ok()) throw std::runtime_error("DSLR options reply ends before its counted values");
    _parts.state.updateDSLROptions({{QStringLiteral("isos"), isos},
                                    {QStringLiteral("shutterSpeeds"), shutterSpeeds},
                                    {QStringLiteral("apertures"), apertures},
                                    {QStringLiteral("imageFormats"), imageFormats},
                                    {QStringLiteral("whiteBalances"), whiteBalances}});
}

void VantrelDslr::_handleGetDSLRSettingsResponse(const QByteArray& payload) {
    if (payload.isEmpty()) return;
    // The noted count belongs to one reply and is used up here. If a read goes out at count 4 and
    // an ISO change then raises it to 5, the reply compares 4 with 5 and is dropped, so the old
    // ISO does not replace the new one on the display.
    if (_generationAsked) {
        const int asked = *std::exchange(_generationAsked, std::nullopt);
        if (asked != _settingGeneration) {
            addDebugMessage(QStringLiteral("Ignoring stale DSLR settings (get gen %1, current %2)")
                                .arg(asked)
                                .arg(_settingGeneration));
            return;
        }
    } else if (!_setSucceededSinceRead && _settingsInFlight > 0) {
        // With no count noted for this reply, it is refused while a change awaits its answer,
        // unless a change has succeeded since the last accepted read.
        addDebugMessage(QStringLiteral("Ignoring DSLR settings while a set is in flight"));
        return;
    }
    ByteReader reader(payload);
    QString texts[6];
    // All six texts are read before the state is touched, so a broken reply changes nothing.
    for (QString& text : texts) text = lengthPrefixedText(reader);
    if (!reader.ok()) {
        addDebugMessage(QStringLiteral("Error parsing DSLR settings: the reply ends inside a text (%1 bytes)")
                            .arg(payload.size()));
        return;
    }
    // The names are bound by position and must follow the order of the texts in the reply.
    const auto& [iso, shutter, aperture, style, format, whiteBalance] = texts;
    VantrelState& state = _parts.state;
    // This call has its own argument order, aperture, ISO, style, shutter, which differs from that
    // of the reply.
    state.updateCurrentSettings(aperture, iso, style, shutter);
    state.updateDSLRSettings({{QStringLiteral("iso"), iso},
                              {QStringLiteral("shutterSpeed"), shutter},
                              {QStringLiteral("aperture"), aperture},
                              {QStringLiteral("pictureStyle"), style},
                              {QStringLiteral("imageFormat"), format},
                              {QStringLiteral("whiteBalance"), whiteBalance}});
    _setSucceededSinceRead = false;
    addDebugMessage(QStringLiteral("Updated ALL DSLR settings: ISO=%1, Speed=%2, Aperture=%3, Style=%4, Format=%5, WB=%6")
                        .arg(iso, shutter, aperture, style, format, whiteBalance));
}

// The two counters serve different tests: the generation only grows and dates a read, while the
// in-flight number falls again with each answer.
void VantrelDslr::_beginDslrSettingChange() {
    ++_settingGeneration;
    ++_settingsInFlight;
}

void VantrelDslr::_finishDslrSettingChange(bool succeeded) {
    // The test keeps the number from going below zero when an answer arrives that no counted
    // change is waiting for.
    if (_settingsInFlight > 0) --_settingsInFlight;
    if (succeeded) {
        // Lets the next settings reply that has no noted count through, even while another change
        // is in flight.
        _setSucceededSinceRead = true;
    } else if (_settingsInFlight == 0) {
        // The camera's real values replace the ones shown before it answered.
        getDSLRSettings();
    }
}

bool VantrelDslr::setDSLRISO(const QString& iso) { return _changeSetting(Setting::iso, iso); }
bool VantrelDslr::setDSLRShutterSpeed(const QString& speed) { return _changeSetting(Setting::shutter, speed); }
bool VantrelDslr::setDSLRImageFormat(const QString& format) { return _changeSetting(Setting::imageFormat, format); }
bool VantrelDslr::setDSLRWhiteBalance(const QString& whiteBalance) {
    return _changeSetting(Setting::whiteBalance, whiteBalance);
}

bool VantrelDslr::setDSLRAperture(double fNumber) {
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // numbers.
    if (!(fNumber > 0)) {
        addDebugMessage(QStringLiteral("Invalid aperture value: ") + formatShortestDouble(fNumber));
        return false;
    }
    return _changeSetting(Setting::aperture, toFixed(fNumber, 1));
}

bool VantrelDslr::setDSLRPictureStyle(const QString& style) {
    if (style.isEmpty()) return false;
    return _changeSetting(Setting::pictureStyle, style);
}

// Counts the change, shows the new value before the camera has answered, then queues the command.
// The count goes up first, so a settings reply already on its way is recognised as older. True
// means queued; success or failure is reported to _handleSetResponse.
bool VantrelDslr::_changeSetting(Setting setting, const QString& text) {
    _beginDslrSettingChange();
    VantrelState& state = _parts.state;
    // ISO is the starting value, which is why its case below sets no command.
    C command = C::SET_DSLR_ISO;
    switch (setting) {
    case Setting::iso: state.updateCurrentSettings({}, text); break;
    case Setting::shutter:
        state.updateCurrentSettings({}, {}, {}, text);
        command = C::SET_DSLR_SHUTTER;
        break;
    case Setting::aperture:
        state.updateCurrentSettings(text);
        command = C::SET_DSLR_APERTURE;
        break;
    case Setting::pictureStyle:
        state.updateCurrentSettings({}, {}, text);
        state.updateDSLRSettings({{QStringLiteral("pictureStyle"), text}});
        command = C::SET_PICTURE_STYLE;
        break;
    case Setting::imageFormat:
        state.updateDSLRSettings({{QStringLiteral("imageFormat"), text}});
        command = C::SET_DSLR_IMAGE_FORMAT;
        break;
    case Setting::whiteBalance:
        state.updateDSLRSettings({{QStringLiteral("whiteBalance"), text}});
        command = C::SET_DSLR_WHITE_BALANCE;
        break;
    }
    _parts.link.queue().queueCommand(command, encodeUtf8(text));
    return true;
}

void VantrelDslr::_handleSetResponse(Setting setting, const QByteArray& payload) {
    // Only a first byte of 1 is success; an empty reply counts as a failure, which can lead to a
    // fresh read of the settings.
    const bool succeeded = !payload.isEmpty() && payload[0] == '\x01';
    QString prefix;
    switch (setting) {
    case Setting::iso: prefix = QStringLiteral("Set DSLR ISO "); break;
    case Setting::shutter: prefix = QStringLiteral("Set DSLR shutter speed "); break;
    case Setting::aperture: prefix = QStringLiteral("Set DSLR aperture "); break;
    case Setting::pictureStyle: prefix = QStringLiteral("Set DSLR picture style "); break;
    case Setting::imageFormat: prefix = QStringLiteral("Set DSLR image format "); break;
    case Setting::whiteBalance: prefix = QStringLiteral("Set DSLR white balance "); break;
    }
    addDebugMessage(prefix + (succeeded ? QStringLiteral("succeeded") : QStringLiteral("failed")));
    _finishDslrSettingChange(succeeded);
}

// Common path of the three card commands. None covers a failed send, a timeout, lost replies, a
// newer request in the same slot and the end of this object. The timeout line is passed by value
// because it is used after the suspensions.
template <typename T>
QCoro::Task<std::optional<T>> VantrelDslr::_askCard(PendingSlot<T>& slot, VantrelCommands command, int waitMs,
                                                    QString timeoutLine) {
    // A pending request of the kind is answered with nothing first.
    const PendingRequest<T> request = slot.begin();
    AliveGuard alive(_parts.lifetime);
    const bool sent = co_await _parts.link.wire().sendCommand(command);
    if (!alive) co_return std::nullopt;
    if (!sent) {
        // Nothing was sent, so no answer can come; the slot is given up without waiting.
        request.release();
        co_return std::nullopt;
    }
    // Taken after the send, so the time a slow send needs is not counted against the answer.
    const qint64 startMs = Clock::instance().monotonicMs();
    std::optional<T> answer = co_await request.wait(waitMs);
    // The elapsed time tells a real timeout from a wait that reset or a newer request ended early:
    // one cleared after 300 ms also has no answer but logs nothing.
    if (!answer && alive && Clock::instance().monotonicMs() - startMs >= waitMs) addDebugMessage(timeoutLine);
    co_return answer;
}

QCoro::Task<std::optional<DslrStorage>> VantrelDslr::getDSLRStorage() {
    const QString timeoutLine = QStringLiteral("Timeout waiting for DSLR storage info");
    // The outer optional is empty when no answer came, the inner one when the reply was too short;
    // the caller gets none for both.
    const std::optional<std::optional<DslrStorage>> answer =
        co_await _askCard(_storage, C::GET_DSLR_STORAGE, kStorageWaitMs, timeoutLine);
    co_return answer.value_or(std::nullopt);
}

QCoro::Task<bool> VantrelDslr::formatDSLRStorage() {
    const QString timeoutLine = QStringLiteral("Timeout waiting for DSLR format");
    const std::optional<bool> answer = co_await _askCard(_format, C::FORMAT_DSLR_STORAGE, kFormatWaitMs, timeoutLine);
    // False stands for a refusal and for a missing answer alike, so after a timeout it does not
    // prove that the card was left as it was.
    co_return answer.value_or(false);
}

// Live view is stopped first if either the state or the hook reports it. It is not started again
// here, so a caller that wants it back has to do that.
QCoro::Task<std::optional<DslrRawFlush>> VantrelDslr::flushDSLRRaw() {
    const VantrelClientHooks& hooks = _parts.hooks;
    const bool liveView = _parts.state.dslrLiveViewActive() ||
                          (hooks.imaging.dslrLiveViewRunning && hooks.imaging.dslrLiveViewRunning());
    AliveGuard alive(_parts.lifetime);
    if (liveView) {
        // The camera writes its RAW files out only with live view stopped.
        if (hooks.imaging.stopDslrLiveView) co_await hooks.imaging.stopDslrLiveView();
        if (!alive) co_return std::nullopt;
        // The flush is asked for only after this pause, which runs just when live view had to be
        // stopped.
        co_await sleepFor(kFlushAfterLiveViewMs);
        if (!alive) co_return std::nullopt;
    }
    const QString timeoutLine = QStringLiteral("Timeout waiting for DSLR RAW flush");
    const std::optional<std::optional<DslrRawFlush>> answer =
        co_await _askCard(_flush, C::FLUSH_DSLR_RAW, kFlushWaitMs, timeoutLine);
    co_return answer.value_or(std::nullopt);
}
