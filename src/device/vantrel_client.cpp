#include "device/vantrel_client.h"

#include "device/chat_room.h"
#include "device/imager_initialization_service.h"
#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"

#include <memory>
#include <stdexcept>

namespace {

std::unique_ptr<VantrelClient>& current() {
    static std::unique_ptr<VantrelClient> client;
    return client;
}

} // namespace

VantrelClient::VantrelClient(VantrelState* state, QObject* parent)
    : QObject(parent), _state(state), _chatRoom(ChatRoom::instance()),
      _connection({this, *state, _hooks, _chatRoom, _components,
                   [this](const QByteArray& chunk) { _link.receiver().onData(chunk); },
                   [this] { return _accessFlow.buildMasterPortRequest(); }}),
      _link(this, _connection), _roleSwitch({this, _connection, _link, *state, _hooks, _components}),
      _control({this, _connection, _link, _roleSwitch, *state, _chatRoom}),
      _accessFlow({this, _connection, _link, _roleSwitch, _control, *state, _hooks}),
      _pointing({this, _connection, _link, *state, _hooks}), _site({this, _connection, _link, *state, _hooks}),
      _scripts({this, _connection, _link, *state, _hooks}), _skyCam({this, _connection, _link}),
      _weatherPower({this, _connection, _link, *state, _hooks}) {
    _components.add(&_link);
    _components.add(&_roleSwitch);
    _components.add(&_control);
    _components.add(&_pointing);
    _components.add(&_site);
    _components.add(&_scripts);
    _components.add(&_skyCam);
    _components.add(&_weatherPower);
    // The camera description of a running capture comes back from the preferences when the
    // device names no active camera after a reconnection.
    _hooks.cameras.restoreCameraFromPreferences = [this](ImagerType type) -> QCoro::Task<bool> {
        ImagerInitializationService& service = ImagerInitializationService::instance();
        if (type == ImagerType::dslr) return service.restoreDSLRInfoFromPreferences(_state);
        return service.restoreCCDInfoFromPreferences(_state);
    };
    _frameIntervalMs = int(Preferences::instance().getInt(QStringLiteral("frameInterval")).valueOr(1000));
}

VantrelClient::~VantrelClient() = default;

void VantrelClient::_dispose() {
    if (_connection.isDisposed()) return;
    _connection.dispose();
    _link.queue().clear();
}

VantrelClient& VantrelClient::initialize(VantrelState* state) {
    // The old client stops at once and goes later: its coroutines may be resuming from inside
    // the caller.
    if (current()) {
        current()->_dispose();
        current().release()->deleteLater();
    }
    current() = std::make_unique<VantrelClient>(state);
    if (state) state->updateMasterClientStatus(false);
    return *current();
}

VantrelClient& VantrelClient::instance() {
    if (!current()) throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
    return *current();
}

bool VantrelClient::isInitialized() { return current() != nullptr; }

void VantrelClient::shutdown() {
    if (current()) current()->_dispose();
    current().reset();
}

QString VantrelClient::host() { return VantrelConnection::host(); }
void VantrelClient::resetConnectionSettingsForTests() { VantrelConnection::resetForTests(); }
void VantrelClient::setPortMapForTests(std::function<quint16(quint16)> map) {
    VantrelConnection::setPortMapForTests(std::move(map));
}
void VantrelClient::setChannelOpenerForTests(VantrelConnection::ChannelOpener opener) {
    VantrelConnection::setChannelOpenerForTests(std::move(opener));
}

VantrelState* VantrelClient::state() const { return _state; }

void VantrelClient::queueCommand(VantrelCommands command, QByteArray payload) {
    _link.queue().queueCommand(command, std::move(payload));
}

QCoro::Task<bool> VantrelClient::sendCommand(QString name, QByteArray payload) {
    const std::optional<VantrelCommands> command = vantrelCommandByName(name);
    if (!command) {
        addDebugMessage(QStringLiteral("Unknown command: %1").arg(name));
        co_return false;
    }
    co_return co_await _link.wire().sendCommand(*command, std::move(payload));
}

QCoro::Task<bool> VantrelClient::restartLinGuider() {
    if (!_connection.isMasterClient()) co_return false;
    // Payload 1 restarts the guider service; 0 would power the device's computer off.
    co_return co_await _link.wire().sendCommand(VantrelCommands::SEND_SHUTDOWN, QByteArray(1, '\x01'));
}

QCoro::Task<bool> VantrelClient::connect() { return _connection.connect(); }
QCoro::Task<bool> VantrelClient::waitForRoleDecision() { return _connection.waitForRoleDecision(); }
bool VantrelClient::hasRole() const { return _connection.hasRole(); }
bool VantrelClient::isOnRelay() const { return _connection.isOnRelay(); }
void VantrelClient::disconnect() { _connection.disconnect(); }
QCoro::Task<> VantrelClient::disconnectFromServer() { return _connection.disconnectFromServer(); }
void VantrelClient::saveConnectionSettings(const QString& host) { _connection.saveConnectionSettings(host); }
void VantrelClient::setLoginCredentials(const std::optional<QString>& name) { _connection.setLoginCredentials(name); }
bool VantrelClient::loginMatches(const QString& name) const { return _connection.loginMatches(name); }
void VantrelClient::setRelaySiteHint(double latitude, double longitude, double elevation) {
    _connection.setRelaySiteHint(latitude, longitude, elevation);
}
void VantrelClient::clearRelaySiteHint() { _connection.clearRelaySiteHint(); }
const std::optional<RelaySite>& VantrelClient::relaySite() const { return _connection.relaySite(); }
QCoro::Task<> VantrelClient::resetForLinGuiderRestart() { return _connection.resetForLinGuiderRestart(); }
QCoro::Task<> VantrelClient::reconnectAfterLinGuiderRestart() { return _connection.reconnectAfterLinGuiderRestart(); }

void VantrelClient::requestUsers() { _control.requestUsers(); }
void VantrelClient::requestChatHistory() { _control.requestChatHistory(); }
QCoro::Task<std::optional<ControlAsk>> VantrelClient::askForControl() { return _control.askForControl(); }
void VantrelClient::cancelControlAsk() { _control.cancelControlAsk(); }
void VantrelClient::declineControlRequest(const QString& name) { _control.declineControlRequest(name); }
QCoro::Task<std::optional<LendResult>> VantrelClient::lendControl(QString name) { return _control.lendControl(std::move(name)); }
QCoro::Task<bool> VantrelClient::requestControl() { return _control.requestControl(); }
QCoro::Task<bool> VantrelClient::forceTakeControl() { return _control.forceTakeControl(); }
QCoro::Task<bool> VantrelClient::takeBackControl() { return _control.takeBackControl(); }
QCoro::Task<bool> VantrelClient::releaseControl() { return _control.releaseControl(); }
QCoro::Task<bool> VantrelClient::reconnectAsViewer() { return _control.reconnectAsViewer(); }
bool VantrelClient::requireControl(const QString& action) { return _control.requireControl(action); }
bool VantrelClient::requireMountIdle(const QString& action) { return _control.requireMountIdle(action); }
bool VantrelClient::requireGuidingStopped(const QString& action) { return _control.requireGuidingStopped(action); }
bool VantrelClient::requireMountControl(const QString& action) { return _control.requireMountControl(action); }
bool VantrelClient::requireSlewControl(const QString& action) { return _control.requireSlewControl(action); }
std::optional<QString> VantrelClient::sendChat(const QString& text) { return _control.sendChat(text); }

bool VantrelClient::sendTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send) {
    return _pointing.sendTrackedObject(name, ra, dec, send);
}
void VantrelClient::startPositionPolling(const QString& name, std::optional<TrackedObject> kind, double ra, double dec) {
    _pointing.startPositionPolling(name, kind, ra, dec);
}
void VantrelClient::stopPositionPolling() { _pointing.stopPositionPolling(); }
std::optional<TrackedTarget> VantrelClient::currentTrackedTarget() const { return _pointing.currentTrackedTarget(); }
QCoro::Task<std::optional<TargetGotoReply>> VantrelClient::forceGotoTrackedTarget() { return _pointing.forceGotoTrackedTarget(); }
void VantrelClient::requestTrackingState() { _pointing.requestTrackingState(); }

bool VantrelClient::sendLocationAndTime(const LocationAndTime& values) { return _site.sendLocationAndTime(values); }
QCoro::Task<std::optional<ObserverSite>> VantrelClient::fetchObserverSite() { return _site.fetchObserverSite(); }
void VantrelClient::adoptSiteClock(const ObserverSite& site) { _site.adoptSiteClock(site); }
QCoro::Task<bool> VantrelClient::plateSolve(bool sync) { return _site.plateSolve(sync); }
QCoro::Task<PolarAlignRotation> VantrelClient::polarAlignRotate(double dHA) { return _site.polarAlignRotate(dHA); }
bool VantrelClient::sendSmallBodyEphemeris(const SmallBodyEphemeris& ephemeris) {
    return _site.sendSmallBodyEphemeris(ephemeris);
}

QCoro::Task<bool> VantrelClient::setScript(ScriptJob job) { return _scripts.setScript(std::move(job)); }
QCoro::Task<bool> VantrelClient::deleteScript(QString id) { return _scripts.deleteScript(std::move(id)); }
QCoro::Task<bool> VantrelClient::cancelScript() { return _scripts.cancelScript(); }
void VantrelClient::requestScripts() { _scripts.requestScripts(); }
void VantrelClient::requestScriptState() { _scripts.requestScriptState(); }
void VantrelClient::addScriptsListener(const QObject* owner, VantrelScripts::Listener listener) {
    _scripts.addScriptsListener(owner, std::move(listener));
}
void VantrelClient::removeScriptsListener(const QObject* owner) { _scripts.removeScriptsListener(owner); }

QCoro::Task<std::optional<QByteArray>> VantrelClient::fetchSkyCamFrame() { return _skyCam.fetchSkyCamFrame(); }
QCoro::Task<std::optional<SkyCamCtrls>> VantrelClient::fetchSkyCamCtrls() { return _skyCam.fetchSkyCamCtrls(); }
QCoro::Task<SkyCamSetResult> VantrelClient::setSkyCamCtrl(quint8 id, quint16 value) { return _skyCam.setSkyCamCtrl(id, value); }
QCoro::Task<> VantrelClient::stopSkyCam() { return _skyCam.stopSkyCam(); }

QCoro::Task<> VantrelClient::maybeFillWeather() { return _weatherPower.maybeFillWeather(); }
void VantrelClient::sendWeather(const DateTime& observed, double temperature, double humidity, double wind, double gust,
                                double cloudLow, double cloudMid, double cloudHigh, double precipitation) {
    _weatherPower.sendWeather(observed, temperature, humidity, wind, gust, cloudLow, cloudMid, cloudHigh, precipitation);
}
bool VantrelClient::weatherIsFresh() const { return _weatherPower.weatherIsFresh(); }
bool VantrelClient::canWritePiSchedule() const { return _weatherPower.canWritePiSchedule(); }
QCoro::Task<std::optional<PiPowerSchedule>> VantrelClient::queryPiSchedule() { return _weatherPower.queryPiSchedule(); }
QCoro::Task<std::optional<PiPowerSchedule>> VantrelClient::setPiSchedule(bool enabled, int offHour, int offMinute,
                                                                         int onHour, int onMinute) {
    return _weatherPower.setPiSchedule(enabled, offHour, offMinute, onHour, onMinute);
}
QCoro::Task<bool> VantrelClient::powerOffPi() { return _weatherPower.powerOffPi(); }
