/*
 * Sends the sky camera's commands and hands each reply to whoever is waiting for it. A fetch, set
 * or stop call goes through askOnce, which opens the slot for that kind of request or joins the
 * one already open, and the handlers set in the constructor complete it. Control changes first
 * queue up behind a different pending change, with _setInFlight telling what the open slot stands
 * for. A reset for lost replies clears the four slots, which ends their waits early.
 */
#include "device/vantrel_sky_cam.h"

#include "device/vantrel_connection.h"
#include "device/vantrel_link.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"

namespace {

// The shared pattern: one request of a kind in flight, answered to everyone who asked for it.
template <typename T>
QCoro::Task<std::optional<T>> askOnce(PendingSlot<T>& slot, VantrelCommandQueue& queue, VantrelCommands command,
                                      QByteArray payload, int timeoutMs, const char* timeoutLog) {
    // A joining caller sends nothing and its payload is dropped, so callers must make sure that
    // the pending request is the one they want. It still waits by its own time limit.
    if (slot.isPending()) {
        const PendingRequest<T> joined = slot.begin(PendingPolicy::Join);
        co_return co_await joined.wait(timeoutMs);
    }
    // Opened before queueing, so that the reply cannot arrive while there is no slot to take it.
    const PendingRequest<T> request = slot.begin();
    queue.queueCommand(command, std::move(payload));
    const qint64 startedMs = Clock::instance().monotonicMs();
    std::optional<T> answer = co_await request.wait(timeoutMs);
    // A wait ended by reset is also empty but comes back early; the elapsed time keeps it from
    // being logged as a timeout.
    if (!answer && timeoutLog && Clock::instance().monotonicMs() - startedMs >= timeoutMs)
        addDebugMessage(QString::fromLatin1(timeoutLog));
    co_return answer;
}

} // namespace

std::optional<SkyCamCtrls> SkyCamCtrls::tryParse(QByteArrayView bytes) {
    // Mode, one skipped byte and three big-endian 16-bit numbers make 8 bytes. For example 03 00
    // 00 64 00 32 01 F4 reads as mode 3, gain 100, gamma 50, exposure 500.
    if (bytes.size() < 8) return std::nullopt;
    ByteReader reader(bytes, Endian::Big);
    SkyCamCtrls ctrls;
    ctrls.mode = reader.u8();
    reader.skip(1);
    ctrls.gain = reader.u16();
    ctrls.gamma = reader.u16();
    ctrls.exposure = reader.u16();
    return ctrls;
}

VantrelSkyCam::VantrelSkyCam(Parts parts) : _parts(parts) {
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(VantrelCommands::GET_SKY_CAM_FRAME, [this](const QByteArray& p) {
        // JPEG data starts with FF D8. Any other reply completes the request with no picture, so
        // callers need not wait for the timeout.
        const bool jpeg = p.size() >= 2 && quint8(p[0]) == 0xFF && quint8(p[1]) == 0xD8;
        _frame.complete(jpeg ? std::optional<QByteArray>(p) : std::nullopt);
    });
    dispatcher.setHandler(VantrelCommands::GET_SKY_CAM_CTRLS,
                          [this](const QByteArray& p) { _ctrls.complete(SkyCamCtrls::tryParse(p)); });
    dispatcher.setHandler(VantrelCommands::SET_SKY_CAM_CTRL, [this](const QByteArray& p) {
        SkyCamSetResult result;
        if (!p.isEmpty()) {
            result.accepted = p[0] != 0;
            // One byte of verdict and 8 of controls make 9; a shorter reply still gives the
            // verdict, without controls.
            if (p.size() >= 9) result.ctrls = SkyCamCtrls::tryParse(QByteArrayView(p).sliced(1, 8));
        }
        _set.complete(result);
    });
    dispatcher.setHandler(VantrelCommands::STOP_SKY_CAM, [this](const QByteArray&) { _stop.complete({}); });
}

void VantrelSkyCam::reset(VantrelReset reason) {
    if (reason != VantrelReset::repliesLost) return;
    _frame.clear();
    _ctrls.clear();
    _set.clear();
    _stop.clear();
}

QCoro::Task<std::optional<QByteArray>> VantrelSkyCam::fetchSkyCamFrame() {
    if (!_parts.connection.isConnected()) co_return std::nullopt;
    const QByteArray noPayload;
    const char* const timeoutLog = "Timeout waiting for sky cam frame";
    const std::optional<std::optional<QByteArray>> answer = co_await askOnce(
        _frame, _parts.link.queue(), VantrelCommands::GET_SKY_CAM_FRAME, noPayload, kFrameWaitMs, timeoutLog);
    // No reply in time and a reply without a picture both reach the caller as none.
    co_return answer ? *answer : std::nullopt;
}

QCoro::Task<std::optional<SkyCamCtrls>> VantrelSkyCam::fetchSkyCamCtrls() {
    if (!_parts.connection.isConnected()) co_return std::nullopt;
    const QByteArray noPayload;
    const char* const timeoutLog = "Timeout waiting for sky cam ctrls";
    const std::optional<std::optional<SkyCamCtrls>> answer = co_await askOnce(
        _ctrls, _parts.link.queue(), VantrelCommands::GET_SKY_CAM_CTRLS, noPayload, kCtrlsWaitMs, timeoutLog);
    co_return answer ? *answer : std::nullopt;
}

QCoro::Task<SkyCamSetResult> VantrelSkyCam::setSkyCamCtrl(quint8 id, quint16 value) {
    if (!_parts.connection.isConnected()) co_return SkyCamSetResult{};
    AliveGuard alive(_parts.lifetime);
    const std::pair<quint8, quint16> wanted{id, value};
    // A different change waits for the pending one to end and then goes out on its own: replies
    // carry no request number, so two changes in flight could not be told apart.
    while (_set.isPending() && _setInFlight != wanted) {
        // Several changes can wait here together, and the first to resume takes the slot. The loop
        // therefore checks again after each wait: with one gain change pending and two others
        // queued, the last may wait twice.
        const PendingRequest<SkyCamSetResult> earlier = _set.begin(PendingPolicy::Join);
        co_await earlier.wait(-1);
        // Checked before the connection and before the loop reads _set again, since both belong to
        // this object.
        if (!alive) co_return SkyCamSetResult{};
        if (!_parts.connection.isConnected()) co_return SkyCamSetResult{};
    }
    // Written only when this call will open the slot. If the slot is still pending, the loop ended
    // because the pair is the same, and askOnce joins it. After a reset the old pair is harmless,
    // as it is compared only while a change is pending.
    if (!_set.isPending()) _setInFlight = wanted;
    ByteWriter payload(Endian::Big);
    // Three bytes: exposureId with 500 goes out as 03 01 F4.
    payload.u8(id).u16(value);
    const QByteArray bytes = payload.take();
    const char* const timeoutLog = "Timeout waiting for sky cam set";
    const std::optional<SkyCamSetResult> answer =
        co_await askOnce(_set, _parts.link.queue(), VantrelCommands::SET_SKY_CAM_CTRL, bytes, kSetWaitMs, timeoutLog);
    // No answer reads as not accepted, although the device may have applied the change.
    co_return answer.value_or(SkyCamSetResult{});
}

QCoro::Task<> VantrelSkyCam::stopSkyCam() {
    if (!_parts.connection.isConnected()) co_return;
    const QByteArray noPayload;
    // A null log text keeps a timeout silent, and the caller continues the same way after a reply,
    // a reset or a timeout.
    co_await askOnce(_stop, _parts.link.queue(), VantrelCommands::STOP_SKY_CAM, noPayload, kStopWaitMs, nullptr);
}
