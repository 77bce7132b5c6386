/*
 * Turns the link's byte stream into whole frames and hands them to an image handler or to the
 * dispatch callback. A chunk given to onData is buffered, decoded as far as it goes and then
 * checked for a frame cut short; a timer repeats that check when no more data comes. The state
 * behind this is _pendingLength: -1 while a header is sought, otherwise the payload length of the
 * frame at the read position. A large payload also opens a signal that waitForLargePayload awaits,
 * completed when the frame is whole or given up.
 */
#include "device/vantrel_receiver.h"

#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/timer.h"
#include "device/vantrel_commands.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_link_status.h"

#include <algorithm>
#include <exception>

namespace {

// How often a sender held back by a large payload looks whether the link is still the same.
constexpr int kLargePayloadSliceMs = 1000;
// The waiting line for CCD frames is logged at the first and every this many.
constexpr int kCcdWaitLogEvery = 20;

// Tests the two-byte start marker, not whether the picture decodes. The casts matter where char is
// signed: 0xFF would otherwise compare as -1.
bool isJpeg(const QByteArray& payload) {
    return payload.size() >= 2 && quint8(payload[0]) == 0xFF && quint8(payload[1]) == 0xD8;
}

qint64 nowMs() { return Clock::instance().monotonicMs(); }

} // namespace

VantrelReceiver::VantrelReceiver(const QObject* lifetime, const VantrelLinkStatus& link, Dispatch dispatch)
    : _lifetime(lifetime), _link(link), _dispatch(std::move(dispatch)), _lastDataMs(nowMs()),
      _cutFrameTimer(std::make_unique<Timer>(nullptr)) {
    // The check may leave the frame pending, so the timer is set again after it. Being its own
    // context object and owned by the receiver, the timer takes this connection with it when the
    // receiver goes.
    QObject::connect(_cutFrameTimer.get(), &Timer::timeout, _cutFrameTimer.get(), [this] {
        _checkCutFrame();
        _watchPendingFrame();
    });
}

VantrelReceiver::~VantrelReceiver() = default;

void VantrelReceiver::onData(QByteArrayView chunk) {
    // Set before the checks below, which measure the link's silence from it.
    _lastDataMs = nowMs();
    for (const auto& observer : _dataObservers) observer();
    _buffer.addAll(chunk);
    _processBuffer();
    _checkCutFrame();
    _watchPendingFrame();
}

std::optional<int> VantrelReceiver::pendingCode() const {
    // The header stays in the buffer until its frame is whole or given up, so the code can be read
    // at offset 0 meanwhile.
    if (_pendingLength < 0 || _buffer.unread() < VantrelFrame::kHeaderSize) return std::nullopt;
    return VantrelFrame::codeOf(_buffer.view(0, VantrelFrame::kHeaderSize));
}

qint64 VantrelReceiver::pendingForMs() const {
    return _pendingLength < 0 ? 0 : nowMs() - _frameStartMs;
}

// The bytes are scanned once each: a large payload arriving slowly is not searched again from its
// start at every chunk. Headers whose frame is not whole yet are kept and looked at again.

qsizetype VantrelReceiver::_findWholeFrameInside() {
    const qsizetype unread = _buffer.unread();
    // Offsets count from the read position, which stays at the pending header, so they hold when
    // the buffer compacts or grows between calls. With 100 unread bytes and an 8-byte header the
    // scan looks up to offset 92 and resumes at 93 next time.
    for (; _insideScannedTo + VantrelFrame::kHeaderSize <= unread; ++_insideScannedTo) {
        const qsizetype i = _insideScannedTo;
        if (_buffer.at(i) != VantrelFrame::kMagic0 || _buffer.at(i + 1) != VantrelFrame::kMagic1) continue;
        // Stricter than _findHeader, because payload bytes can match the magic by chance and a
        // false match here would give up a frame that is still arriving.
        if (_buffer.at(i + 2) != 0 || _buffer.at(i + 3) >= kVantrelCommandCount) continue;
        if (VantrelFrame::lengthOf(_buffer.view(i, VantrelFrame::kHeaderSize)) < VantrelFrame::kMaxPlausibleLength)
            _insideHeaders.push_back(i);
    }
    // The offsets were recorded in ascending order, so the first whole frame found is the earliest
    // and those behind it stay in the buffer.
    for (const qsizetype i : _insideHeaders) {
        const quint32 length = VantrelFrame::lengthOf(_buffer.view(i, VantrelFrame::kHeaderSize));
        if (i + VantrelFrame::kHeaderSize + qsizetype(length) <= unread) return i;
    }
    return -1;
}

// A header announcing more than comes before the next frame (a frame cut short on the way) would
// otherwise take the replies after it as its own payload, for as long as its length lasts. The
// rule is the same for every size: a large payload holds the sender back, so one cut short would
// hold the whole link.
void VantrelReceiver::_checkCutFrame() {
    // The bytes of a session that has ended are not this session's to resync.
    if (_pendingLength < 0 || _link.connectionGeneration() != _frameGeneration) return;
    if (_buffer.unread() >= _pendingLength + VantrelFrame::kHeaderSize) return;
    const qint64 now = nowMs();
    const bool overTime = _largePayload && now - _frameStartMs >= kLargePayloadTotalMs;
    if (now - _frameStartMs < kCutFrameMs && !overTime) return;
    qsizetype resumeAt = _findWholeFrameInside();
    // After 5 s with chunks still coming, a frame is given up if a whole one lies inside it. After
    // 5 s of silence, or 60 s for a large payload, it goes regardless. Resuming at 1 keeps the
    // same header from being found again while the bytes after it are still searched.
    if (resumeAt < 0 && (now - _lastDataMs >= kCutFrameMs || overTime)) resumeAt = 1;
    if (resumeAt < 0) return;
    // Read before the discard, which takes the header away.
    const int code = VantrelFrame::codeOf(_buffer.view(0, VantrelFrame::kHeaderSize));
    addDebugMessage(QStringLiteral("Message %1 of %2 bytes was cut short at %3 - resyncing")
                        .arg(code)
                        .arg(_pendingLength)
                        .arg(_buffer.unread() - VantrelFrame::kHeaderSize));
    _buffer.discard(resumeAt);
    // Cleared before the observers run, so one that asks sees no frame pending. The bytes kept are
    // decoded after them.
    _pendingLength = -1;
    _endLargePayload();
    for (const ArrivalObserver& observer : _cutObservers)
        observer(code);
    _processBuffer();
}

void VantrelReceiver::_watchPendingFrame() {
    if (_pendingLength < 0 || _link.connectionGeneration() != _frameGeneration) {
        _cutFrameTimer->stop();
        return;
    }
    // A header taken at 0 ms with its last data at 3000 is due at 8000. A large payload whose last
    // data came at 58000 would be due at 63000, but its total limit brings that down to 60000.
    qint64 due = std::max(_frameStartMs, _lastDataMs) + kCutFrameMs;
    if (_largePayload) due = std::min(due, _frameStartMs + kLargePayloadTotalMs);
    // The lower bound keeps a due time already past from giving a zero or negative interval.
    _cutFrameTimer->start(int(std::clamp<qint64>(due - nowMs(), 1, kCutFrameMs)));
}

qsizetype VantrelReceiver::_findHeader() const {
    const qsizetype last = _buffer.unread() - VantrelFrame::kHeaderSize;
    for (qsizetype i = 0; i <= last; ++i) {
        if (_buffer.at(i) != VantrelFrame::kMagic0 || _buffer.at(i + 1) != VantrelFrame::kMagic1) continue;
        // The bound rejects chance matches whose length field would have the receiver wait for an
        // absurd payload. Unlike the search inside a pending frame, this one accepts unknown
        // codes.
        if (VantrelFrame::lengthOf(_buffer.view(i, VantrelFrame::kHeaderSize)) < VantrelFrame::kMaxPlausibleLength)
            return i;
    }
    return -1;
}

void VantrelReceiver::_processBuffer() {
    // One chunk may hold several frames, or a part of one; the loop runs until a header or payload
    // is incomplete, and the next chunk continues from there.
    while (_buffer.unread() >= VantrelFrame::kHeaderSize) {
        if (_pendingLength < 0) {
            const qsizetype offset = _findHeader();
            if (offset < 0) {
                // A header may begin in the last 7 bytes.
                _buffer.discard(_buffer.unread() - (VantrelFrame::kHeaderSize - 1));
                return;
            }
            if (offset > 0) {
                addDebugMessage(QStringLiteral("Skipped %1 bytes to find the next message").arg(offset));
                _buffer.discard(offset);
            }
            _pendingLength = VantrelFrame::lengthOf(_buffer.view(0, VantrelFrame::kHeaderSize));
            _frameStartMs = nowMs();
            _frameGeneration = _link.connectionGeneration();
            // Offset 0 is the pending header itself, so the inner search begins just after it.
            _insideScannedTo = 1;
            _insideHeaders.clear();
            if (_pendingLength > VantrelFrame::kLargePayloadLength) {
                _largePayload = true;
                _largePayloadSignal = Completion<std::monostate>();
            }
        }
        if (_buffer.unread() < _pendingLength + VantrelFrame::kHeaderSize) return;

        // Header and payload are copied and the frame discarded before handling: a view would last
        // only until the next addAll, and a handler that throws leaves the frame already consumed.
        const QByteArray header = _buffer.view(0, VantrelFrame::kHeaderSize).toByteArray();
        const QByteArray payload = _buffer.view(VantrelFrame::kHeaderSize, _pendingLength).toByteArray();
        _buffer.discard(VantrelFrame::kHeaderSize + _pendingLength);
        _pendingLength = -1;
        _endLargePayload();

        const int code = VantrelFrame::codeOf(header);
        try {
            if (!isQuietVantrelCode(code)) {
                addDebugMessage(QStringLiteral("Processing command ID: %1 with payload size: %2").arg(code).arg(payload.size()));
            }
            for (const ArrivalObserver& observer : _arrivalObservers) observer(code);
            _handleFrame(header, payload);
        } catch (const std::exception& error) {
            // A failure ends the handling of this frame alone; the loop goes on with the next one.
            addDebugMessage(QStringLiteral("Error processing message %1: %2").arg(code).arg(QString::fromUtf8(error.what())));
        } catch (...) {
            addDebugMessage(QStringLiteral("Error processing message %1: unknown error").arg(code));
        }
    }
}

void VantrelReceiver::_handleFrame(const QByteArray& header, const QByteArray& payload) {
    // A return means the frame is dealt with here; a break passes it on to _dispatch.
    switch (static_cast<VantrelCommands>(VantrelFrame::codeOf(header))) {
    case VantrelCommands::GET_DSLR_LIVE_VIEW_FRAME:
        if (isJpeg(payload)) {
            if (_imageHandlers.dslrLiveViewFrame) _imageHandlers.dslrLiveViewFrame(payload);
        } else if (_imageHandlers.dslrEmptyFrame) {
            _imageHandlers.dslrEmptyFrame();
        }
        return;
    case VantrelCommands::CAPTURE_DSLR:
    case VantrelCommands::PREVIEW_DSLR:
        if (isJpeg(payload)) {
            if (_imageHandlers.dslrPreviewImage) _imageHandlers.dslrPreviewImage(payload);
            return;
        }
        // The two codes part here: a PREVIEW_DSLR reply that is no JPEG goes on to _dispatch, a
        // CAPTURE_DSLR one is logged and dropped.
        if (VantrelFrame::codeOf(header) == vantrelCode(VantrelCommands::CAPTURE_DSLR)) {
            addDebugMessage(QStringLiteral("Invalid JPEG data received for preview"));
            return;
        }
        break;
    case VantrelCommands::GET_CCD_IMAGE:
        if (isJpeg(payload)) {
            if (_imageHandlers.ccdLiveViewData) _imageHandlers.ccdLiveViewData(payload);
            return;
        }
        ++_ccdFramesWaited;
        if (_ccdFramesWaited == 1 || _ccdFramesWaited % kCcdWaitLogEvery == 0) {
            addDebugMessage(QStringLiteral("CCD live view: waiting for frame (processing x%1)").arg(_ccdFramesWaited));
        }
        return;
    case VantrelCommands::GET_PREVIEW_CCD:
        if (isJpeg(payload) && _imageHandlers.ccdPreview) _imageHandlers.ccdPreview(payload);
        return;
    default:
        break;
    }
    _dispatch(header, payload);
}

QCoro::Task<void> VantrelReceiver::waitForLargePayload() {
    AliveGuard alive(_lifetime);
    // The bytes belong to one session: after a disconnect or a role switch they are not ours to wait for.
    const quint64 generation = _link.connectionGeneration();
    // A stalled payload is given up by the cut-frame rule, which completes the signal.
    while (_largePayload && _link.isConnected()) {
        if (!_largePayloadSignal) co_return;
        // Copied because _endLargePayload empties the member while this coroutine is suspended.
        const Completion<std::monostate> signal = *_largePayloadSignal;
        const auto arrived = co_await signal.wait(kLargePayloadSliceMs);
        // The lifetime test comes first: after the wait the client may be gone, and _link must not
        // be touched then.
        if (!alive || _link.isDisposed() || _link.connectionGeneration() != generation) co_return;
        if (arrived || signal.isCompleted()) co_return;
    }
}

void VantrelReceiver::_endLargePayload() {
    _largePayload = false;
    if (_largePayloadSignal) {
        // Taken out of the member before completing, so whatever the completion resumes finds the
        // large payload already over.
        Completion<std::monostate> signal = *std::exchange(_largePayloadSignal, std::nullopt);
        signal.complete(std::monostate{});
    }
}

void VantrelReceiver::_resetDecoder() {
    _buffer.reset();
    _pendingLength = -1;
    _cutFrameTimer->stop();
}

void VantrelReceiver::reset(VantrelReset reason) {
    switch (reason) {
    case VantrelReset::connectionReset:
    case VantrelReset::linGuiderRestart:
        // Completing the signal as well releases a sender waiting in waitForLargePayload, which
        // would otherwise wait for bytes just thrown away.
        _resetDecoder();
        _endLargePayload();
        break;
    case VantrelReset::socketCleanup:
    case VantrelReset::disconnectFromServer:
        _resetDecoder();
        break;
    case VantrelReset::repliesLost:
    case VantrelReset::connectionLost:
    case VantrelReset::disconnect:
    case VantrelReset::roleSwitch:
        break;
    }
}
