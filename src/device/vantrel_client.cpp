#include "device/vantrel_client.h"

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"
#include "device/chat_room.h"
#include "device/imager_initialization_service.h"
#include "device/vantrel_access_flow.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_control.h"
#include "device/vantrel_role_switch.h"

#include <memory>
#include <stdexcept>

namespace {
std::unique_ptr<VantrelClient>& current() {
    static std::unique_ptr<VantrelClient> client;
    return client;
}
} // namespace

VantrelClient::VantrelClient(VantrelState* state, QObject* parent)
    : QObject(parent), _state(state), _dispatcher(_book),
      _receiver(this, _book,
                [this](QByteArrayView header, const QByteArray& payload) {
                    _dispatcher._processServerData(header, payload);
                }),
      _wire(this, _book), _queue(this, _book, _wire, _receiver), _chatRoom(ChatRoom::instance()),
      _connection(std::make_unique<VantrelConnection>(*this)), _accessFlow(std::make_unique<VantrelAccessFlow>(*this)),
      _roleSwitch(std::make_unique<VantrelRoleSwitch>(*this)), _control(std::make_unique<VantrelControl>(*this)) {
    _components = {&_receiver, &_dispatcher, &_wire, &_queue,
                   _connection.get(), _accessFlow.get(), _roleSwitch.get(), _control.get()};
    _registerRoleHandlers();
    // The camera description of a running capture comes back from the preferences when the
    // device names no active camera after a reconnection.
    _hooks.restoreCameraFromPreferences = [this](QString cameraType) -> QCoro::Task<bool> {
        ImagerInitializationService& service = ImagerInitializationService::instance();
        if (cameraType == QLatin1String("dslr")) return service.restoreDSLRInfoFromPreferences(_state);
        return service.restoreCCDInfoFromPreferences(_state);
    };
    _frameIntervalMs = int(Preferences::instance().getInt(QStringLiteral("frameInterval")).valueOr(1000));
}

VantrelClient::~VantrelClient() = default;

void VantrelClient::_dispose() {
    if (_disposed) return;
    _connection->dispose();
    _disposed = true;
    _queue.clear();
}

void VantrelClient::_registerRoleHandlers() {
    auto on = [this](VantrelCommands command, auto handler) { _dispatcher.setHandler(command, handler); };
    on(VantrelCommands::GET_MASTER_PORT, [this](const QByteArray& p) { _accessFlow->_handleGetMasterPortResponse(p); });
    on(VantrelCommands::AUTH_CHALLENGE, [this](const QByteArray& p) { _accessFlow->_handleAuthChallenge(p); });
    on(VantrelCommands::MASTER_HANDSHAKE, [this](const QByteArray& p) { _roleSwitch->_handleMasterHandshake(p); });
    on(VantrelCommands::MASTER_REVOKED, [this](const QByteArray& p) { _roleSwitch->_handleMasterRevoked(p); });
    on(VantrelCommands::MASTER_AVAILABLE, [this](const QByteArray& p) { _roleSwitch->_handleMasterAvailable(p); });
    on(VantrelCommands::RELEASE_CONTROL, [this](const QByteArray& p) { _roleSwitch->_handleReleaseControlResponse(p); });
    on(VantrelCommands::CHAT_MESSAGE, [this](const QByteArray& p) { _control->_handleChatMessage(p); });
    on(VantrelCommands::CHAT_HISTORY, [this](const QByteArray& p) { _control->_handleChatHistory(p); });
    on(VantrelCommands::LEND_CONTROL, [this](const QByteArray& p) { _control->_handleLendControl(p); });
    on(VantrelCommands::GET_USERS, [this](const QByteArray& p) { _control->_handleUsers(p); });
    on(VantrelCommands::CONTROL_REQUEST, [this](const QByteArray& p) { _control->_handleControlRequest(p); });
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

void VantrelClient::resetInstanceForTests() {
    if (current()) current()->_dispose();
    current().reset();
}

QCoro::Task<bool> VantrelClient::sendCommand(QString name, QByteArray payload) {
    const std::optional<VantrelCommands> command = vantrelCommandByName(name);
    if (!command) {
        addDebugMessage(QStringLiteral("Unknown command: %1").arg(name));
        co_return false;
    }
    co_return co_await _wire._sendCommand(*command, std::move(payload));
}

void VantrelClient::_resetComponents(VantrelReset reason) {
    const std::vector<VantrelComponent*> components = _components;
    for (VantrelComponent* component : components) component->reset(reason);
}

QCoro::Task<bool> VantrelClient::connect() { return _connection->connect(); }
QCoro::Task<bool> VantrelClient::waitForRoleDecision() { return _connection->waitForRoleDecision(); }
bool VantrelClient::hasRole() const { return _connection->hasRole(); }
bool VantrelClient::isOnRelay() const { return _connection->isOnRelay(); }
void VantrelClient::disconnect() { _connection->disconnect(); }
QCoro::Task<> VantrelClient::disconnectFromServer() { return _connection->disconnectFromServer(); }
void VantrelClient::saveConnectionSettings(const QString& host) { _connection->saveConnectionSettings(host); }
void VantrelClient::setLoginCredentials(const std::optional<QString>& name) { _connection->setLoginCredentials(name); }
bool VantrelClient::loginMatches(const QString& name) const { return _connection->loginMatches(name); }
void VantrelClient::setRelaySiteHint(double latitude, double longitude, double elevation) {
    _connection->setRelaySiteHint(latitude, longitude, elevation);
}
void VantrelClient::clearRelaySiteHint() { _connection->clearRelaySiteHint(); }
QCoro::Task<bool> VantrelClient::restartLinGuider() { return _connection->restartLinGuider(); }
QCoro::Task<> VantrelClient::resetForLinGuiderRestart() { return _connection->resetForLinGuiderRestart(); }
QCoro::Task<> VantrelClient::reconnectAfterLinGuiderRestart() { return _connection->reconnectAfterLinGuiderRestart(); }

void VantrelClient::requestUsers() { _control->requestUsers(); }
void VantrelClient::requestChatHistory() { _control->requestChatHistory(); }
QCoro::Task<std::optional<ControlAsk>> VantrelClient::askForControl() { return _control->askForControl(); }
void VantrelClient::cancelControlAsk() { _control->cancelControlAsk(); }
void VantrelClient::declineControlRequest(const QString& name) { _control->declineControlRequest(name); }
QCoro::Task<std::optional<LendResult>> VantrelClient::lendControl(QString name) { return _control->lendControl(std::move(name)); }
QCoro::Task<bool> VantrelClient::requestControl() { return _control->requestControl(); }
QCoro::Task<bool> VantrelClient::forceTakeControl() { return _control->forceTakeControl(); }
QCoro::Task<bool> VantrelClient::takeBackControl() { return _control->takeBackControl(); }
QCoro::Task<bool> VantrelClient::releaseControl() { return _control->releaseControl(); }
QCoro::Task<bool> VantrelClient::reconnectAsViewer() { return _control->reconnectAsViewer(); }
bool VantrelClient::requireControl(const QString& action) { return _control->requireControl(action); }
bool VantrelClient::requireMountIdle(const QString& action) { return _control->requireMountIdle(action); }
bool VantrelClient::requireGuidingStopped(const QString& action) { return _control->requireGuidingStopped(action); }
bool VantrelClient::requireMountControl(const QString& action) { return _control->requireMountControl(action); }
bool VantrelClient::requireSlewControl(const QString& action) { return _control->requireSlewControl(action); }
std::optional<QString> VantrelClient::sendChat(const QString& text) { return _control->sendChat(text); }
