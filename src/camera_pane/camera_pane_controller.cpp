/*
 * Builds the parts of the camera pane, ties them together, and runs the pane from start() to
 * dispose(). Parts receive references to those built before them, callbacks into the controller,
 * and, where they call parts built later, a connectTo() at the end of the constructor. start()
 * connects the device signals and delayed checks, setInputs() brings new values in while the pane
 * lives, and dispose() cuts it all again, once. The status line here shows plain and counting
 * messages through one shared timer, and statusRow() picks the row from the message, the open
 * panels and the intervalometer.
 */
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

// Stands in for a missing pointing device: every use fails as without a device client.
class AbsentPointingDevice : public PointingDevice {
public:
    // Reads for which an empty value can stand for absence give null, false or nullopt, so the
    // pane can be built and drawn. Commands and the viewer and master questions throw through
    // fail() instead.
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
    // No reply can ever come, so the callback is dropped and an empty connection is returned.
    QMetaObject::Connection subscribeGotoReplies(QObject*, std::function<void()>) override { return {}; }
    void startPositionPolling(const QString&, std::optional<TrackedObject>, double, double) override { fail(); }
    void stopPositionPolling() override { fail(); }
    std::optional<TrackedTarget> currentTrackedTarget() const override { return std::nullopt; }
    bool positionPollingPaused() const override { return false; }
    void setPositionPollingPaused(bool) override {}
    // The co_return is not reached, but it makes the function a coroutine: the exception is kept
    // in the task and comes out where the task is awaited, not at the call. The other tasks in
    // this class work the same way.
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
    // The noreturn mark is what lets overrides such as isViewerMode() have a return type and yet
    // no return statement.
    [[noreturn]] static void fail() {
        throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
    }
};

} // namespace

// The order of construction matters: a part takes references to parts made above it, so moving one
// up would dereference a pointer that is still empty.
CameraPaneController::CameraPaneController(CameraPaneServices services, Inputs inputs, QObject* parent)
    : ChangeNotifier(parent), _services(std::move(services)), _inputs(std::move(inputs)),
      _statusTimer(new Timer(this)) {
    connect(_statusTimer, &Timer::timeout, this, &CameraPaneController::statusTick);
    // The parts are given the controller as a PaneFrame, and some also as a PaneFollowing, so they
    // depend on those interfaces and not on the whole class.
    PaneFrame& frame = *this;
    _pointing = _services.pointing ? _services.pointing : std::make_shared<AbsentPointingDevice>();
    _capture = _services.capture ? _services.capture : absentCameraPaneCapture();
    _tracking = std::make_unique<PaneTracking>(_services.device, this);
    _tracking->setInputs(_inputs.celestialPositions, _inputs.onTrackedObjectChanged);
    _gotoManager = std::make_unique<GotoManager>(_pointing);
    _paneDisplay = std::make_unique<PaneDisplay>(_services.imaging ? _services.imaging : appPaneImagingDevice(),
                                                 _services.imagerFrames ? _services.imagerFrames
                                                                        : std::make_shared<ImagerFrameNotifier>(),
                                                 *_tracking, frame, displayHooks(), this);
    // Set before the capture, panel and focus parts are built on top of the display; setInputs()
    // repeats this whenever the flags may have changed.
    _paneDisplay->setInitializedFlags(_inputs.dslrInitialized, _inputs.ccdInitialized);
    _paneCapture = std::make_unique<PaneCapture>(_capture, _paneDisplay->imagerFrames(), *_paneDisplay, *_tracking,
                                                 frame, captureHooks(), this);
    _panePanels =
        std::make_unique<PanePanels>(_capture, _paneDisplay->zoomController(), *_tracking, frame, panelsHooks());
    _focusLoops = std::make_unique<PaneFocusLoops>(_paneDisplay->imagingDevice(), _paneDisplay->zoomController(),
                                                   *_tracking, *_paneDisplay, *_panePanels, frame, this);
    _paneSession = std::make_unique<PaneSession>(_services.device, _paneDisplay->imagingDevice(), *_panePanels, frame,
                                                 sessionHooks());
    PaneFollowing& following = *this;
    _polling = std::make_unique<PanePolling>(
        _services.device, _pointing,
        PanePolling::Parts{*_tracking, following, *_gotoManager, *_panePanels, *_paneCapture, *_paneDisplay}, frame,
        pollingHooks(), this);
    _homeSync = std::make_unique<PaneHomeSync>(_pointing, *_tracking, following, *_gotoManager, *_polling, *_panePanels,
                                               frame, homeSyncHooks(), this);
    _objectPanels = std::make_unique<PaneObjectPanels>(*_tracking, following, *_panePanels, *_homeSync, frame);
    _watchdog = std::make_unique<PaneWatchdog>(_services.device, _capture, *_tracking, *_paneCapture, frame, this);
    _follower = std::make_unique<PaneFollower>(*_tracking, *_polling, *_watchdog, frame);
    _gotoRoad = std::make_unique<PaneGotoRoad>(_pointing, *_gotoManager, *_tracking, *_follower, gotoRoadHooks(), this);
    _scriptSequence =
        std::make_unique<ScriptSequenceController>(_services.scripts ? _services.scripts : appScriptDevice());
    // Filled in only if the caller brought no lookup of its own. The lambda uses the script
    // sequence, so it is installed after that has been built.
    if (!_services.scriptJobNamed)
        _services.scriptJobNamed = [this](const QString& name) { return _scriptSequence->jobNamed(name); };
    // The parts that call parts built after them are handed those now.
    _paneDisplay->connectTo({*_panePanels, *_paneSession, *_focusLoops, *_watchdog});
    _paneCapture->connectTo({*_polling, *_watchdog});
    _panePanels->connectTo(
        {*_paneDisplay, *_paneSession, *_paneCapture, *_focusLoops, *_objectPanels, *_scriptSequence});
}

PaneCapture::Hooks CameraPaneController::captureHooks() {
    PaneCapture::Hooks hooks;
    hooks.statusLineChanged = [this] { Q_EMIT statusLineChanged(); };
    // Asked anew at each call, so the capture part sees the present state of the link and not the
    // one at construction.
    hooks.connected = [this] { return _services.device->isConnected(); };
    return hooks;
}

PaneGotoRoad::Hooks CameraPaneController::gotoRoadHooks() {
    PaneGotoRoad::Hooks hooks;
    hooks.sendEphemeris = [this](const SmallBodyEphemeris& ephemeris) {
        _services.device->sendSmallBodyEphemeris(ephemeris);
    };
    return hooks;
}

PanePanels::Hooks CameraPaneController::panelsHooks() {
    PanePanels::Hooks hooks;
    hooks.dslrSequenceRunning = [this] { return _services.device->dslrSequenceRunning(); };
    // A device without a chat room counts as having nothing unread.
    hooks.chatUnread = [this] {
        ChatRoom* room = _services.device->chatRoom();
        return room && room->unread().value();
    };
    hooks.sshConnect = [this] { _services.ssh->connect(); };
    hooks.sshDisconnect = [this] { _services.ssh->disconnect(); };
    hooks.pressObjectButton = [this](ActiveButton button) { pressObjectButton(button); };
    hooks.screenshot = [this] { Q_EMIT screenshotRequested(); };
    return hooks;
}

PaneDisplay::Hooks CameraPaneController::displayHooks() {
    PaneDisplay::Hooks hooks;
    hooks.guiderImageRequests = [this](bool active) { _services.device->manageGuiderImageRequests(active); };
    return hooks;
}

PaneSession::Hooks CameraPaneController::sessionHooks() {
    PaneSession::Hooks hooks;
    hooks.chatSent = [this] { Q_EMIT chatScrollToEndRequested(); };
    return hooks;
}

// The lookup is read from the services when the hook is called, not when it is made. That matters
// because the hooks for this part and for the polling are created before the constructor installs
// the default lookup.
PaneHomeSync::Hooks CameraPaneController::homeSyncHooks() {
    PaneHomeSync::Hooks hooks;
    hooks.scriptJobNamed = [this](const QString& name) {
        return _services.scriptJobNamed ? _services.scriptJobNamed(name) : std::nullopt;
    };
    return hooks;
}

PanePolling::Hooks CameraPaneController::pollingHooks() {
    PanePolling::Hooks hooks;
    hooks.scriptJobNamed = [this](const QString& name) {
        return _services.scriptJobNamed ? _services.scriptJobNamed(name) : std::nullopt;
    };
    return hooks;
}

// Covers a pane that is destroyed without having been disposed; after an earlier dispose() the
// call does nothing.
CameraPaneController::~CameraPaneController() {
    dispose();
}

void CameraPaneController::guarded(const char* what, const std::function<void()>& step) {
    paneGuarded(what, step);
}

VantrelState* CameraPaneController::state() const {
    return _services.device->state();
}

void CameraPaneController::say(const QString& text, int durationMs, std::optional<int> countdownSeconds) {
    showDisplaySnackBar(text, durationMs, countdownSeconds);
}

// Takes effect once: a second call returns at once, and a disposed pane cannot be started again.
// The shown flag is raised first, because the status line and the delayed checks do nothing
// without it.
void CameraPaneController::start() {
    if (_shown || _disposed) return;
    _shown = true;
    _tracking->setShown(true);
    DisplaySnackBar::bind(
        this,
        [this](const QString& text, int durationMs, std::optional<int> countdown) {
            showDisplaySnackBar(text, durationMs, countdown);
        },
        [this](const QString& text) { withdrawDisplaySnackBar(text); });
    _focusLoops->start();
    // Connections made here are collected so that dispose() can cut them while the parts that
    // receive the signals still exist.
    _listeners.push_back(connect(&_paneDisplay->zoomController(), &ZoomController::changed, this,
                                 &CameraPaneController::syncGuiderResolution));
    _paneDisplay->start();
    guarded("attaching the GoTo manager", [this] {
        _gotoManager->attach([this] { _gotoRoad->takeSnapshot(); },
                             [this](const TargetGotoReply& reply) { onGotoSucceeded(reply); },
                             [this] { restoreGotoSnapshot(); });
    });
    guarded("entering home mode", [this] { activateHomeMode(false, false, false); });
    _tracking->tracked().trackedObject = TrackedObject::home;
    _tracking->updateActiveButton();
    _paneCapture->start();
    _watchdog->loadProgrammedSettings();

    // Can be null. The pane then starts all the same, but without the three connections below that
    // follow the device state.
    VantrelState* device = state();
    if (device) {
        // The pictures, the computer's figures and the weather are drawn by views that follow
        // them themselves; nothing the pane decides reads them.
        static constexpr VantrelConcerns kDrawnElsewhere = VantrelConcerns(VantrelConcern::guiderFrame) |
                                                           VantrelConcern::imagerFrame | VantrelConcern::computer |
                                                           VantrelConcern::weather;
        _listeners.push_back(connect(device, &VantrelState::concernsChanged, this, [this](VantrelConcerns which) {
            // One concern outside the mask is enough: a guider frame alone is passed over, a
            // guider frame reported together with a capture change is handled.
            if (which & ~kDrawnElsewhere) onVantrelStateChanged();
        }));
        _polling->noteScriptState(*device);
    } else {
        addDebugMessage(QStringLiteral("CameraPane: no device client; the pane does not follow the device state"));
    }
    _listeners.push_back(connect(&mountSideNotifier(), &ChangeNotifier::changed, this,
                                 &CameraPaneController::onMountSideChangedForMoon));
    // The registry is handed a plain pointer to a part this controller owns, which is why
    // dispose() has to detach it.
    if (_services.gotoRoads) _services.gotoRoads->attach(this, _gotoRoad.get());
    _listeners.push_back(connect(_services.device.get(), &CameraPaneDevice::positionUpdate, _polling.get(),
                                 &PanePolling::onPositionUpdateReceived));
    _listeners.push_back(connect(&serverTrackingStateNotifier(), &ChangeNotifier::changed, _homeSync.get(),
                                 &PaneHomeSync::onServerTrackingState));
    if (ChatRoom* room = _services.device->chatRoom())
        _listeners.push_back(connect(&room->unread(), &ChangeNotifier::changed, this, [this] { rebuild(); }));
    // A zero delay puts this off until the event loop runs again, after start() has finished and
    // made its first rebuild. The pane may have been closed by then, hence the test inside.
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
        _listeners.push_back(device->onConcerns(VantrelConcerns(VantrelConcern::capture) | VantrelConcern::guiding |
                                                    VantrelConcern::script,
                                                _paneCapture.get(), &PaneCapture::onCaptureStatusChanged));
    if (device)
        _listeners.push_back(connect(device, &VantrelState::captureStartRefused, _paneCapture.get(),
                                     &PaneCapture::onCaptureStartRefused));
    // The imager is tested now and again when the timer fires, since it can be switched away
    // during the two seconds between.
    if (_paneDisplay->showImager() && (_inputs.dslrInitialized || _inputs.ccdInitialized)) {
        Timer::singleShot(kStartupLiveViewRestartMs, this, [this] {
            if (_shown && _paneDisplay->showImager()) _paneDisplay->reactivateImagerLiveView();
        });
    }
    // Noted just before the first rebuild, so the record and the first frame come from the same
    // moment.
    guarded("reading what the frame shows of the device", [this] { noteShownDeviceLook(); });
    rebuild();
}

// Undoes start() and stops the parts. The flags change first, so a callback set off during the
// steps below finds the pane no longer shown and a nested call returns at once.
void CameraPaneController::dispose() {
    if (_disposed) return;
    _disposed = true;
    // Remembered before the flag is cleared, because the device calls below depend on it.
    const bool wasShown = _shown;
    _shown = false;
    _tracking->setShown(false);
    DisplaySnackBar::unbind(this);
    for (const QMetaObject::Connection& listener : _listeners)
        disconnect(listener);
    _listeners.clear();
    // A pane that was never started leaves the device's polling and guider region alone, as they
    // may be in use without it.
    if (wasShown) {
        guarded("stopping the position polling", [this] { _services.device->stopPositionPolling(); });
        guarded("clearing the guider region", [this] { _services.device->setGuiderRegion(std::nullopt); });
    }
    if (_services.gotoRoads) _services.gotoRoads->detach(_gotoRoad.get());
    _gotoManager->detach();
    _scriptSequence->dispose();
    _statusTimer->stop();
    _paneCapture->dispose();
    _focusLoops->dispose();
}

void CameraPaneController::setInputs(Inputs inputs) {
    // Compared before the move below overwrites the old inputs. The same snapshot again, or none
    // at all, is not new and leads to a plain rebuild.
    const bool newSnapshot = inputs.celestialPositions && inputs.celestialPositions != _inputs.celestialPositions;
    _inputs = std::move(inputs);
    _tracking->setInputs(_inputs.celestialPositions, _inputs.onTrackedObjectChanged);
    _paneDisplay->setInitializedFlags(_inputs.dslrInitialized, _inputs.ccdInitialized);
    // Before start() the values are only stored and handed to the parts; start() applies the
    // celestial positions itself.
    if (!_shown) return;
    if (newSnapshot)
        updateCelestialPositions(_inputs.celestialPositions); // rebuilds
    else
        rebuild();
}

// ---- Status line ----

void CameraPaneController::showDisplaySnackBar(const QString& text, int durationMs,
                                               std::optional<int> countdownSeconds) {
    // Stopping the timer first keeps the previous message's time from cutting the new one short.
    _statusTimer->stop();
    if (!_shown) return;
    // The line shows two lines at most: the log keeps the whole text.
    addDebugMessageOnce(QStringLiteral("Status: ") + text);
    // No countdown, or one below 1, makes a plain message. Its remaining count is set to 0, which
    // is how statusTick() and withdrawDisplaySnackBar() tell it from a counting one.
    if (!countdownSeconds || *countdownSeconds < 1) {
        _countdownRemaining = 0;
        _statusMessage = text;
        _statusTimer->start(std::max(0, durationMs));
        rebuild();
        return;
    }
    // Takes a count off the end of the text so that the live one can be put there. "Slewing for
    // 12s" with a countdown of 12 leaves "Slewing" and is shown as "Slewing for 12s", then
    // "Slewing for 11s". A text without such an ending is kept whole.
    static const QRegularExpression trailingCountdown(QStringLiteral("\\s+for\\s+\\d+s\\s*\\z"));
    _countdownBase = QString(text).replace(trailingCountdown, QString());
    _countdownRemaining = *countdownSeconds;
    _statusMessage = _countdownBase + QStringLiteral(" for %1s").arg(_countdownRemaining);
    _statusTimer->startPeriodic(1000);
    rebuild();
}

void CameraPaneController::withdrawDisplaySnackBar(const QString& text) {
    // Only a plain message with exactly this text is withdrawn; if another message has taken its
    // place, or a countdown is running, the line is left as it is.
    if (!_shown || _countdownRemaining != 0 || _statusMessage != text) return;
    // The line's time is up at once. A closing panel withdraws its message while the pane takes
    // it down: the pane is built again after that, not in the middle.
    _statusTimer->start(0);
}

// Serves both kinds of message. A plain one arrives with the count at 0 and is cleared on this
// single tick; a counting one loses a second each time.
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
    // A countdown of 3 shows 3, 2 and 1 for a second each and is cleared on the third tick, so
    // "for 0s" does not appear.
    if (_countdownRemaining <= 0) {
        _statusTimer->stop();
        _countdownRemaining = 0;
        _statusMessage.reset();
        rebuild(); // the row under the message comes back
        return;
    }
    // Only the text has changed and not the row, so the status line is refreshed without
    // rebuilding the pane.
    _statusMessage = _countdownBase + QStringLiteral(" for %1s").arg(_countdownRemaining);
    Q_EMIT statusLineChanged();
}

// The order of the tests is the order of precedence. A message covers every other row, and with
// both panels open the chat input wins over the computer's controls.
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

void CameraPaneController::clearPlateSolveResult() {
    // Without a device state there is no result to clear, and the call does nothing.
    if (VantrelState* device = state()) device->clearPlateSolveResult();
}
