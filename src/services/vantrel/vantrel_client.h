#pragma once

#include "services/vantrel/vantrel_command_queue.h"
#include "services/vantrel/vantrel_commands.h"
#include "services/vantrel/vantrel_component.h"
#include "services/vantrel/vantrel_dispatcher.h"
#include "services/vantrel/vantrel_link_book.h"
#include "services/vantrel/vantrel_receiver.h"
#include "services/vantrel/vantrel_wire.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <vector>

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

    // Makes a new client over the state the process-wide one; a second call replaces it.
    static VantrelClient& initialize(VantrelState* state);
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

    bool isConnected() const { return _book.isConnected; }
    bool isMasterClient() const { return _book.isMasterClient; }
    bool isViewerMode() const { return _book.isViewerMode; }
    bool positionPollingPaused() const { return _book.positionPollingPaused; }
    void setPositionPollingPaused(bool paused) { _book.positionPollingPaused = paused; }
    int guiderImagesInFlight() const { return _book.guiderImagesInFlight; }

    // Sending.
    void queueCommand(VantrelCommands command, QByteArray payload = {}) { _queue.queueCommand(command, std::move(payload)); }
    QCoro::Task<bool> _sendCommand(VantrelCommands command, QByteArray payload) {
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
    QPointer<VantrelState> _state;
    VantrelLinkBook _book;
    VantrelDispatcher _dispatcher;
    VantrelReceiver _receiver;
    VantrelWire _wire;
    VantrelCommandQueue _queue;
    std::vector<VantrelComponent*> _components;
};
