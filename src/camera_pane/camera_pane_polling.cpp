// The pane's copy of the snapshot's figures, and the pane's reactions to the device state.

#include "camera_pane/camera_pane_controller.h"

#include "device/vantrel_state.h"
#include "focus/crescent_disk_meter.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "pointing/pointing_device.h"

#include <cmath>
#include <exception>

namespace {

constexpr int kPickFrameWidth = 640;
constexpr int kPickFrameHeight = 480;
// A side must be longer than this, so the smallest box that is sent measures 8 by 8.
constexpr int kPickMinSide = 7;

} // namespace

// ---- The snapshot's figures ----

void CameraPaneController::updateCelestialPositions(const CelestialPositionsPtr& positions) {
    // A null pointer leaves the last copied figures in place.
    if (!positions) return;
    const CelestialPositions& p = *positions;
    _tracking->copySky(p);
    _objectPanels->adoptSnapshotSimulation(p.isEventSimulation, p.searchMode);
    rebuild();
    _watchdog->publishMoonIlluminationAngle();
    _watchdog->refreshMoonDiscDryRun();
    // A sidereal time of exactly 0.0 is taken as not yet known, so a pending home sync waits for a
    // later snapshot that carries one.
    if (_tracking->tracked().isHomeMode && _homeSync->homeSyncPending() && p.currentLst != 0.0)
        _homeSync->syncHomePositionToMount(); // not awaited
}

// ---- The device state ----

void CameraPaneController::onVantrelStateChanged() {
    if (!_shown) return;
    guarded("following the device state", [this] {
        VantrelState* device = state();
        if (!device) return;
        if (!_services.device->isConnected() && _tracking->astapAssistArmed()) _tracking->clearAstapAssist();
        _paneDisplay->followGuiding();
        // Guiding may already run while the pane does not show it. When frame requests and guiding
        // are both active and the call above did not switch the pane over, it is logged and tried
        // once more.
        if (_services.device->guiderFrameRequestsActive() && device->guidingActive() &&
            !_paneDisplay->isGuiderActive()) {
            addDebugMessage(QStringLiteral("Camera screen: Detected guider state restoration in state change"));
            _paneDisplay->followGuiding();
        }
        if (_paneDisplay->isGuiderActive() && !device->driftData().isEmpty())
            _paneDisplay->driftState().updateFromVantrelData(device->driftData());
        const PanePolling::ScriptStep script = _polling->followScript(*device);
        // The device state notifies several times a second (live-view frames among them): the pane
        // rebuilds only when something it shows from it changed; views that show the device's
        // figures themselves follow the state on their own.
        bool changed = false;
        // This only ever raises the flag. The check for an active intervalometer keeps repeated
        // notifications from causing a rebuild each time.
        if (script.capturing && !_paneCapture->intervalometerActive()) {
            _paneCapture->setIntervalometerActive(true);
            changed = true;
        }
        if (script.enteredCapture) _watchdog->applyProgrammedForTimelapse();
        _watchdog->syncProgrammedWatchdogIfNeeded();
        _watchdog->refreshMoonDiscDryRun();
        // The call must run on every pass because it also records the settings. Folding it into a
        // condition such as "changed || ..." would skip it once changed is true.
        if (_watchdog->noteSettingsSeen(*device)) changed = true;
        const PaneDeviceLook look = deviceLook();
        if (look != _shownDeviceLook) {
            _shownDeviceLook = look;
            changed = true;
        }
        if (changed) rebuild();
    });
}

PaneDeviceLook CameraPaneController::deviceLook() const {
    const PaneSession& session = *_paneSession;
    return PaneDeviceLook{session.isConnected(),
                          session.sessionServerName(),
                          session.sessionUserName(),
                          session.controlRequestCount(),
                          session.showsChatAttention(),
                          _panePanels->iconStrip(),
                          session.controlLock(QString()).has_value()};
}

// Records the current settings and look as already shown, without a rebuild, so that the next
// state notification does not count them as a change.
void CameraPaneController::noteShownDeviceLook() {
    if (const VantrelState* device = state()) _watchdog->noteSettingsSeen(*device);
    _shownDeviceLook = deviceLook();
}

// Sends the zoom cursor as the guider's pick box, or clears the box outside zoom mode. Edges are
// cut to the frame first: a cursor centred at (10, 100) with side 40 spans -10 to 30 across and 80
// to 120 down, which gives x 0, y 80, w 30, h 40.
void CameraPaneController::syncGuiderResolution() {
    guarded("setting the guider's pick box", [this] {
        if (!_paneDisplay->zoomController().zoomMode()) {
            _services.device->setGuiderRegion(std::nullopt);
            return;
        }
        const QPointF centre = _paneDisplay->zoomController().cursorCenter();
        const double side = _paneDisplay->zoomController().cursorSize();
        const double left = std::clamp(centre.x() - side / 2.0, 0.0, double(kPickFrameWidth));
        const double top = std::clamp(centre.y() - side / 2.0, 0.0, double(kPickFrameHeight));
        const double right = std::clamp(centre.x() + side / 2.0, 0.0, double(kPickFrameWidth));
        const double bottom = std::clamp(centre.y() + side / 2.0, 0.0, double(kPickFrameHeight));
        // Rounding goes outward so that the box covers the whole cursor: edges at 90.5 and 110.5
        // give x 90 and w 21.
        const int x = int(std::floor(left));
        const int y = int(std::floor(top));
        const int w = int(std::ceil(right)) - x;
        const int h = int(std::ceil(bottom)) - y;
        // A cursor wholly outside the frame has both edges cut to the same border, so its side is
        // 0 and the region is cleared here.
        if (w <= kPickMinSide || h <= kPickMinSide) {
            _services.device->setGuiderRegion(std::nullopt);
            return;
        }
        _services.device->setGuiderRegion(GuiderRegion{x, y, w, h});
    });
}
