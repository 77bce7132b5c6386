// The pane's display: the imager or guider picture, the side, the zoom box and the joystick.

#include "camera_pane/pane_display.h"

#include "camera_pane/pane_focus_loops.h"
#include "camera_pane/pane_guarded.h"
#include "camera_pane/pane_panels.h"
#include "camera_pane/pane_session.h"
#include "camera_pane/pane_tracking.h"
#include "camera_pane/pane_watchdog.h"

#include "device/vantrel_state.h"
#include "models/script_job.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/stored_number.h"
#include "platform/timer.h"
#include "shell/camera_pane_side.h"

namespace {

// Delay between a tap on the guider picture and the live view restart. The rebuild is requested
// before the wait begins, and the conditions are tested again when it ends.
constexpr int kTapLiveViewRestartMs = 100;

} // namespace

PaneDisplay::PaneDisplay(std::shared_ptr<PaneImagingDevice> imaging, std::shared_ptr<ImagerFrameNotifier> frames,
                         const PaneTracking& tracking, PaneFrame& frame, Hooks hooks, QObject* parent)
    : QObject(parent), _imaging(std::move(imaging)), _imagerFrames(std::move(frames)), _tracking(tracking),
      _frame(frame), _hooks(std::move(hooks)) {}

// Keeps plain pointers to the linked parts, so they must outlive their use here. Call it before
// imagerDisplayParams, chartSquareContent or joystickInputs: those dereference the pointers
// without a null test.
void PaneDisplay::connectTo(Links links) {
    _panels = &links.panels;
    _session = &links.session;
    _focus = &links.focus;
    _watchdog = &links.watchdog;
}

PaneDisplay::~PaneDisplay() = default;

void PaneDisplay::guarded(const char* what, const std::function<void()>& step) {
    paneGuarded(what, step);
}

void PaneDisplay::start() {
    guarded("creating the imager display's state", [this] {
        // Created here rather than in the constructor, so until start has run the live view calls
        // find no state and do nothing. Flags that arrived earlier were kept in the members and
        // are handed over on the next line.
        _imagerDisplay = std::make_unique<ImagerDisplayState>(_imaging);
        _imagerDisplay->setInitializedFlags(_dslrInitialized, _ccdInitialized);
        // Passed as a callable, so each evaluation reads the current visibility and picture choice
        // instead of the values at start.
        _imagerDisplay->setMountedWhile([this] { return _frame.shown() && _showImager; });
    });
    guarded("reading the side", [this] { loadFlipState(); });
    guarded("reading the zoom position", [this] { loadZoomPosition(); });
}

// Works before or after start: the members keep the flags for the state still to be created and
// for imagerDisplayParams, and an existing state is told at once.
void PaneDisplay::setInitializedFlags(bool dslrInitialized, bool ccdInitialized) {
    _dslrInitialized = dslrInitialized;
    _ccdInitialized = ccdInitialized;
    if (_imagerDisplay) _imagerDisplay->setInitializedFlags(dslrInitialized, ccdInitialized);
}

QCoro::Task<> PaneDisplay::reactivateLiveView() {
    if (!_imagerDisplay) co_return;
    co_await _imagerDisplay->reactivateLiveView();
}

QCoro::Task<> PaneDisplay::pauseLiveView() {
    if (!_imagerDisplay) co_return;
    co_await _imagerDisplay->pauseLiveView();
}

// Does nothing while the guider picture is chosen or no device state exists. Otherwise both signs
// of a capture must be absent: with active false but a clock of 00:00:12 the live view stays off,
// and only active false with exactly 00:00:00 restarts it.
void PaneDisplay::reactivateImagerLiveView() {
    const VantrelState* device = _frame.state();
    if (!_showImager || !device) return;
    const bool active = device->captureActive();
    const QString clock = device->captureTimeElapsed();
    addDebugMessage(QStringLiteral("Checking capture status before starting live view: active=") + trueFalse(active) +
                    QStringLiteral(", time=") + clock);
    if (!active && clock == QLatin1String("00:00:00")) {
        addDebugMessage(QStringLiteral("Starting live view - no active capture detected"));
        // The returned task is not awaited, so this method can return before the restart has
        // finished.
        if (_frame.shown()) reactivateLiveView();
    } else {
        addDebugMessage(QStringLiteral("Not reactivating live view: capture is in progress (active=") +
                        trueFalse(active) + QStringLiteral(", time=") + clock + QStringLiteral(")"));
    }
}

// Pauses only while the imager picture is still chosen and the guider is active, so callers must
// run it before clearing _showImager. A running capture blocks the pause; a missing device state
// does not.
void PaneDisplay::stopImagerLiveView() {
    if (!_showImager || !_isGuiderActive) return;
    const VantrelState* device = _frame.state();
    if (device && device->captureActive()) {
        addDebugMessage(QStringLiteral("Not pausing live view: capture is in progress"));
        return;
    }
    pauseLiveView();
}

ImagerDisplayParams PaneDisplay::imagerDisplayParams(bool showZoomBox) const {
    ImagerDisplayParams params;
    params.showZoomBox = showZoomBox;
    params.zoomMode = _zoomController.zoomMode();
    params.dslrInitialized = _dslrInitialized;
    params.ccdInitialized = _ccdInitialized;
    const VantrelState* device = _frame.state();
    // Without a device the profile falls back to 0, which matches none of the profiles that turn
    // the overlay on.
    const int profile = device ? device->programmedProfile() : 0;
    params.showMoonDiscOverlay =
        device && (device->watchdogGuideEnabled() || profile == 1 || profile == 3 || profile == 6);
    const PaneSky& sky = _tracking.sky();
    params.moonIlluminatedFraction = sky.moonPhase;
    // A difference of exactly zero counts as not waxing.
    params.moonWaxing = sky.sunMoonLongitudeDelta > 0;
    params.moonSemiDiameter = sky.moonSemiDiameter;
    params.moonIlluminationAngle = _watchdog->moonIlluminationAngle();
    params.moonAzimuth = sky.moonAz;
    params.moonAltitude = sky.moonAlt;
    params.sunAzimuth = sky.sunAz;
    params.sunAltitude = sky.sunAlt;
    params.sunSemiDiameter = sky.sunSemiDiameter;
    return params;
}

void PaneDisplay::tapImager() {
    if (!_isGuiderActive) return;
    // Must come before _showImager is cleared, because stopImagerLiveView returns early once the
    // imager is no longer the chosen picture.
    guarded("stopping the imager's live view", [this] { stopImagerLiveView(); });
    _showImager = false;
    rebuild();
}

void PaneDisplay::tapGuider(QPointF point, bool isStarPickerActive) {
    // With the star picker active the tap places the zoom box and the guider picture stays.
    // Without it the same tap switches back to the imager, and the point is ignored.
    if (isStarPickerActive) {
        _zoomPosition = point;
        _zoomOffset = QPointF();
        guarded("saving the zoom position", [this] { saveZoomPosition(); });
        rebuild();
        return;
    }
    _showImager = true;
    rebuild();
    Timer::singleShot(kTapLiveViewRestartMs, this, [this] {
        // During the delay the pane may have been hidden or the imager tapped away again, so both
        // conditions are tested afresh.
        if (_frame.shown() && _showImager)
            guarded("restarting the imager's live view", [this] { reactivateImagerLiveView(); });
    });
}

// Only ever opens the guider view; closing it is left to handleGuiderStateChange(false).
void PaneDisplay::followGuiding() {
    if (!_frame.shown()) return;
    const VantrelState* device = _frame.state();
    if (!device) return;
    const bool running = device->scriptRunning();
    const qint64 step = device->scriptPhase();
    // Tested before guidingActive, so a script at or past the park step keeps the view from
    // opening even if the device still reports guiding.
    if (running && step >= kScriptStepPark) return;
    const bool guidingStep = running && (step == kScriptStepGuide || step == kScriptStepSettle);
    // The _isGuiderActive test makes repeated calls harmless: once the view is open, the image
    // requests and the drift points are not set up again.
    if ((device->guidingActive() || guidingStep) && !_isGuiderActive) handleGuiderStateChange(true);
}

// Opening leaves _showImager as it is, so the imager picture stays until it is tapped. Closing
// forces the imager back, since no guider picture remains to show.
void PaneDisplay::handleGuiderStateChange(bool active) {
    guarded("switching the guider view", [&] {
        _isGuiderActive = active;
        VantrelState* device = _frame.state();
        if (device) device->updateGuiderActiveStatus(active);
        _hooks.guiderImageRequests(active);
        if (!active) {
            // Set before the restart, which returns at once while _showImager is false.
            _showImager = true;
            reactivateImagerLiveView();
            _driftState.clearDriftPoints();
        } else if (device) {
            _driftState.updateFromVantrelData(device->driftData());
        }
    });
    rebuild();
}

void PaneDisplay::toggleFlip() {
    _isFlipped = !_isFlipped;
    Preferences::instance().setBool(QString::fromLatin1(kFlippedKey), _isFlipped);
    rebuild();
    cameraPaneOnRight().setValue(_isFlipped);
}

// With nothing stored the side defaults to unflipped. If the pane is not shown, neither the member
// nor the shared side value is touched.
void PaneDisplay::loadFlipState() {
    const bool flipped = Preferences::instance().getBool(QString::fromLatin1(kFlippedKey)).valueOr(false);
    if (!_frame.shown()) return;
    _isFlipped = flipped;
    cameraPaneOnRight().setValue(flipped);
}

void PaneDisplay::loadZoomPosition() {
    const Preferences& prefs = Preferences::instance();
    // The zoom box's centre lies on the guider's frame.
    const auto x =
        checkedPreference(prefs.getDouble(QString::fromLatin1(kZoomPositionXKey)),
                          IncomingRange{0, ZoomController::kFrameWidth}, QString::fromLatin1(kZoomPositionXKey));
    const auto y =
        checkedPreference(prefs.getDouble(QString::fromLatin1(kZoomPositionYKey)),
                          IncomingRange{0, ZoomController::kFrameHeight}, QString::fromLatin1(kZoomPositionYKey));
    // Taken only as a pair: if one coordinate is missing or rejected, the other is dropped too and
    // the position stays unset.
    if (x && y && _frame.shown()) _zoomPosition = QPointF(*x, *y);
}

void PaneDisplay::saveZoomPosition() {
    if (!_zoomPosition) return;
    Preferences& prefs = Preferences::instance();
    prefs.setDouble(QString::fromLatin1(kZoomPositionXKey), _zoomPosition->x());
    prefs.setDouble(QString::fromLatin1(kZoomPositionYKey), _zoomPosition->y());
}

// The order sets the priority: zoom mode or an open focus or Bahtinov panel wins over the guider
// window, even while the guider is active.
ChartSquareContent PaneDisplay::chartSquareContent() const {
    if (_zoomController.zoomMode() || _panels->isOpen(PanelId::focus) || _panels->isOpen(PanelId::bahtinov))
        return ChartSquareContent::zoomedView;
    if (_isGuiderActive) return ChartSquareContent::guiderWindow;
    return ChartSquareContent::skyChart;
}

void PaneDisplay::refreshDriftPoints() {
    if (const VantrelState* device = _frame.state()) _driftState.updateFromVantrelData(device->driftData());
}

// The callbacks capture this and the zoom controller is passed by address, so the result must not
// be used after the display is destroyed.
JoystickInputs PaneDisplay::joystickInputs() {
    JoystickInputs in;
    in.currentDirection = _joystickDirection;
    in.onDirectionChanged = [this](JoystickDirection direction) {
        _joystickDirection = direction;
        rebuild();
    };
    in.isFocusMode = _panels->isOpen(PanelId::focus);
    in.isZoomMode = _zoomController.zoomMode();
    in.isBahtinovMode = _panels->isOpen(PanelId::bahtinov);
    in.isGuiderActive = _isGuiderActive;
    in.focuserType = _showImager ? FocuserType::imager : FocuserType::guider;
    in.zoomController = &_zoomController;
    // Moving the zoom box is offered only while the guider or zoom mode is active; otherwise the
    // callback stays unset.
    if (_isGuiderActive || _zoomController.zoomMode())
        in.onZoomPositionChanged = [this](QPointF position) { handleZoomPositionChanged(position); };
    in.zoomPosition = _zoomPosition;
    in.screenSize = QSizeF(ZoomController::kFrameWidth, ZoomController::kFrameHeight);
    if (_panels->isOpen(PanelId::bahtinov)) in.onBahtinovCenter = [this] { _focus->toggleBahtinovAutoFocus(); };
    if (_panels->isOpen(PanelId::focus)) {
        in.onAutoFocusCenter = [this] { _focus->toggleAutoFocus(); };
        in.onManualFocus = [this] { _focus->autoFocusController().clearRun(); };
    }
    in.isFocusRunning = _focus->autoFocusController().isRunning() || _focus->bahtinovController().isRunning();
    const VantrelState* device = _frame.state();
    // joystickMode reads the fields filled in above, so this step has to come after them. When the
    // mode yields no action, lockedReason keeps its default.
    if (const std::optional<QString> action =
            joystickControlAction(joystickMode(in, device && device->guidingActive())))
        in.lockedReason = _session->controlLock(*action);
    return in;
}

void PaneDisplay::handleZoomPositionChanged(QPointF position) {
    // Read before _zoomPosition is overwritten, as the offset needs the old place. The first move
    // with no position set is measured from the middle of the frame.
    const QPointF previous =
        _zoomPosition.value_or(QPointF(ZoomController::kFrameWidth / 2, ZoomController::kFrameHeight / 2));
    _zoomPosition = position;
    // Adds up the moves since the last star pick: from (100, 80) to (110, 75) gives (10, -5), and
    // going on to (115, 75) gives (15, -5).
    _zoomOffset += position - previous;
    rebuild();
    guarded("saving the zoom position", [this] { saveZoomPosition(); });
}

void PaneDisplay::handleStarPicked(QPointF point) {
    _zoomPosition = point;
    // The picked star becomes the new origin, so later moves are counted from it.
    _zoomOffset = QPointF();
    rebuild();
    guarded("saving the zoom position", [this] { saveZoomPosition(); });
}

void PaneDisplay::zoomModeOff() {
    // The controller is switched by a toggle, so without this test a call while zoom is off would
    // turn it on.
    if (_zoomController.zoomMode()) _zoomController.toggleZoomMode();
}
