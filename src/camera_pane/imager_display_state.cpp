/*
 * Decides which picture and badge the imager display shows, recolours live-view frames, and stops
 * and restarts the live view around previews and captures. The free functions work on an
 * ImagerSnapshot or plain numbers and keep no state. ImagerDisplayState listens to the device
 * state: onStateChanged watches for the end of an automatic preview, schedules the CCD restart and
 * then notifies its listeners. The pausing and resuming coroutines check the mounted flag and the
 * capture state before they touch a camera, and the DSLR start reads the state again after its
 * waits.
 */
#include "camera_pane/imager_display_state.h"

#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/sleep.h"
#include "platform/timer.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

QString imagerTrueFalse(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The pane's CCD flag and the state's own are kept apart here; ccdPresent joins them, so either
// one is enough.
ImagerSnapshot imagerSnapshotOf(const VantrelState& state, bool ccdInitializedInput) {
    ImagerSnapshot s;
    // Only whether a picture is held goes into the snapshot; imagerPictureBytes fetches the bytes
    // from the state afterwards.
    s.dslrPreviewHeld = state.dslrPreviewImage().has_value();
    s.ccdPreviewHeld = state.ccdPreviewImage().has_value();
    s.manualPreviewActive = state.manualPreviewActive();
    s.autoPreviewShowing = state.autoPreviewShowing();
    s.imageMode = state.imageMode();
    s.ccdInitializedInput = ccdInitializedInput;
    s.ccdInitializedState = state.ccdInitialized();
    s.ccdLiveHeld = state.ccdLiveViewFrame().has_value();
    s.dslrListed = !state.availableDSLRs().isEmpty();
    s.dslrLiveHeld = state.dslrLiveViewFrame().has_value();
    s.captureActive = state.captureActive();
    s.quickPhotoActive = state.quickPhotoActive();
    s.quickVideoActive = state.quickVideoActive();
    s.captureClock = state.captureTimeElapsed();
    return s;
}

ImagerPicture chooseImagerPicture(const ImagerSnapshot& s) {
    // A held preview is not enough, it must also be asked for. The automatic preview counts here
    // only through the image mode, not through autoPreviewShowing.
    const bool previewWanted = s.manualPreviewActive || s.imageMode == ImageMode::preview;
    if (s.dslrPreviewHeld && previewWanted) return ImagerPicture::dslrPreview;
    if (s.ccdPreviewHeld && previewWanted) return ImagerPicture::ccdPreview;
    if (s.ccdPresent() && s.ccdLiveHeld) return ImagerPicture::ccdLiveFrame;
    if (s.dslrListed && s.dslrLiveHeld) return ImagerPicture::dslrLiveFrame;
    // The placeholder means that no camera is known at all. A listed DSLR without a frame goes on
    // to the last line: with the capture clock at 00:00:05 it gives captureBusy, at 00:00:00 and
    // no capture flag set it gives loading.
    if (!s.dslrListed && !s.ccdPresent()) return ImagerPicture::placeholder;
    return s.captureBusy() ? ImagerPicture::captureBusy : ImagerPicture::loading;
}

// Reads the live state, not the snapshot the choice was made from, so the result can be empty even
// for a view that normally holds a picture.
std::optional<QByteArray> imagerPictureBytes(ImagerPicture picture, const VantrelState& state) {
    switch (picture) {
    case ImagerPicture::dslrPreview: return state.dslrPreviewImage();
    case ImagerPicture::ccdPreview: return state.ccdPreviewImage();
    case ImagerPicture::ccdLiveFrame: return state.ccdLiveViewFrame();
    case ImagerPicture::dslrLiveFrame: return state.dslrLiveViewFrame();
    case ImagerPicture::placeholder:
    case ImagerPicture::captureBusy:
    case ImagerPicture::loading: break;
    }
    return std::nullopt;
}

ImagerBadge imagerBadgeFor(const ImagerSnapshot& s) {
    if (s.captureBusy()) {
        // The busy badge wins over the preview badge, but its text still says Preview when one is
        // showing, even during a quick video.
        const QString text = s.previewShowing()    ? QStringLiteral("Preview")
                             : s.quickVideoActive ? QStringLiteral("Recording")
                                                  : QStringLiteral("Capturing");
        return {ImagerBadge::Kind::busy, text};
    }
    if (s.previewShowing())
        return {ImagerBadge::Kind::preview,
                s.manualPreviewActive ? QStringLiteral("Preview") : QStringLiteral("Auto Preview")};
    return {};
}

WatchdogTagTone watchdogTagTone(const QString& mode) {
    // The comparison is exact and case-sensitive; an empty or unknown mode falls through to plain.
    if (mode == QLatin1String("disk")) return WatchdogTagTone::locked;
    if (mode == QLatin1String("hold")) return WatchdogTagTone::hold;
    return WatchdogTagTone::plain;
}

bool liveViewLevelsAreNeutral(double black, double level, double white) {
    // Black and white are tested on one side only, because values beyond 0 and 1 are clamped back
    // to those ends by liveViewLevelsMatrix anyway.
    return black <= 0.001 && white >= 0.999 && std::abs(level - 1) <= 0.001;
}

LiveViewLevelsMatrix liveViewLevelsMatrix(double black, double level, double white) {
    LiveViewLevelsMatrix m;
    m.black = std::clamp(black, 0.0, 0.95);
    m.white = std::clamp(white, 0.05, 1.0);
    // Keeps a gap of at least 0.01 so that the division below stays finite: black 0.95 with white
    // 0.05 becomes 0.95 and 0.96.
    if (m.white <= m.black + 0.01) m.white = m.black + 0.01;
    m.level = std::clamp(level, 0.2, 2.5);
    // Black maps to 0 and white to 255 / level, so a larger level darkens. For black 0.1, white
    // 0.9 and level 1, k is 1 / 0.8 = 1.25 and the offset is -0.1 * 255 * 1.25 = -31.875.
    m.k = 1.0 / ((m.white - m.black) * m.level);
    m.offset = -m.black * 255.0 * m.k;
    return m;
}

std::array<std::uint8_t, 256> liveViewLevelsTable(const LiveViewLevelsMatrix& matrix) {
    // With k 1.25 and offset -31.875, entry 20 is -6.875 and clamps to 0, entry 128 is 128.125 and
    // rounds to 128, and entry 255 is 286.875 and clamps to 255.
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = std::uint8_t(std::clamp(std::lround(matrix.k * c + matrix.offset), 0L, 255L));
    return table;
}

QImage applyLiveViewLevels(QImage picture, double black, double level, double white) {
    if (picture.isNull() || liveViewLevelsAreNeutral(black, level, white)) return picture;
    const std::array<std::uint8_t, 256> table = liveViewLevelsTable(liveViewLevelsMatrix(black, level, white));
    // The loop reads each row as QRgb, so the picture must be in a 32-bit format first. Asking for
    // a writable scanLine detaches the data, which leaves the caller's image untouched.
    QImage out = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            row[x] = qRgba(table[size_t(qRed(c))], table[size_t(qGreen(c))], table[size_t(qBlue(c))], qAlpha(c));
        }
    }
    return out;
}

std::optional<QPointF> imagerTapToFrame(QPointF p, double width, double height) {
    // Written as negated comparisons so that a NaN size is turned away too, along with zero and
    // negative ones.
    if (!(width >= 1) || !(height >= 1)) return std::nullopt;
    // A tap at (400, 150) in an 800 x 600 area gives (320, 120). Nothing is clamped, so a point
    // outside the area maps outside the frame.
    return QPointF(p.x() * 640.0 / width, p.y() * 480.0 / height);
}

ImagerDisplayState::ImagerDisplayState(std::shared_ptr<PaneImagingDevice> device, QObject* parent)
    : ChangeNotifier(parent), _device(std::move(device)) {
    // Without a device state nothing is connected, and the destructor's disconnect then has
    // nothing to undo.
    if (VantrelState* state = _device->state())
        _subscription = connect(state, &VantrelState::concernsChanged, this, [this](VantrelConcerns which) {
            // The imagers' pictures and sessions, the captures and which picture shows.
            constexpr VantrelConcerns kShown = VantrelConcerns(VantrelConcern::imagerFrame) | VantrelConcern::capture |
                                               VantrelConcern::display | VantrelConcern::connection;
            if (which & kShown) onStateChanged();
        });
}

ImagerDisplayState::~ImagerDisplayState() {
    disconnect(_subscription);
}

void ImagerDisplayState::setInitializedFlags(bool dslrInitialized, bool ccdInitialized) {
    _dslrInitialized = dslrInitialized;
    _ccdInitialized = ccdInitialized;
}

void ImagerDisplayState::setMounted(bool mounted) {
    _mounted = mounted;
    // Drops the callback, which isMounted would otherwise prefer to the flag; whichever of
    // setMounted and setMountedWhile was called last decides.
    _mountedWhile = nullptr;
}

bool ImagerDisplayState::captureBlocks(const VantrelState& state) const {
    // A clock that has not returned to zero blocks as well, even after the active flag has
    // dropped.
    return state.captureActive() || state.captureTimeElapsed() != QLatin1String("00:00:00");
}

void ImagerDisplayState::onStateChanged() {
    if (!isMounted()) return;
    VantrelState* state = _device->state();
    if (!state) return;
    try {
        // True only on the notification where the automatic preview goes from showing to not
        // showing. The pending flag keeps a second preview that ends within the delay from
        // queueing another restart.
        if (_lastAutoPreview && !state->autoPreviewShowing() && !state->manualPreviewActive() &&
            !state->ccdLiveViewActive() && !_liveViewRestartPending) {
            _liveViewRestartPending = true;
            Timer::singleShot(kRestartDelayMs, this, [this] {
                // Cleared before the checks, so that a restart given up here does not block later
                // ones.
                _liveViewRestartPending = false;
                VantrelState* now = _device->state();
                // Half a second has passed, so everything is checked afresh. The CCD must be ready
                // by both the pane's flag and the state.
                if (!isMounted() || !_ccdInitialized || !now || !now->ccdInitialized() || now->captureActive()) return;
                try {
                    _device->startCCDLiveView();
                } catch (const std::exception& error) {
                    addDebugMessage(QStringLiteral("Imager display: restarting the CCD live view failed: ") +
                                    QString::fromUtf8(error.what()));
                }
            });
        }
        // The pointers serve only as identities and are never read through. Copies of a QByteArray
        // share their data, so the address stays the same while the same bytes are held.
        const auto heldPreview = [state] {
            const std::optional<QByteArray> dslr = state->dslrPreviewImage(), ccd = state->ccdPreviewImage();
            return std::pair{dslr ? dslr->constData() : nullptr, ccd ? ccd->constData() : nullptr};
        };
        // Must come before _lastAutoPreview is updated, since it needs the old value to see the
        // end of the preview.
        if (_lastAutoPreview && !state->autoPreviewShowing()) _endedPreview = heldPreview();
        _lastAutoPreview = state->autoPreviewShowing();
        // The state clears its previews one notification at a time when the automatic preview
        // ends; one still held then is the preview just shown, not a new one to show again.
        const auto held = heldPreview();
        // If previews A and B were held at the end and A is cleared first, B alone still matches.
        // Once both are gone, or a new picture has another address, the match fails and
        // checkForAutoPreview runs again.
        const bool justShown = _endedPreview && (held.first || held.second) &&
                               (!held.first || held.first == _endedPreview->first) &&
                               (!held.second || held.second == _endedPreview->second);
        if (!justShown) {
            _endedPreview.reset();
            state->checkForAutoPreview();
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Imager display: ") + QString::fromUtf8(error.what()));
    }
    notifyListeners();
}

QCoro::Task<> ImagerDisplayState::reactivateLiveView() {
    VantrelState* state = _device->state();
    if (!isMounted() || !state || captureBlocks(*state)) co_return;
    // Either source will do: the flags handed over by the pane or what the state reports.
    const bool ccd = _ccdInitialized || state->ccdInitialized();
    const bool dslr = _dslrInitialized || !state->availableDSLRs().isEmpty();
    AliveGuard alive(this);
    try {
        // A DSLR whose live view is off comes first, even with a CCD ready. If the DSLR is already
        // live, the CCD is resumed instead, and only without a CCD are the DSLR's requests started
        // again.
        if (dslr && !state->dslrLiveViewActive()) {
            co_await startDSLRLiveView();
        } else if (ccd) {
            co_await _device->resumeCCDLiveView();
        } else if (dslr) {
            _device->startLiveViewRequests();
        } else {
            addDebugMessage(QStringLiteral("Imager display: no camera ready (ccd=") + imagerTrueFalse(ccd) +
                            QStringLiteral(" dslr=") + imagerTrueFalse(dslr) + QStringLiteral(")"));
        }
    } catch (const std::exception& error) {
        if (alive)
            addDebugMessage(QStringLiteral("Imager display: reactivating live view failed: ") +
                            QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> ImagerDisplayState::startDSLRLiveView() {
    AliveGuard alive(this);
    try {
        VantrelState* state = _device->state();
        if (!state || captureBlocks(*state)) co_return;
        co_await sleepFor(kDslrSettleMs);
        if (!alive) co_return;
        // The state pointer is fetched again after the wait, since the one read before may no
        // longer hold.
        state = _device->state();
        if (!state) co_return;
        // A client that is not the master sends a single request and leaves, without checking the
        // outcome or retrying.
        if (!_device->isMasterClient()) {
            co_await _device->handleStartLiveView();
            co_return;
        }
        const bool listed = !state->availableDSLRs().isEmpty();
        if (!listed || state->dslrLiveViewActive()) {
            addDebugMessage(QStringLiteral("_startLiveView: Cannot start live view - DSLR initialized: ") +
                            imagerTrueFalse(listed) + QStringLiteral(", Live view active: ") +
                            imagerTrueFalse(state->dslrLiveViewActive()));
            co_return;
        }
        for (int attempt = 1; attempt <= kDslrAttempts; ++attempt) {
            // C++ does not allow co_await inside a catch handler, so the failure is noted here and
            // the retry delay is awaited below.
            bool failed = false;
            try {
                co_await _device->handleStartLiveView();
                co_await sleepFor(kDslrSettleMs);
            } catch (const std::exception& error) {
                failed = true;
                addDebugMessage(QStringLiteral("_startLiveView: Error starting live view: ") +
                                QString::fromUtf8(error.what()));
            }
            if (!alive) co_return;
            state = _device->state();
            if (state && state->dslrLiveViewActive()) co_return;
            // The extra second follows only a throw. An attempt that ran but brought no live view
            // is repeated at once, having already waited kDslrSettleMs; there is no delay after
            // the last attempt.
            if (failed && attempt < kDslrAttempts) {
                co_await sleepFor(kDslrRetryMs);
                if (!alive) co_return;
            }
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("_startLiveView: Error starting live view: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> ImagerDisplayState::pauseLiveView() {
    VantrelState* state = _device->state();
    if (!isMounted() || !state || state->captureActive()) co_return;
    try {
        // Only one camera is paused per call, the CCD first. For the DSLR just the requests stop.
        if (state->ccdInitialized() && state->ccdLiveViewActive()) co_await _device->pauseCCDLiveView();
        else if (!state->availableDSLRs().isEmpty() && state->dslrLiveViewActive()) _device->stopLiveViewRequests();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Imager display: pausing live view failed: ") + QString::fromUtf8(error.what()));
    }
}
