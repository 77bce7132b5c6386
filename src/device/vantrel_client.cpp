#include "device/vantrel_client.h"

#include "device/chat_room.h"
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
      _ccdSettings({this, _link, *state, _hooks}), _dslr({this, _connection, _link, *state, _hooks}),
      _cameras({this, _connection, _link, *state, _hooks, _ccdSettings, _dslr}) {
    _components.add(&_link);
    _components.add(&_roleSwitch);
    _components.add(&_control);
    _components.add(&_dslr);
    _components.add(&_cameras);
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

QCoro::Task<CameraScanResult> VantrelClient::scanAndInitializeCameras() { return _cameras.scanAndInitializeCameras(); }
QCoro::Task<bool> VantrelClient::startCheckingCCDCamera() { return _cameras.startCheckingCCDCamera(); }
QCoro::Task<bool> VantrelClient::initializeASICamera(int id) { return _cameras.initializeASICamera(id); }
QCoro::Task<std::optional<QString>> VantrelClient::getActiveImagerType() { return _cameras.getActiveImagerType(); }

QCoro::Task<bool> VantrelClient::setCCDGain(int gain) { return _ccdSettings.setCCDGain(gain); }
QCoro::Task<bool> VantrelClient::setCCDExposure(int microseconds) { return _ccdSettings.setCCDExposure(microseconds); }
QCoro::Task<bool> VantrelClient::setCCDWhiteBalanceRed(int value) { return _ccdSettings.setCCDWhiteBalanceRed(value); }
QCoro::Task<bool> VantrelClient::setCCDWhiteBalanceBlue(int value) { return _ccdSettings.setCCDWhiteBalanceBlue(value); }
QCoro::Task<bool> VantrelClient::setCCDFlip(bool horizontal, bool vertical) {
    return _ccdSettings.setCCDFlip(horizontal, vertical);
}
QCoro::Task<bool> VantrelClient::setCCDOverclock(int value) { return _ccdSettings.setCCDOverclock(value); }
QCoro::Task<bool> VantrelClient::setCCDUSBSpeed(int value) { return _ccdSettings.setCCDUSBSpeed(value); }
QCoro::Task<bool> VantrelClient::setCCDHighSpeed(bool on) { return _ccdSettings.setCCDHighSpeed(on); }
QCoro::Task<bool> VantrelClient::setCCDMonoBin(bool on) { return _ccdSettings.setCCDMonoBin(on); }
QCoro::Task<bool> VantrelClient::setCCDCooling(double celsius) { return _ccdSettings.setCCDCooling(celsius); }
QCoro::Task<bool> VantrelClient::setCCDBayerPattern(int index) { return _ccdSettings.setCCDBayerPattern(index); }
QCoro::Task<bool> VantrelClient::setCCDROI(int x, int y, int width, int height) {
    return _ccdSettings.setCCDROI(x, y, width, height);
}
QCoro::Task<bool> VantrelClient::setCCDImageFormat(QString format) { return _ccdSettings.setCCDImageFormat(std::move(format)); }
void VantrelClient::getCCDAllSettings() { _ccdSettings.getCCDAllSettings(); }
QCoro::Task<> VantrelClient::restoreOriginalCCDSettings() { return _ccdSettings.restoreOriginalCCDSettings(); }
QVariantMap VantrelClient::getCurrentCCDSettingsState() const { return _ccdSettings.getCurrentCCDSettingsState(); }

QCoro::Task<bool> VantrelClient::startCheckingDSLR(int timeoutMs) { return _dslr.startCheckingDSLR(timeoutMs); }
QCoro::Task<bool> VantrelClient::getDSLROptions() { return _dslr.getDSLROptions(); }
bool VantrelClient::getDSLRSettings() { return _dslr.getDSLRSettings(); }
bool VantrelClient::setDSLRISO(const QString& iso) { return _dslr.setDSLRISO(iso); }
bool VantrelClient::setDSLRShutterSpeed(const QString& speed) { return _dslr.setDSLRShutterSpeed(speed); }
bool VantrelClient::setDSLRAperture(double fNumber) { return _dslr.setDSLRAperture(fNumber); }
bool VantrelClient::setDSLRPictureStyle(const QString& style) { return _dslr.setDSLRPictureStyle(style); }
bool VantrelClient::setDSLRImageFormat(const QString& format) { return _dslr.setDSLRImageFormat(format); }
bool VantrelClient::setDSLRWhiteBalance(const QString& whiteBalance) { return _dslr.setDSLRWhiteBalance(whiteBalance); }
QCoro::Task<std::optional<DslrStorage>> VantrelClient::getDSLRStorage() { return _dslr.getDSLRStorage(); }
QCoro::Task<bool> VantrelClient::formatDSLRStorage() { return _dslr.formatDSLRStorage(); }
QCoro::Task<std::optional<DslrRawFlush>> VantrelClient::flushDSLRRaw() { return _dslr.flushDSLRRaw(); }
