/*
 * Keeps the guider display in step with the device: its calibration message, star-picking mode,
 * catalogue flag and the polling of a running reticle calibration. The free functions hold the
 * rules that need no object, turning status numbers into text and colours, display points into
 * guider pixels and a plate solve into markers. A relevant state change refreshes the message,
 * tells the listeners and then starts or stops the poll timer. Taps go to star picking, zoom, the
 * polar align overlay or the pane's handler, in that order. Coroutines that use members after a
 * wait check an AliveGuard first, because the object may be gone by then.
 */
#include "camera_pane/guider_display_state.h"

#include "astronomy/star_finder.h"
#include "catalogues/bright_star.h"
#include "catalogues/messier_catalogue.h"
#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/timer.h"

#include <algorithm>
#include <cmath>
#include <exception>

// The order of the tests is the priority: guiding hides both calibrations, and a running backlash
// step hides the reticle status. With backlashStatus 2 and reticleStatus 6 the text is "2/2: DEC
// backlash...", not "Calibrated".
QString guiderCalibrationMessage(bool guidingActive, qint64 backlashStatus, qint64 reticleStatus) {
    if (guidingActive) return QStringLiteral("Guiding active");
    if (backlashStatus == 1) return QStringLiteral("1/2: RA backlash...");
    if (backlashStatus == 2) return QStringLiteral("2/2: DEC backlash...");
    switch (reticleStatus) {
    case 0: return QStringLiteral("Start calibration");
    case 1: return QStringLiteral("Calibration started...");
    case 2: return QStringLiteral("1/4: RA drift...");
    case 3: return QStringLiteral("2/4: RA return...");
    case 4: return QStringLiteral("3/4: DEC drift...");
    case 5: return QStringLiteral("4/4: DEC return...");
    case 6: return QStringLiteral("Calibrated");
    case 7: return QStringLiteral("Rejected");
    case 8: return QStringLiteral("Star too close to edge");
    default: return QStringLiteral("Unknown status");
    }
}

// The reticle result outranks backlash, so orange appears only when the reticle status is outside
// 1 to 8.
ReticleButtonTone reticleButtonTone(qint64 reticleStatus, bool backlashCalibrationActive) {
    if (reticleStatus == 6) return ReticleButtonTone::green;
    if (reticleStatus == 7 || reticleStatus == 8) return ReticleButtonTone::red;
    if (reticleStatus >= 1 && reticleStatus <= 5) return ReticleButtonTone::yellow;
    return backlashCalibrationActive ? ReticleButtonTone::orange : ReticleButtonTone::plain;
}

// A square lying at exactly half its own size on both axes counts as no star picked. With size 20,
// (10, 10) is unpicked while (10, 11) is picked.
bool guiderStarPicked(qint64 squareX, qint64 squareY, qint64 squareSize) {
    const double half = double(squareSize) / 2.0;
    return !(double(squareX) == half && double(squareY) == half);
}

// Statuses 1 to 5 are the running steps of a calibration. The timer callback in the constructor
// tests the same range, so the two must change together.
bool reticlePollingWanted(qint64 reticleStatus, bool viewer) {
    return reticleStatus >= 1 && reticleStatus <= 5 && !viewer;
}

QPoint remapToGuiderCoordinates(QPointF p, double width, double height) {
    // Sizes below 1 are raised to 1, which avoids a division by zero before the display has been
    // laid out.
    const double w = std::max(1.0, width), h = std::max(1.0, height);
    const double fx = std::floor(p.x() / w * 640.0), fy = std::floor(p.y() / h * 480.0);
    // On a 320 x 240 display, (100, 50) maps to (200, 100), and a tap at x = 320 gives 640 and is
    // held at 639, the last column. Non-finite values become 0 first, because converting them to
    // int is undefined.
    return {int(std::clamp(std::isfinite(fx) ? fx : 0.0, 0.0, 639.0)),
            int(std::clamp(std::isfinite(fy) ? fy : 0.0, 0.0, 479.0))};
}

QImage guiderTestPattern() {
    QImage image(320, 240, QImage::Format_RGB32);
    for (int r = 0; r < image.height(); ++r) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int c = 0; c < image.width(); ++c) {
            // Grey depends on row plus column, giving diagonal bands. The sum reaches 239 + 319 =
            // 558, so the ramp wraps back to black at 256 and again at 512.
            const int g = (r + c) % 256;
            row[c] = qRgb(g, g, g);
        }
    }
    return image;
}

std::vector<CatalogOverlayMarker> buildGuiderCatalogMarkers(const GuiderMarkerPlate& plate, double width,
                                                            double height, const MessierList& messier,
                                                            const BrightStarList& stars) {
    std::vector<CatalogOverlayMarker> markers;
    if (plate.statusCode != 0) return markers;
    // The solver's field height is preferred, and the mount's value stands in when the solver gave
    // none.
    const double field = plate.solverFieldHeight > 0 ? plate.solverFieldHeight : plate.mountFieldHeight;
    // Written as negated comparisons so that NaN is rejected along with zero and negative values.
    if (!(field > 0) || !(width > 0) || !(height > 0)) return markers;
    const GuiderPlateWcs wcs(plate.raHours, plate.decDeg, plate.rotationDeg, field, QSizeF(width, height));
    if (messier) {
        for (const MessierCatalogue& object : *messier) {
            // The rough test skips far-away objects before the full projection, which can itself
            // still return no point.
            if (!wcs.roughlyInField(object.ra(), object.dec())) continue;
            if (const std::optional<QPointF> at = wcs.raDecToDisplay(object.ra(), object.dec()))
                markers.push_back({object.name(), *at, true});
        }
    }
    if (stars) {
        int count = 0;
        for (const BrightStar& star : *stars) {
            if (count >= kGuiderMaxStarMarkers) break;
            // Smaller magnitudes are brighter: 6.0 is kept and 6.1 is skipped.
            if (star.mag() > 6 || !wcs.roughlyInField(star.ra(), star.dec())) continue;
            if (const std::optional<QPointF> at = wcs.raDecToDisplay(star.ra(), star.dec())) {
                markers.push_back({star.shortName(), *at, false});
                // Only stars that got a marker count towards the limit. When it is reached, the
                // order of the list decides which stars are shown.
                ++count;
            }
        }
    }
    return markers;
}

GuiderDisplayState::GuiderDisplayState(std::shared_ptr<PaneImagingDevice> device, QObject* parent)
    : ChangeNotifier(parent), _device(std::move(device)), _reticleCalibrationTimer(new Timer(this)) {
    connect(_reticleCalibrationTimer, &Timer::timeout, this, [this] {
        const VantrelState* state = _device->state();
        // The status is tested again on each tick, so polling ends by itself once the calibration
        // leaves its running steps or the state is gone.
        if (!state || state->reticleCalibrationStatus() < 1 || state->reticleCalibrationStatus() > 5) {
            _reticleCalibrationTimer->stop();
            return;
        }
        try {
            // A failed request is logged and the timer keeps running, so the next tick tries
            // again.
            _device->getReticleCalibrationStatus();
        } catch (const std::exception& error) {
            addDebugMessage(QStringLiteral("Guider display: ") + QString::fromUtf8(error.what()));
        }
    });
    if (VantrelState* state = _device->state())
        _subscription = connect(state, &VantrelState::concernsChanged, this, [this](VantrelConcerns which) {
            // The guider's picture, its guiding, what is attached, the plate solve it marks and
            // the role that decides its polling; never a capture or the imagers' pictures.
            constexpr VantrelConcerns kShown = VantrelConcerns(VantrelConcern::guiderFrame) | VantrelConcern::guiding |
                                               VantrelConcern::hardware | VantrelConcern::plateSolve |
                                               VantrelConcern::connection | VantrelConcern::usersAndControl;
            if (which & kShown) onStateChanged();
        });
}

GuiderDisplayState::~GuiderDisplayState() {
    // The base class would drop the connection and the child timer too, but only after this
    // class's members are destroyed. Ending both here keeps callbacks from reaching members that
    // no longer exist.
    disconnect(_subscription);
    _reticleCalibrationTimer->stop();
}

// The first two calls are coroutines that are not awaited, so the message and the polling are set
// from the current state without waiting for the device or the catalogues. A calibration already
// under way is therefore polled from the start.
void GuiderDisplayState::start() {
    ensureProperInitialization();
    ensureCatalogLoaded();
    updateCalibrationStatusMessage();
    maybeStartOrStopReticlePolling();
}

QCoro::Task<> GuiderDisplayState::ensureProperInitialization() {
    AliveGuard alive(this);
    try {
        const VantrelState* state = _device->state();
        if (!state) co_return;
        // Live views are stopped or paused before the square is queried. The state pointer is not
        // used after the first wait, as it might no longer be valid.
        if (state->dslrLiveViewActive()) _device->stopLiveView();
        if (state->ccdLiveViewActive()) co_await _device->pauseCCDLiveView();
        if (!alive) co_return;
        co_await _device->getSquarePosition();
        if (!alive) co_return;
        co_await _device->getSquareSize();
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Guider display: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> GuiderDisplayState::ensureCatalogLoaded() {
    AliveGuard alive(this);
    // Both loads are started before either is awaited, so they can overlap. The lists are not kept
    // here; only the flag is set once both are done.
    QCoro::Task<MessierList> messier = MessierDataService::instance().loadMessierData();
    QCoro::Task<BrightStarList> stars = BrightStarDataService::instance().loadBrightStars();
    co_await messier;
    co_await stars;
    if (!alive) co_return;
    _catalogLoaded = true;
    notifyListeners();
}

void GuiderDisplayState::onStateChanged() {
    // The message is refreshed before the listeners are told, so they read the new text.
    updateCalibrationStatusMessage();
    notifyListeners();
    maybeStartOrStopReticlePolling();
}

void GuiderDisplayState::updateCalibrationStatusMessage() {
    const VantrelState* state = _device->state();
    if (!state) return;
    // Active guiding ends star picking, so a later tap cannot move the square under a running
    // guider.
    if (state->guidingActive()) _starPickingMode = false;
    _calibrationStatusMessage =
        guiderCalibrationMessage(state->guidingActive(), state->backlashStatus(), state->reticleCalibrationStatus());
}

bool GuiderDisplayState::reticlePolling() const {
    return _reticleCalibrationTimer->isActive();
}

void GuiderDisplayState::maybeStartOrStopReticlePolling() {
    const VantrelState* state = _device->state();
    // Viewer is the cautious starting value: if the role cannot be read, no polling is started.
    bool viewer = true;
    try {
        viewer = _device->isViewerMode();
    } catch (const std::exception&) {
        viewer = true; // no client: nothing to ask
    }
    if (state && reticlePollingWanted(state->reticleCalibrationStatus(), viewer)) {
        // Started only when idle, so frequent state changes do not restart a period already
        // running.
        if (!_reticleCalibrationTimer->isActive()) _reticleCalibrationTimer->startPeriodic(kReticlePollMs);
    } else {
        _reticleCalibrationTimer->stop();
    }
}

void GuiderDisplayState::toggleStarPickingMode() {
    _starPickingMode = !_starPickingMode;
    if (_starPickingMode) addDebugMessage(QStringLiteral("Star picker mode enabled"));
    notifyListeners();
}

QCoro::Task<> GuiderDisplayState::startReticleCalibration() {
    try {
        // Nothing after this wait uses a member, which is why there is no AliveGuard; add one
        // before using members there.
        co_await _device->startReticleCalibration();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Guider display: ") + QString::fromUtf8(error.what()));
    }
}

void GuiderDisplayState::tap(QPointF displayPosition, const TapContext& context) {
    // Takes off a 2-pixel margin at the left and top. The context's width and height describe the
    // area inside that margin.
    const QPointF p = displayPosition - QPointF(2, 2);
    if (_starPickingMode) {
        handleStarPickerTap(p, context.width, context.height, context.onPictureTap);
        return;
    }
    if (context.zoomMode && context.zoomController) {
        if (const std::optional<QPointF> centre = [&]() -> std::optional<QPointF> {
                if (!(context.width >= 1) || !(context.height >= 1)) return std::nullopt;
                return QPointF(p.x() * 640.0 / context.width, p.y() * 480.0 / context.height);
            }()) {
            if (!context.zoomController->zoomMode()) context.zoomController->initializeZoomMode();
            context.zoomController->setCursorCenter(*centre);
        }
        // Zoom mode consumes the tap even when the area is too small to give a centre.
        return;
    }
    if (context.showPolarAlignOverlay && polarAlignOverlayNotifier().value()) {
        pickPolarAlignStar(p, context.width, context.height);
        return;
    }
    // The pane works in the guider frame: the whole display's tap, mapped onto 640 x 480.
    if (context.onPictureTap) {
        // Here the margin counts as part of the picture, so 2 pixels per side are added back and
        // the unshifted position is used. With an inner width of 316, w is 320 and a tap at x =
        // 160 gives 320. The false flag tells this tap from a star pick, which passes true.
        const double w = std::max(1.0, context.width + 4), h = std::max(1.0, context.height + 4);
        context.onPictureTap(QPointF(displayPosition.x() * 640.0 / w, displayPosition.y() * 480.0 / h), false);
    }
}

// The parameters are taken by value because the coroutine can still be waiting after tap and its
// context are gone.
QCoro::Task<> GuiderDisplayState::handleStarPickerTap(QPointF p, double width, double height, PictureTap onPictureTap) {
    AliveGuard alive(this);
    const QPoint frame = remapToGuiderCoordinates(p, width, height);
    try {
        co_await _device->setSquarePosition(frame.x(), frame.y());
        if (!alive) co_return;
        if (onPictureTap) onPictureTap(QPointF(frame), true);
        // The callback is outside code that may destroy this object, so the guard is checked again
        // before the device is used.
        if (!alive) co_return;
        co_await _device->getSquarePosition();
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Guider display: ") + QString::fromUtf8(error.what()));
    }
}

void GuiderDisplayState::pickPolarAlignStar(QPointF p, double width, double height) {
    const PolarAlignOverlayPtr overlay = polarAlignOverlayNotifier().value();
    const VantrelState* state = _device->state();
    if (!overlay || !state || state->imageSource() != QLatin1String("guider") || !(width > 0) || !(height > 0)) return;
    const std::optional<QByteArray> frame = state->guiderFrame();
    if (!frame) return;
    const int fw = int(state->guiderFrameWidth()), fh = int(state->guiderFrameHeight());
    // The frame needs at least one byte per pixel. The product is widened before multiplying so
    // that large sizes do not overflow int.
    if (fw <= 0 || fh <= 0 || frame->size() < qsizetype(fw) * fh) return;
    const std::optional<QPointF> star =
        findBrightestStar(QByteArrayView(*frame), fw, fh, p.x() * fw / width, p.y() * fh / height, fh * 0.06);
    if (!star) {
        addDebugMessage(QStringLiteral("PolarAlign: no star near tap"));
        return;
    }
    // Built with the frame's size rather than the display's, because the star's position is in
    // frame pixels.
    const GuiderPlateWcs wcs(overlay->raHours, overlay->decDeg, overlay->rotationDeg, overlay->fovDeg, QSizeF(fw, fh));
    const RaDec sky = wcs.displayToRaDec(*star);
    // Publishes a new overlay instead of changing the current one, so holders of the old pointer
    // keep a consistent value.
    polarAlignOverlayNotifier().setValue(std::make_shared<const PolarAlignOverlay>(overlay->withStar(sky.raHours, sky.decDeg)));
}
