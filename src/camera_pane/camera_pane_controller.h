#pragma once

#include "astronomy/rise_set_dso.h"
#include "camera_pane/camera_pane_capture.h"
#include "camera_pane/camera_pane_panels.h"
#include "camera_pane/camera_pane_services.h"
#include "camera_pane/imager_display_state.h"
#include "camera_pane/imager_frame_notifier.h"
#include "camera_pane/joystick.h"
#include "camera_pane/pane_capture.h"
#include "camera_pane/pane_display.h"
#include "camera_pane/pane_focus_loops.h"
#include "camera_pane/pane_object_panels.h"
#include "camera_pane/pane_panels.h"
#include "camera_pane/pane_session.h"
#include "camera_pane/pane_goto_road.h"
#include "camera_pane/pane_object_names.h"
#include "camera_pane/pane_tracked.h"
#include "camera_pane/zoom_controller.h"
#include "dashboard/radar_weather_detail.h"
#include "device/drift_state.h"
#include "focus/autofocus_controller.h"
#include "focus/bahtinov_analyzer.h"
#include "focus/bahtinov_focus_controller.h"
#include "focus/focuser_driver.h"
#include "models/celestial_positions.h"
#include "models/gray_region.h"
#include "models/mount_records.h"
#include "models/search_mode.h"
#include "models/tracked_object.h"
#include "platform/change_notifier.h"
#include "platform/page_storage.h"
#include "pointing/filter_sequence_controller.h"
#include "pointing/goto_manager.h"
#include "pointing/plate_solve_assist.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ScriptSequenceController;
class Timer;
class VantrelState;

// What the pane's frame shows of the device's state besides the views that follow it themselves.
struct PaneDeviceLook {
    bool connected = false;
    QString serverName;
    QString userName;
    int controlRequests = 0;
    bool chatAttention = false;
    // The icon strip, whose highlights follow the device's script, camera settings and requests.
    QList<StripEntry> strip;
    // A viewer's: the controller's controls are drawn disabled.
    bool controlsLocked = false;
    bool operator==(const PaneDeviceLook&) const = default;
};

// The camera pane without its window: one state machine for everything the pane shows and does.
// The view renders it and rebuilds on changed(); every operation a view, a timer or a listener
// calls catches its own failures (a missing device client among them) and logs them, and every
// delayed step checks first that the pane is still shown.
class CameraPaneController : public ChangeNotifier {
    Q_OBJECT
public:
    // What the workspace frame hands the pane on every build.
    struct Inputs {
        CelestialPositionsPtr celestialPositions;
        QSizeF size;
        bool dslrInitialized = false;
        bool ccdInitialized = false;
        // The workspace frame's handler of a new tracked object.
        std::function<void(const TrackedObjectUpdate&)> onTrackedObjectChanged;
    };

    static constexpr int kDefaultStatusMs = 5000;
    // A GoTo whose target lies closer to the Sun than this asks first.
    static constexpr double kSunConfirmDistanceDeg = 10.0;
    static inline const QString kHomeNeedsLstText =
        QStringLiteral("Cannot send the mount home yet: waiting for the sidereal time");
    static inline const QString kSunConfirmText =
        QStringLiteral("Point the telescope at the Sun? Only with a solar filter fitted.");

    CameraPaneController(CameraPaneServices services, Inputs inputs, QObject* parent = nullptr);
    ~CameraPaneController() override;

    // Start-up and tear-down, in the pane's order; the pane is shown in between.
    void start();
    void dispose();
    bool isShown() const { return _shown; }

    // A new build of the pane by the workspace frame.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return _inputs; }

    // Status line.
    void showDisplaySnackBar(const QString& text, int durationMs = kDefaultStatusMs,
                             std::optional<int> countdownSeconds = std::nullopt);
    // Takes a plain message down before its time when it still shows.
    void withdrawDisplaySnackBar(const QString& text);
    const std::optional<QString>& statusMessage() const { return _statusMessage; }
    StatusLineRow statusRow() const;

    // Panels and the icon strip.
    PanePanels& panels() { return *_panePanels; }
    const PanePanels& panels() const { return *_panePanels; }
    void pressObjectButton(ActiveButton button);

    // The display: the imager or guider picture, the side, the zoom box and the joystick.
    PaneDisplay& display() { return *_paneDisplay; }
    const PaneDisplay& display() const { return *_paneDisplay; }

    // The disconnect banner, the connection label, the control lock and the chat.
    PaneSession& session() { return *_paneSession; }
    const PaneSession& session() const { return *_paneSession; }

    // Selection and tracking: what the pane follows.
    const PaneTracked& tracked() const { return _tracked; }

    // ---- Object buttons, tracking and GoTo ----
    struct StarsTrackingOptions {
        std::optional<bool> knownDso;
        bool resume = false;
        std::optional<double> starDistance;
    };
    // The stars panel's track callback, and a GoTo request marked as a star. False when the GoTo
    // did not begin.
    bool handleStarsTracking(bool isTracking, std::optional<QString> name, std::optional<double> ra,
                             std::optional<double> dec, StarsTrackingOptions options);
    void handleDsoTracking(bool isTracking, std::optional<QString> name, std::optional<double> ra,
                           std::optional<double> dec, std::optional<QString> type,
                           std::optional<double> dsoSize = std::nullopt, bool resume = false);
    bool handlePlanetaryTracking(bool isTracking, std::optional<TrackedObject> planet, bool resume = false);
    GotoManager& gotoManager() { return *_gotoManager; }
    // The road the sky browser's GoTos take into this pane.
    PaneGotoRoad& gotoRoad() { return *_gotoRoad; }
    // The telescope's observing scripts, for the script panel.
    ScriptSequenceController& scriptSequence() { return *_scriptSequence; }
    // The device client as the pane's panels use it.
    std::shared_ptr<PointingDevice> pointing() const { return _pointing; }
    bool astapAssistArmed() const { return _astapAssistArmed; }
    bool isSyncMode() const { return _isSyncMode; }
    bool homeSyncPending() const { return _homeSyncPending; }
    bool isParkingForSetting() const { return _isParkingForSetting; }
    // False for a viewer; otherwise true unless the device lists users without a controller.
    bool trackingMasterInControl() const;

    // The snapshots the pane reads: its input alone, and the notifier's latest else the input.
    CelestialPositionsPtr inputPositions() const { return _inputs.celestialPositions; }
    CelestialPositionsPtr latestPositions() const;

    // ---- Object panels, the pane chart and the event simulation ----
    PaneObjectPanels& objectPanels() { return *_objectPanels; }
    const PaneObjectPanels& objectPanels() const { return *_objectPanels; }

    // ---- Home, sync and the server's state ----
    void handleGoHomeFromView();
    void handleStartSyncFromView();
    void handleSyncStarFromView(const QString& name, double ra, double dec, bool notifyServer = true,
                                std::optional<TrackedObject> serverKind = std::nullopt);
    void handlePlateSolveSyncFromView();
    // The one server tracking state applied last, for the whole process.
    static void resetAppliedTrackingStateForTests();

    // ---- Capture controls and the intervalometer ----
    PaneCapture& capture() { return *_paneCapture; }
    const PaneCapture& capture() const { return *_paneCapture; }

    // ---- Exposure watchdog ----
    // The device's watchdog mode for a scene profile.
    static int watchdogModeForProfile(int profile);
    bool showMoonDiscOverlay() const;
    bool moonDiscDryRunActive() const { return _moonDiscDryRunActive; }
    // ---- Focus loops ----
    PaneFocusLoops& focusLoops() { return *_focusLoops; }
    const PaneFocusLoops& focusLoops() const { return *_focusLoops; }
    CameraPaneDevice& device() const { return *_services.device; }

Q_SIGNALS:
    // The strip's screenshot button: the view asks its enclosing workspace frame.
    void screenshotRequested();
    // The chat list scrolls to its end after a line was sent.
    void chatScrollToEndRequested();
    // Only a text of the status line moved on (the message's countdown, the video's seconds); the
    // rest of the pane is as it was, so nothing else is rebuilt.
    void statusLineChanged();

private:
    // Runs one entry point of the pane; a failure is logged, never passed on.
    void guarded(const char* what, const std::function<void()>& step);
    // What the capture part is handed of the rest of the pane.
    PaneCapture::Hooks captureHooks();
    PaneFocusLoops::Hooks focusHooks();
    PanePanels::Hooks panelsHooks();
    PaneDisplay::Hooks displayHooks();
    PaneSession::Hooks sessionHooks();
    PaneGotoRoad::Hooks gotoRoadHooks();
    PaneObjectPanels::Hooks objectPanelsHooks();
    void rebuild() { notifyListeners(); }
    VantrelState* state() const;
    bool isOpen(PanelId id) const { return _panePanels->isOpen(id); }
    bool isObjectPanelOpen(ObjectPanel panel) const { return _panePanels->isObjectPanelOpen(panel); }
    void closePanel(PanelId id) { _panePanels->closePanel(id); }
    void clearPlateSolveResult();
    void statusTick();
    void updateActiveButtonFromTrackingState();

    void activateHomeMode(bool goHome = false, bool safetyPark = false, bool syncMount = true);
    // The planet, star and deep-sky object the pane followed, forgotten (the star's distance stays).
    void forgetTrackedObjects();
    void loadProgrammedSettings();
    void updateCelestialPositions(const CelestialPositionsPtr& positions);

    // Listeners and delayed steps whose behaviour belongs to the pane's later flows.
    void onVantrelStateChanged();
    PaneDeviceLook deviceLook() const;
    // The device's state as the pane's first build shows it, so that a notification with nothing
    // new for the frame builds nothing.
    void noteShownDeviceLook();
    void onPositionUpdateReceived(const PanePositionUpdate& update);
    void onServerTrackingState();
    void onMountSideChangedForMoon();
    void syncGuiderResolution();
    void replaySlewSnackFromServer();
    void showScriptList();

    // GoTo road.
    void handleObjectButton(ActiveButton button);
    // Throws what it meets, so that the named-object path can fall through to the next kind.
    bool trackPlanet(bool isTracking, std::optional<TrackedObject> planet, bool resume);
    void setSimulationPerspective(TrackedObject kind);
    void publish(const CelestialPositionsPtr& base, const CelestialPositionsChanges& changes);
    void notifyTrackedObjectChanged(const TrackedObjectUpdate& update);
    static TrackedObjectUpdate trackedUpdate(TrackedObject object, bool shouldActivateTracking = false);
    // False when the GoTo does not begin now; one near the Sun asks first and, on a yes, runs retry,
    // which takes the whole road again.
    bool beginMountGoto(TrackedObject kind, const QString& name, std::optional<double> ra, std::optional<double> dec,
                        std::function<void()> retry);
    bool gotoNearSun(TrackedObject kind, std::optional<double> ra, std::optional<double> dec) const;
    QCoro::Task<> confirmSunGoto(std::function<void()> retry);
    void sendMountGoto(TrackedObject kind, const QString& name, std::optional<double> ra = std::nullopt,
                       std::optional<double> dec = std::nullopt);
    GotoTarget gotoTarget(TrackedObject kind, std::optional<QString> name = std::nullopt,
                          std::optional<double> ra = std::nullopt, std::optional<double> dec = std::nullopt) const;
    std::optional<double> liveLstForGoto() const;
    GotoSkyContext skyContext();
    std::optional<double> resolveAltForGoto(TrackedObject kind, std::optional<double> ra,
                                            std::optional<double> dec) const;
    std::optional<double> resolveRaForTrackedObject(TrackedObject kind) const;
    std::optional<DateTime> resolveSetTimeForGoto(TrackedObject kind, std::optional<double> ra,
                                                  std::optional<double> dec) const;
    double horizonFloorFor(TrackedObject kind) const;
    std::optional<DateTime> computeSetTime(std::optional<double> ra, std::optional<double> dec) const;
    std::optional<DSOEvents> computeRiseSetEvents(std::optional<double> ra, std::optional<double> dec) const;
    // The tracked star's or deep-sky object's fields as the pane holds them, with their rise and
    // set from now: into a new snapshot when there is one, and to the tracked-object listeners.
    void publishTrackedFixedObject(TrackedObject kind);
    void captureGotoSnapshot();
    void restoreGotoSnapshot();
    void onGotoSucceeded(const TargetGotoReply& reply);
    QCoro::Task<> runAstapAssistAfterGoto(TargetGotoReply reply);
    bool astapAssistConditionsHold() const;
    void clearAstapAssist() { _astapAssistArmed = false; }

    // Home, sync and replay.
    QCoro::Task<> syncHomePositionToMount();
    QCoro::Task<> sendMountToHomePosition(bool safetyPark);
    // The home place (on the latched side at this sidereal time) lies close enough to the Sun to
    // ask first.
    bool homePlaceNearSun(double lst) const;
    // The sidereal time of the pane's snapshot, else the notifier's; none before one arrived.
    std::optional<double> knownLst() const;
    TrackedObject resolveSyncTargetKind(const QString& name, std::optional<TrackedObject> serverKind) const;
    void applyServerTrackingState(const ServerTrackingState& state);
    // Two tracking states that say the mount does the same thing.
    static bool sameMountActivity(const ServerTrackingState& a, const ServerTrackingState& b);
    // The server's pointing into a new snapshot, as not tracking.
    void publishServerPointing(const QString& name, double ra, double dec);
    void publishServerPointing(const ServerTrackingState& state, const QString& name) {
        publishServerPointing(name, state.pointingRa, state.pointingDec);
    }
    bool isClientTracking(const QString& name) const;
    bool clientHasSkyCoords() const;
    std::pair<std::optional<double>, std::optional<double>> adoptCoords(const ServerTrackingState& state) const;
    void adoptTrackedName(const QString& name, std::optional<double> ra, std::optional<double> dec,
                          std::optional<TrackedObject> kind, std::optional<QString> subtype);

    // Polling, the tracking limit and the script's target.
    void startPositionPolling();
    void stopPositionPolling();
    void updateServerTrackedObjectData(const PanePositionUpdate& update);
    void tickTrackingLimit();
    QCoro::Task<> parkForSetting();
    // The park cannot go home: the pane follows the setting object no longer and says why.
    void stopTrackingForSetting(const QString& why);
    QCoro::Task<> waitUntilMountIdle();
    // catalogueLoaded: a catalogue the target may be in has just arrived.
    void adoptScriptTargetIfNeeded(bool catalogueLoaded = false);
    QCoro::Task<> adoptScriptTargetAfterCatalogues();
    void releaseScriptSessionControls();
    // Ends the run of a script stopped in its capture once the device reports it idle.
    void followScriptRun(bool running, bool capturing, bool wasCapturing);
    void publishMoonIlluminationAngle();
    // The Moon's bright-limb angle in radians, as the exposure watchdog reads it.
    double moonIlluminationAngle() const;
    void updateGuiderState();
    void refreshMoonDiscDryRun();
    QCoro::Task<> runMoonDiscDryRun();
    void syncProgrammedWatchdogIfNeeded();
    QCoro::Task<> applyProgrammedForTimelapse();
    bool shouldArmProgrammed() const;
    // True once the device took the setting.
    QCoro::Task<bool> armExposureWatchdog(bool enable);
    bool noImagerCamera() const;
    QCoro::Task<> loadProgrammedSettingsAndSync();

    CameraPaneServices _services;
    Inputs _inputs;
    bool _shown = false;
    bool _disposed = false;
    std::vector<QMetaObject::Connection> _listeners;

    // Owned collaborators, in creation order.
    std::unique_ptr<PaneDisplay> _paneDisplay;

    // Status line.
    std::optional<QString> _statusMessage;
    Timer* _statusTimer;
    QString _countdownBase;
    int _countdownRemaining = 0;

    // Selection and tracking.
    PaneTracked _tracked;
    bool _homeSyncPending = false;
    bool _isSyncMode = false;
    std::optional<double> _starDistance;

    // GoTo road.
    std::shared_ptr<PointingDevice> _pointing;
    std::shared_ptr<CameraPaneCapture> _capture;
    std::unique_ptr<PaneCapture> _paneCapture;
    std::unique_ptr<PaneFocusLoops> _focusLoops;
    std::unique_ptr<PanePanels> _panePanels;
    std::unique_ptr<PaneSession> _paneSession;
    std::unique_ptr<GotoManager> _gotoManager;
    std::unique_ptr<PaneGotoRoad> _gotoRoad;
    std::unique_ptr<PaneObjectPanels> _objectPanels;
    std::unique_ptr<ScriptSequenceController> _scriptSequence;
    bool _astapAssistArmed = false;
    // The Sun question is open, and the GoTo it allowed is being taken.
    bool _sunConfirmationOpen = false;
    bool _sunGotoConfirmed = false;
    bool _isParkingForSetting = false;
    // The park's GoTo home awaits the device's answer; a refusal ends the tracking.
    bool _parkHomeAwaited = false;
    // The setting object the park was for, as the status line names it.
    QString _settingName;
    // The server's tracking state this pane applied last.
    std::optional<ServerTrackingState> _appliedTrackingState;
    std::optional<QString> _adoptedScriptTarget;
    // What the script's job and the server said of the adopted target's place: a target adopted
    // without coordinates is adopted again only when one of them says something new.
    struct ScriptTargetSources {
        std::optional<double> jobRa, jobDec;
        std::optional<ServerTrackingState> server; // while it names the target
        bool operator==(const ScriptTargetSources& other) const;
    };
    std::optional<ScriptTargetSources> _adoptedScriptSources;
    std::optional<QString> _scriptCatalogueWaitFor;
    double _lastIlluminationAngleSent = 0;

    // The snapshot copy.
    double _moonRA = 0, _moonDec = 0, _moonAz = 0, _moonAlt = 0;
    double _sunRA = 0, _sunDec = 0, _sunAz = 0, _sunAlt = 0;
    double _moonPhase = 0, _moonPhaseAngle = 0, _moonSemiDiameter = 0, _sunSemiDiameter = 0;
    double _sunMoonLongitudeDelta = 0;
    double _longitude = 0, _latitude = 0, _altitude = 0;

    // Script bookkeeping and the watchdog figures as last seen.
    bool _lastScriptRunning = false;
    bool _lastScriptCapturing = false;
    // The script's capture run has shown a running clock.
    bool _scriptRunCounted = false;
    // A script ended in its capture step while the device state still marks its run: the device
    // reports the stopped run as idle, which leaves the mark, so the pane ends the run then.
    bool _scriptRunLeftMarked = false;
    bool _releaseGuiderWhenIdle = false;
    int _seenProgrammedProfile = 0;
    bool _seenWatchdogGuide = false;
    bool _seenWatchdogLimb = false;
    // What the last build showed of the device's state; the first build's from the start on.
    std::optional<PaneDeviceLook> _shownDeviceLook;

    // Exposure watchdog and the moon-disc dry run.
    std::optional<bool> _programmedArmed;
    int _programmedProfileSent = 0;
    std::optional<QString> _moonDiscDryRunKey;
    std::optional<QString> _moonDiscDryRunMetering; // the key of the run on the worker
    int _moonDiscDryRunCount = 0;
    bool _moonDiscDryRunActive = false;
};
