#include "camera_pane/camera_pane_controller.h"

#include "camera_pane/app_camera_pane_capture.h"
#include "camera_pane/pane_guarded.h"

#include "device/chat_room.h"
#include "device/vantrel_control.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "platform/display_snack_bar.h"
#include "platform/preferences.h"
#include "platform/stored_number.h"
#include "platform/timer.h"
#include "pointing/pointing_device.h"
#include "pointing/script_sequence_controller.h"
#include "shell/camera_pane_side.h"

#include <QRegularExpression>

#include <exception>
#include <stdexcept>

namespace {

constexpr int kStartupCaptureCheckMs = 1000;
constexpr int kStartupLiveViewRestartMs = 2000;
constexpr int kTapLiveViewRestartMs = 100;

const QString kGuestRefusal = QStringLiteral("Downloads and computer are for signed-in clients only");
const QString kPowerGuestRefusal = QStringLiteral("Power controls are for signed-in clients only");

// Stands in for a missing pointing device: every use fails as without a device client.
class AbsentPointingDevice : public PointingDevice {
public:
    VantrelState* state() const override { return nullptr; }
    bool isConnected() const override { return false; }
    bool isViewerMode() const override { fail(); }
    bool isMasterClient() const override { fail(); }
    bool requireControl(const QString&) override { fail(); }
    bool requireMountIdle(const QString&) override { fail(); }
    bool requireGuidingStopped(const QString&) override { fail(); }
    bool requireMountControl(const QString&) override { fail(); }
    bool requireSlewControl(const QString&) override { fail(); }
    bool sendTrackedObject(const QString&, double, double, const TrackedObjectSend&) override { fail(); }
    std::optional<TargetGotoReply> lastGotoReply() const override { return std::nullopt; }
    QMetaObject::Connection subscribeGotoReplies(QObject*, std::function<void()>) override { return {}; }
    void startPositionPolling(const QString&, std::optional<TrackedObject>, double, double) override { fail(); }
    void stopPositionPolling() override { fail(); }
    std::optional<TrackedTarget> currentTrackedTarget() const override { return std::nullopt; }
    bool positionPollingPaused() const override { return false; }
    void setPositionPollingPaused(bool) override {}
    QCoro::Task<bool> plateSolve(bool) override {
        fail();
        co_return false;
    }
    QCoro::Task<std::optional<TargetGotoReply>> forceGotoTrackedTarget() override {
        fail();
        co_return std::nullopt;
    }
    QCoro::Task<PolarAlignRotation> polarAlignRotate(double) override {
        fail();
        co_return PolarAlignRotation{};
    }
    QCoro::Task<bool> getScopeParams() override {
        fail();
        co_return false;
    }
    void requestMountStatus() override { fail(); }

private:
    [[noreturn]] static void fail() {
        throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
    }
};

} // namespace

CameraPaneController::CameraPaneController(CameraPaneServices services, Inputs inputs, QObject* parent)
    : ChangeNotifier(parent), _services(std::move(services)), _inputs(std::move(inputs)),
      _statusTimer(new Timer(this)) {
    connect(_statusTimer, &Timer::timeout, this, &CameraPaneController::statusTick);
    _pointing = _services.pointing ? _services.pointing : std::make_shared<AbsentPointingDevice>();
    _capture = _services.capture ? _services.capture : absentCameraPaneCapture();
    _gotoManager = std::make_unique<GotoManager>(_pointing);
    _imaging = _services.imaging ? _services.imaging : appPaneImagingDevice();
    _imagerFrames = _services.imagerFrames ? _services.imagerFrames : std::make_shared<ImagerFrameNotifier>();
    _paneCapture = std::make_unique<PaneCapture>(_capture, _imagerFrames, captureHooks(), this);
    _focusLoops = std::make_unique<PaneFocusLoops>(_imaging, _zoomController, focusHooks(), this);
    _homeSync = std::make_unique<PaneHomeSync>(_pointing, homeSyncHooks(), this);
    _polling = std::make_unique<PanePolling>(_services.device, _pointing, pollingHooks(), this);
    _watchdog = std::make_unique<PaneWatchdog>(_services.device, _capture, watchdogHooks(), this);
    _scriptSequence =
        std::make_unique<ScriptSequenceController>(_services.scripts ? _services.scripts : appScriptDevice());
    if (!_services.scriptJobNamed)
        _services.scriptJobNamed = [this](const QString& name) { return _scriptSequence->jobNamed(name); };
}

PaneCapture::Hooks CameraPaneController::captureHooks() {
    PaneCapture::Hooks hooks;
    hooks.rebuild = [this] { rebuild(); };
    hooks.statusLineChanged = [this] { Q_EMIT statusLineChanged(); };
    hooks.say = [this](const QString& text) { showDisplaySnackBar(text); };
    hooks.shown = [this] { return _shown; };
    hooks.state = [this] { return state(); };
    hooks.connected = [this] { return _services.device->isConnected(); };
    hooks.cameras = [this] { return PaneCapture::Cameras{_inputs.dslrInitialized, _inputs.ccdInitialized}; };
    hooks.showsImager = [this] { return _showImager; };
    hooks.guiderActive = [this] { return _isGuiderActive; };
    hooks.reactivateLiveView = [this] { return reactivateLiveView(); };
    hooks.updateGuiderState = [this] { updateGuiderState(); };
    hooks.releaseScriptSessionControls = [this] { _polling->releaseScriptSessionControls(); };
    hooks.refreshMoonDiscDryRun = [this] { _watchdog->refreshMoonDiscDryRun(); };
    hooks.applyProgrammedForTimelapse = [this] { return _watchdog->applyProgrammedForTimelapse(); };
    hooks.ownRunStarting = [this] { _polling->ownRunStarting(); };
    hooks.site = [this] {
        const CelestialPositionsPtr latest = latestPositions();
        return std::pair{latest ? latest->currentLatitude : _latitude, latest ? latest->currentLongitude : _longitude};
    };
    return hooks;
}

PaneFocusLoops::Hooks CameraPaneController::focusHooks() {
    PaneFocusLoops::Hooks hooks;
    hooks.rebuild = [this] { rebuild(); };
    hooks.say = [this](const QString& text) { showDisplaySnackBar(text); };
    hooks.shown = [this] { return _shown; };
    hooks.state = [this] { return state(); };
    hooks.trackedObject = [this] { return _tracked.trackedObject; };
    hooks.isSolarSystemPlanet = [](TrackedObject kind) { return isSolarSystemPlanet(kind); };
    hooks.showsImager = [this] { return _showImager; };
    hooks.guiderActive = [this] { return _isGuiderActive; };
    hooks.focusPanelOpen = [this] { return isOpen(PanelId::focus); };
    hooks.bahtinovPanelOpen = [this] { return isOpen(PanelId::bahtinov); };
    return hooks;
}

template <typename PartHooks>
void CameraPaneController::followerHooks(PartHooks& hooks) {
    hooks.rebuild = [this] { rebuild(); };
    hooks.say = [this](const QString& text) { showDisplaySnackBar(text); };
    hooks.shown = [this] { return _shown; };
    hooks.state = [this] { return state(); };
    hooks.tracked = [this]() -> PaneTracked& { return _tracked; };
    hooks.latestPositions = [this] { return latestPositions(); };
    hooks.publish = [this](const CelestialPositionsPtr& base, const CelestialPositionsChanges& changes) {
        publish(base, changes);
    };
    hooks.notifyTrackedObjectChanged = [this](const TrackedObjectUpdate& update) {
        notifyTrackedObjectChanged(update);
    };
    hooks.trackedUpdate = [](TrackedObject object, bool activate) { return trackedUpdate(object, activate); };
    hooks.closePanel = [this](PanelId id) { closePanel(id); };
    hooks.clearAstapAssist = [this] { clearAstapAssist(); };
    hooks.lookupDso = [](const QString& name) { return lookupDsoCatalogue(name); };
    hooks.scriptJobNamed = [this](const QString& name) {
        return _services.scriptJobNamed ? _services.scriptJobNamed(name) : std::nullopt;
    };
}

PaneHomeSync::Hooks CameraPaneController::homeSyncHooks() {
    PaneHomeSync::Hooks hooks;
    followerHooks(hooks);
    hooks.sayCountdown = [this](const QString& text, int seconds) {
        showDisplaySnackBar(text, kDefaultStatusMs, seconds);
    };
    hooks.inputPositions = [this] { return inputPositions(); };
    hooks.activateHomeMode = [this](bool goHome, bool safetyPark, bool syncMount) {
        activateHomeMode(goHome, safetyPark, syncMount);
    };
    hooks.forgetTrackedObjects = [this] { forgetTrackedObjects(); };
    hooks.startPositionPolling = [this] { _polling->startPositionPolling(); };
    hooks.stopPositionPolling = [this] { _polling->stopPositionPolling(); };
    hooks.beginHome = [this] { return _gotoManager->beginHome(); };
    hooks.sendHomeGoto = [this](double ra, bool safetyPark) {
        return _gotoManager->sendGoto(gotoTarget(TrackedObject::home, QStringLiteral("home"), ra, 0.0), safetyPark);
    };
    hooks.homeGotoStarting = [this] { _parkHomeAwaited = false; };
    hooks.gotoNearSun = [this](TrackedObject kind, std::optional<double> ra, std::optional<double> dec) {
        return gotoNearSun(kind, ra, dec);
    };
    hooks.sunGotoConfirmed = [this] { return _sunGotoConfirmed; };
    hooks.sunConfirmationOpen = [this] { return _sunConfirmationOpen; };
    hooks.confirmSunGoto = [this](std::function<void()> retry) { confirmSunGoto(std::move(retry)); }; // not awaited
    hooks.armAstapAssist = [this] { _astapAssistArmed = true; };
    hooks.trackDso = [this](const QString& name, std::optional<double> ra, std::optional<double> dec,
                            std::optional<QString> type, std::optional<double> size, bool resume) {
        handleDsoTracking(true, name, ra, dec, std::move(type), size, resume);
    };
    hooks.resumeStar = [this](const QString& name, std::optional<double> ra, std::optional<double> dec,
                              std::optional<bool> knownDso) {
        StarsTrackingOptions options;
        options.resume = true;
        options.knownDso = knownDso;
        handleStarsTracking(true, name, ra, dec, options);
    };
    hooks.objectPanelOpen = [this](ObjectPanel panel) { return isObjectPanelOpen(panel); };
    hooks.closeObjectPanel = [this](ObjectPanel panel) { _objectPanels[size_t(panel)] = false; };
    hooks.namedBody = [](const QString& name) { return namedBody(name); };
    hooks.looksLikeDso = [](const QString& name) { return looksLikeDso(name); };
    hooks.isSolarSystemPlanet = [](TrackedObject kind) { return isSolarSystemPlanet(kind); };
    return hooks;
}

PanePolling::Hooks CameraPaneController::pollingHooks() {
    PanePolling::Hooks hooks;
    followerHooks(hooks);
    hooks.sayFor = [this](const QString& text, int durationMs) { showDisplaySnackBar(text, durationMs); };
    hooks.armLimit = [this](const GotoTarget& target) { _gotoManager->armLimit(target, skyContext()); };
    hooks.clearLimit = [this] { _gotoManager->clearLimit(); };
    hooks.watchLimit = [this](bool isController, bool masterInControl) {
        return _gotoManager->watch(isController, masterInControl, skyContext());
    };
    hooks.limitDisplayName = [this] { return _gotoManager->limitDisplayName(); };
    hooks.liveLst = [this] { return liveLstForGoto(); };
    hooks.beginPark = [this] { return _gotoManager->beginHome(true); };
    hooks.parkHomeStarting = [this] { _parkHomeAwaited = true; };
    hooks.activateHomeMode = [this](bool goHome, bool safetyPark) { activateHomeMode(goHome, safetyPark); };
    hooks.knownLst = [this] { return _homeSync->knownLst(); };
    hooks.homePlaceNearSun = [this](double lst) { return _homeSync->homePlaceNearSun(lst); };
    hooks.isClientTracking = [this](const QString& name) { return _homeSync->isClientTracking(name); };
    hooks.clientHasSkyCoords = [this] { return _homeSync->clientHasSkyCoords(); };
    hooks.adoptCoords = [this](const ServerTrackingState& server) { return _homeSync->adoptCoords(server); };
    hooks.adoptTrackedName = [this](const QString& name, std::optional<double> ra, std::optional<double> dec,
                                    std::optional<TrackedObject> kind, std::optional<QString> subtype) {
        _homeSync->adoptTrackedName(name, ra, dec, kind, std::move(subtype));
    };
    hooks.stopTimelapse = [this] { return _paneCapture->stopTimelapse(); };
    hooks.intervalometerActive = [this] { return _paneCapture->intervalometerActive(); };
    hooks.setIntervalometerActive = [this](bool active) { _paneCapture->setIntervalometerActive(active); };
    hooks.panelOpen = [this](PanelId id) { return isOpen(id); };
    hooks.guiderActive = [this] { return _isGuiderActive; };
    hooks.closeGuiderView = [this] { handleGuiderStateChange(false); };
    return hooks;
}

PaneWatchdog::Hooks CameraPaneController::watchdogHooks() {
    PaneWatchdog::Hooks hooks;
    hooks.rebuild = [this] { rebuild(); };
    hooks.shown = [this] { return _shown; };
    hooks.state = [this] { return state(); };
    hooks.cameras = [this] { return PaneWatchdog::Cameras{_inputs.dslrInitialized, _inputs.ccdInitialized}; };
    hooks.sky = [this] {
        return PaneWatchdog::Sky{_moonPhase, _moonPhaseAngle, _sunMoonLongitudeDelta, _moonSemiDiameter,
                                 _moonRA,    _moonDec,        _sunRA,                 _sunDec,
                                 _sunAlt};
    };
    hooks.timelapseSelected = [this] { return _paneCapture->selectedIntervalometerButton() == QLatin1String("T"); };
    return hooks;
}

CameraPaneController::~CameraPaneController() {
    dispose();
}

void CameraPaneController::guarded(const char* what, const std::function<void()>& step) {
    paneGuarded(what, step);
}

VantrelState* CameraPaneController::state() const {
    return _services.device->state();
}

void CameraPaneController::start() {
    if (_shown || _disposed) return;
    _shown = true;
    DisplaySnackBar::bind(
        this,
        [this](const QString& text, int durationMs, std::optional<int> countdown) {
            showDisplaySnackBar(text, durationMs, countdown);
        },
        [this](const QString& text) { withdrawDisplaySnackBar(text); });
    _focusLoops->start();
    _listeners.push_back(
        connect(&_zoomController, &ZoomController::changed, this, &CameraPaneController::syncGuiderResolution));
    guarded("creating the imager display's state", [this] {
        _imagerDisplay = std::make_unique<ImagerDisplayState>(_imaging);
        _imagerDisplay->setInitializedFlags(_inputs.dslrInitialized, _inputs.ccdInitialized);
        _imagerDisplay->setMountedWhile([this] { return _shown && _showImager; });
        _listeners.push_back(connect(this, &CameraPaneController::imagerLiveViewRestartRequested, this,
                                     [this] { reactivateLiveView(); }));
    });
    guarded("reading the side", [this] { loadFlipState(); });
    guarded("reading the zoom position", [this] { loadZoomPosition(); });
    guarded("attaching the GoTo manager", [this] {
        _gotoManager->attach([this] { captureGotoSnapshot(); },
                             [this](const TargetGotoReply& reply) { onGotoSucceeded(reply); },
                             [this] { restoreGotoSnapshot(); });
    });
    guarded("entering home mode", [this] { activateHomeMode(false, false, false); });
    _tracked.trackedObject = TrackedObject::home;
    updateActiveButtonFromTrackingState();
    _paneCapture->start();
    _watchdog->loadProgrammedSettings();

    VantrelState* device = state();
    if (device) {
        // The pictures, the computer's figures and the weather are drawn by views that follow
        // them themselves; nothing the pane decides reads them.
        static constexpr VantrelConcerns kDrawnElsewhere = VantrelConcerns(VantrelConcern::guiderFrame) |
                                                           VantrelConcern::imagerFrame | VantrelConcern::computer |
                                                           VantrelConcern::weather;
        _listeners.push_back(connect(device, &VantrelState::concernsChanged, this, [this](VantrelConcerns which) {
            if (which & ~kDrawnElsewhere) onVantrelStateChanged();
        }));
        _polling->noteScriptState(*device);
    } else {
        addDebugMessage(QStringLiteral("CameraPane: no device client; the pane does not follow the device state"));
    }
    _listeners.push_back(connect(&mountSideNotifier(), &ChangeNotifier::changed, this,
                                 &CameraPaneController::onMountSideChangedForMoon));
    _listeners.push_back(
        connect(&gotoRequestNotifier(), &ChangeNotifier::changed, this, &CameraPaneController::onGotoRequested));
    _listeners.push_back(connect(_services.device.get(), &CameraPaneDevice::positionUpdate, _polling.get(),
                                 &PanePolling::onPositionUpdateReceived));
    _listeners.push_back(connect(&serverTrackingStateNotifier(), &ChangeNotifier::changed, _homeSync.get(),
                                 &PaneHomeSync::onServerTrackingState));
    if (ChatRoom* room = _services.device->chatRoom())
        _listeners.push_back(connect(&room->unread(), &ChangeNotifier::changed, this, [this] { rebuild(); }));
    Timer::singleShot(0, this, [this] {
        if (!_shown) return;
        _homeSync->onServerTrackingState();
        _homeSync->replaySlewSnackFromServer();
    });
    if (_inputs.celestialPositions) updateCelestialPositions(_inputs.celestialPositions);
    Timer::singleShot(kStartupCaptureCheckMs, this, [this] {
        if (_shown) _paneCapture->checkForActiveCaptureOnStartup();
    });
    if (device)
        _listeners.push_back(
            connect(device, &VantrelState::changed, _paneCapture.get(), &PaneCapture::onCaptureStatusChanged));
    if (device)
        _listeners.push_back(connect(device, &VantrelState::captureStartRefused, _paneCapture.get(),
                                     &PaneCapture::onCaptureStartRefused));
    if (_showImager && (_inputs.dslrInitialized || _inputs.ccdInitialized)) {
        Timer::singleShot(kStartupLiveViewRestartMs, this, [this] {
            if (_shown && _showImager) reactivateImagerLiveView();
        });
    }
    guarded("reading what the frame shows of the device", [this] { noteShownDeviceLook(); });
    rebuild();
}

void CameraPaneController::dispose() {
    if (_disposed) return;
    _disposed = true;
    const bool wasShown = _shown;
    _shown = false;
    DisplaySnackBar::unbind(this);
    for (const QMetaObject::Connection& listener : _listeners)
        disconnect(listener);
    _listeners.clear();
    if (wasShown) {
        guarded("stopping the position polling", [this] { _services.device->stopPositionPolling(); });
        guarded("clearing the guider region", [this] { _services.device->setGuiderRegion(std::nullopt); });
    }
    _gotoManager->detach();
    _scriptSequence->dispose();
    _statusTimer->stop();
    _paneCapture->dispose();
    _focusLoops->dispose();
}

void CameraPaneController::setInputs(Inputs inputs) {
    const bool newSnapshot = inputs.celestialPositions && inputs.celestialPositions != _inputs.celestialPositions;
    _inputs = std::move(inputs);
    if (_imagerDisplay) _imagerDisplay->setInitializedFlags(_inputs.dslrInitialized, _inputs.ccdInitialized);
    if (!_shown) return;
    if (newSnapshot)
        updateCelestialPositions(_inputs.celestialPositions); // rebuilds
    else
        rebuild();
}

// ---- Status line ----

void CameraPaneController::showDisplaySnackBar(const QString& text, int durationMs,
                                               std::optional<int> countdownSeconds) {
    _statusTimer->stop();
    if (!_shown) return;
    // The line shows two lines at most: the log keeps the whole text.
    addDebugMessageOnce(QStringLiteral("Status: ") + text);
    if (!countdownSeconds || *countdownSeconds < 1) {
        _countdownRemaining = 0;
        _statusMessage = text;
        _statusTimer->start(std::max(0, durationMs));
        rebuild();
        return;
    }
    static const QRegularExpression trailingCountdown(QStringLiteral("\\s+for\\s+\\d+s\\s*\\z"));
    _countdownBase = QString(text).replace(trailingCountdown, QString());
    _countdownRemaining = *countdownSeconds;
    _statusMessage = _countdownBase + QStringLiteral(" for %1s").arg(_countdownRemaining);
    _statusTimer->startPeriodic(1000);
    rebuild();
}

void CameraPaneController::withdrawDisplaySnackBar(const QString& text) {
    if (!_shown || _countdownRemaining != 0 || _statusMessage != text) return;
    // The line's time is up at once. A closing panel withdraws its message while the pane takes
    // it down: the pane is built again after that, not in the middle.
    _statusTimer->start(0);
}

void CameraPaneController::statusTick() {
    if (!_shown) {
        _statusTimer->stop();
        return;
    }
    if (_countdownRemaining == 0) { // a plain message's time is up
        _statusTimer->stop();
        _statusMessage.reset();
        rebuild();
        return;
    }
    --_countdownRemaining;
    if (_countdownRemaining <= 0) {
        _statusTimer->stop();
        _countdownRemaining = 0;
        _statusMessage.reset();
        rebuild(); // the row under the message comes back
        return;
    }
    _statusMessage = _countdownBase + QStringLiteral(" for %1s").arg(_countdownRemaining);
    Q_EMIT statusLineChanged();
}

StatusLineRow CameraPaneController::statusRow() const {
    if (_statusMessage) return StatusLineRow::message;
    if (isOpen(PanelId::chats)) return StatusLineRow::chatInput;
    // The terminal's command line while its panel is open: the terminal would take no typed text
    // under the intervalometer row, which comes back when the panel closes.
    if (isOpen(PanelId::computer)) return StatusLineRow::computerControls;
    if (_paneCapture->intervalometerActive()) return StatusLineRow::intervalometer;
    return StatusLineRow::captureButtons;
}

// ---- Panels ----

bool CameraPaneController::isMaintenancePanel(PanelId id) const {
    return id == PanelId::computer || id == PanelId::download || id == PanelId::power;
}

void CameraPaneController::clearPlateSolveResult() {
    if (VantrelState* device = state()) device->clearPlateSolveResult();
}

void CameraPaneController::zoomModeOff() {
    if (_zoomController.zoomMode()) _zoomController.toggleZoomMode();
}

void CameraPaneController::closePanel(PanelId id) {
    _panels[size_t(id)] = false;
    if (id == PanelId::dashboard) _radarDetail.reset();
}

void CameraPaneController::toggleMode(PanelId id) {
    guarded("switching panels", [&] {
        const bool opened = !isOpen(id);
        if (opened && isUnsignedClient() &&
            (id == PanelId::download || id == PanelId::computer || id == PanelId::power)) {
            showDisplaySnackBar(id == PanelId::power ? kPowerGuestRefusal : kGuestRefusal);
            return;
        }
        if (opened && id == PanelId::download) {
            const VantrelState* device = state();
            if ((device && device->captureActive()) || _services.device->dslrSequenceRunning()) {
                showDisplaySnackBar(QStringLiteral("Downloads unavailable while a capture is running"));
                return;
            }
        }
        const std::array<bool, kPanelCount> before = _panels;

        _objectPanels.fill(false);
        updateActiveButtonFromTrackingState();
        _panels[size_t(id)] = opened;
        if (id == PanelId::scan && !opened) clearPlateSolveResult();
        if (id == PanelId::script && opened) showScriptList();
        if (id == PanelId::zoom && opened != _zoomController.zoomMode()) _zoomController.toggleZoomMode();
        if (id == PanelId::dashboard) {
            if (opened)
                _radarOverlayBuilt = true;
            else
                _radarDetail.reset();
        }
        if (id == PanelId::preview) {
            if (opened)
                showLastPreview();
            else if (VantrelState* device = state())
                device->deactivateManualPreview();
        }
        if (isMaintenancePanel(id)) {
            if (opened)
                _services.ssh->connect();
            else
                _services.ssh->disconnect();
        }
        if (opened) {
            for (int i = 0; i < kPanelCount; ++i) {
                const auto other = PanelId(i);
                if (other != id && other != PanelId::preview && isOpen(other)) closePanel(other);
            }
            if (before[size_t(PanelId::scan)]) clearPlateSolveResult();
            const bool maintenanceBefore = before[size_t(PanelId::computer)] || before[size_t(PanelId::download)] ||
                                           before[size_t(PanelId::power)];
            if (!isMaintenancePanel(id) && maintenanceBefore) _services.ssh->disconnect();
            if (id == PanelId::focus || id == PanelId::bahtinov)
                _zoomController.initializeZoomMode();
            else if (id != PanelId::zoom)
                zoomModeOff();
        } else if ((id == PanelId::focus || id == PanelId::bahtinov) && !isOpen(PanelId::focus) &&
                   !isOpen(PanelId::bahtinov) && !isOpen(PanelId::zoom)) {
            zoomModeOff();
        }
        rebuild();

        if (opened && id == PanelId::download) {
            const VantrelState* device = state();
            if (device && (device->currentCameraType().compare(QLatin1String("dslr"), Qt::CaseInsensitive) == 0 ||
                           !device->availableDSLRs().isEmpty()))
                showDisplaySnackBar(QStringLiteral("Downloads pauses DSLR live view — it resumes when you leave"));
        }
        if (opened && id == PanelId::chats && isUnsignedClient())
            showDisplaySnackBar(QStringLiteral("Chat is for signed-in clients only"));
        if (isOpen(PanelId::focus) && id == PanelId::focus) _focusLoops->focusPanelOpened();
        if (!isOpen(PanelId::focus)) _focusLoops->autoFocusController().reset();
        if (isOpen(PanelId::bahtinov) && id == PanelId::bahtinov) _focusLoops->bahtinovPanelOpened();
        if (!isOpen(PanelId::bahtinov)) _focusLoops->bahtinovController().reset();
    });
}

void CameraPaneController::pressStripButton(StripButton button) {
    switch (button) {
    case StripButton::home:
        toggleMode(PanelId::home);
        return;
    case StripButton::sun:
        pressObjectButton(ActiveButton::sun);
        return;
    case StripButton::moon:
        pressObjectButton(ActiveButton::moon);
        return;
    case StripButton::planetary:
        pressObjectButton(ActiveButton::planetary);
        return;
    case StripButton::stars:
        pressObjectButton(ActiveButton::stars);
        return;
    case StripButton::dso:
        pressObjectButton(ActiveButton::dso);
        return;
    case StripButton::events:
        pressObjectButton(ActiveButton::events);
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
        Q_EMIT screenshotRequested();
        return;
    case StripButton::flip:
        toggleFlip();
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

PanelAreaContent CameraPaneController::panelAreaContent() const {
    if (isObjectPanelOpen(ObjectPanel::events)) return PanelAreaContent::events;
    if (isObjectPanelOpen(ObjectPanel::planetary)) return PanelAreaContent::planetary;
    if (isObjectPanelOpen(ObjectPanel::stars)) return PanelAreaContent::stars;
    if (isObjectPanelOpen(ObjectPanel::dso)) return PanelAreaContent::dso;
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
    return PanelAreaContent::chartAndJoystick;
}

QList<StripEntry> CameraPaneController::iconStrip() const {
    const VantrelState* device = state();
    const bool unsignedClient = isUnsignedClient();
    const auto simulating = [&](TrackedObject view) { return _isEventSimulation && _simulationPerspective == view; };
    const bool chatUnread = _services.device->chatRoom() && _services.device->chatRoom()->unread().value();
    const bool cameraAdjusted = device && (device->programmedProfile() != 0 || device->watchdogGuideEnabled() ||
                                           device->hasLiveViewLevelsAdjustment());
    QList<StripEntry> strip{
        {StripButton::home, isOpen(PanelId::home) || _tracked.activeButton == ActiveButton::home},
        {StripButton::sun, _tracked.activeButton == ActiveButton::sun || simulating(TrackedObject::sun)},
        {StripButton::moon, _tracked.activeButton == ActiveButton::moon || simulating(TrackedObject::moon)},
        {StripButton::planetary, isObjectPanelOpen(ObjectPanel::planetary) || _tracked.isTrackingPlanet},
        {StripButton::stars, _tracked.activeButton == ActiveButton::stars},
        {StripButton::dso, _tracked.activeButton == ActiveButton::dso},
        {StripButton::events, isObjectPanelOpen(ObjectPanel::events) || _isEventSimulation},
        {StripButton::chats, isOpen(PanelId::chats), chatUnread && !isOpen(PanelId::chats)},
        {StripButton::profile, isOpen(PanelId::profile),
         device && device->masterClient() && device->hasUnseenControlRequests() && !isOpen(PanelId::profile)},
        {StripButton::dashboard, isOpen(PanelId::dashboard)},
        {StripButton::guiderSettings, _isGuiderActive},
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
    if (!unsignedClient) strip.append({StripButton::download, isOpen(PanelId::download)});
    strip.append({StripButton::screenshot, false});
    strip.append({StripButton::flip, false, false, !_isFlipped});
    strip.append({StripButton::credits, isOpen(PanelId::credits)});
    strip.append({StripButton::handbook, isOpen(PanelId::handbook)});
    if (!unsignedClient) strip.append({StripButton::computer, isOpen(PanelId::computer)});
    strip.append({StripButton::power, isOpen(PanelId::power)});
    return strip;
}

void CameraPaneController::setRadarDetail(std::optional<RadarWeatherDetail> detail) {
    _radarDetail = std::move(detail);
    rebuild();
}

void CameraPaneController::updateActiveButtonFromTrackingState() {
    if (_tracked.isTrackingSun)
        _tracked.activeButton = ActiveButton::sun;
    else if (_tracked.isTrackingMoon)
        _tracked.activeButton = ActiveButton::moon;
    else if (_tracked.isTrackingPlanet && _tracked.trackedPlanet)
        _tracked.activeButton = ActiveButton::planetary;
    else if (_tracked.isTrackingDso)
        _tracked.activeButton = ActiveButton::dso;
    else if (_tracked.isTrackingStar)
        _tracked.activeButton = ActiveButton::stars;
    else if (_tracked.isHomeMode)
        _tracked.activeButton = ActiveButton::home;
    else if (_tracked.trackedObject == TrackedObject::sun)
        _tracked.activeButton = ActiveButton::sun;
    else if (_tracked.trackedObject == TrackedObject::moon)
        _tracked.activeButton = ActiveButton::moon;
    else if (isSolarSystemPlanet(_tracked.trackedObject))
        _tracked.activeButton = ActiveButton::planetary;
    else if (_tracked.trackedObject == TrackedObject::dso)
        _tracked.activeButton = ActiveButton::dso;
    else if (_tracked.trackedObject == TrackedObject::star)
        _tracked.activeButton = ActiveButton::stars;
    else if (_tracked.trackedObject == TrackedObject::home)
        _tracked.activeButton = ActiveButton::home;
    else
        _tracked.activeButton = ActiveButton::none;
}

// ---- Display ----

void CameraPaneController::tapImager() {
    if (!_isGuiderActive) return;
    guarded("stopping the imager's live view", [this] { stopImagerLiveView(); });
    _showImager = false;
    rebuild();
}

void CameraPaneController::tapGuider(QPointF point, bool isStarPickerActive) {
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
        if (_shown && _showImager) guarded("restarting the imager's live view", [this] { reactivateImagerLiveView(); });
    });
}

void CameraPaneController::toggleFlip() {
    _isFlipped = !_isFlipped;
    Preferences::instance().setBool(QString::fromLatin1(kFlippedKey), _isFlipped);
    rebuild();
    cameraPaneOnRight().setValue(_isFlipped);
}

void CameraPaneController::loadFlipState() {
    const bool flipped = Preferences::instance().getBool(QString::fromLatin1(kFlippedKey)).valueOr(false);
    if (!_shown) return;
    _isFlipped = flipped;
    cameraPaneOnRight().setValue(flipped);
}

void CameraPaneController::loadZoomPosition() {
    const Preferences& prefs = Preferences::instance();
    // The zoom box's centre lies on the guider's frame.
    const auto x =
        checkedPreference(prefs.getDouble(QString::fromLatin1(kZoomPositionXKey)),
                          IncomingRange{0, ZoomController::kFrameWidth}, QString::fromLatin1(kZoomPositionXKey));
    const auto y =
        checkedPreference(prefs.getDouble(QString::fromLatin1(kZoomPositionYKey)),
                          IncomingRange{0, ZoomController::kFrameHeight}, QString::fromLatin1(kZoomPositionYKey));
    if (x && y && _shown) _zoomPosition = QPointF(*x, *y);
}

void CameraPaneController::saveZoomPosition() {
    if (!_zoomPosition) return;
    Preferences& prefs = Preferences::instance();
    prefs.setDouble(QString::fromLatin1(kZoomPositionXKey), _zoomPosition->x());
    prefs.setDouble(QString::fromLatin1(kZoomPositionYKey), _zoomPosition->y());
}

// ---- Connection label, banner and chat ----

bool CameraPaneController::isConnected() const {
    return _services.device->isConnected();
}

std::optional<QString> CameraPaneController::controlLock(const QString& action) const {
    try {
        if (!_imaging->isViewerMode() || _imaging->isMasterClient()) return std::nullopt;
        const VantrelState* device = state();
        return controlRefusalText(action, device ? device->masterName() : QString());
    } catch (const std::exception&) {
        return std::nullopt; // without a client nothing is refused for its role
    }
}

QString CameraPaneController::sessionServerName() const {
    const VantrelState* device = state();
    if (!device) return QStringLiteral("Offline");
    if (isConnected()) return device->getConnectionDisplayName();
    if (!device->connectionName().isEmpty()) return device->connectionName();
    if (!device->apSsid().isEmpty()) return device->apSsid();
    return QStringLiteral("Offline");
}

QString CameraPaneController::sessionUserName() const {
    const VantrelState* device = state();
    return device ? device->userName() : QString();
}

bool CameraPaneController::showsChatAttention() const {
    ChatRoom* room = _services.device->chatRoom();
    return isConnected() && room && room->unread().value() && !isOpen(PanelId::chats);
}

int CameraPaneController::controlRequestCount() const {
    const VantrelState* device = state();
    return device ? int(device->controlRequests().size()) : 0;
}

bool CameraPaneController::isUnsignedClient() const {
    const QString name = sessionUserName();
    return name.isEmpty() || name.startsWith(QLatin1String("guest_"));
}

bool CameraPaneController::handleChatMessage(const QString& text) {
    if (isUnsignedClient()) {
        showDisplaySnackBar(QStringLiteral("Chat is for signed-in clients only"));
        return false;
    }
    bool sent = false;
    guarded("sending a chat line", [&] {
        if (const std::optional<QString> error = _services.device->sendChat(text)) {
            showDisplaySnackBar(*error);
            return;
        }
        sent = true;
        Q_EMIT chatScrollToEndRequested();
    });
    return sent;
}

// ---- Reactions that the pane's later flows fill ----

void CameraPaneController::showScriptList() {
    _scriptSequence->showList();
}
