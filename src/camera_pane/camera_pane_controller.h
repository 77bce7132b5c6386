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
#include "camera_pane/pane_follower.h"
#include "camera_pane/pane_following.h"
#include "camera_pane/pane_frame.h"
#include "camera_pane/pane_goto_road.h"
#include "camera_pane/pane_home_sync.h"
#include "camera_pane/pane_object_names.h"
#include "camera_pane/pane_object_panels.h"
#include "camera_pane/pane_panels.h"
#include "camera_pane/pane_polling.h"
#include "camera_pane/pane_session.h"
#include "camera_pane/pane_tracked.h"
#include "camera_pane/pane_tracking.h"
#include "camera_pane/pane_watchdog.h"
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
#include "pointing/sun_question.h"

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
class CameraPaneController : public ChangeNotifier, private PaneFollowing, private PaneFrame {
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

    static constexpr int kDefaultStatusMs = PaneFrame::kStatusMs;
    // A GoTo whose target lies closer to the Sun than this asks first.
    static constexpr double kSunConfirmDistanceDeg = kSunQuestionDistanceDeg;
    static inline const QString kSunConfirmText = sunGotoQuestion().text;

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
    const PaneTracked& tracked() const { return _tracking->tracked(); }

    // ---- Object buttons, tracking and GoTo ----
    struct StarsTrackingOptions {
        std::optional<bool> knownDso;
        bool resume = false;
        std::optional<double> starDistance;
        // The star's distance stands for the new star even when it is none (a GoTo request).
        bool replacesDistance = false;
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
    bool astapAssistArmed() const { return _tracking->astapAssistArmed(); }

    // The snapshots the pane reads: its input alone, and the notifier's latest else the input.
    CelestialPositionsPtr inputPositions() const { return _tracking->inputPositions(); }
    CelestialPositionsPtr latestPositions() const { return _tracking->latestPositions(); }

    // ---- Object panels, the pane chart and the event simulation ----
    PaneObjectPanels& objectPanels() { return *_objectPanels; }
    const PaneObjectPanels& objectPanels() const { return *_objectPanels; }

    // ---- Home, sync and the server's state ----
    PaneHomeSync& homeSync() { return *_homeSync; }
    // ---- Polling, the tracking limit and the device's script ----
    PanePolling& polling() { return *_polling; }

    // ---- Capture controls and the intervalometer ----
    PaneCapture& capture() { return *_paneCapture; }
    const PaneCapture& capture() const { return *_paneCapture; }

    // ---- Exposure watchdog ----
    PaneWatchdog& watchdog() { return *_watchdog; }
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
    PanePanels::Hooks panelsHooks();
    PaneDisplay::Hooks displayHooks();
    PaneSession::Hooks sessionHooks();
    PaneGotoRoad::Hooks gotoRoadHooks();
    PaneHomeSync::Hooks homeSyncHooks();
    PanePolling::Hooks pollingHooks();
    // What every part asks of the pane around it.
    void rebuild() override { notifyListeners(); }
    void say(const QString& text, int durationMs, std::optional<int> countdownSeconds) override;
    bool shown() const override { return _shown; }
    VantrelState* state() const override;
    bool isOpen(PanelId id) const { return _panePanels->isOpen(id); }
    bool isObjectPanelOpen(ObjectPanel panel) const { return _panePanels->isObjectPanelOpen(panel); }
    void closePanel(PanelId id) { _panePanels->closePanel(id); }
    void clearPlateSolveResult();
    void statusTick();

    // What the parts that adopt the mount's doings ask of the tracking handlers.
    void followDso(const QString& name, std::optional<double> ra, std::optional<double> dec,
                   std::optional<QString> type, std::optional<double> size, bool resume) override;
    void resumeStar(const QString& name, std::optional<double> ra, std::optional<double> dec,
                    std::optional<bool> knownDso) override;
    bool followPlanet(bool isTracking, std::optional<TrackedObject> planet) override;
    void activateHomeMode(bool goHome, bool safetyPark, bool syncMount) override;
    void updateCelestialPositions(const CelestialPositionsPtr& positions);

    // Listeners and delayed steps whose behaviour belongs to the pane's later flows.
    void onVantrelStateChanged();
    PaneDeviceLook deviceLook() const;
    // The device's state as the pane's first build shows it, so that a notification with nothing
    // new for the frame builds nothing.
    void noteShownDeviceLook();
    void onMountSideChangedForMoon();
    void syncGuiderResolution();

    // GoTo road.
    void handleObjectButton(ActiveButton button);
    // Throws what it meets, so that the named-object path can fall through to the next kind.
    bool trackPlanet(bool isTracking, std::optional<TrackedObject> planet, bool resume);
    void setSimulationPerspective(TrackedObject kind);
    // False when the GoTo does not begin now; one near the Sun asks first and, on a yes, runs retry,
    // which takes the whole road again.
    bool beginMountGoto(TrackedObject kind, const QString& name, std::optional<double> ra, std::optional<double> dec,
                        std::function<void()> retry);
    void sendMountGoto(TrackedObject kind, const QString& name, std::optional<double> ra = std::nullopt,
                       std::optional<double> dec = std::nullopt);
    void restoreGotoSnapshot();
    void onGotoSucceeded(const TargetGotoReply& reply);
    QCoro::Task<> runAstapAssistAfterGoto(TargetGotoReply reply);
    bool astapAssistConditionsHold() const;

    CameraPaneServices _services;
    Inputs _inputs;
    bool _shown = false;
    bool _disposed = false;
    std::vector<QMetaObject::Connection> _listeners;

    // Owned collaborators, in creation order.
    std::unique_ptr<PaneTracking> _tracking;
    std::unique_ptr<PaneDisplay> _paneDisplay;

    // Status line.
    std::optional<QString> _statusMessage;
    Timer* _statusTimer;
    QString _countdownBase;
    int _countdownRemaining = 0;

    // GoTo road.
    std::shared_ptr<PointingDevice> _pointing;
    std::shared_ptr<CameraPaneCapture> _capture;
    std::unique_ptr<PaneCapture> _paneCapture;
    std::unique_ptr<PanePanels> _panePanels;
    std::unique_ptr<PaneFocusLoops> _focusLoops;
    std::unique_ptr<PaneSession> _paneSession;
    std::unique_ptr<PanePolling> _polling;
    std::unique_ptr<PaneHomeSync> _homeSync;
    std::unique_ptr<PaneWatchdog> _watchdog;
    std::unique_ptr<GotoManager> _gotoManager;
    std::unique_ptr<PaneFollower> _follower;
    std::unique_ptr<PaneGotoRoad> _gotoRoad;
    std::unique_ptr<PaneObjectPanels> _objectPanels;
    std::unique_ptr<ScriptSequenceController> _scriptSequence;

    // What the last build showed of the device's state; the first build's from the start on.
    std::optional<PaneDeviceLook> _shownDeviceLook;
};
