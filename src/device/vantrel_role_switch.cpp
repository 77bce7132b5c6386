#include "device/vantrel_role_switch.h"

#include "device/vantrel_state.h"
#include "device/revoke_reason.h"
#include "platform/debug_log.h"
#include "platform/sleep.h"
#include "platform/display_snack_bar.h"
#include "device/vantrel_access_flow.h"
#include "device/vantrel_client.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_control.h"

#include <exception>

namespace {

QString roleLabel(ClientRole role) {
    switch (role) {
    case ClientRole::admin: return QStringLiteral("Admin");
    case ClientRole::master: return QStringLiteral("Master");
    case ClientRole::viewer: break;
    }
    return QStringLiteral("Viewer");
}

// Redirects and switches wait for sockets, handshakes and each other; none waits longer than this.
constexpr int kLongestWaitMs = 3 * 60 * 1000;

} // namespace

VantrelRoleSwitch::VantrelRoleSwitch(VantrelClient& client) : _client(client) {}

void VantrelRoleSwitch::startRedirect(quint16 port) { _performRedirectToMasterServer(port); }

QCoro::Task<> VantrelRoleSwitch::_performRedirectToMasterServer(quint16 port) {
    AliveGuard alive(&_client);
    VantrelLinkBook& book = _client.book();
    VantrelConnection& connection = _client.connection();
    const std::optional<MasterPortReply> reply = _client.accessFlow().takeKeptReply();
    const quint64 generation = book.connectionGeneration;
    Completion<std::monostate> done;
    _redirect = done;
    // Ends the redirect's record however it leaves.
    auto finish = [this, &alive, done]() mutable {
        if (alive && _redirect == done) _redirect.reset();
        done.complete(std::monostate{});
    };
    auto overtaken = [&] { return !alive || _client.isDisposed() || generation != book.connectionGeneration; };
    const std::optional<QByteArray> ticket = reply ? reply->ticket : std::nullopt;

    try {
        if (book.channel) {
            connection._stopListeningToServer();
            co_await sleepFor(50);
            if (!alive) co_return finish();
            if (book.channel) {
                book.channel->close();
                book.channel.reset();
            }
        }
        co_await sleepFor(100);
        if (!alive) co_return finish();
        connection._resetConnectionState();
        if (port == VantrelConnection::kMainPort) {
            co_await sleepFor(300);
            if (!alive) co_return finish();
        }
        if (overtaken()) co_return finish();

        ByteChannelPtr channel = co_await connection._openSocket(port, VantrelConnection::kSocketTimeoutMs);
        if (overtaken()) {
            if (channel) channel->destroy();
            co_return finish();
        }
        book.channel = channel;
        book.isConnected = true;
        _client.state()->updateServerConnection(true);
        connection._startListeningToServer();

        if (!ticket) {
            book.isMasterClient = port == VantrelConnection::kMainPort;
            _client.state()->updateMasterClientStatus(book.isMasterClient);
        } else {
            const std::optional<quint8> granted = co_await _sendMasterHandshake(*ticket);
            if (overtaken()) co_return finish();
            if (!granted) throw VantrelClientError(QStringLiteral("main server did not accept the control ticket"));
            _ticketRetry = false;
            book.isMasterClient = true;
            _client.state()->updateAccessInfo(QString(), reply->userName, AccessResult::granted, clientRoleFromByte(*granted));
            addDebugMessage(QStringLiteral("Main server confirmed control as ") + roleLabel(_client.state()->clientRole()) +
                            QStringLiteral(" (") + reply->userName + QLatin1Char(')'));
        }
        connection._completeRoleDecision(true);

        if (book.isMasterClient) {
            addDebugMessage(QStringLiteral("Waiting for main server to be ready before sending initial commands..."));
            co_await sleepFor(250);
            if (!alive) co_return finish();
            co_await _startupBurst(channel, ticket.has_value());
            if (!alive) co_return finish();
        }
        if (book.channel == channel) {
            VantrelClientHooks::run(_client.hooks().requestTrackingState);
            _client.control().requestChatHistory();
            VantrelClientHooks::run(_client.hooks().requestScriptList);
            VantrelClientHooks::run(_client.hooks().requestScriptState);
            addDebugMessage(QStringLiteral("✓ Successfully redirected to ") +
                            (book.isMasterClient ? QStringLiteral("main server") : QStringLiteral("target server")) +
                            QStringLiteral(" on port %1").arg(port));
        }
    } catch (const std::exception& error) {
        if (overtaken()) co_return finish();
        addDebugMessage(QStringLiteral("Failed to redirect to master server: ") + QString::fromUtf8(error.what()));
        // The refused channel is dropped as well, so nothing more is read from it.
        connection._stopListeningToServer();
        book.isConnected = false;
        book.isMasterClient = false;
        _client.state()->updateServerConnection(false);
        _client.state()->updateMasterClientStatus(false);
        connection._completeRoleDecision(false);
        if (ticket && !_ticketRetry) {
            _ticketRetry = true;
            _switchConnection(500);
        }
    }
    finish();
}

QCoro::Task<> VantrelRoleSwitch::_startupBurst(ByteChannelPtr channel, bool withTicket) {
    AliveGuard alive(&_client);
    VantrelLinkBook& book = _client.book();
    auto current = [&] { return alive && !_client.isDisposed() && book.channel == channel; };
    auto step = [&](VantrelCommands command) -> QCoro::Task<bool> {
        if (!current()) co_return false;
        co_await _client._sendCommand(command);
        if (!alive) co_return false;
        co_await sleepFor(200);
        co_return current();
    };
    try {
        if (!withTicket && !co_await step(VantrelCommands::GET_GUIDE_STATUS)) co_return;
        for (VantrelCommands command : {VantrelCommands::GET_GUIDE_STATUS, VantrelCommands::GET_CAMERA_DRIVER_TYPE,
                                        VantrelCommands::GET_CAPTURE_STATUS}) {
            if (!co_await step(command)) co_return;
        }
        addDebugMessage(QStringLiteral("Waiting for capture status responses to be processed..."));
        co_await sleepFor(1000);
        if (!co_await step(VantrelCommands::GET_HW_STATUS)) co_return;
        VantrelClientHooks::run(_client.hooks().askRaDecSwapStates);
        co_await sleepFor(200);
        if (!current()) co_return;
        addDebugMessage(QStringLiteral("Essential status commands sent - handshake complete"));

        VantrelState& state = *_client.state();
        if (!state.captureActive()) co_return;
        addDebugMessage(QStringLiteral("Active capture detected - querying server for active camera"));
        const VantrelClientHooks& hooks = _client.hooks();
        const QString type = hooks.askActiveImagerType ? co_await hooks.askActiveImagerType() : QStringLiteral("none");
        if (!current()) co_return;
        if (!type.isEmpty() && type != QLatin1String("none")) {
            addDebugMessage(QStringLiteral("✓ Active capture camera restored from server: ") + type);
        } else {
            addDebugMessage(QStringLiteral("Server returned no active camera - restoring the camera description from preferences"));
            const QString cameraType = state.captureCameraType();
            if (cameraType == QLatin1String("dslr") || cameraType == QLatin1String("ccd")) {
                const bool restored = hooks.restoreCameraFromPreferences && co_await hooks.restoreCameraFromPreferences(cameraType);
                if (!current()) co_return;
                if (restored) addDebugMessage(QStringLiteral("✓ Camera description restored from preferences: ") + cameraType);
            } else {
                addDebugMessage(QStringLiteral("Unknown active camera type: ") + cameraType);
            }
        }
        const bool polling = hooks.captureStatusPollingRunning && hooks.captureStatusPollingRunning();
        if (!polling) {
            addDebugMessage(QStringLiteral("Restarting capture status polling after reconnect"));
            VantrelClientHooks::run(hooks.startCaptureStatusPolling);
        }
    } catch (const std::exception& error) {
        if (alive)
            addDebugMessage(QStringLiteral("Warning: Failed to send initial commands: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<std::optional<quint8>> VantrelRoleSwitch::_sendMasterHandshake(QByteArray ticket) {
    AliveGuard alive(&_client);
    const PendingRequest<quint8> request = _handshake.begin();
    const bool sent = co_await _client._sendCommand(VantrelCommands::MASTER_HANDSHAKE, ticket);
    if (!alive) co_return std::nullopt;
    if (!sent) {
        request.release();
        co_return std::nullopt;
    }
    co_return co_await request.wait(kHandshakeWaitMs);
}

void VantrelRoleSwitch::_handleMasterHandshake(const QByteArray& payload) {
    if (payload.isEmpty()) {
        _handshake.clear();
        return;
    }
    _handshake.complete(quint8(payload[0]));
}

void VantrelRoleSwitch::_handleMasterRevoked(const QByteArray& payload) {
    const RevokeReason reason = payload.isEmpty() ? RevokeReason::unknown : revokeReasonFromByte(quint8(payload[0]));
    addDebugMessage(QStringLiteral("Control revoked: ") + revokeReasonText(reason));
    switch (reason) {
    case RevokeReason::adminTakeover: DisplaySnackBar::show(QStringLiteral("An admin took control - you are now a viewer")); break;
    case RevokeReason::takenBack:
        DisplaySnackBar::show(QStringLiteral("The master who lent you control took it back - you are now a viewer"));
        break;
    case RevokeReason::script: DisplaySnackBar::show(QStringLiteral("A scheduled script took control - you are now a viewer")); break;
    default: DisplaySnackBar::show(QStringLiteral("Control ended - reconnecting as viewer")); break;
    }
    _clearDslrAfterLeavingControl();
    _switchConnection(300);
}

void VantrelRoleSwitch::_handleMasterAvailable(const QByteArray&) {
    if (_client.connection().login().viewOnly) return;
    addDebugMessage(QStringLiteral("Pi says control is free for this phone - reconnecting"));
    DisplaySnackBar::show(QStringLiteral("Control is free - taking it back"));
    _switchConnection();
}

void VantrelRoleSwitch::_handleReleaseControlResponse(const QByteArray&) {
    addDebugMessage(QStringLiteral("Control released - reconnecting as viewer"));
    DisplaySnackBar::show(QStringLiteral("Control released - you are now a viewer"));
    _clearDslrAfterLeavingControl();
    _switchConnection(200);
}

void VantrelRoleSwitch::_clearDslrAfterLeavingControl() {
    VantrelClientHooks::run(_client.hooks().stopDslrLiveViewFrameRequests);
    VantrelClientHooks::run(_client.hooks().stopGuiderFrameRequests);
    _client.state()->clearDslrSession();
    _client.state()->clearCcdSession();
}

QCoro::Task<> VantrelRoleSwitch::_switchConnection(int delayMs) {
    AliveGuard alive(&_client);
    if (_switch) {
        _again = true;
        const Completion<std::monostate> running = *_switch;
        co_await running.wait(kLongestWaitMs);
        co_return;
    }
    Completion<std::monostate> running;
    _switch = running;
    co_await _runSwitches(delayMs);
    if (alive && _switch == running) _switch.reset();
    running.complete(std::monostate{});
}

QCoro::Task<> VantrelRoleSwitch::_runSwitches(int delayMs) {
    AliveGuard alive(&_client);
    auto gone = [&] { return !alive || _client.isDisposed(); };
    VantrelLinkBook& book = _client.book();
    do {
        _again = false;
        if (delayMs > 0) {
            co_await sleepFor(delayMs);
            if (gone()) co_return;
        }
        _teardownForRoleSwitch();
        co_await sleepFor(200);
        if (gone()) co_return;
        try {
            const bool connected = co_await _client.connection().connect();
            if (gone()) co_return;
            if (!connected) break;
            co_await _client.connection().waitForRoleDecision();
            if (gone()) co_return;
            if (book.isMasterClient && !_again) {
                if (_redirect) {
                    const Completion<std::monostate> redirect = *_redirect;
                    co_await redirect.wait(kLongestWaitMs);
                    if (gone()) co_return;
                }
                if (!_again) VantrelClientHooks::run(_client.hooks().resumeMasterLiveView);
            }
        } catch (const std::exception& error) {
            if (gone()) co_return;
            addDebugMessage(QStringLiteral("Role switch failed: ") + QString::fromUtf8(error.what()));
            break;
        }
        delayMs = 300;
    } while (_again);
}

void VantrelRoleSwitch::_teardownForRoleSwitch() {
    VantrelLinkBook& book = _client.book();
    VantrelConnection& connection = _client.connection();
    const VantrelClientHooks& hooks = _client.hooks();
    ++book.connectionGeneration;
    connection._failPendingReplies();
    connection._completeRoleDecision(false);
    _client.accessFlow().forgetKeptReply();
    connection._cleanupSocket();
    _stopAllViewerTimers();
    VantrelClientHooks::run(hooks.stopCaptureStatusPolling);
    VantrelClientHooks::run(hooks.resetLastCaptureStatus);
    VantrelClientHooks::run(hooks.stopGuiderFrameRequests);
    VantrelClientHooks::run(hooks.cancelCcdLiveViewTimer);
    VantrelClientHooks::run(hooks.cancelDslrLiveViewTimers);
    book.ccdLiveViewRunning = false;
    book.dslrLiveViewRunning = false;
    _client.state()->updateDSLRLiveViewState(false);
        _client.state()->updateCCDLiveViewState(false);
    _client._resetComponents(VantrelReset::roleSwitch);
    book.isMasterClient = false;
    book.isViewerMode = false;
    VantrelClientHooks::run(hooks.clearCaptureBookkeeping);
    _client.state()->updateServerConnection(false);
}

void VantrelRoleSwitch::_cancelViewerPollTimers() { VantrelClientHooks::run(_client.hooks().cancelViewerPollTimers); }

void VantrelRoleSwitch::_stopAllViewerTimers() {
    _cancelViewerPollTimers();
    VantrelLinkBook& book = _client.book();
    if (book.isViewerMode && !book.isMasterClient) {
        book.dslrLiveViewRunning = false;
        book.ccdLiveViewRunning = false;
        _client.state()->updateDSLRLiveViewState(false);
        _client.state()->updateCCDLiveViewState(false);
        addDebugMessage(QStringLiteral("Viewer live view state reset - timers stopped"));
    }
}
