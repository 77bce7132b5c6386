#pragma once

#include "device/control_ask.h"
#include "device/lend_result.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_command_queue.h"
#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"
#include "device/vantrel_dispatcher.h"
#include "device/vantrel_link_book.h"
#include "device/vantrel_receiver.h"
#include "device/vantrel_wire.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class ChatRoom;
class VantrelAccessFlow;
class VantrelConnection;
class VantrelControl;
class VantrelRoleSwitch;
class VantrelState;

// The one process-wide client of the telescope's control server. A facade: the wire and receive
// buffer, the send queue and each later feature (connection, control, guider, cameras, capture,
// mount, site, scripts...) live in components of their own, which share the flags in book().
class VantrelClient : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kBroadcastPort = 5556;
    static constexpr quint16 kMainPort = 5555;

    explicit VantrelClient(VantrelState* state, QObject* parent = nullptr);
    ~VantrelClient() override;

    // Makes a new client over the state the process-wide one; a second call replaces it, after
    // disconnecting and disposing the old one so its sockets, timers and queues stop.
    static VantrelClient& initialize(VantrelState* state);
    static bool isInitialized();
    // Throws std::logic_error before initialize().
    static VantrelClient& instance();
    static void resetInstanceForTests();

    VantrelState* state() const { return _state; }
    VantrelLinkBook& book() { return _book; }
    const VantrelLinkBook& book() const { return _book; }
    VantrelReceiver& receiver() { return _receiver; }
    VantrelDispatcher& dispatcher() { return _dispatcher; }
    VantrelWire& wire() { return _wire; }
    VantrelCommandQueue& commandQueue() { return _queue; }
    ChatRoom& chatRoom() { return _chatRoom; }
    VantrelClientHooks& hooks() { return _hooks; }
    VantrelConnection& connection() { return *_connection; }
    const VantrelConnection& connection() const { return *_connection; }
    VantrelAccessFlow& accessFlow() { return *_accessFlow; }
    VantrelRoleSwitch& roleSwitch() { return *_roleSwitch; }
    VantrelControl& control() { return *_control; }
    // Set once the client was replaced; waits that resume afterwards leave it alone.
    bool isDisposed() const { return _disposed; }
    // The guider frame interval in milliseconds ("frameInterval", 1000 when absent).
    int frameIntervalMs() const { return _frameIntervalMs; }

    bool isConnected() const { return _book.isConnected; }
    bool isMasterClient() const { return _book.isMasterClient; }
    bool isViewerMode() const { return _book.isViewerMode; }
    bool positionPollingPaused() const { return _book.positionPollingPaused; }
    void setPositionPollingPaused(bool paused) { _book.positionPollingPaused = paused; }
    int guiderImagesInFlight() const { return _book.guiderImagesInFlight; }

    // Connection lifecycle.
    QCoro::Task<bool> connect();
    QCoro::Task<bool> waitForRoleDecision();
    bool hasRole() const;
    bool isOnRelay() const;
    void disconnect();
    QCoro::Task<> disconnectFromServer();
    void saveConnectionSettings(const QString& host);
    void setLoginCredentials(const std::optional<QString>& name);
    bool loginMatches(const QString& name) const;
    void setRelaySiteHint(double latitude, double longitude, double elevation);
    void clearRelaySiteHint();
    QCoro::Task<bool> restartLinGuider();
    QCoro::Task<> resetForLinGuiderRestart();
    // Throws VantrelClientError when the guider service is not back within 60 s.
    QCoro::Task<> reconnectAfterLinGuiderRestart();

    // Control sharing, guards and chat.
    void requestUsers();
    void requestChatHistory();
    QCoro::Task<std::optional<ControlAsk>> askForControl();
    void cancelControlAsk();
    void declineControlRequest(const QString& name);
    QCoro::Task<std::optional<LendResult>> lendControl(QString name);
    QCoro::Task<bool> requestControl();
    QCoro::Task<bool> forceTakeControl();
    QCoro::Task<bool> takeBackControl();
    QCoro::Task<bool> releaseControl();
    // Connects again as a viewer under the login set now (after the account signed out).
    QCoro::Task<bool> reconnectAsViewer();
    bool requireControl(const QString& action);
    bool requireMountIdle(const QString& action);
    bool requireGuidingStopped(const QString& action);
    bool requireMountControl(const QString& action);
    bool requireSlewControl(const QString& action);
    // An error text, or none once the message is queued.
    std::optional<QString> sendChat(const QString& text);

    // Sending.
    void queueCommand(VantrelCommands command, QByteArray payload = {}) { _queue.queueCommand(command, std::move(payload)); }
    QCoro::Task<bool> _sendCommand(VantrelCommands command, QByteArray payload = {}) {
        return _wire._sendCommand(command, std::move(payload));
    }
    // Sends the command with exactly this name at once.
    QCoro::Task<bool> sendCommand(QString name, QByteArray payload);
    bool _validateConnectionState(const QString& action) const { return _wire._validateConnectionState(action); }
    bool _isRequestPending(VantrelCommands command, std::optional<qint64> sentMs) const {
        return _queue._isRequestPending(command, sentMs);
    }
    void _performQueueHealthCheck() const { _queue._performQueueHealthCheck(); }
    void _logQueueStatus() const { _queue._logQueueStatus(); }
    void _clearCommandQueueForModeSwitch() { _queue._clearCommandQueueForModeSwitch(); }

    // Receiving: every chunk the listener accepts goes here.
    void _onData(QByteArrayView chunk) { _receiver.onData(chunk); }
    void _processServerData(QByteArrayView header, const QByteArray& payload) {
        _dispatcher._processServerData(header, payload);
    }
    QCoro::Task<void> _waitForLargePayload() { return _receiver._waitForLargePayload(); }
    void _endLargePayload() { _receiver._endLargePayload(); }

    // Feature components register here to take part in every reset, in registration order after
    // the link's own (receiver, dispatcher, wire, queue). The caller keeps ownership.
    void addComponent(VantrelComponent* component) { _components.push_back(component); }
    void _resetComponents(VantrelReset reason);

private:
    void _registerRoleHandlers();
    void _dispose();

    QPointer<VantrelState> _state;
    VantrelLinkBook _book;
    VantrelDispatcher _dispatcher;
    VantrelReceiver _receiver;
    VantrelWire _wire;
    VantrelCommandQueue _queue;
    std::vector<VantrelComponent*> _components;
    ChatRoom& _chatRoom;
    VantrelClientHooks _hooks;
    int _frameIntervalMs = 1000;
    bool _disposed = false;
    std::unique_ptr<VantrelConnection> _connection;
    std::unique_ptr<VantrelAccessFlow> _accessFlow;
    std::unique_ptr<VantrelRoleSwitch> _roleSwitch;
    std::unique_ptr<VantrelControl> _control;
};
