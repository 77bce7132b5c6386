/*
 * Builds the widget for each kind of panel content and ties it to the pane. Plain views are
 * constructed directly in create(); the others go through helpers that read a first set of inputs,
 * pass the user's actions back as callbacks and feed the view again whenever the pane reports a
 * change. Those connections have the view as their context, so deleting the view ends them. The
 * callbacks hold references to the pane or its parts, so the pane has to outlive the views.
 * Maintenance views take their services from one function that can be replaced.
 */
#include "pane/panel_factory.h"

#include "camera_pane/camera_pane_controller.h"
#include "camera_pane/events_panel_inputs.h"
#include "camera_pane/planetary_finder_inputs.h"
#include "device/vantrel_state.h"
#include "pane/camera_settings_panels.h"
#include "pane/computer_overlays.h"
#include "pane/computer_view.h"
#include "pane/download_view.h"
#include "pane/events_view.h"
#include "pane/filter_view.h"
#include "pane/home_view.h"
#include "pane/info_views.h"
#include "pane/intervalometer_view.h"
#include "pane/mount_view.h"
#include "pane/object_panels_factory.h"
#include "pane/pane_working_row.h"
#include "pane/planetary_view.h"
#include "pane/polar_align_view.h"
#include "pane/scan_view.h"
#include "pane/script_view.h"
#include "widgets/profile_view.h"

namespace {

// The dashboard shows the pane's weather detail and hands the one the user picks back to it.
QWidget* createMountView(CameraPaneController& pane, QWidget* parent) {
    // An unset detail reads as none here, and the callback below turns none back into an unset
    // optional, so the pane never stores none as a chosen value through this view.
    auto detailOf = [&pane] { return pane.panels().radarDetail().value_or(RadarWeatherDetail::none); };
    auto* view = new MountView(
        detailOf(),
        [&pane](RadarWeatherDetail detail) {
            pane.panels().setRadarDetail(detail == RadarWeatherDetail::none ? std::nullopt : std::optional(detail));
        },
        parent);
    // detailOf is copied into the connection. The reference it holds is to the controller itself,
    // not to this function's parameter, so it remains valid after the return.
    QObject::connect(&pane, &CameraPaneController::changed, view, [view, detailOf] { view->setDetail(detailOf()); });
    return view;
}

// The intervalometer panel over the pane's mode and figures; it follows the pane's flag and mode.
QWidget* createIntervalometerView(CameraPaneController& pane, QWidget* parent) {
    // The callbacks and the connection below keep this reference, so it must stay the same object
    // for as long as the view lives.
    PaneCapture& capture = pane.capture();
    IntervalometerCallbacks callbacks;
    callbacks.onActiveChanged = [&capture](bool active) { capture.handleIntervalometerStateChange(active); };
    callbacks.onModeChanged = [&capture](std::optional<QString> mode) {
        capture.handleSelectedButtonChange(std::move(mode));
    };
    callbacks.onBulbValues = [&capture](int h, int m, int s, int frames, int interval) {
        capture.handleBulbValuesChanged(h, m, s, frames, interval);
    };
    callbacks.onTimelapseValues = [&capture](int frames, int interval) {
        capture.handleTimelapseValuesChanged(frames, interval);
    };
    callbacks.onAstroValues = [&capture](const std::array<int, 12>& counts, int interval) {
        capture.handleAstroValuesChanged(counts, interval);
    };
    // The device state is looked up at each call, not kept, and without one the answer is that no
    // capture is active.
    callbacks.captureActive = [&pane] {
        const VantrelState* state = pane.device().state();
        return state && state->captureActive();
    };
    auto* view = new IntervalometerView(std::move(callbacks), capture.intervalometerActive(),
                                        capture.selectedIntervalometerButton(), parent);
    // The flag and the mode are read again at each change, so a change made elsewhere in the pane
    // reaches the open panel too.
    QObject::connect(&pane, &CameraPaneController::changed, view, [view, &capture] {
        view->follow(capture.intervalometerActive(), capture.selectedIntervalometerButton());
    });
    return view;
}

// Builds a full snapshot of what the home panel needs. It is used both for the first inputs and
// for each later update, so a new field has to be filled only here.
HomeSyncInputs homeSyncInputsOf(const CameraPaneController& pane) {
    const PaneHomePanelInputs in = pane.objectPanels().homePanelInputs();
    HomeSyncInputs out;
    out.homeActive = in.isHomeMode;
    out.syncActive = in.isSyncMode;
    out.lst = in.lst;
    out.latitude = in.latitude;
    out.sunRA = in.sunRA, out.sunDec = in.sunDec, out.sunAlt = in.sunAlt;
    out.moonRA = in.moonRA, out.moonDec = in.moonDec, out.moonAlt = in.moonAlt;
    out.planetaryRA = in.planetaryRA;
    out.planetaryDec = in.planetaryDec;
    out.planetaryAlt = in.planetaryAlt;
    // The locks are part of the snapshot, so they are asked for again at every pane change. Homing
    // and syncing each have their own, requested with a wording for that action.
    out.homeLock = pane.session().controlLock(QStringLiteral("Sending the mount home"));
    out.syncLock = pane.session().controlLock(QStringLiteral("Syncing the mount"));
    return out;
}

// The home panel hands homing and named syncs to the pane and follows its positions.
QWidget* createHomeView(CameraPaneController& pane, QWidget* parent) {
    HomeSyncCallbacks callbacks;
    callbacks.goHome = [&pane] { pane.homeSync().handleGoHomeFromView(); };
    callbacks.startSync = [&pane] { pane.homeSync().handleStartSyncFromView(); };
    // All arguments go on unchanged, including an empty server kind; whatever deciding there is
    // happens in the pane's homeSync().
    callbacks.syncObject = [&pane](const QString& name, double ra, double dec, bool notifyServer,
                                   std::optional<TrackedObject> serverKind) {
        pane.homeSync().handleSyncStarFromView(name, ra, dec, notifyServer, serverKind);
    };
    callbacks.plateSolveSync = [&pane] { pane.homeSync().handlePlateSolveSyncFromView(); };
    auto* view = new HomeView(pane.pointing(), std::move(callbacks), homeSyncInputsOf(pane),
                              pane.panels().pageStorage(), parent);
    // Only the inputs are renewed. The pointing object, the callbacks and the page storage are
    // handed over once, at construction.
    QObject::connect(&pane, &CameraPaneController::changed, view,
                     [view, &pane] { view->setInputs(homeSyncInputsOf(pane)); });
    return view;
}

// The planetary finder follows the pane: its inputs are the pane's at every change.
QWidget* createPlanetaryView(CameraPaneController& pane, QWidget* parent) {
    // The guards are given once, while the inputs are replaced as a whole at each change. A value
    // that has to stay current therefore belongs in the inputs.
    auto* view = new PlanetaryView(planetaryFinderInputs(pane.objectPanels(), pane.tracked()),
                                   planetaryFinderGuards(pane), pane.panels().pageStorage(), parent);
    QObject::connect(&pane, &CameraPaneController::changed, view,
                     [view, &pane] { view->setInputs(planetaryFinderInputs(pane.objectPanels(), pane.tracked())); });
    return view;
}

// The event finder follows the pane's mode, simulation and latest snapshot on every rebuild.
QWidget* createEventsView(CameraPaneController& pane, QWidget* parent) {
    // The connection below captures this reference, but asks the pane for its latest positions
    // anew at each change.
    PaneObjectPanels& panels = pane.objectPanels();
    auto* view =
        new EventsView(eventsPanelInputsOf(panels, pane.latestPositions()), pane.panels().pageStorage(), parent);
    QObject::connect(&pane, &CameraPaneController::changed, view,
                     [view, &pane, &panels] { view->setInputs(eventsPanelInputsOf(panels, pane.latestPositions())); });
    return view;
}

// The script panel follows the pane's programme and site on every rebuild.
QWidget* createScriptView(CameraPaneController& pane, QWidget* parent) {
    // The sequence, the filter controller and the device state are passed once, so the view works
    // with those present when the panel is opened; later changes bring only new panel inputs.
    auto* view = new ScriptView(pane.scriptSequence(), pane.capture().filterController(), pane.device().state(),
                                pane.capture().scriptPanelInputs(), parent);
    QObject::connect(&pane, &CameraPaneController::changed, view,
                     [view, &pane] { view->setInputs(pane.capture().scriptPanelInputs()); });
    return view;
}

} // namespace

// Each call builds a new widget and hands it the parent; nothing is cached, so opening a panel
// again starts from the pane's current values. Some contents map to classes of another name: timer
// gives the intervalometer, dashboard the mount view.
QWidget* PanelFactory::create(PanelAreaContent content, CameraPaneController& pane, QWidget* parent) const {
    switch (content) {
    case PanelAreaContent::profile: {
        auto* profile = new ProfileView(parent);
        // The name is set from outside here, whereas views such as PlanetaryView name themselves
        // in their constructors.
        profile->setObjectName(panelViewName(content));
        return profile;
    }
    case PanelAreaContent::computer:
        return new ComputerView(maintenanceServices(), parent);
    case PanelAreaContent::download:
        return new DownloadView(maintenanceServices(), parent);
    case PanelAreaContent::power:
        return new PowerView(maintenanceServices(), parent);
    case PanelAreaContent::dashboard:
        return createMountView(pane, parent);
    case PanelAreaContent::timer:
        return createIntervalometerView(pane, parent);
    case PanelAreaContent::filter:
        return new FilterView(pane.capture().filterController(), pane.device().state(), parent);
    case PanelAreaContent::home:
        return createHomeView(pane, parent);
    case PanelAreaContent::scan:
        return new ScanView(pane.pointing(), parent);
    case PanelAreaContent::polarAlign:
        return new PolarAlignView(pane.pointing(), parent);
    case PanelAreaContent::stars:
        return createStarsPanel(pane, parent);
    case PanelAreaContent::dso:
        return createDeepSkyPanel(pane, parent);
    case PanelAreaContent::planetary:
        return createPlanetaryView(pane, parent);
    case PanelAreaContent::chartAndJoystick:
        return new PaneWorkingRow(pane, parent);
    case PanelAreaContent::cameraSettings:
        return new ImagerSettingsView(pane.device().state(), parent);
    case PanelAreaContent::guiderSettings:
        // The active flag is only the starting value, and no connection to the pane's changes is
        // made here. Switching in the view goes back through the callback.
        return new GuiderSettingView([&pane](bool on) { pane.display().handleGuiderStateChange(on); },
                                     pane.display().isGuiderActive(), pane.device().state(), parent);
    case PanelAreaContent::events:
        return createEventsView(pane, parent);
    case PanelAreaContent::credits:
        return new SettingsView(parent);
    case PanelAreaContent::handbook:
        return new HandbookView(parent);
    case PanelAreaContent::script:
        return createScriptView(pane, parent);
    }
    // The switch has no default, which lets compilers warn about an enumerator without a case. A
    // new content needs a case above, because reaching this point is undefined behaviour.
    Q_UNREACHABLE();
    return nullptr;
}

QWidget* PanelFactory::createComputerDisplay(QWidget* parent) const {
    return new ComputerDisplayOverlay(maintenanceServices().shell, parent);
}

QWidget* PanelFactory::createComputerControls(QWidget* parent) const {
    // Fetched once, so that the shell and the accounts come from the same set of services.
    MaintenanceServices services = maintenanceServices();
    return new ComputerControlsOverlay(services.shell, services.accounts, parent);
}

MaintenanceServices PanelFactory::maintenanceServices() const {
    // The function is called at each request, so replacing it affects only widgets created
    // afterwards. An empty function falls back to the application's services.
    return _maintenance ? _maintenance() : appMaintenanceServices();
}
