#pragma once

#include "platform/app_lifecycle.h"
#include "platform/date_time.h"
#include "platform/value_notifier.h"
#include "shell/ephemeris_engine_link.h"
#include "shell/workspace_capture.h"
#include "shell/workspace_layout.h"
#include "shell/workspace_services.h"
#include "shell/workspace_status_card.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Timer;

// The workspace frame's state without a window: the start-up (site, time, cameras) behind the
// status card, the camera status, the snapshot and tracked-object relays, the back prompt, the
// application lifecycle (background close, wake lock, reconnection) and screenshots.
//
// Owned through a shared pointer: the start-up keeps the state alive until it has finished, so a
// frame closed meanwhile lets it run on without rebuilding anything. The view calls dispose() when
// it goes; afterwards nothing that needs a shown frame happens.
class InitializationScreenState : public QObject, public std::enable_shared_from_this<InitializationScreenState> {
    Q_OBJECT
public:
    static constexpr int kSettleQuietMs = 800;
    static constexpr int kSettleLimitMs = 3000;
    static constexpr int kViewerCameraSyncDelayMs = 700;
    static constexpr int kBackgroundCloseMs = 120000;
    static constexpr int kExitPromptMs = 5000;
    static constexpr int kTabSettleMs = 300;
    static constexpr int kFailureMessageMs = 2000;
    // A lost link is taken up again at once, then every 10 s as the connection screen retries.
    static constexpr int kFirstReconnectMs = 1000;
    static constexpr int kReconnectRetryMs = 10000;
    static constexpr int kLinkRestoredMessageMs = 5000;
    // A lost link's line stands until the link's state changes.
    static constexpr int kLinkStateMessageMs = 600000;
    // Control taken once the start-up chose its cameras (signing in from the profile panel, a
    // request granted) starts them as connecting as the controller does, this long after: the new
    // controller's own start-up requests (guide, camera driver, capture and hardware status) are
    // answered first, so a capture the device runs is known and keeps its camera.
    static constexpr int kControlTakenCameraDelayMs = 3000;

    // The location accepted on the welcome screen (0, 0, 0 when none was found).
    static std::shared_ptr<InitializationScreenState> create(double latitude, double longitude, double altitude,
                                                             std::shared_ptr<WorkspaceServices> services);
    ~InitializationScreenState() override;

    // Starts the start-up without waiting for it; once.
    void start();
    // The frame is gone: listeners, lifecycle observer and timers are released, the wake lock too.
    void dispose();
    bool isMounted() const { return _mounted; }

    // Fields the view shows.
    bool isLoading() const { return _isLoading; }
    bool isInitialized() const { return _isInitialized; }
    double latitude() const { return _latitude; }
    double longitude() const { return _longitude; }
    double altitude() const { return _altitude; }
    DateTime sessionStartUtc() const { return _sessionStartUtc; }
    bool hasLocation() const { return _hasLocation; }
    bool isInitializingCameras() const { return _isInitializingCameras; }
    bool dslrInitialized() const { return _dslrInitialized; }
    bool ccdInitialized() const { return _ccdInitialized; }
    QString dslrStatusLabel() const { return _dslrStatusLabel; }
    QString ccdStatusLabel() const { return _ccdStatusLabel; }
    bool isInBackground() const { return _isInBackground; }
    // The link to the telescope ended by itself and is being taken up again.
    bool linkLost() const { return _linkLost; }
    // "Link to <telescope> lost — reconnecting…", with the attempt under way or due.
    QString linkStatusText() const;
    // What the link strip says: the text above while the link is lost (or that the sign-in was
    // refused, which stops the attempts until Reconnect), "Link to <telescope> restored" for a
    // while once it is back, else empty. The status line says the same, changing with it; what
    // the device said since the loss (a cut-off GoTo, a run) is not taken over by it.
    QString linkNotice() const;
    // The notice is good news (the link restored), not an alarm.
    bool linkNoticeIsGood() const { return !_linkLost && _linkRestored; }
    bool isReconnecting() const { return _reconnecting; }
    // The Reconnect action: the next attempt at once, unless one runs.
    void reconnectNow();
    // The status card as last built; built afresh on every rebuild while the start-up runs.
    const StatusCard& statusCard() const { return _statusCard; }

    // The two tabs of the tab layout: 0 the camera pane, 1 the ephemeris page.
    int tabIndex() const { return _tabIndex.value(); }
    void setTabIndex(int index);
    // The title's name button: to the other tab.
    void toggleTab() { setTabIndex(tabIndex() == 0 ? 1 : 0); }

    static PageLayout pageLayoutFor(const QSizeF& windowSize) { return WorkspaceLayout::pageLayoutFor(windowSize); }

    // The back action while the workspace shows; always answers false (the frame stays).
    bool onWillPop();
    void exitAppFromBackPrompt();
    void clearExitPrompt();
    bool exitPromptArmed() const { return _exitPromptDeadline.has_value(); }

    // The application's lifecycle observer.
    void didChangeAppLifecycleState(AppLifecycleState state);

    // The engine page's position callback.
    void handlePositionsUpdate(const CelestialPositionsPtr& positions);
    // The camera pane's tracked-object callback.
    void handleTrackedObjectChanged(const TrackedObjectUpdate& update);
    // The engine page while it exists (nullptr when it goes).
    void setEphemerisEngine(EphemerisEngineLink* engine) { _engine = engine; }

    // Saves a picture of the workspace; never fails to its caller.
    QCoro::Task<> captureScreenshot();
    void setCapture(WorkspaceCapture* capture) { _capture = capture; }

    // Steps of the start-up and the camera start, callable alone by tests.
    QCoro::Task<> initializeWithLocation();
    QCoro::Task<> waitForStatusToSettle();
    QCoro::Task<> adoptTelescopeSiteIfRemote();
    QCoro::Task<bool> sendLocationAndTime();
    QCoro::Task<> initializeCameras();
    QCoro::Task<> syncCameraStateFromClient();
    QCoro::Task<> startAppropriateLiveView();
    QCoro::Task<> startDSLRLiveView();
    QCoro::Task<> startCCDLiveView();
    QCoro::Task<> handleForegroundReconnection();

Q_SIGNALS:
    // Rebuild the view.
    void changed();
    // The camera pane's inputs changed (a new snapshot, new camera flags).
    void cameraPaneInputsChanged();
    // The back prompt: show "Do you want to exit?" with "Yes" for 5 s; hide the snack bar showing.
    void exitPromptShown();
    void exitPromptEnded();
    // A message for the snack bar, shown for durationMs.
    void failureMessage(const QString& text, int durationMs);

private:
    InitializationScreenState(double latitude, double longitude, double altitude,
                              std::shared_ptr<WorkspaceServices> services);

    void rebuild();
    void _onStatusSourceChanged();
    void _followLink();
    void _sayLink(const QString& text, bool onlyInPlace = false);
    QString _lostTelescopeText() const;
    QCoro::Task<> _attemptReconnect(std::shared_ptr<InitializationScreenState> keepAlive);
    void _followRole();
    QCoro::Task<> _startCamerasAsController(std::shared_ptr<InitializationScreenState> keepAlive);
    void _onPositionsChanged();
    QCoro::Task<> _runStartUp(std::shared_ptr<InitializationScreenState> keepAlive);
    struct SensorData {
        double pressure;
        double temperature;
    };
    SensorData _getDeviceSensorData();
    double _calculatePressureFromAltitude() const;
    double _getDeviceTemperature();
    void _buildStatusCard();
    void _handleAppBackgrounded();
    void _handleAppForegrounded();
    void _handleAppDetached();
    void _shutdownApp();
    void _acquireWakeLock();
    void _releaseWakeLock();
    QCoro::Task<> _reconnectKeepingAlive(std::shared_ptr<InitializationScreenState> keepAlive);
    void _cancelBackgroundTimer();
    QImage _captureTab(CaptureTarget target);
    QCoro::Task<> _saveScreenshot(QImage image);
    QCoro::Task<QString> _freeScreenshotName(QString name);

    std::shared_ptr<WorkspaceServices> _services;
    bool _mounted = true;
    bool _started = false;
    ValueNotifier<int> _tabIndex{0};
    bool _isInitialized = false;
    bool _isLoading = true;
    double _longitude = 0;
    double _latitude = 0;
    double _altitude = 0;
    DateTime _sessionStartUtc;
    bool _isInitializingCameras = false;
    bool _dslrInitialized = false;
    QString _dslrStatusLabel = QStringLiteral("not found");
    bool _ccdInitialized = false;
    QString _ccdStatusLabel = QStringLiteral("not found");
    bool _isCheckingLocation = true;
    bool _hasLocation = false;
    QHash<QString, QString> _statusRowValues;
    DateTime _lastStatusChange;
    StatusCard _statusCard;
    bool _isStartingCcdLiveView = false;
    // The role the start-up chose its cameras for, then the role last seen; none before.
    std::optional<bool> _controlling;
    bool _camerasForControlPending = false;
    bool _isInBackground = false;
    Timer* _backgroundTimer = nullptr;
    bool _linkLost = false;
    bool _reconnecting = false;
    int _reconnectAttempts = 0;
    QString _lostTelescope;
    std::optional<DateTime> _exitPromptDeadline;
    Timer* _exitPromptTimer = nullptr;
    Timer* _reconnectTimer = nullptr;
    bool _linkRestored = false;
    std::optional<QString> _refusedAccount;
    Timer* _restoredTimer = nullptr;
    // The link's text last put on the status line.
    QString _linkLine;
    EphemerisEngineLink* _engine = nullptr;
    WorkspaceCapture* _capture = nullptr;
};
