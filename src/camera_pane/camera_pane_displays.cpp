/*
 * Builds what the pane's imager picture, chart square and joystick are given, and carries out what
 * the user does with them. The inputs are put together on request from the pane's own fields, the
 * open panels and the device state, which may be absent. Handlers that move the zoom or the
 * joystick store the new value first and then call rebuild(), so the next build reads it.
 * Live-view calls go on to the imager display, and the preview request goes either to the DSLR or
 * to the CCD side of the device.
 */
#include "camera_pane/camera_pane_controller.h"

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/formats.h"

#include <exception>

// Finishes at once when there is no imager display, so callers need not check for one.
QCoro::Task<> CameraPaneController::reactivateLiveView() {
    if (!_imagerDisplay) co_return;
    co_await _imagerDisplay->reactivateLiveView();
}

QCoro::Task<> CameraPaneController::pauseLiveView() {
    if (!_imagerDisplay) co_return;
    co_await _imagerDisplay->pauseLiveView();
}

ImagerDisplayParams CameraPaneController::imagerDisplayParams(bool showZoomBox) const {
    ImagerDisplayParams params;
    params.showZoomBox = showZoomBox;
    params.zoomMode = _zoomController.zoomMode();
    params.dslrInitialized = _inputs.dslrInitialized;
    params.ccdInitialized = _inputs.ccdInitialized;
    const VantrelState* device = state();
    const int profile = device ? device->programmedProfile() : 0;
    // Needs a device. With the watchdog guide off, profile 3 still turns the overlay on, while
    // profile 2 or the 0 used without a device does not.
    params.showMoonDiscOverlay =
        device && (device->watchdogGuideEnabled() || profile == 1 || profile == 3 || profile == 6);
    params.moonIlluminatedFraction = _moonPhase;
    params.moonWaxing = _sunMoonLongitudeDelta > 0;
    params.moonSemiDiameter = _moonSemiDiameter;
    params.moonIlluminationAngle = _watchdog->moonIlluminationAngle();
    params.moonAzimuth = _moonAz;
    params.moonAltitude = _moonAlt;
    params.sunAzimuth = _sunAz;
    params.sunAltitude = _sunAlt;
    params.sunSemiDiameter = _sunSemiDiameter;
    return params;
}

ChartSquareContent CameraPaneController::chartSquareContent() const {
    // The zoom box and the two focus panels win over the guider, so an active guider with the
    // focus panel open still gives the zoomed view.
    if (_zoomController.zoomMode() || isOpen(PanelId::focus) || isOpen(PanelId::bahtinov))
        return ChartSquareContent::zoomedView;
    if (_isGuiderActive) return ChartSquareContent::guiderWindow;
    return ChartSquareContent::skyChart;
}

// Without a device the drift state keeps the points it had.
void CameraPaneController::refreshDriftPoints() {
    if (const VantrelState* device = state()) _driftState.updateFromVantrelData(device->driftData());
}

JoystickInputs CameraPaneController::joystickInputs() {
    JoystickInputs in;
    in.currentDirection = _joystickDirection;
    // The callbacks hold this pane's address, so the inputs must not be used after the pane is
    // gone.
    in.onDirectionChanged = [this](JoystickDirection direction) {
        _joystickDirection = direction;
        rebuild();
    };
    in.isFocusMode = isOpen(PanelId::focus);
    in.isZoomMode = _zoomController.zoomMode();
    in.isBahtinovMode = isOpen(PanelId::bahtinov);
    in.isGuiderActive = _isGuiderActive;
    in.focuserType = _showImager ? FocuserType::imager : FocuserType::guider;
    in.zoomController = &_zoomController;
    // Outside guiding and zoom mode the callback stays empty.
    if (_isGuiderActive || _zoomController.zoomMode())
        in.onZoomPositionChanged = [this](QPointF position) { handleZoomPositionChanged(position); };
    in.zoomPosition = _zoomPosition;
    in.screenSize = QSizeF(ZoomController::kFrameWidth, ZoomController::kFrameHeight);
    if (isOpen(PanelId::bahtinov)) in.onBahtinovCenter = [this] { _focusLoops->toggleBahtinovAutoFocus(); };
    if (isOpen(PanelId::focus)) {
        in.onAutoFocusCenter = [this] { _focusLoops->toggleAutoFocus(); };
        in.onManualFocus = [this] { _focusLoops->autoFocusController().clearRun(); };
    }
    in.isFocusRunning = _focusLoops->autoFocusController().isRunning() || _focusLoops->bahtinovController().isRunning();
    const VantrelState* device = state();
    // The mode is worked out from the fields filled in above, so this has to stay last. No action
    // for the mode means no locked reason.
    if (const std::optional<QString> action =
            joystickControlAction(joystickMode(in, device && device->guidingActive())))
        in.lockedReason = controlLock(*action);
    return in;
}

// The previous position must be read before it is overwritten, as the offset grows by the
// difference. Going from (100, 80) to (110, 75) adds (10, -5); with no position yet, the frame's
// middle is the starting point.
void CameraPaneController::handleZoomPositionChanged(QPointF position) {
    const QPointF previous =
        _zoomPosition.value_or(QPointF(ZoomController::kFrameWidth / 2, ZoomController::kFrameHeight / 2));
    _zoomPosition = position;
    _zoomOffset += position - previous;
    rebuild();
    guarded("saving the zoom position", [this] { saveZoomPosition(); });
}

// A picked star becomes the new origin, so the offset gathered by earlier moves is dropped.
void CameraPaneController::handleStarPicked(QPointF point) {
    _zoomPosition = point;
    _zoomOffset = QPointF();
    rebuild();
    guarded("saving the zoom position", [this] { saveZoomPosition(); });
}

// Acts only while both the imager picture and the guider are on. A running capture keeps its live
// view, and the pause is not awaited.
void CameraPaneController::stopImagerLiveView() {
    if (!_showImager || !_isGuiderActive) return;
    const VantrelState* device = state();
    if (device && device->captureActive()) {
        addDebugMessage(QStringLiteral("Not pausing live view: capture is in progress"));
        return;
    }
    pauseLiveView();
}

// ---- The preview panel ----

void CameraPaneController::showLastPreview() {
    VantrelState* device = state();
    if (!device) return;
    const bool ccdPresent = _inputs.ccdInitialized || device->ccdInitialized();
    // The CCD takes precedence: with both cameras initialized this is false and the CCD steps
    // below apply.
    const bool dslrPath = !ccdPresent && (_inputs.dslrInitialized || !device->availableDSLRs().isEmpty());
    const bool dslrPreview = device->dslrPreviewImage().has_value();
    const bool ccdPreview = device->ccdPreviewImage().has_value();
    const bool lastDslr = device->lastDSLRPreview().has_value();
    const bool lastCcd = device->lastCCDPreview().has_value();
    addDebugMessage(QStringLiteral("Preview check - DSLR: ") + trueFalse(dslrPreview) + QStringLiteral(", CCD: ") +
                    trueFalse(ccdPreview) + QStringLiteral(", Last DSLR: ") + trueFalse(lastDslr) +
                    QStringLiteral(", Last CCD: ") + trueFalse(lastCcd));
    if (dslrPath) {
        device->armManualPreview();
        device->activateManualPreview();
        _capture->requestDSLRPreview();
        addDebugMessage(QStringLiteral("DSLR preview — showing local last and refreshing from Pi"));
        return;
    }
    // With nothing stored there is no picture to activate, so the preview is only armed before the
    // Pi is asked for one.
    if (ccdPresent && !ccdPreview && !lastCcd) {
        device->armManualPreview();
        _capture->requestCCDPreview();
        addDebugMessage(QStringLiteral("No CCD preview stored yet — asking the Pi for the last one"));
        return;
    }
    if (!device->activateManualPreview()) {
        addDebugMessage(QStringLiteral("No preview image available to show"));
        closePanel(PanelId::preview); // the caller rebuilds
    }
}
