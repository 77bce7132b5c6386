/*
 * Runs the workspace screen without a window: start-up, link recovery, camera start, exit prompt,
 * background handling and screenshots. Start-up settles the site, sends it, notes whether this
 * client has control, readies the cameras and ends loading once the status rows go quiet. After
 * that, service and notifier signals drive it: each status change goes first through the link
 * logic, then the role logic, then the camera fields. Coroutines share the object, so after a wait
 * they test _mounted before touching what is shown, and dispose() clears that flag. Call start()
 * only on an object owned by a shared_ptr, as create() returns it.
 */
#include "shell/initialization_screen_state.h"

#include "astronomy/site_clock.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "platform/file_utils.h"
#include "platform/formats.h"
#include "platform/native_channels.h"
#include "platform/preferences.h"
#include "platform/sleep.h"
#include "platform/timer.h"
#include "shell/camera_pane_side.h"
#include "shell/celestial_positions_notifier.h"
#include "shell/remote_telescope_site.h"
#include "shell/screenshot_composer.h"
#include "shell/shell_notices.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

const QString kWakeLockChannel = QStringLiteral("com.example.korvo/wake_lock");

// "UTC+2.0", "UTC-5.5".
QString utcOffsetText(double hours) {
    return QStringLiteral("UTC") + (hours >= 0 ? QStringLiteral("+") : QString()) + toFixed(hours, 1);
}

// Read from the preferences at each call, so a changed setting counts from the next check on; a
// preference with no value counts as off.
bool simulatorMode() {
    return Preferences::instance().getBool(QStringLiteral("simulator_mode")).valueOr(false);
}

// Runs on a worker thread, so it works on its argument alone and touches no screen state. A failed
// encoding comes back as an empty array, which _saveScreenshot turns into an error.
QByteArray encodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

// Names of screenshots being written now, so two saves in one second do not pick the same name.
QSet<QString>& namesBeingSaved() {
    // One set for the whole process, so it also covers two screen objects that save at the same
    // time.
    static QSet<QString> names;
    return names;
}

} // namespace

// The object must be owned by a shared_ptr: start() and _followRole() call shared_from_this(),
// which throws std::bad_weak_ptr without an owner, and the reconnect paths do nothing when
// weak_from_this() is empty.
std::shared_ptr<InitializationScreenState>
InitializationScreenState::create(double latitude, double longitude, double altitude,
                                  std::shared_ptr<WorkspaceServices> services) {
    return std::shared_ptr<InitializationScreenState>(
        new InitializationScreenState(latitude, longitude, altitude, std::move(services)));
}

// Every connection to an outside sender made here has its counterpart in dispose(). The timers are
// children of this object and go with it. Nothing in this body may rely on shared_from_this(),
// since no shared_ptr owns the object until create() has wrapped it.
InitializationScreenState::InitializationScreenState(double latitude, double longitude, double altitude,
                                                     std::shared_ptr<WorkspaceServices> services)
    : _services(std::move(services)), _sessionStartUtc(DateTime::nowUtc()), _lastStatusChange(DateTime::now()),
      _backgroundTimer(new Timer(this)), _exitPromptTimer(new Timer(this)), _reconnectTimer(new Timer(this)),
      _restoredTimer(new Timer(this)) {
    connect(&_tabIndex, &ChangeNotifier::changed, this, &InitializationScreenState::rebuild);
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this,
            &InitializationScreenState::didChangeAppLifecycleState);
    connect(_services.get(), &WorkspaceServices::deviceChanged, this,
            &InitializationScreenState::_onStatusSourceChanged);
    connect(&serverTrackingStateNotifier(), &ChangeNotifier::changed, this,
            &InitializationScreenState::_onStatusSourceChanged);
    connect(&mountSlewNotifier(), &ChangeNotifier::changed, this, &InitializationScreenState::_onStatusSourceChanged);
    connect(&cameraPaneOnRight(), &ChangeNotifier::changed, this, &InitializationScreenState::rebuild);
    connect(&celestialPositionsNotifier(), &ChangeNotifier::changed, this,
            &InitializationScreenState::_onPositionsChanged);

    _latitude = latitude;
    _longitude = longitude;
    _altitude = altitude;
    // The welcome screen hands over 0, 0 when it found no location.
    _hasLocation = !(latitude == 0 && longitude == 0);
    _isCheckingLocation = false;

    _backgroundTimer->setObjectName(QStringLiteral("backgroundTimer"));
    // The flag is tested as well as the timer being stopped on return, so a timeout only closes
    // the app while it still counts as being in the background.
    connect(_backgroundTimer, &Timer::timeout, this, [this] {
        if (_isInBackground) _shutdownApp();
    });
    // The attempt gets its own strong reference, so the object outlives the wait for the network.
    // If the last owner is already gone, lock() gives null and no attempt starts.
    connect(_reconnectTimer, &Timer::timeout, this, [this] {
        if (std::shared_ptr<InitializationScreenState> self = weak_from_this().lock()) _attemptReconnect(self);
    });
    // The flag goes down before _sayLink, which picks the message duration from it; the empty text
    // then takes the "restored" line away.
    connect(_restoredTimer, &Timer::timeout, this, [this] {
        _linkRestored = false;
        _sayLink({});
        rebuild();
    });
    // Only a prompt that runs out is announced as ended. clearExitPrompt() stops the timer first,
    // so that path emits nothing.
    connect(_exitPromptTimer, &Timer::timeout, this, [this] {
        _exitPromptDeadline.reset();
        if (_mounted) Q_EMIT exitPromptEnded();
    });
    // Comes last because the card is built from the location fields set above. The view thus has a
    // card to show before the first changed().
    _buildStatusCard();
}

InitializationScreenState::~InitializationScreenState() = default;

// Runs once per object; later calls do nothing. The task is not awaited, so start() returns at the
// first real wait and the rest continues from the event loop.
void InitializationScreenState::start() {
    if (_started) return;
    _started = true;
    _runStartUp(shared_from_this());
}

// The unnamed parameter is what keeps the object alive: it is stored in the coroutine frame until
// start-up ends. initializeWithLocation() holds only a plain this pointer and depends on it.
QCoro::Task<> InitializationScreenState::_runStartUp(std::shared_ptr<InitializationScreenState>) {
    co_await initializeWithLocation();
}

// May be called more than once; only the first call acts. _mounted drops before anything else, so
// a rebuild() set off by the steps below emits nothing and suspended coroutines see it when they
// resume. The object itself can live on until the last of them finishes.
void InitializationScreenState::dispose() {
    if (!_mounted) return;
    _mounted = false;
    disconnect(&AppLifecycle::instance(), nullptr, this, nullptr);
    disconnect(_services.get(), nullptr, this, nullptr);
    disconnect(&serverTrackingStateNotifier(), nullptr, this, nullptr);
    disconnect(&mountSlewNotifier(), nullptr, this, nullptr);
    disconnect(&cameraPaneOnRight(), nullptr, this, nullptr);
    disconnect(&celestialPositionsNotifier(), nullptr, this, nullptr);
    _cancelBackgroundTimer();
    _reconnectTimer->stop();
    _restoredTimer->stop();
    clearExitPrompt();
    _isInBackground = false;
    _engine = nullptr;
    _capture = nullptr;
    _releaseWakeLock();
}

// There are two tabs, so each index other than 0 means the second: 1, 5 and -1 all become 1. The
// view is told through the notifier's changed signal, which is connected to rebuild().
void InitializationScreenState::setTabIndex(int index) {
    _tabIndex.setValue(index == 0 ? 0 : 1);
}

// The status card is rebuilt only while loading. Afterwards the last card stays as it is and only
// the signal goes out.
void InitializationScreenState::rebuild() {
    if (!_mounted) return;
    if (_isLoading) _buildStatusCard();
    Q_EMIT changed();
}

// If the services throw while the inputs are gathered, the previous card and its row values are
// kept, so an error does not count as a status change.
void InitializationScreenState::_buildStatusCard() {
    StatusCardInputs in;
    try {
        in.isConnected = _services->isConnected();
        in.isMasterClient = _services->isMasterClient();
        in.isViewerClient = _services->isViewerClient();
        in.roleLabel = _services->roleLabel();
        in.device = _services->device();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("InitializationScreen: ") + exceptionText(error));
        return;
    }
    in.tracking = serverTrackingStateNotifier().value().get();
    in.slew = mountSlewNotifier().value().get();
    in.isCheckingLocation = _isCheckingLocation;
    in.hasLocation = _hasLocation;
    in.latitude = _latitude;
    in.isInitializingCameras = _isInitializingCameras;
    in.dslrInitialized = _dslrInitialized;
    in.ccdInitialized = _ccdInitialized;
    in.dslrStatusLabel = _dslrStatusLabel;
    _statusCard = WorkspaceStatus::buildCard(in);
    // A row that shows a new value restarts the settle wait's quiet time.
    for (const StatusRow& row : std::as_const(_statusCard.rows)) {
        // A label seen for the first time counts as a change too. A row that drops out of the card
        // does not, since only the rows present now are compared.
        const auto stored = _statusRowValues.constFind(row.label);
        if (stored == _statusRowValues.cend() || *stored != row.value) {
            _statusRowValues.insert(row.label, row.value);
            _lastStatusChange = DateTime::now();
        }
    }
}

// Start-up.

QCoro::Task<> InitializationScreenState::initializeWithLocation() {
    // The order matters. The telescope's site is adopted first because the send reads the same
    // latitude, longitude and altitude fields, and the pressure is derived from that altitude. An
    // exception skips the remaining steps but not the settling below, so the loading state ends
    // after a failure as well.
    addDebugMessage(QStringLiteral("InitializationScreen: Using location from WelcomeScreen - lat: %1, lon: %2")
                        .arg(formatShortestDouble(_latitude), formatShortestDouble(_longitude)));
    try {
        co_await adoptTelescopeSiteIfRemote();
        const bool sent = co_await sendLocationAndTime();
        addDebugMessage(sent ? QStringLiteral("Location data sent to server successfully")
                             : QStringLiteral("Failed to send location data to server"));
        // This gives _followRole() its starting point. Until _controlling holds a value, role
        // changes are ignored, so control gained during the steps above does not start the cameras
        // a second time.
        _controlling = _services->isMasterClient();
        if (*_controlling) {
            co_await initializeCameras();
        } else {
            // A viewer does not scan for cameras itself; it waits a moment and then copies what
            // the device reports.
            co_await sleepFor(kViewerCameraSyncDelayMs);
            co_await syncCameraStateFromClient();
        }
        addDebugMessage(QStringLiteral("Initialization completed with pre-obtained location"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("_initializeWithLocation: Error during initialization: ") + exceptionText(error));
    }
    // Stands outside the try block so that it runs on both paths. The screen may be disposed
    // during this wait, hence the check that follows.
    co_await waitForStatusToSettle();
    if (!_mounted) co_return;
    // Both flags change before the rebuild, so the view sees them together. From here on
    // _onPositionsChanged() lets positions through and the status card is no longer rebuilt.
    _isInitialized = true;
    _isLoading = false;
    rebuild();
}

// Ends when no status row has changed for kSettleQuietMs, when kSettleLimitMs has passed, or when
// the screen is disposed. _buildStatusCard() moves _lastStatusChange forward during the sleeps, so
// the remaining quiet time is worked out afresh each round.
QCoro::Task<> InitializationScreenState::waitForStatusToSettle() {
    using std::chrono::microseconds;
    const DateTime deadline = DateTime::now() + std::chrono::milliseconds(kSettleLimitMs);
    const microseconds quietNeeded = std::chrono::milliseconds(kSettleQuietMs);
    while (_mounted) {
        const DateTime t = DateTime::now();
        const microseconds quiet = t - _lastStatusChange;
        if (quiet >= quietNeeded || t >= deadline) break;
        const microseconds wait = std::min(quietNeeded - quiet, deadline - t);
        // Rounds up to whole milliseconds: 1500 microseconds give (1500 + 999) / 1000 = 2 ms.
        // Rounding down would wake the loop just short of the goal and make it spin on sleeps of 0
        // ms.
        co_await sleepFor(int((wait.count() + 999) / 1000));
    }
}

// Applies only when the telescope is reached through a relay, where this client's own coordinates
// need not be the telescope's. If no site comes back, the coordinates handed over at construction
// stay in use.
QCoro::Task<> InitializationScreenState::adoptTelescopeSiteIfRemote() {
    if (!_services->relaySetup()) co_return;
    const std::optional<ObserverSite> site = co_await adoptRemoteTelescopeSite(_services);
    if (site) {
        const std::optional<double> offset = SiteClock::offsetHours();
        addDebugMessage(QStringLiteral("InitializationScreen: adopting Pi telescope site %1°, %2° tz=%3 (was %4°, %5°)")
                            .arg(toFixed(site->latitude, 4), toFixed(site->longitude, 4),
                                 offset ? utcOffsetText(*offset) : QStringLiteral("?"), toFixed(_latitude, 4),
                                 toFixed(_longitude, 4)));
        // The site arrived after a wait, so a screen disposed meanwhile keeps its fields
        // untouched.
        if (!_mounted) co_return;
        _latitude = site->latitude;
        _longitude = site->longitude;
        // An elevation of 0 is taken as not given, and the altitude already held is kept.
        if (site->elevation != 0) _altitude = site->elevation;
        // Also lifts the "no location" state of a start at 0, 0, so the send that follows goes
        // ahead with the adopted site.
        _hasLocation = true;
        rebuild();
    } else {
        addDebugMessage(QStringLiteral("InitializationScreen: relay site unavailable — keeping client coords %1°, %2°")
                            .arg(toFixed(_latitude, 4), toFixed(_longitude, 4)));
    }
}

// False covers both a skipped send and a failed one. Errors from the service are logged and
// swallowed here, so start-up goes on to the cameras either way.
QCoro::Task<bool> InitializationScreenState::sendLocationAndTime() {
    // 0°, 0° is "no location found", not a site: pushing it would overwrite the site the device
    // keeps, and the frame carries no time without a site.
    if (!_hasLocation) {
        addDebugMessage(QStringLiteral(
            "InitializationScreen: no location found - location and time not sent (the telescope keeps its own site)"));
        co_return false;
    }
    try {
        const DateTime now = DateTime::nowUtc();
        const std::optional<double> siteOffset = SiteClock::offsetHours();
        // The site's own offset wins; this computer's zone is the fallback. The first division is
        // a whole-number one and drops odd seconds, the second keeps fractions of an hour: 19800
        // seconds give 330 minutes and then 5.5 hours.
        const double offset = siteOffset ? *siteOffset : double(now.toLocal().timeZoneOffset().count() / 60) / 60.0;
        const SensorData sensors = _getDeviceSensorData();
        LocationAndTime values;
        values.latitude = _latitude;
        values.longitude = _longitude;
        values.altitude = _altitude;
        values.timestampMs = now.millisecondsSinceEpoch();
        values.timezoneOffsetHours = offset;
        values.pressureHpa = sensors.pressure;
        values.temperatureC = sensors.temperature;
        co_await _services->sendLocationAndTime(values);
        addDebugMessage(
            QStringLiteral("Location data sent to server: %1°, %2°, Alt: %3m, P: %4hPa, T: %5°C, TZ: UTC%6%7")
                .arg(toFixed(_latitude, 4), toFixed(_longitude, 4), toFixed(_altitude, 0), toFixed(sensors.pressure, 1),
                     toFixed(sensors.temperature, 1), offset >= 0 ? QStringLiteral("+") : QString(),
                     toFixed(offset, 1)));
        co_return true;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Failed to send location to server: ") + exceptionText(error));
        co_return false;
    }
}

// This desktop has no barometer; its temperature "sensor" answers a fixed CPU reading.
InitializationScreenState::SensorData InitializationScreenState::_getDeviceSensorData() {
    const double pressure = _calculatePressureFromAltitude();
    addDebugMessage(QStringLiteral("Using calculated pressure from altitude: %1 hPa").arg(toFixed(pressure, 1)));
    const double temperature = _getDeviceTemperature();
    addDebugMessage(QStringLiteral("Using device temperature: %1°C").arg(toFixed(temperature, 1)));
    return {pressure, temperature};
}

// Pressure falls exponentially with height, by a factor of e every 7400 m, from 1013.25 hPa at sea
// level. At 740 m this gives 1013.25 * exp(-0.1), about 916.8 hPa. The altitude is in metres, and
// a negative one gives more than the sea-level value.
double InitializationScreenState::_calculatePressureFromAltitude() const {
    return 1013.25 * std::exp(-_altitude / 7400.0);
}

double InitializationScreenState::_getDeviceTemperature() {
    constexpr double cpuTemperature = 25.0;
    addDebugMessage(QStringLiteral("Using CPU temperature: %1°C").arg(toFixed(cpuTemperature, 1)));
    return cpuTemperature;
}

// Status and relays.

void InitializationScreenState::_onStatusSourceChanged() {
    if (!_mounted) return;
    // The link is judged before the role because _followRole() stays out of it while _linkLost is
    // set. In the other order, a role change caused by the loss itself would be taken for a real
    // one.
    _followLink();
    WorkspaceDeviceView device;
    try {
        device = _services->device();
    } catch (const std::exception& error) {
        // Without a device view the camera fields and the recorded role keep their last values
        // until the next signal.
        addDebugMessage(QStringLiteral("InitializationScreen: ") + exceptionText(error));
        return;
    }
    _followRole();
    const bool dslr = device.isDSLRInitialized();
    const bool ccd = device.ccdInitialized;
    const QString dslrLabel = WorkspaceStatus::ccdOrDslrStatusLabel(true, device);
    const QString ccdLabel = WorkspaceStatus::ccdOrDslrStatusLabel(false, device);
    // Signals arrive for far more than the cameras, so the view is rebuilt only when one of these
    // four values differs.
    if (dslr == _dslrInitialized && ccd == _ccdInitialized && dslrLabel == _dslrStatusLabel &&
        ccdLabel == _ccdStatusLabel) {
        // While loading, the card also shows tracking and slew, which may be what changed here, so
        // it has to be rebuilt even with the cameras unchanged.
        if (_isLoading) rebuild();
        return;
    }
    _dslrInitialized = dslr;
    _ccdInitialized = ccd;
    _dslrStatusLabel = dslrLabel;
    _ccdStatusLabel = ccdLabel;
    rebuild();
}

// A lost link.

QString InitializationScreenState::_lostTelescopeText() const {
    return _lostTelescope.isEmpty() ? QStringLiteral("the telescope") : _lostTelescope;
}

// The attempt number appears once an attempt has begun: with a count of 0 the text ends at
// "reconnecting…", with 2 it adds " (attempt 2)".
QString InitializationScreenState::linkStatusText() const {
    QString text = QStringLiteral("Link to ") + _lostTelescopeText() + QStringLiteral(" lost — reconnecting…");
    if (_reconnectAttempts > 0) text += QStringLiteral(" (attempt %1)").arg(_reconnectAttempts);
    return text;
}

// The order of the tests sets the priority: a refused sign-in hides the reconnecting text, and any
// loss hides "restored". Empty means there is nothing to show.
QString InitializationScreenState::linkNotice() const {
    if (_linkLost && _refusedAccount)
        return QStringLiteral("The telescope refused the sign-in of %1: sign in again").arg(*_refusedAccount);
    if (_linkLost) return linkStatusText();
    if (_linkRestored) return QStringLiteral("Link to ") + _lostTelescopeText() + QStringLiteral(" restored");
    return {};
}

// The status line says what the strip says, for as long as the strip says it: one voice for the
// link. Empty takes the last of it down. A message of another part shown since is left standing
// when onlyInPlace is set.
void InitializationScreenState::_sayLink(const QString& text, bool onlyInPlace) {
    // The notice carries the old line along with the new one, so the receiver can tell which text
    // is the link's own and may be replaced.
    const QString previous = std::exchange(_linkLine, text);
    // Read from the flag at the time of the call, so callers set or clear _linkRestored before
    // they get here.
    const int durationMs = _linkRestored ? kLinkRestoredMessageMs : kLinkStateMessageMs;
    ShellNotices::instance().raise(LinkLineNotice{previous, text, durationMs, onlyInPlace});
}

void InitializationScreenState::_followLink() {
    // An attempt under way decides when it ends: the link comes and goes while it runs.
    if (_reconnecting) return;
    bool lost = false;
    try {
        lost = _services->linkLost();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("InitializationScreen: ") + exceptionText(error));
        return;
    }
    // Acts on the change only. Status signals keep coming during a loss, and without this test
    // each one would reset the attempt count and restart the timer.
    if (lost == _linkLost) return;
    _linkLost = lost;
    if (!lost) {
        // Taken up another way (a guider restart, a role switch) or given up by a disconnect.
        _reconnectTimer->stop();
        _sayLink({});
        rebuild();
        return;
    }
    // What an earlier loss left behind is cleared, and the name fetched, before linkStatusText()
    // is called, since that text is made from the count and the name.
    _reconnectAttempts = 0;
    _refusedAccount.reset();
    _linkRestored = false;
    _restoredTimer->stop();
    _lostTelescope = _services->lostTelescopeName();
    addDebugMessage(QStringLiteral("Link to %1 lost - reconnecting").arg(_lostTelescope));
    // Said before what the loss cut off (a GoTo, a capture), which the device says right after.
    _sayLink(linkStatusText());
    // Not from inside the loss itself: the device client is still taking it in.
    _reconnectTimer->start(kFirstReconnectMs);
    rebuild();
}

// Skips the wait for the next timed attempt. It is also the way to try again after a refused
// sign-in, when no timer is running. Stopping the timer keeps the scheduled attempt from following
// right behind this one.
void InitializationScreenState::reconnectNow() {
    if (!_mounted || !_linkLost || _reconnecting) return;
    _reconnectTimer->stop();
    if (std::shared_ptr<InitializationScreenState> self = weak_from_this().lock()) _attemptReconnect(self);
}

QCoro::Task<> InitializationScreenState::_attemptReconnect(std::shared_ptr<InitializationScreenState>) {
    if (!_mounted || !_linkLost || _reconnecting) co_return;
    // Set before the first wait, so a second call stops at the guard above and _followLink()
    // leaves the link state to this attempt.
    _reconnecting = true;
    _refusedAccount.reset();
    ++_reconnectAttempts;
    // The first attempt leaves the status line to what the loss cut off, if that came.
    _sayLink(linkStatusText(), _reconnectAttempts == 1);
    rebuild();
    bool back = false;
    try {
        back = co_await _services->reconnectAfterLoss();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Reconnect failed: ") + exceptionText(error));
    }
    // Cleared before the _mounted test and on the failure path too; left set, it would block
    // further attempts and switch off _followLink() and _followRole().
    _reconnecting = false;
    if (!_mounted) co_return;
    bool stillLost = false;
    try {
        // Asked again because a failed attempt does not mean the link is still wanted: a
        // disconnect may have given it up meanwhile. An exception counts as not lost, which ends
        // the retries.
        stillLost = _services->linkLost();
    } catch (const std::exception&) {
        stillLost = false;
    }
    if (back || !stillLost) {
        // _followLink() was held off during the attempt, so the end of the loss has to be recorded
        // here.
        _linkLost = false;
        _reconnectTimer->stop();
        if (back) {
            addDebugMessage(
                QStringLiteral("Link to %1 restored (attempt %2)").arg(_lostTelescopeText()).arg(_reconnectAttempts));
            // Raised before _sayLink() because both the wording from linkNotice() and the duration
            // depend on it. The timer started next takes it down again.
            _linkRestored = true;
            _restoredTimer->start(kLinkRestoredMessageMs);
            // In place of the link's own line: what the device said since (a slew, a run) stands.
            _sayLink(linkNotice(), true);
        } else {
            _sayLink({});
        }
        rebuild();
        co_return;
    }
    // A sign-in refused for good is refused again at every attempt: the user signs in anew.
    _refusedAccount = _services->signInRefusedAccount();
    if (_refusedAccount) {
        addDebugMessage(QStringLiteral("Sign-in of %1 refused: the link is not taken up again").arg(*_refusedAccount));
        _sayLink(linkNotice());
    } else {
        // There is no limit on attempts: each failed one schedules the next until the link is
        // back, given up or refused, or the screen is disposed.
        _reconnectTimer->start(kReconnectRetryMs);
    }
    rebuild();
}

void InitializationScreenState::_followRole() {
    // A lost link taken up again brings its role, cameras and live view back by itself.
    if (!_controlling || _linkLost || _reconnecting) return;
    // Control counts only while connected. Cameras are started on the step from not controlling to
    // controlling: false then true starts them, true then true does not.
    const bool controlling = _services->isConnected() && _services->isMasterClient();
    const bool taken = controlling && !*_controlling;
    _controlling = controlling;
    if (!taken || _camerasForControlPending) return;
    // Control may change hands several times during the delay; this flag makes that one camera
    // start instead of several.
    _camerasForControlPending = true;
    _startCamerasAsController(shared_from_this());
}

QCoro::Task<> InitializationScreenState::_startCamerasAsController(std::shared_ptr<InitializationScreenState>) {
    addDebugMessage(QStringLiteral("InitializationScreen: control taken - starting the cameras as the controller"));
    co_await sleepFor(kControlTakenCameraDelayMs);
    // Released before the checks, so if control was lost during the delay, taking it again later
    // can start a new run.
    _camerasForControlPending = false;
    if (!_mounted || !_services->isConnected() || !_services->isMasterClient()) co_return;
    co_await initializeCameras();
}

// Takes the way round through the shared notifier: its changed signal comes back to
// _onPositionsChanged(), so updates written here and updates written elsewhere are handled alike.
void InitializationScreenState::handlePositionsUpdate(const CelestialPositionsPtr& positions) {
    celestialPositionsNotifier().setValue(positions);
}

void InitializationScreenState::_onPositionsChanged() {
    if (!_mounted || _isLoading) return;
    const CelestialPositionsPtr positions = celestialPositionsNotifier().value();
    // With null positions or no engine page the engine is skipped, but the camera pane is still
    // told to read its inputs again.
    if (positions && _engine) _engine->updateFromCamera(positions);
    Q_EMIT cameraPaneInputsChanged();
}

// Without an engine page the update is dropped, not queued.
void InitializationScreenState::handleTrackedObjectChanged(const TrackedObjectUpdate& update) {
    if (_engine) _engine->updateTrackedObject(update);
}

// Cameras.

QCoro::Task<> InitializationScreenState::initializeCameras() {
    // Start-up and a change of control can both lead here, so a call during a running scan returns
    // at once instead of starting a second one.
    if (_isInitializingCameras) co_return;
    _isInitializingCameras = true;
    rebuild();
    try {
        if (simulatorMode()) {
            addDebugMessage(QStringLiteral("Simulation mode detected - skipping camera initialization"));
            if (_mounted) {
                _dslrInitialized = false;
                _ccdInitialized = false;
                _dslrStatusLabel = QStringLiteral("not found");
                _ccdStatusLabel = QStringLiteral("not found");
                rebuild();
            }
        } else {
            co_await syncCameraStateFromClient();
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error during camera initialization: ") + exceptionText(error));
    }
    // The flag has to come down after an exception as well, or the card would go on showing the
    // cameras as being initialized and later calls would return at the top.
    if (!_mounted) co_return;
    _isInitializingCameras = false;
    rebuild();
}

// Takes one of three routes: a viewer copies the device's state and stops, a controller with a
// camera already up copies the state, and a controller with none scans. The last two end by
// considering a live view.
QCoro::Task<> InitializationScreenState::syncCameraStateFromClient() {
    const auto takeOver = [this](const WorkspaceDeviceView& device) {
        _dslrInitialized = device.isDSLRInitialized();
        _ccdInitialized = device.ccdInitialized;
        _dslrStatusLabel = WorkspaceStatus::ccdOrDslrStatusLabel(true, device);
        _ccdStatusLabel = WorkspaceStatus::ccdOrDslrStatusLabel(false, device);
    };
    if (!_services->isMasterClient()) {
        addDebugMessage(QStringLiteral("Viewer mode - syncing camera status from Pi"));
        if (_mounted) {
            takeOver(_services->device());
            rebuild();
        }
        co_return;
    }
    const WorkspaceDeviceView known = _services->device();
    if (known.isDSLRInitialized() || known.ccdInitialized) {
        addDebugMessage(QStringLiteral("Cameras already initialized - syncing state"));
        if (_mounted) {
            takeOver(known);
            rebuild();
        }
    } else {
        addDebugMessage(QStringLiteral("No cameras initialized - starting camera detection"));
        const CameraScanResult result = co_await _services->scanAndInitializeCameras();
        if (_mounted) {
            takeOver(_services->device());
            // The scan's own result has the last word on both flags; the device view read just
            // before supplies the labels.
            _dslrInitialized = result.dslrInitialized;
            _ccdInitialized = result.ccdInitialized;
            // Sets a camera that was found but did not start apart from one that is missing.
            if (result.dslrDetected && !result.dslrInitialized)
                _dslrStatusLabel = QStringLiteral("detected but not initialized");
            rebuild();
        }
        if (result.error) addDebugMessage(QStringLiteral("Camera initialization warning: ") + *result.error);
    }
    // A running capture is left alone, because starting a live view would reach for the camera in
    // use. The device is asked again here since the scan may have changed its state.
    if (!_services->device().capturing) co_await startAppropriateLiveView();
}

QCoro::Task<> InitializationScreenState::startAppropriateLiveView() {
    if (!_services->isMasterClient()) {
        addDebugMessage(QStringLiteral("Viewer mode - live view managed automatically"));
        co_return;
    }
    const WorkspaceDeviceView d = _services->device();
    const QString active = d.activeImagerType.toLower();
    // The tests run in order of preference. A CCD without a DSLR starts first; with both ready,
    // the DSLR starts if its live view is off. If the DSLR is already live and the active type is
    // "ccd", an idle CCD is started. With "dslr" active and already live, nothing happens and
    // nothing is logged.
    if (d.ccdInitialized && !d.ccdLiveViewActive && !d.isDSLRInitialized()) {
        co_await startCCDLiveView();
    } else if (d.isDSLRInitialized() && !d.dslrLiveViewActive) {
        co_await startDSLRLiveView();
    } else if (active == QLatin1String("ccd")) {
        if (d.ccdInitialized && !d.ccdLiveViewActive) co_await startCCDLiveView();
    } else if (active != QLatin1String("dslr")) {
        addDebugMessage(QStringLiteral("No live view started (active=%1 ccd=%2 dslr=%3)")
                            .arg(active, trueFalse(d.ccdInitialized), trueFalse(d.isDSLRInitialized())));
    }
}

// A failure is logged and goes no further, so callers carry on as if the start had been tried.
QCoro::Task<> InitializationScreenState::startDSLRLiveView() {
    try {
        co_await _services->startDslrLiveView();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error starting DSLR live view: ") + exceptionText(error));
    }
}

QCoro::Task<> InitializationScreenState::startCCDLiveView() {
    // Keeps a second request from overlapping one still in flight. The flag is reset after the
    // catch, so a failed start can be tried again.
    if (_isStartingCcdLiveView) co_return;
    _isStartingCcdLiveView = true;
    try {
        co_await _services->startCcdLiveView();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error starting CCD live view: ") + exceptionText(error));
    }
    _isStartingCcdLiveView = false;
}

// Back prompt.

bool InitializationScreenState::onWillPop() {
    // Returns false on both paths, so the page is not popped; leaving goes through the close
    // request instead. The first press arms the prompt, and a second one within kExitPromptMs
    // closes the app. The deadline decides which of the two it is, while the timer only announces
    // the end.
    const DateTime now = DateTime::now();
    if (_exitPromptDeadline && now < *_exitPromptDeadline) {
        exitAppFromBackPrompt();
        return false;
    }
    _exitPromptDeadline = now + std::chrono::milliseconds(kExitPromptMs);
    _exitPromptTimer->start(kExitPromptMs);
    Q_EMIT exitPromptShown();
    return false;
}

void InitializationScreenState::exitAppFromBackPrompt() {
    // The prompt is cleared first, so its timer cannot report an ended prompt while the app is
    // closing.
    clearExitPrompt();
    CloseRequestSink::instance().requestClose();
}

void InitializationScreenState::clearExitPrompt() {
    _exitPromptTimer->stop();
    _exitPromptDeadline.reset();
}

// Lifecycle. Only a real suspend counts as the background: on a desktop a window that merely
// loses focus stays in use (a long capture watched from another window), so inactive changes
// nothing.

void InitializationScreenState::didChangeAppLifecycleState(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::Paused:
        _handleAppBackgrounded();
        break;
    case AppLifecycleState::Active:
        _handleAppForegrounded();
        break;
    case AppLifecycleState::Detached:
        _handleAppDetached();
        break;
    case AppLifecycleState::Inactive:
    case AppLifecycleState::Hidden:
        break;
    }
}

void InitializationScreenState::_handleAppBackgrounded() {
    // A repeated Paused must not restart the timer, or the close would be put off each time.
    if (_isInBackground) return;
    _isInBackground = true;
    _acquireWakeLock();
    _backgroundTimer->start(kBackgroundCloseMs);
}

void InitializationScreenState::_handleAppForegrounded() {
    // An Active that does not follow a Paused, such as a window merely regaining focus, leaves the
    // wake lock and the connection alone.
    if (!_isInBackground) return;
    _isInBackground = false;
    _cancelBackgroundTimer();
    _releaseWakeLock();
}

// Has no guard, unlike the other two: a detached app drops the timer and the wake lock whatever
// state it was in.
void InitializationScreenState::_handleAppDetached() {
    _cancelBackgroundTimer();
    _isInBackground = false;
    _releaseWakeLock();
}

void InitializationScreenState::_shutdownApp() {
    _cancelBackgroundTimer();
    _releaseWakeLock();
    CloseRequestSink::instance().requestClose();
}

void InitializationScreenState::_cancelBackgroundTimer() {
    _backgroundTimer->stop();
}

// The native side may not exist (a desktop host answers nothing): its answer is not looked at.
void InitializationScreenState::_acquireWakeLock() {
    NativeChannels::instance().invokeMethod(kWakeLockChannel, QStringLiteral("acquireWakeLock"));
}

void InitializationScreenState::_releaseWakeLock() {
    NativeChannels::instance().invokeMethod(kWakeLockChannel, QStringLiteral("releaseWakeLock"));
    // Giving up the wake lock also sets off the connection check, which is how a return to the
    // foreground finds a dropped link. The check runs on its own with a strong reference; when no
    // owner is left it is skipped.
    if (std::shared_ptr<InitializationScreenState> self = weak_from_this().lock()) _reconnectKeepingAlive(self);
}

// Nothing awaits this task, so an exception has to be caught and logged here or nobody would hear
// of it.
QCoro::Task<> InitializationScreenState::_reconnectKeepingAlive(std::shared_ptr<InitializationScreenState>) {
    try {
        co_await handleForegroundReconnection();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Reconnection check failed: ") + exceptionText(error));
    }
}

QCoro::Task<> InitializationScreenState::handleForegroundReconnection() {
    if (_services->isConnected()) co_return;
    if (simulatorMode()) co_return;
    // A lost link is taken up with its role, cameras and polling, and its attempts are said.
    if (_linkLost) {
        reconnectNow();
        co_return;
    }
    // Reached only when the connection is down without being recorded as a lost link. There is one
    // try and no timer behind it.
    if (!co_await _services->connect()) {
        addDebugMessage(QStringLiteral("Reconnection failed"));
        co_return;
    }
    const WorkspaceDeviceView d = _services->device();
    // At most one live view is started, and the DSLR is tested first.
    if (d.isDSLRInitialized() && !d.dslrLiveViewActive) {
        co_await startDSLRLiveView();
    } else if (d.ccdInitialized && !d.ccdLiveViewActive) {
        co_await startCCDLiveView();
    }
}

// Screenshots.

QCoro::Task<> InitializationScreenState::captureScreenshot() {
    // The capture waits several times with only a plain this pointer, so this local reference
    // holds the object until the end.
    const std::shared_ptr<InitializationScreenState> keepAlive = weak_from_this().lock();
    try {
        if (!_capture) throw std::runtime_error("Cannot capture screenshot: Tab context is null");
        // In the single-page layout only one tab is on screen, so each is shown in turn, given
        // time to settle and captured, and the two images are joined. Other layouts show
        // everything at once and need one capture.
        if (pageLayoutFor(_capture->windowSize()) == PageLayout::singleSwipe) {
            try {
                const int remembered = tabIndex();
                setTabIndex(0);
                co_await sleepFor(kTabSettleMs);
                const QImage camera = _captureTab(CaptureTarget::cameraTab);
                setTabIndex(1);
                co_await sleepFor(kTabSettleMs);
                const QImage ephemeris = _captureTab(CaptureTarget::ephemerisTab);
                // The user's tab comes back before the slow composing and saving begin.
                setTabIndex(remembered);
                const QImage combined = ScreenshotComposer::combineSideBySide(camera, ephemeris);
                co_await _saveScreenshot(combined);
            } catch (const std::exception& error) {
                addDebugMessage(QStringLiteral("Error during mobile screenshot capture: ") + exceptionText(error));
                // Passed on so that the outer handler shows the message. Errors while saving do
                // not arrive here, as _saveScreenshot() reports them itself, so the user sees one
                // message per failure.
                throw;
            }
        } else {
            const QImage workspace = _captureTab(CaptureTarget::workspace);
            co_await _saveScreenshot(workspace);
        }
    } catch (const std::exception& error) {
        if (_mounted)
            Q_EMIT failureMessage(QStringLiteral("Failed to take screenshot: ") + exceptionText(error), kFailureMessageMs);
    }
}

QImage InitializationScreenState::_captureTab(CaptureTarget target) {
    try {
        // Checked again although the caller did so already: dispose() may have cleared the pointer
        // during a tab's settling time.
        if (!_capture) throw std::runtime_error("Cannot capture screenshot: Tab context is null");
        return _capture->capture(target);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in _captureTab: ") + exceptionText(error));
        throw;
    }
}

QCoro::Task<QString> InitializationScreenState::_freeScreenshotName(QString name) {
    const QDir folder(co_await FileUtils::getAppDirectory());
    // Tries numbers from 1 upwards until a name is neither on disk nor held by a save in progress.
    // The disk alone is not enough, because a file still being written may not exist yet.
    for (int number = 1;; ++number) {
        const QString candidate = ScreenshotComposer::numberedFileName(name, number);
        if (!namesBeingSaved().contains(candidate) && !QFileInfo::exists(folder.filePath(candidate)))
            co_return candidate;
    }
}

QCoro::Task<> InitializationScreenState::_saveScreenshot(QImage image) {
    try {
        addDebugMessage(QStringLiteral("Converting image to bytes..."));
        // An empty image is only logged; no file is written and no message is shown.
        if (image.isNull() || image.sizeInBytes() == 0) {
            addDebugMessage(QStringLiteral("Failed to get byte data from image"));
            co_return;
        }
        // Named before the encoding and writing, so the name reflects when the save began and not
        // when it finished.
        const QString name = ScreenshotComposer::fileName(DateTime::now());
        const QImage captioned = ScreenshotComposer::withCaption(image);
        if (captioned.isNull()) {
            addDebugMessage(QStringLiteral("Overlay data is null"));
            throw std::runtime_error("Failed to get overlay data from image");
        }
        try {
            addDebugMessage(QStringLiteral("Processing image bytes..."));
            addDebugMessage(QStringLiteral("Encoding PNG..."));
            // Compressing a full window takes noticeable time, so it is done off this thread. The
            // task gets its own QImage, which shares the pixels without copying them.
            QFuture<QByteArray> encoding = QtConcurrent::run(encodePng, captioned);
            const QByteArray png = co_await encoding;
            if (png.isEmpty()) throw std::runtime_error("PNG encoding failed");
            const QString freeName = co_await _freeScreenshotName(name);
            // Must follow the choice of the name with no wait between them, or another save could
            // settle on the same one.
            namesBeingSaved().insert(freeName);
            try {
                co_await FileUtils::saveImage(freeName, png);
            } catch (...) {
                // Without this a failed write would keep the name reserved for as long as the
                // process runs.
                namesBeingSaved().remove(freeName);
                throw;
            }
            // By now the file exists, so the disk check alone keeps the name from being chosen
            // again.
            namesBeingSaved().remove(freeName);
        } catch (const std::exception& error) {
            addDebugMessage(QStringLiteral("Error in image processing/saving: ") + exceptionText(error));
            throw std::runtime_error(("Error processing or saving image: " + exceptionText(error)).toStdString());
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in _saveScreenshot: ") + exceptionText(error));
        // The failure ends here: the caller sees a normal return, and a disposed screen gets the
        // log entry only.
        if (_mounted)
            Q_EMIT failureMessage(QStringLiteral("Failed to take screenshot: ") + exceptionText(error), kFailureMessageMs);
    }
}
