/*
 * Moves the client between roles by closing its connection and opening a new one. The server's
 * revoked, free and released messages raise a notice and call switchConnection, which lets one
 * loop at a time tear down, connect and wait for the role decision. A granted redirect runs beside
 * that loop: it replaces the channel, hands over the control ticket if there is one, settles the
 * role and sends the start-up requests. The two meet through _redirect, on which the loop waits,
 * and _again, which asks the loop for another round. After a co_await, members are touched only
 * once the AliveGuard has shown that the object still exists.
 */
#include "device/vantrel_role_switch.h"

#include "device/device_notices.h"
#include "device/revoke_reason.h"
#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/sleep.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_link.h"

#include <exception>

namespace {

// Used for log text only; a value outside the enum also reads as "Viewer".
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
// The redirect: the old listener stops this long before its channel closes, the new connection
// starts this long after, and the main server gets this much more before it is contacted.
constexpr int kRedirectListenerStopMs = 50;
constexpr int kRedirectSettleMs = 100;
constexpr int kMainServerExtraMs = 300;
// The main server gets this long before the start-up requests; each request this long after it.
constexpr int kMainServerReadyMs = 250;
constexpr int kBurstStepMs = 200;
// The capture status replies are in before the hardware status is asked.
constexpr int kCaptureStatusSettleMs = 1000;
// A refused control ticket is tried once more after this.
constexpr int kTicketRetryMs = 500;
// A switch waits this long after its tear-down before it connects, and a switch run again this
// long before it starts.
constexpr int kAfterTeardownMs = 200;
constexpr int kSwitchAgainMs = 300;
// The server's role messages switch after these delays.
constexpr int kRevokedSwitchMs = 300;
constexpr int kReleasedSwitchMs = 200;

} // namespace

VantrelRoleSwitch::VantrelRoleSwitch(Parts parts) : _parts(parts) {
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(VantrelCommands::MASTER_HANDSHAKE, [this](const QByteArray& p) { _handleMasterHandshake(p); });
    dispatcher.setHandler(VantrelCommands::MASTER_REVOKED, [this](const QByteArray& p) { _handleMasterRevoked(p); });
    dispatcher.setHandler(VantrelCommands::MASTER_AVAILABLE, [this](const QByteArray& p) { _handleMasterAvailable(p); });
    dispatcher.setHandler(VantrelCommands::RELEASE_CONTROL, [this](const QByteArray& p) { _handleReleaseControlResponse(p); });
}

void VantrelRoleSwitch::reset(VantrelReset reason) {
    // Only lost replies end a waiting handshake. The roleSwitch reset that _teardownForRoleSwitch
    // sends out leaves it alone.
    if (reason == VantrelReset::repliesLost) _handshake.clear();
}

void VantrelRoleSwitch::startRedirect(quint16 port, MasterPortReply reply) {
    // The task is dropped, so the caller does not wait. A QCoro task runs at once up to its first
    // wait, so _redirect is already set when this returns, and later code can wait on that record.
    _performRedirectToMasterServer(port, std::move(reply));
}

// Works in stages with a wait between them: close the old channel, open the new one, settle the
// role, then send the requests. Both arguments are taken by value because the coroutine outlives
// the call that started it.
QCoro::Task<> VantrelRoleSwitch::_performRedirectToMasterServer(quint16 port, MasterPortReply reply) {
    AliveGuard alive(_parts.lifetime);
    VantrelConnection& connection = _parts.connection;
    // Taken before the first wait. If the connection's generation differs later, a newer attempt
    // owns the connection and this redirect must leave it alone.
    const quint64 generation = connection.connectionGeneration();
    Completion<std::monostate> done;
    _redirect = done;
    // Ends the redirect's record however it leaves.
    auto finish = [this, &alive, done]() mutable {
        // Clears only its own record: a later redirect may have put another one in _redirect. The
        // completion on the next line runs even when the object is gone, so that a waiter still
        // wakes.
        if (alive && _redirect == done) _redirect.reset();
        done.complete(std::monostate{});
    };
    // The order matters: alive is tested first because the connection reference may not be used
    // once the object is gone.
    auto overtaken = [&] { return !alive || connection.isDisposed() || generation != connection.connectionGeneration(); };
    const std::optional<QByteArray> ticket = reply.ticket;

    try {
        if (connection.channel()) {
            connection.stopListeningToServer();
            co_await sleepFor(kRedirectListenerStopMs);
            if (!alive) co_return finish();
            connection.dropChannel();
        }
        co_await sleepFor(kRedirectSettleMs);
        if (!alive) co_return finish();
        connection.resetConnectionState();
        // With an open channel the main server is contacted after 50 + 100 + 300 = 450 ms, another
        // port after 150 ms. Without a channel to close, both are 50 ms shorter.
        if (port == VantrelFrame::kMainPort) {
            co_await sleepFor(kMainServerExtraMs);
            if (!alive) co_return finish();
        }
        if (overtaken()) co_return finish();

        ByteChannelPtr channel = co_await connection.openSocket(port, VantrelConnection::kSocketTimeoutMs);
        if (overtaken()) {
            // The connection has not adopted this channel yet, so nobody else would close it.
            if (channel) channel->destroy();
            co_return finish();
        }
        connection.adoptChannel(channel);

        // Without a ticket the port alone decides: the main port makes this client the master, any
        // other port does not. With a ticket the role comes from the byte the main server answers.
        if (!ticket) {
            connection.setMasterClient(port == VantrelFrame::kMainPort);
            _parts.state.updateMasterClientStatus(connection.isMasterClient());
        } else {
            const std::optional<quint8> granted = co_await _sendMasterHandshake(*ticket);
            if (overtaken()) co_return finish();
            // A failed send, an empty reply, lost replies and the time limit all arrive here as no
            // value. Throwing takes them through the same clean-up and retry as a failed socket.
            if (!granted) throw VantrelClientError(QStringLiteral("main server did not accept the control ticket"));
            // An accepted ticket makes the single retry available again for a later one.
            _ticketRetry = false;
            connection.setMasterClient(true);
            _parts.state.updateAccessInfo(QString(), reply.userName, AccessResult::granted, clientRoleFromByte(*granted));
            addDebugMessage(QStringLiteral("Main server confirmed control as ") + roleLabel(_parts.state.clientRole()) +
                            QStringLiteral(" (") + reply.userName + QLatin1Char(')'));
        }
        // Must come after the role is set, because _runSwitches reads isMasterClient right after
        // its wait for the decision. _redirect is still set here, so that loop can also wait for
        // the start-up requests below.
        connection.completeRoleDecision(true);

        if (connection.isMasterClient()) {
            addDebugMessage(QStringLiteral("Waiting for main server to be ready before sending initial commands..."));
            co_await sleepFor(kMainServerReadyMs);
            if (!alive) co_return finish();
            co_await _startupBurst(channel, ticket.has_value());
            if (!alive) co_return finish();
        }
        // The start-up requests take seconds and also stop early when the channel is replaced, so
        // the channel is compared again before more is asked on it.
        if (connection.channel() == channel) {
            const VantrelClientHooks& hooks = _parts.hooks;
            VantrelClientHooks::run(hooks.pointing.requestTrackingState);
            _parts.link.queue().queueCommand(VantrelCommands::CHAT_HISTORY);
            VantrelClientHooks::run(hooks.scripts.requestScriptList);
            VantrelClientHooks::run(hooks.scripts.requestScriptState);
            addDebugMessage(QStringLiteral("✓ Successfully redirected to ") +
                            (connection.isMasterClient() ? QStringLiteral("main server") : QStringLiteral("target server")) +
                            QStringLiteral(" on port %1").arg(port));
        }
    } catch (const std::exception& error) {
        // An overtaken redirect must not drop the link, which by now may belong to a newer
        // attempt.
        if (overtaken()) co_return finish();
        addDebugMessage(QStringLiteral("Failed to redirect to master server: ") + QString::fromUtf8(error.what()));
        connection.dropRedirectedLink();
        // Any failure with a ticket counts, not just a refusal. The first sets the flag and asks
        // for a switch; a second one in a row finds the flag set and stops there, which prevents
        // an endless loop of reconnects.
        if (ticket && !_ticketRetry) {
            _ticketRetry = true;
            // Not awaited on purpose: a running switch may itself be waiting for this redirect to
            // finish, and the two would hold each other up until the time limit.
            switchConnection(kTicketRetryMs);
        }
    }
    finish();
}

// Sends the start-up requests one by one and gives up quietly as soon as the channel is no longer
// the connection's. The fixed waits add up to 2000 ms with a ticket (three steps of 200, then
// 1000, 200 and 200) and 2200 ms without, on top of the time taken by the sends.
QCoro::Task<> VantrelRoleSwitch::_startupBurst(ByteChannelPtr channel, bool withTicket) {
    AliveGuard alive(_parts.lifetime);
    const VantrelConnection& connection = _parts.connection;
    auto current = [&] { return alive && !connection.isDisposed() && connection.channel() == channel; };
    // Tells whether to go on: false when the channel was already stale, in which case nothing is
    // sent, or when it became stale during the send or the pause after it.
    auto step = [&](VantrelCommands command) -> QCoro::Task<bool> {
        if (!current()) co_return false;
        co_await _parts.link.wire().sendCommand(command);
        if (!alive) co_return false;
        co_await sleepFor(kBurstStepMs);
        co_return current();
    };
    try {
        if (!withTicket && !co_await step(VantrelCommands::GET_GUIDE_STATUS)) co_return;
        for (VantrelCommands command : {VantrelCommands::GET_GUIDE_STATUS, VantrelCommands::GET_CAMERA_DRIVER_TYPE,
                                        VantrelCommands::GET_CAPTURE_STATUS}) {
            if (!co_await step(command)) co_return;
        }
        addDebugMessage(QStringLiteral("Waiting for capture status responses to be processed..."));
        co_await sleepFor(kCaptureStatusSettleMs);
        if (!co_await step(VantrelCommands::GET_HW_STATUS)) co_return;
        const VantrelClientHooks& hooks = _parts.hooks;
        VantrelClientHooks::run(hooks.pointing.askRaDecSwapStates);
        co_await sleepFor(kBurstStepMs);
        if (!current()) co_return;
        addDebugMessage(QStringLiteral("Essential status commands sent - handshake complete"));

        VantrelState& state = _parts.state;
        // Read only now, after the pause that lets the capture status replies update the state.
        // Without an active capture there is no camera to restore and no polling to restart.
        if (!state.captureActive()) co_return;
        addDebugMessage(QStringLiteral("Active capture detected - querying server for active camera"));
        // An unset hook gives an empty answer, which leads to the preferences below, as does a
        // text that names no known imager.
        const QString answer = hooks.cameras.askActiveImagerType ? co_await hooks.cameras.askActiveImagerType() : QString();
        if (!current()) co_return;
        if (!answer.isEmpty() && imagerTypeFromText(answer) != ImagerType::none) {
            addDebugMessage(QStringLiteral("✓ Active capture camera restored from server: ") + answer);
        } else {
            addDebugMessage(QStringLiteral("Server returned no active camera - restoring the camera description from preferences"));
            // Only these two camera types have a description to restore; any other value is just
            // logged, and the polling check below still runs.
            const CaptureCamera camera = state.captureCameraType();
            if (camera == CaptureCamera::dslr || camera == CaptureCamera::ccd) {
                const ImagerType type = camera == CaptureCamera::dslr ? ImagerType::dslr : ImagerType::ccd;
                const bool restored =
                    hooks.cameras.restoreCameraFromPreferences && co_await hooks.cameras.restoreCameraFromPreferences(type);
                if (!current()) co_return;
                if (restored) addDebugMessage(QStringLiteral("✓ Camera description restored from preferences: ") + toText(type));
            } else {
                addDebugMessage(QStringLiteral("Unknown active camera type: ") + toText(camera));
            }
        }
        // A missing query hook counts as not polling, so the start hook is run.
        const bool polling = hooks.capture.captureStatusPollingRunning && hooks.capture.captureStatusPollingRunning();
        if (!polling) {
            addDebugMessage(QStringLiteral("Restarting capture status polling after reconnect"));
            VantrelClientHooks::run(hooks.capture.startCaptureStatusPolling);
        }
    } catch (const std::exception& error) {
        // The error ends here, so the redirect still goes on to its remaining requests: a failed
        // start-up request does not undo the role already granted.
        if (alive)
            addDebugMessage(QStringLiteral("Warning: Failed to send initial commands: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<std::optional<quint8>> VantrelRoleSwitch::_sendMasterHandshake(QByteArray ticket) {
    AliveGuard alive(_parts.lifetime);
    // The slot is opened before the ticket is sent, so that a quick answer finds someone waiting.
    // A second handshake would end an older one with nothing.
    const PendingRequest<quint8> request = _handshake.begin();
    const bool sent = co_await _parts.link.wire().sendCommand(VantrelCommands::MASTER_HANDSHAKE, ticket);
    if (!alive) co_return std::nullopt;
    if (!sent) {
        // No answer can be expected for a ticket that was not sent, so the slot is given up at
        // once instead of after 5000 ms.
        request.release();
        co_return std::nullopt;
    }
    co_return co_await request.wait(kHandshakeWaitMs);
}

void VantrelRoleSwitch::_handleMasterHandshake(const QByteArray& payload) {
    // An empty reply ends the wait with no value, which the redirect treats as a refusal.
    // Otherwise the first byte is the granted role and further bytes are ignored.
    if (payload.isEmpty()) {
        _handshake.clear();
        return;
    }
    _handshake.complete(quint8(payload[0]));
}

void VantrelRoleSwitch::_handleMasterRevoked(const QByteArray& payload) {
    // A message without a reason byte is still obeyed: it reads as unknown, gives the controlEnded
    // notice and switches like the others.
    const RevokeReason reason = payload.isEmpty() ? RevokeReason::unknown : revokeReasonFromByte(quint8(payload[0]));
    addDebugMessage(QStringLiteral("Control revoked: ") + revokeReasonText(reason));
    using Kind = RoleChangeNotice::Kind;
    Kind kind = Kind::controlEnded;
    switch (reason) {
    case RevokeReason::adminTakeover: kind = Kind::adminTookControl; break;
    case RevokeReason::takenBack: kind = Kind::takenBack; break;
    case RevokeReason::script: kind = Kind::scriptTookControl; break;
    default: break;
    }
    DeviceNotices::instance().raise(RoleChangeNotice{.kind = kind});
    // The camera sessions are cleared at once, ahead of the 300 ms delay, so that no frames are
    // requested under a role that has ended.
    clearDslrAfterLeavingControl();
    switchConnection(kRevokedSwitchMs);
}

void VantrelRoleSwitch::_handleMasterAvailable(const QByteArray&) {
    // A view-only login does not want control, so it keeps its present connection.
    if (_parts.connection.login().viewOnly) return;
    addDebugMessage(QStringLiteral("Pi says control is free for this client - reconnecting"));
    // Offered on a loan, it is not taken back: it is the lender's to give.
    const PiUsers users = _parts.state.users();
    // Both conditions are needed, since the lent notice names the lender; a loan whose lender is
    // not known is announced as free control.
    if (users.borrowedBy(_parts.state.userName()) && !users.lenderName().isEmpty())
        DeviceNotices::instance().raise(
            RoleChangeNotice{.kind = RoleChangeNotice::Kind::lent, .lender = users.lenderName()});
    else
        DeviceNotices::instance().raise(RoleChangeNotice{.kind = RoleChangeNotice::Kind::free});
    // Without a delay the tear-down runs before this call returns, unless a switch is already
    // under way.
    switchConnection();
}

void VantrelRoleSwitch::_handleReleaseControlResponse(const QByteArray&) {
    addDebugMessage(QStringLiteral("Control released - reconnecting as viewer"));
    DeviceNotices::instance().raise(RoleChangeNotice{.kind = RoleChangeNotice::Kind::released});
    clearDslrAfterLeavingControl();
    switchConnection(kReleasedSwitchMs);
}

// Covers more than the DSLR: guider frame requests stop and the CCD session is cleared too. The
// requests are stopped before the sessions they belong to are cleared.
void VantrelRoleSwitch::clearDslrAfterLeavingControl() {
    VantrelClientHooks::run(_parts.hooks.imaging.stopDslrLiveViewFrameRequests);
    VantrelClientHooks::run(_parts.hooks.guider.stopGuiderFrameRequests);
    _parts.state.clearDslrSession();
    _parts.state.clearCcdSession();
}

// The first caller runs the loop and later callers join it. A joining caller's delay is not used:
// a release (200 ms) arriving during a switch asks for another round, which starts after 300 ms.
// Several such calls during one round add up to a single further round.
QCoro::Task<> VantrelRoleSwitch::switchConnection(int delayMs) {
    AliveGuard alive(_parts.lifetime);
    if (_switch) {
        _again = true;
        // A copy is waited on because the running switch empties _switch when it ends.
        const Completion<std::monostate> running = *_switch;
        co_await running.wait(kLongestWaitMs);
        co_return;
    }
    Completion<std::monostate> running;
    // Set before the loop starts, so that a call made during the tear-down joins this switch and
    // does not start a second one.
    _switch = running;
    co_await _runSwitches(delayMs);
    // The record goes before the waiters are woken, so that a waiter asking for a new switch
    // starts one and does not join the one that has ended.
    if (alive && _switch == running) _switch.reset();
    running.complete(std::monostate{});
}

QCoro::Task<> VantrelRoleSwitch::_runSwitches(int delayMs) {
    AliveGuard alive(_parts.lifetime);
    VantrelConnection& connection = _parts.connection;
    auto gone = [&] { return !alive || connection.isDisposed(); };
    do {
        // Cleared at the start of the round, so a request made from here on, even during the
        // delay, counts as new and is not lost in this round.
        _again = false;
        if (delayMs > 0) {
            co_await sleepFor(delayMs);
            if (gone()) co_return;
        }
        _teardownForRoleSwitch();
        co_await sleepFor(kAfterTeardownMs);
        if (gone()) co_return;
        try {
            const bool connected = co_await connection.connect();
            if (gone()) co_return;
            if (!connected) break;
            co_await connection.waitForRoleDecision();
            if (gone()) co_return;
            // Only a master resumes live view, and not when another round is due, since its
            // tear-down would stop the view again.
            if (connection.isMasterClient() && !_again) {
                // The role decision comes before the redirect's start-up requests are through;
                // live view waits for those too.
                if (_redirect) {
                    const Completion<std::monostate> redirect = *_redirect;
                    co_await redirect.wait(kLongestWaitMs);
                    if (gone()) co_return;
                }
                // Asked again because a new switch may have been requested during the wait for the
                // redirect.
                if (!_again) VantrelClientHooks::run(_parts.hooks.imaging.resumeMasterLiveView);
            }
        } catch (const std::exception& error) {
            if (gone()) co_return;
            addDebugMessage(QStringLiteral("Role switch failed: ") + QString::fromUtf8(error.what()));
            break;
        }
        delayMs = kSwitchAgainMs;
    } while (_again);
}

// Ends what the old role had running, then the role itself. Running attempts are abandoned before
// the socket is cleaned up, and the state reports the server as disconnected only once the rest is
// done.
void VantrelRoleSwitch::_teardownForRoleSwitch() {
    VantrelConnection& connection = _parts.connection;
    const VantrelClientHooks& hooks = _parts.hooks;
    connection.abandonRunningAttempts();
    connection.cleanupSocket();
    // Has to run before clearRole, because it reads the old role to decide what to reset.
    _stopAllViewerTimers();
    VantrelClientHooks::run(hooks.capture.stopCaptureStatusPolling);
    VantrelClientHooks::run(hooks.capture.resetLastCaptureStatus);
    VantrelClientHooks::run(hooks.guider.stopGuiderFrameRequests);
    VantrelClientHooks::run(hooks.imaging.cancelCcdLiveViewTimer);
    VantrelClientHooks::run(hooks.imaging.cancelDslrLiveViewTimers);
    // Both flags are cleared here whatever the old role was; _stopAllViewerTimers does so only for
    // a viewer.
    _parts.state.updateDSLRLiveViewState(false);
    _parts.state.updateCCDLiveViewState(false);
    _parts.components.reset(VantrelReset::roleSwitch);
    connection.clearRole();
    VantrelClientHooks::run(hooks.capture.clearCaptureBookkeeping);
    _parts.state.updateServerConnection(false);
}

void VantrelRoleSwitch::_cancelViewerPollTimers() { VantrelClientHooks::run(_parts.hooks.imaging.cancelViewerPollTimers); }

void VantrelRoleSwitch::_stopAllViewerTimers() {
    _cancelViewerPollTimers();
    const VantrelConnection& connection = _parts.connection;
    // The poll timers above stop for every role, but the live view marks are taken back only for a
    // client that is a viewer and not the master.
    if (connection.isViewerMode() && !connection.isMasterClient()) {
        VantrelClientHooks::run(_parts.hooks.imaging.markDslrLiveViewOff);
        VantrelClientHooks::run(_parts.hooks.imaging.markCcdLiveViewOff);
        _parts.state.updateDSLRLiveViewState(false);
        _parts.state.updateCCDLiveViewState(false);
        addDebugMessage(QStringLiteral("Viewer live view state reset - timers stopped"));
    }
}
