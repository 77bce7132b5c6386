#pragma once

#include "camera_pane/camera_pane_panels.h"
#include "camera_pane/camera_pane_services.h"
#include "camera_pane/zoom_controller.h"
#include "device/drift_state.h"
#include "focus/autofocus_controller.h"
#include "focus/bahtinov_focus_controller.h"
#include "maintenance/radar_weather_detail.h"
#include "models/celestial_positions.h"
#include "models/search_mode.h"
#include "models/tracked_object.h"
#include "platform/change_notifier.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class Timer;
class VantrelState;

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

    static constexpr char kFlippedKey[] = "is_flipped";
    static constexpr char kZoomPositionXKey[] = "zoom_position_x";
    static constexpr char kZoomPositionYKey[] = "zoom_position_y";
    static constexpr int kDefaultStatusMs = 5000;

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
    const std::optional<QString>& statusMessage() const { return _statusMessage; }
    StatusLineRow statusRow() const;

    // Panels and the icon strip.
    void toggleMode(PanelId id);
    void pressObjectButton(ActiveButton button);
    void pressStripButton(StripButton button);
    bool isOpen(PanelId id) const { return _panels[size_t(id)]; }
    bool isObjectPanelOpen(ObjectPanel panel) const { return _objectPanels[size_t(panel)]; }
    PanelAreaContent panelAreaContent() const;
    QList<StripEntry> iconStrip() const;
    bool radarOverlayBuilt() const { return _radarOverlayBuilt; }
    const std::optional<RadarWeatherDetail>& radarDetail() const { return _radarDetail; }
    void setRadarDetail(std::optional<RadarWeatherDetail> detail);

    // The display.
    bool showImager() const { return _showImager; }
    bool isGuiderActive() const { return _isGuiderActive; }
    bool isFlipped() const { return _isFlipped; }
    const std::optional<QPointF>& zoomPosition() const { return _zoomPosition; }
    QPointF zoomOffset() const { return _zoomOffset; }
    void tapImager();
    void tapGuider(QPointF point, bool isStarPickerActive = false);
    void handleGuiderStateChange(bool active);
    void toggleFlip();

    // The disconnect banner and the connection label.
    bool isConnected() const;
    QString sessionServerName() const;
    QString sessionUserName() const;
    bool showsChatAttention() const;
    // Viewers asking for control; the key symbol shows from one, its number from two.
    int controlRequestCount() const;

    // The chat input's send action: true when the line was queued.
    bool handleChatMessage(const QString& text);
    bool isUnsignedClient() const;

    // Selection and tracking.
    TrackedObject trackedObject() const { return _trackedObject; }
    ActiveButton activeButton() const { return _activeButton; }
    bool isHomeMode() const { return _isHomeMode; }
    bool intervalometerActive() const { return _intervalometerActive; }

    ZoomController& zoomController() { return _zoomController; }
    AutoFocusController& autoFocusController() { return _autoFocusController; }
    BahtinovFocusController& bahtinovController() { return _bahtinovController; }
    DriftState& driftState() { return _driftState; }
    CameraPaneDevice& device() const { return *_services.device; }

Q_SIGNALS:
    // The strip's screenshot button: the view asks its enclosing workspace frame.
    void screenshotRequested();
    // The chat list scrolls to its end after a line was sent.
    void chatScrollToEndRequested();

private:
    // Runs one entry point of the pane; a failure is logged, never passed on.
    void guarded(const char* what, const std::function<void()>& step);
    void rebuild() { notifyListeners(); }
    VantrelState* state() const;
    bool isMaintenancePanel(PanelId id) const;
    void closePanel(PanelId id);
    void clearPlateSolveResult();
    void zoomModeOff();
    void statusTick();
    void updateActiveButtonFromTrackingState();

    void loadFlipState();
    void loadZoomPosition();
    void saveZoomPosition();
    void activateHomeMode();
    void loadSelectedIntervalometerButton();
    void loadProgrammedSettings();
    void updateCelestialPositions(const CelestialPositionsPtr& positions);

    // Listeners and delayed steps whose behaviour belongs to the pane's later flows.
    void onVantrelStateChanged();
    void onCaptureStatusChanged();
    void onPositionUpdateReceived(const PanePositionUpdate& update);
    void onServerTrackingState();
    void onMountSideChangedForMoon();
    void onGotoRequested();
    void syncGuiderResolution();
    void replaySlewSnackFromServer();
    void checkForActiveCaptureOnStartup();
    void reactivateImagerLiveView();
    void stopImagerLiveView();
    void showLastPreview();
    void showScriptList();
    void syncFocusMetric();
    void runLiveFocusLoop();
    void runLiveBahtinovLoop();

    CameraPaneServices _services;
    Inputs _inputs;
    bool _shown = false;
    bool _disposed = false;
    std::vector<QMetaObject::Connection> _listeners;

    // Owned collaborators, in creation order.
    ZoomController _zoomController;
    DriftState _driftState;
    BahtinovFocusController _bahtinovController;
    AutoFocusController _autoFocusController;

    // Display.
    bool _showImager = true;
    bool _isGuiderActive = false;
    bool _isFlipped = false;
    std::optional<QPointF> _zoomPosition;
    QPointF _zoomOffset;

    // Status line.
    std::optional<QString> _statusMessage;
    Timer* _statusTimer;
    QString _countdownBase;
    int _countdownRemaining = 0;

    // Panels.
    std::array<bool, kPanelCount> _panels{};
    std::array<bool, kObjectPanelCount> _objectPanels{};
    std::optional<RadarWeatherDetail> _radarDetail;
    bool _radarOverlayBuilt = false;

    // Selection and tracking.
    TrackedObject _trackedObject = TrackedObject::none;
    bool _isTrackingSun = false;
    bool _isTrackingMoon = false;
    bool _isTrackingDso = false;
    bool _isTrackingStar = false;
    bool _isTrackingPlanet = false;
    std::optional<TrackedObject> _trackedPlanet;
    ActiveButton _activeButton = ActiveButton::none;
    bool _isHomeMode = false;
    bool _homeSyncPending = false;

    // Event simulation.
    bool _isEventSimulation = false;
    SearchMode _searchMode = SearchMode::none;
    TrackedObject _simulationPerspective = TrackedObject::moon;
    TrackedObject _previousTrackedObject = TrackedObject::home;

    // Script bookkeeping and the watchdog figures as last seen.
    bool _lastScriptRunning = false;
    bool _lastScriptCapturing = false;
    bool _releaseGuiderWhenIdle = false;
    int _seenProgrammedProfile = 0;
    bool _seenWatchdogGuide = false;
    bool _seenWatchdogLimb = false;

    // Capture and focus.
    bool _intervalometerActive = false;
    bool _focusMetricManual = false;
};
