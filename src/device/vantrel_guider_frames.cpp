/*
 * Keeps the guider picture current by polling the device and publishing what comes back. A
 * periodic tick queues a batch when a frame is due; replies enter through the GET_IMAGE handler,
 * wait in _arrived and are taken out by a single drain, which separates pick boxes from frames,
 * drops repeats and decodes JPEG on a worker. The times kept for new frames feed back into the
 * tick, so requests follow the measured frame rate. _generation ties a running decode to its
 * connection: clearBookkeeping() raises it, and a result that returns to a changed value is
 * discarded.
 */
#include "device/vantrel_guider_frames.h"

#include "device/grayscale_image_provider.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_link.h"
#include "device/vantrel_link_status.h"
#include "device/vantrel_state.h"
#include "models/gray_region.h"
#include "platform/async.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/incoming_image_decode.h"
#include "platform/preferences.h"
#include "platform/timer.h"

#include <QImage>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

namespace {

constexpr int kFullWidth = 640;
constexpr int kFullHeight = 480;
// Requests go out shortly before the next frame is expected.
constexpr qint64 kDueLeadMs = 100;

// What the worker hands back: a frame with a size, an empty frame with an error, or an empty frame
// without one when the decoder refused the picture.
struct Decoded {
    GrayFrame frame;
    QString error;
};

bool allZero(const QByteArray& bytes) {
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == 0; });
}

} // namespace

VantrelGuiderFrames::VantrelGuiderFrames(Parts parts)
    : _parts(parts), _imageRequestTimer(new Timer(parts.lifetime)), _queueHealthTimer(new Timer(parts.lifetime)) {
    QObject::connect(_imageRequestTimer, &Timer::timeout, _parts.lifetime, [this] { _tick(); });
    QObject::connect(_queueHealthTimer, &Timer::timeout, _parts.lifetime,
                     [this] { _parts.link.queue().performQueueHealthCheck(); });
    // Whole frames, quarter frames, JPEG and pick boxes all answer the same command, so one
    // handler takes them and the payload itself decides which it is.
    _parts.link.dispatcher().setHandler(VantrelCommands::GET_IMAGE, [this](const QByteArray& p) { _handleImage(p); });
    _parts.hooks.guider.clearGuiderFrameBookkeeping = [this] { clearBookkeeping(); };
    _parts.hooks.guider.stopGuiderFrameRequests = [this] { stopTimer(); };
    _parts.hooks.guider.startGuiderFrameRequests = [this] { startTimer(); };
    // The returned task is dropped here: a QCoro task starts running at the call and goes on
    // without its handle.
    _parts.hooks.guider.manageGuiderImageRequests = [this](bool on) { manageGuiderImageRequests(on); };
}

VantrelGuiderFrames::~VantrelGuiderFrames() {
    // Both timeouts call into this object, so the timers have to end with it, even if the lifetime
    // object lives on.
    delete _imageRequestTimer;
    delete _queueHealthTimer;
}

int VantrelGuiderFrames::frameIntervalMs() const {
    if (!_frameIntervalMs) {
        const qint64 stored = Preferences::instance().getInt(QStringLiteral("frameInterval")).valueOr(1000);
        // The range is checked before narrowing to int; a stored 4294967301 would otherwise pass
        // as 5. The result is cached, so a later change of the preference has no effect on this
        // object.
        _frameIntervalMs = stored > 0 && stored <= std::numeric_limits<int>::max() ? int(stored) : 1000;
    }
    return *_frameIntervalMs;
}

// The timer.

QCoro::Task<> VantrelGuiderFrames::manageGuiderImageRequests(bool on) {
    if (!on) {
        stopTimer();
        co_return;
    }
    if (_parts.status.isConnected()) {
        if (_parts.state.hwStatus().value(QStringLiteral("camera"))) {
            startTimer();
        } else {
            _parts.link.queue().queueCommand(VantrelCommands::GET_HW_STATUS);
        }
        co_return;
    }
    // This object may be gone when the connect wait ends, so alive is tested before any member is
    // read. The status is asked again because the link can drop between the connect result and the
    // resumption.
    AliveGuard alive(_parts.lifetime);
    const bool connected = co_await _parts.connect();
    if (!alive || !connected || !_parts.status.isConnected()) co_return;
    _parts.link.queue().queueCommand(VantrelCommands::GET_HW_STATUS);
}

void VantrelGuiderFrames::startTimer() {
    // Stopping first makes a repeated start begin a full new interval, for the image requests and
    // the health check alike.
    _imageRequestTimer->stop();
    _queueHealthTimer->stop();
    _queueHealthTimer->startPeriodic(kQueueHealthMs);
    _imageRequestTimer->startPeriodic(frameIntervalMs());
    _periodicRequestsActive = true;
}

void VantrelGuiderFrames::stopTimer() {
    _imageRequestTimer->stop();
    _queueHealthTimer->stop();
    _periodicRequestsActive = false;
}

void VantrelGuiderFrames::_tick() {
    if (!_parts.status.isConnected()) {
        addDebugMessage(QStringLiteral("Periodic image timer: Not connected, stopping timer"));
        stopTimer();
        return;
    }
    VantrelCommandQueue& queue = _parts.link.queue();
    // The tenth tick makes the count 10, logs and starts again from 0; at an interval of 1000 ms
    // that is one status line about every ten seconds.
    if (++_imageTickCount > 9) {
        queue.logQueueStatus();
        _imageTickCount = 0;
    }
    const VantrelGuiderRequests& requests = _parts.link.guiderRequests();
    if (_parts.state.guiderActive() && _frameDue() &&
        !queue.isRequestPending(VantrelCommands::GET_IMAGE, requests.lastGuiderImageSent())) {
        _queueBatch();
    }
    // Drift requests are not held back by _frameDue(): each tick sends one while guiding, unless
    // the previous one is still pending.
    if (_parts.state.guidingActive() &&
        !queue.isRequestPending(VantrelCommands::GET_DRIFT_DATA, requests.lastDriftRequestSent())) {
        queue.queueCommand(VantrelCommands::GET_DRIFT_DATA);
    }
}

// A viewer does not ask for the box; _showFrame() gives it the whole frame as the detail instead.
bool VantrelGuiderFrames::_pickBoxWanted() const { return _guiderRegion && !_parts.status.isViewerMode(); }

void VantrelGuiderFrames::_queueBatch() {
    // Without this a lost reply would count for ever: one left over plus two new requests makes 3,
    // two replies bring it to 1, and the sent time would never be cleared.
    _parts.link.guiderRequests().clearImagesInFlight();
    // _isNewFrame() uses this moment as the time of the frame that answers the batch.
    _lastGuiderRequestMs = Clock::instance().monotonicMs();
    VantrelCommandQueue& queue = _parts.link.queue();
    if (!_pickBoxWanted()) {
        queue.queueCommand(VantrelCommands::GET_IMAGE, QByteArray(1, '\x02'));
        return;
    }
    // A device that never answered a pick-box request gets whole frames, cut locally.
    if (_regionReplyCount == 0 && _quarterFrameCount >= kFallbackQuarterFrames) {
        // The switch to whole frames lasts until a box reply comes or clearBookkeeping() zeroes
        // the counts, since no box is requested on this path.
        queue.queueCommand(VantrelCommands::GET_IMAGE, QByteArray(1, '\x01'));
        return;
    }
    queue.queueCommand(VantrelCommands::GET_IMAGE, QByteArray(1, '\x02'));
    ByteWriter box;
    // Nine bytes in all: the selector 3, then x, y, width and height as 16-bit values in 640x480
    // pixels, the same order as in the reply's header.
    box.u8(3).u16(quint16(_guiderRegion->x)).u16(quint16(_guiderRegion->y));
    box.u16(quint16(_guiderRegion->width)).u16(quint16(_guiderRegion->height));
    queue.queueCommand(VantrelCommands::GET_IMAGE, box.take());
}

std::optional<qint64> VantrelGuiderFrames::guiderFramePeriodUs() const {
    const qsizetype count = _guiderFrameTimes.size();
    if (count < 3) return std::nullopt;
    // The mean over the gaps, which are one fewer than the times: 0, 2000, 4100 and 6000 ms give
    // 6000 * 1000 / 3 = 2000000 us.
    return (_guiderFrameTimes.last() - _guiderFrameTimes.first()) * 1000 / (count - 1);
}

bool VantrelGuiderFrames::_frameDue() const {
    // The pace is measured on whole pictures only, so with a pick box every tick counts as due.
    if (_pickBoxWanted()) return true;
    const std::optional<qint64> period = guiderFramePeriodUs();
    if (!period) return true;
    const qint64 sinceNewestUs = (Clock::instance().monotonicMs() - _guiderFrameTimes.last()) * 1000;
    // One interval is taken off because the next chance to ask is a tick later. With a period of 5
    // s and an interval of 1000 ms, a tick asks from 3.9 s after the newest frame; a period of 1.1
    // s or less makes every tick due.
    return sinceNewestUs >= *period - (frameIntervalMs() + kDueLeadMs) * 1000;
}

void VantrelGuiderFrames::restartPacing() {
    // With no history there is no period, so _frameDue() lets every tick through until three new
    // frames have been timed.
    clearFrameHistory();
    // A batch still waiting in the queue goes out soon enough; a second would double it.
    if (_parts.status.isConnected() && !_parts.link.queue().contains(VantrelCommands::GET_IMAGE)) _queueBatch();
}

// The pick box.

void VantrelGuiderFrames::setGuiderRegion(std::optional<GuiderBox> region) {
    if (region == _guiderRegion) return;
    const bool wasSet = _guiderRegion.has_value();
    _guiderRegion = region;
    // Only removing the box clears the detail here; a moved box leaves the old one standing until
    // a reply replaces it.
    if (!region) _parts.state.updateGuiderDetail(std::nullopt);
    if (wasSet != region.has_value()) {
        addDebugMessage(region ? QStringLiteral("Guider stream: 320x240 and the pick box at 640x480")
                               : QStringLiteral("Guider stream: 320x240"));
    }
}

void VantrelGuiderFrames::clearBookkeeping() {
    _regionReplyCount = 0;
    _quarterFrameCount = 0;
    // Otherwise a first frame of the new connection equal to the last of the old one would be
    // dropped as a repeat.
    _lastGuiderFrameBytes.clear();
    _guiderFrameTimes.clear();
    // Frames of the old connection still waiting are dropped with it.
    _arrived.clear();
    // A decode already on the worker is not cancelled; _drain() compares this number afterwards
    // and drops its result.
    ++_generation;
}

// Replies.

std::optional<GrayFrame> VantrelGuiderFrames::pickBoxPixels(const QByteArray& payload, int* x, int* y) {
    // A JPEG stream starts with the byte 0xFF, so such a payload is left for the decoder. The
    // first 8 bytes are the header, and a box needs at least one pixel after it.
    if (payload.size() <= 8 || quint8(payload[0]) == 0xFF) return std::nullopt;
    ByteReader reader(payload);
    const int boxX = reader.u16();
    const int boxY = reader.u16();
    const int width = reader.u16();
    const int height = reader.u16();
    // The exact size is what identifies a box: 64 x 48 needs 3072 + 8 = 3080 bytes. x and y are
    // written only once every check has passed.
    if (!reader.ok() || width == 0 || height == 0 || boxX + width > kFullWidth || boxY + height > kFullHeight ||
        payload.size() != qsizetype(width) * height + 8) {
        return std::nullopt;
    }
    *x = boxX;
    *y = boxY;
    return GrayFrame{payload.sliced(8), width, height};
}

GrayFrame VantrelGuiderFrames::decodeJpegToGray(const QByteArray& jpeg, QString* error) {
    // A frame is meant to be 640 x 480; a larger one is read reduced to that, never whole.
    IncomingImage decoded = IncomingImageDecode::decode(jpeg, kGuiderFramePictures,
                                                        IncomingImageDecode::within(QSize(kFullWidth, kFullHeight)));
    if (decoded.outcome == IncomingImageOutcome::refused) return {};
    QImage image = std::move(decoded.image);
    if (image.isNull()) {
        if (error) *error = QStringLiteral("not a decodable image (%1 bytes)").arg(jpeg.size());
        return {};
    }
    // The row copy below takes one byte a pixel, which holds only for this format.
    if (image.format() != QImage::Format_Grayscale8) image = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = image.width();
    const int height = image.height();
    // Rows of a QImage are padded to 4 bytes; the frame is packed.
    QByteArray bytes(qsizetype(width) * height, Qt::Uninitialized);
    // At a width of 318 a scan line occupies 320 bytes; copying the block in one piece would shift
    // each row two bytes further than the one before.
    for (int row = 0; row < height; ++row) {
        std::memcpy(bytes.data() + qsizetype(row) * width, image.constScanLine(row), size_t(width));
    }
    return GrayFrame{std::move(bytes), width, height};
}

void VantrelGuiderFrames::_handleImage(const QByteArray& payload) {
    if (payload.size() <= 3) return;
    _arrived.push_back(payload);
    // A drain waiting for its decode finds the new payload itself when it resumes; a second one
    // would let this frame overtake the one being decoded.
    if (!_draining) _drain();
}

QCoro::Task<> VantrelGuiderFrames::_drain() {
    _draining = true;
    AliveGuard alive(_parts.lifetime);
    // Every way out, a throw included, lets the next frame start a drain again; a part that is gone
    // has no flag left to reset.
    struct DrainingFlag {
        VantrelGuiderFrames* frames;
        // Locals are destroyed in reverse order, so the guard declared earlier still exists when
        // the destructor below reads it.
        const AliveGuard& alive;
        ~DrainingFlag() {
            if (alive) frames->_draining = false;
        }
    } flag{this, alive};
    try {
        while (!_arrived.empty()) {
            // Taken out before any wait, because clearBookkeeping() may empty the deque while the
            // decode runs.
            const QByteArray payload = std::move(_arrived.front());
            _arrived.pop_front();
            if (!_takeReply(payload)) continue;
            if (payload.size() == kFullFrameBytes) {
                _showFrame(GrayFrame{payload, kFullWidth, kFullHeight});
                continue;
            }
            if (payload.size() == kQuarterFrameBytes) {
                _showFrame(GrayFrame{payload, kFullWidth / 2, kFullHeight / 2});
                continue;
            }
            const quint64 generation = _generation;
            // The worker gets its own copy of the payload handle and touches no member, so it can
            // finish even after this object is gone.
            QFuture<Decoded> decoding = QtConcurrent::run([payload] {
                Decoded decoded;
                decoded.frame = decodeJpegToGray(payload, &decoded.error);
                return decoded;
            });
            const Decoded decoded = co_await decoding;
            if (!alive || _parts.status.isDisposed()) co_return;
            // The loop goes on instead of returning, as _arrived may already hold frames of the
            // new connection.
            if (generation != _generation) continue;
            if (!decoded.error.isEmpty()) {
                addDebugMessage(QStringLiteral("Guider JPEG frame could not be decoded: ") + decoded.error);
                continue;
            }
            // A refused frame (the decoder said why) leaves the previous picture.
            if (decoded.frame.width <= 0) continue;
            _showFrame(decoded.frame);
        }
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Guider frame handling failed: ") + QString::fromUtf8(error.what()));
    }
}

bool VantrelGuiderFrames::_takeReply(const QByteArray& payload) {
    const qsizetype size = payload.size();
    // Counted before the repeat check, so an unchanging picture also leads to the whole-frame
    // fallback.
    if (size == kQuarterFrameBytes && _pickBoxWanted()) ++_quarterFrameCount;
    if (size != kFullFrameBytes && size != kQuarterFrameBytes) {
        int x = 0;
        int y = 0;
        if (std::optional<GrayFrame> box = pickBoxPixels(payload, &x, &y)) {
            // Counted even when the box has been removed meanwhile: it proves that the device
            // answers box requests.
            ++_regionReplyCount;
            if (!_guiderRegion) return false;
            const std::optional<GrayRegion> shown = _parts.state.guiderDetail();
            if (!shown || shown->originX() != x || shown->originY() != y || shown->width() != box->width ||
                shown->height() != box->height || shown->bytes() != box->bytes) {
                _parts.state.updateGuiderDetail(
                    GrayRegion(box->bytes, x, y, box->width, box->height, kFullWidth, kFullHeight, 1.0));
            }
            return false;
        }
    }
    return _isNewFrame(payload);
}

bool VantrelGuiderFrames::_isNewFrame(const QByteArray& payload) {
    if (payload == _lastGuiderFrameBytes) return false;
    _lastGuiderFrameBytes = payload;
    const qint64 time = _lastGuiderRequestMs.value_or(Clock::instance().monotonicMs());
    // A long pause must not pass for a slow camera: 0, 1000 and 2000 ms followed by 60000 would
    // give a period of 20 s.
    if (!_guiderFrameTimes.isEmpty() && time - _guiderFrameTimes.last() > kHistoryGapMs) _guiderFrameTimes.clear();
    const bool full = _guiderFrameTimes.size() > 3;
    _guiderFrameTimes.append(time);
    // Four times are kept, so the period spans at most the last three gaps.
    if (full) _guiderFrameTimes.removeFirst();
    return true;
}

void VantrelGuiderFrames::_showFrame(GrayFrame frame) {
    VantrelState& state = _parts.state;
    // A whole frame doubles as the detail. The scale brings it to 640 wide, so a viewer's
    // 320-pixel frame gets 2.0; the width test keeps the division from meeting zero.
    if (_guiderRegion && (frame.width == kFullWidth || _parts.status.isViewerMode()) && frame.width > 0) {
        state.updateGuiderDetail(GrayRegion(frame.bytes, 0, 0, frame.width, frame.height, frame.width, frame.height,
                                            double(kFullWidth) / frame.width));
    }
    if (allZero(frame.bytes)) addDebugMessage(QStringLiteral("Warning: Image data contains only zero values"));
    state.updateImageData(frame.bytes, frame.width, frame.height);
    state.updateImageProvider(std::make_shared<const GrayscaleImageProvider>(frame.bytes, frame.width, frame.height));
    VantrelCommandQueue& queue = _parts.link.queue();
    // Each new frame asks for the square position, but no second request is added while one still
    // waits in the queue.
    if (!queue.contains(VantrelCommands::GET_SQUARE_POSITION)) queue.queueCommand(VantrelCommands::GET_SQUARE_POSITION);
}
