// Panel switching: which panel is open, the icon strip and the preview panel's picture.

#include "camera_pane/pane_panels.h"

#include "camera_pane/camera_pane_capture.h"
#include "camera_pane/pane_capture.h"
#include "camera_pane/pane_display.h"
#include "camera_pane/pane_focus_loops.h"
#include "camera_pane/pane_guarded.h"
#include "camera_pane/pane_object_panels.h"
#include "camera_pane/pane_session.h"
#include "camera_pane/pane_tracking.h"
#include "camera_pane/zoom_controller.h"

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "pointing/script_sequence_controller.h"

namespace {

const QString kGuestRefusal = QStringLiteral("Downloads and computer are for signed-in clients only");
const QString kPowerGuestRefusal = QStringLiteral("Power controls are for signed-in clients only");

} // namespace

PanePanels::PanePanels(std::shared_ptr<CameraPaneCapture> capture, ZoomController& zoom, PaneTracking& tracking,
                       PaneFrame& frame, Hooks hooks)
    : _capture(std::move(capture)), _zoom(zoom), _tracking(tracking), _frame(frame), _hooks(std::move(hooks)) {}

// Gives the panels the parts they work with. They are kept as plain pointers that are not owned,
// and toggleMode and iconStrip use them without a null check, so this must run before either, and
// the parts must outlive this object.
void PanePanels::connectTo(Links links) {
    _display = &links.display;
    _paneCapture = &links.capture;
    _focus = &links.focus;
    _session = &links.session;
    _objectPanelsPart = &links.objectPanels;
    _scripts = &links.scripts;
}

// The panels that work over the SSH connection. Moving between them keeps it, and leaving the
// group drops it.
bool PanePanels::isMaintenancePanel(PanelId id) {
    return id == PanelId::computer || id == PanelId::download || id == PanelId::power;
}

void PanePanels::clearPlateSolveResult() {
    if (VantrelState* device = _frame.state()) device->clearPlateSolveResult();
}

// Lowers the flag and forgets the radar detail, nothing more. The SSH connection, zoom mode,
// plate-solve result and preview are handled by toggleMode, and the rebuild is left to the caller.
void PanePanels::closePanel(PanelId id) {
    _panels[size_t(id)] = false;
    if (id == PanelId::dashboard) _radarDetail.reset();
}

// Opens or closes one panel. The refusals come first, while nothing has changed yet; then the
// flags and the panel's own effects, then the closing of the others, the rebuild, and last the
// messages and focus loops, which rely on the final flags.
void PanePanels::toggleMode(PanelId id) {
    paneGuarded("switching panels", [&] {
        const bool opened = !isOpen(id);
        // Only opening is refused, so a panel that is already open can still be closed after the
        // client's status changes.
        if (opened && _session->isUnsignedClient() &&
            (id == PanelId::download || id == PanelId::computer || id == PanelId::power)) {
            _frame.say(id == PanelId::power ? kPowerGuestRefusal : kGuestRefusal);
            return;
        }
        if (opened && id == PanelId::download) {
            const VantrelState* device = _frame.state();
            if ((device && device->captureActive()) || _hooks.dslrSequenceRunning()) {
                _frame.say(QStringLiteral("Downloads unavailable while a capture is running"));
                return;
            }
        }
        // Kept because the loop below closes the other panels, and the plate-solve and SSH steps
        // after it still need to know what was open.
        const std::array<bool, kPanelCount> before = _panels;

        // Closing a panel closes the object panels just as opening one does. The active button is
        // worked out after that.
        _objectPanels.fill(false);
        _tracking.updateActiveButton();
        _panels[size_t(id)] = opened;
        // Covers closing the scan panel by its own button; leaving it by opening another panel is
        // handled after the loop.
        if (id == PanelId::scan && !opened) clearPlateSolveResult();
        if (id == PanelId::script && opened) _scripts->showList();
        // toggleZoomMode flips the state, so it may be called only when state and panel differ. If
        // zoom mode is already on when the zoom panel opens, a call without this test would switch
        // it off.
        if (id == PanelId::zoom && opened != _zoom.zoomMode()) _zoom.toggleZoomMode();
        if (id == PanelId::dashboard) {
            // Closing the dashboard does not lower _radarOverlayBuilt again; only the detail is
            // dropped.
            if (opened)
                _radarOverlayBuilt = true;
            else
                _radarDetail.reset();
        }
        // showLastPreview may close this panel again when there is no picture. opened stays true
        // even so, and the steps for an opened panel below still run.
        if (id == PanelId::preview) {
            if (opened)
                showLastPreview();
            else if (VantrelState* device = _frame.state())
                device->deactivateManualPreview();
        }
        if (isMaintenancePanel(id)) {
            if (opened)
                _hooks.sshConnect();
            else
                _hooks.sshDisconnect();
        }
        if (opened) {
            // The preview is spared, so it can stay open beside a panel opened later, but opening
            // the preview itself closes all the others.
            for (int i = 0; i < kPanelCount; ++i) {
                const auto other = PanelId(i);
                if (other != id && other != PanelId::preview && isOpen(other)) closePanel(other);
            }
            if (before[size_t(PanelId::scan)]) clearPlateSolveResult();
            // Going from computer to download calls sshConnect and no disconnect, because the new
            // panel is a maintenance panel as well. Going from computer to focus disconnects here.
            const bool maintenanceBefore = before[size_t(PanelId::computer)] || before[size_t(PanelId::download)] ||
                                           before[size_t(PanelId::power)];
            if (!isMaintenancePanel(id) && maintenanceBefore) _hooks.sshDisconnect();
            // Focus and bahtinov need zoom mode, and the zoom panel has already set it above. Any
            // other panel switches it off, the preview included.
            if (id == PanelId::focus || id == PanelId::bahtinov)
                _zoom.initializeZoomMode();
            else if (id != PanelId::zoom)
                _display->zoomModeOff();
        } else if ((id == PanelId::focus || id == PanelId::bahtinov) && !isOpen(PanelId::focus) &&
                   !isOpen(PanelId::bahtinov) && !isOpen(PanelId::zoom)) {
            // The closed panel's flag is already down here, so this runs only when none of the
            // three panels that use zoom mode is left open.
            _display->zoomModeOff();
        }
        _frame.rebuild();

        if (opened && id == PanelId::download) {
            const VantrelState* device = _frame.state();
            if (device && (device->currentCameraType().compare(QLatin1String("dslr"), Qt::CaseInsensitive) == 0 ||
                           !device->availableDSLRs().isEmpty()))
                _frame.say(QStringLiteral("Downloads pauses DSLR live view — it resumes when you leave"));
        }
        // Unlike download, computer and power, the chat panel does open for an unsigned client,
        // who is only told about the limit.
        if (opened && id == PanelId::chats && _session->isUnsignedClient())
            _frame.say(QStringLiteral("Chat is for signed-in clients only"));
        // A loop starts only when its own panel has just been opened, not on each switch while it
        // stays open.
        if (isOpen(PanelId::focus) && id == PanelId::focus) _focus->focusPanelOpened();
        // Tested on every switch, whichever panel was pressed, because opening another panel
        // closes focus through closePanel, which leaves its controller alone.
        if (!isOpen(PanelId::focus)) _focus->autoFocusController().reset();
        if (isOpen(PanelId::bahtinov) && id == PanelId::bahtinov) _focus->bahtinovPanelOpened();
        if (!isOpen(PanelId::bahtinov)) _focus->bahtinovController().reset();
    });
}

// Sends a press one of three ways: the celestial object and events buttons go to the object hook,
// the panel buttons to toggleMode, and screenshot and flip act at once without a panel. There is
// no default case, so a compiler can warn when a new button is left out.
void PanePanels::pressStripButton(StripButton button) {
    switch (button) {
    // Home has an ActiveButton value like the objects below it, but it opens an ordinary panel and
    // so goes through toggleMode.
    case StripButton::home:
        toggleMode(PanelId::home);
        return;
    case StripButton::sun:
        _hooks.pressObjectButton(ActiveButton::sun);
        return;
    case StripButton::moon:
        _hooks.pressObjectButton(ActiveButton::moon);
        return;
    case StripButton::planetary:
        _hooks.pressObjectButton(ActiveButton::planetary);
        return;
    case StripButton::stars:
        _hooks.pressObjectButton(ActiveButton::stars);
        return;
    case StripButton::dso:
        _hooks.pressObjectButton(ActiveButton::dso);
        return;
    case StripButton::events:
        _hooks.pressObjectButton(ActiveButton::events);
        return;
    case StripButton::chats:
        toggleMode(PanelId::chats);
        return;
    case StripButton::profile:
        toggleMode(PanelId::profile);
        return;
    case StripButton::dashboard:
        toggleMode(PanelId::dashboard);
        return;
    case StripButton::guiderSettings:
        toggleMode(PanelId::guiderSettings);
        return;
    case StripButton::polarAlign:
        toggleMode(PanelId::polarAlign);
        return;
    case StripButton::scan:
        toggleMode(PanelId::scan);
        return;
    case StripButton::zoom:
        toggleMode(PanelId::zoom);
        return;
    case StripButton::focus:
        toggleMode(PanelId::focus);
        return;
    case StripButton::bahtinov:
        toggleMode(PanelId::bahtinov);
        return;
    case StripButton::script:
        toggleMode(PanelId::script);
        return;
    case StripButton::filter:
        toggleMode(PanelId::filter);
        return;
    case StripButton::timer:
        toggleMode(PanelId::timer);
        return;
    case StripButton::cameraSettings:
        toggleMode(PanelId::cameraSettings);
        return;
    case StripButton::preview:
        toggleMode(PanelId::preview);
        return;
    case StripButton::download:
        toggleMode(PanelId::download);
        return;
    case StripButton::screenshot:
        _hooks.screenshot();
        return;
    case StripButton::flip:
        _display->toggleFlip();
        return;
    case StripButton::credits:
        toggleMode(PanelId::credits);
        return;
    case StripButton::handbook:
        toggleMode(PanelId::handbook);
        return;
    case StripButton::computer:
        toggleMode(PanelId::computer);
        return;
    case StripButton::power:
        toggleMode(PanelId::power);
        return;
    }
}

// Chooses the one thing the panel area shows. An open object panel comes before every ordinary
// panel.
PanelAreaContent PanePanels::panelAreaContent() const {
    if (isObjectPanelOpen(ObjectPanel::events)) return PanelAreaContent::events;
    if (isObjectPanelOpen(ObjectPanel::planetary)) return PanelAreaContent::planetary;
    if (isObjectPanelOpen(ObjectPanel::stars)) return PanelAreaContent::stars;
    if (isObjectPanelOpen(ObjectPanel::dso)) return PanelAreaContent::dso;
    // The first open panel in this list wins, so its order is the priority should several be open.
    static constexpr std::pair<PanelId, PanelAreaContent> kOrder[] = {
        {PanelId::credits, PanelAreaContent::credits},
        {PanelId::handbook, PanelAreaContent::handbook},
        {PanelId::computer, PanelAreaContent::computer},
        {PanelId::polarAlign, PanelAreaContent::polarAlign},
        {PanelId::scan, PanelAreaContent::scan},
        {PanelId::timer, PanelAreaContent::timer},
        {PanelId::filter, PanelAreaContent::filter},
        {PanelId::script, PanelAreaContent::script},
        {PanelId::guiderSettings, PanelAreaContent::guiderSettings},
        {PanelId::cameraSettings, PanelAreaContent::cameraSettings},
        {PanelId::download, PanelAreaContent::download},
        {PanelId::dashboard, PanelAreaContent::dashboard},
        {PanelId::profile, PanelAreaContent::profile},
        {PanelId::power, PanelAreaContent::power},
        {PanelId::home, PanelAreaContent::home},
    };
    for (const auto& [id, content] : kOrder)
        if (isOpen(id)) return content;
    // Also reached with chats, zoom, focus, bahtinov or preview open, since these are not in the
    // list and the chart and joystick stay in the area.
    return PanelAreaContent::chartAndJoystick;
}

// Builds the strip afresh from the current state, in display order. A button may be lit by its
// open panel, by the active button, by work in progress or by a simulated view.
QList<StripEntry> PanePanels::iconStrip() const {
    const VantrelState* device = _frame.state();
    const bool unsignedClient = _session->isUnsignedClient();
    // Empty unless a simulation runs, because simulationPerspective keeps its last value
    // afterwards and would go on lighting the Sun or the Moon.
    const std::optional<TrackedObject> perspective = _objectPanelsPart->isEventSimulation()
                                                         ? std::optional(_objectPanelsPart->simulationPerspective())
                                                         : std::nullopt;
    const auto simulating = [&](TrackedObject view) { return perspective == view; };
    const bool chatUnread = _hooks.chatUnread();
    const PaneTracked& tracked = _tracking.tracked();
    // Keeps the camera settings button lit with its panel closed while a profile, the guide
    // watchdog or a live view adjustment is in force.
    const bool cameraAdjusted = device && (device->programmedProfile() != 0 || device->watchdogGuideEnabled() ||
                                           device->hasLiveViewLevelsAdjustment());
    // The third value marks something waiting, such as unread chat or unseen control requests, and
    // goes out while that panel is open. The guider and timer buttons are lit by what is running,
    // not by their panels.
    QList<StripEntry> strip{
        {StripButton::home, isOpen(PanelId::home) || tracked.activeButton == ActiveButton::home},
        {StripButton::sun, tracked.activeButton == ActiveButton::sun || simulating(TrackedObject::sun)},
        {StripButton::moon, tracked.activeButton == ActiveButton::moon || simulating(TrackedObject::moon)},
        {StripButton::planetary, isObjectPanelOpen(ObjectPanel::planetary) || tracked.isTrackingPlanet},
        {StripButton::stars, tracked.activeButton == ActiveButton::stars},
        {StripButton::dso, tracked.activeButton == ActiveButton::dso},
        {StripButton::events, isObjectPanelOpen(ObjectPanel::events) || perspective.has_value()},
        {StripButton::chats, isOpen(PanelId::chats), chatUnread && !isOpen(PanelId::chats)},
        {StripButton::profile, isOpen(PanelId::profile),
         device && device->masterClient() && device->hasUnseenControlRequests() && !isOpen(PanelId::profile)},
        {StripButton::dashboard, isOpen(PanelId::dashboard)},
        {StripButton::guiderSettings, _display->isGuiderActive()},
        {StripButton::polarAlign, isOpen(PanelId::polarAlign)},
        {StripButton::scan, isOpen(PanelId::scan)},
        {StripButton::zoom, isOpen(PanelId::zoom)},
        {StripButton::focus, isOpen(PanelId::focus)},
        {StripButton::bahtinov, isOpen(PanelId::bahtinov)},
        {StripButton::script, isOpen(PanelId::script) || (device && device->scriptRunning())},
        {StripButton::filter, isOpen(PanelId::filter)},
        {StripButton::timer, _paneCapture->intervalometerActive()},
        {StripButton::cameraSettings, isOpen(PanelId::cameraSettings) || cameraAdjusted},
        {StripButton::preview, isOpen(PanelId::preview)},
    };
    // Download and computer are left out for an unsigned client. Power stays in the strip, and
    // toggleMode answers the press with a refusal.
    if (!unsignedClient) strip.append({StripButton::download, isOpen(PanelId::download)});
    strip.append({StripButton::screenshot, false});
    strip.append({StripButton::flip, false, false, !_display->isFlipped()});
    strip.append({StripButton::credits, isOpen(PanelId::credits)});
    strip.append({StripButton::handbook, isOpen(PanelId::handbook)});
    if (!unsignedClient) strip.append({StripButton::computer, isOpen(PanelId::computer)});
    strip.append({StripButton::power, isOpen(PanelId::power)});
    return strip;
}

void PanePanels::setRadarDetail(std::optional<RadarWeatherDetail> detail) {
    _radarDetail = std::move(detail);
    _frame.rebuild();
}

// Fills the preview panel that toggleMode has just opened. A DSLR shows what is stored and asks
// for a newer picture, a CCD with nothing stored only asks, and in the remaining cases a stored
// picture is shown or the panel is closed again.
void PanePanels::showLastPreview() {
    VantrelState* device = _frame.state();
    if (!device) return;
    // Either the display or the device may know of the camera first, so one of them is enough. A
    // CCD takes precedence: with both kinds present dslrPath is false.
    const bool ccdPresent = _display->ccdInitialized() || device->ccdInitialized();
    const bool dslrPath = !ccdPresent && (_display->dslrInitialized() || !device->availableDSLRs().isEmpty());
    const bool dslrPreview = device->dslrPreviewImage().has_value();
    const bool ccdPreview = device->ccdPreviewImage().has_value();
    const bool lastDslr = device->lastDSLRPreview().has_value();
    const bool lastCcd = device->lastCCDPreview().has_value();
    addDebugMessage(QStringLiteral("Preview check - DSLR: ") + trueFalse(dslrPreview) + QStringLiteral(", CCD: ") +
                    trueFalse(ccdPreview) + QStringLiteral(", Last DSLR: ") + trueFalse(lastDslr) +
                    QStringLiteral(", Last CCD: ") + trueFalse(lastCcd));
    if (dslrPath) {
        device->armManualPreview();
        // The result is not looked at, because a picture is requested next and the panel should
        // stay open for it even when nothing is stored.
        device->activateManualPreview();
        _capture->requestDSLRPreview();
        addDebugMessage(QStringLiteral("DSLR preview — showing local last and refreshing from Pi"));
        return;
    }
    // There is nothing to activate yet, so the preview is only armed before the request goes out,
    // and the panel stays open to wait for the picture.
    if (ccdPresent && !ccdPreview && !lastCcd) {
        device->armManualPreview();
        _capture->requestCCDPreview();
        addDebugMessage(QStringLiteral("No CCD preview stored yet — asking the Pi for the last one"));
        return;
    }
    // Reached with a stored CCD picture, or with no camera known at all. No request was sent on
    // this path, so without a picture the panel has nothing to wait for.
    if (!device->activateManualPreview()) {
        addDebugMessage(QStringLiteral("No preview image available to show"));
        closePanel(PanelId::preview); // the caller rebuilds
    }
}
