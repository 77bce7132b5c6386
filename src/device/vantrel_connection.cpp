/*
 * Brings up one link to the broadcast server, keeps it while it lives, and takes it up again after
 * a loss or a guider-service restart. A connect attempt opens a channel, sends the access request
 * as its first frame and starts listening; what arrives is handed on, and the role is settled
 * later through the shared role decision. Disconnects and role switches raise a generation
 * counter, and work that has waited compares it with the value it began with to see whether it is
 * still wanted. The coroutines can outlive the client, so after a wait they test their lifetime
 * guard before they touch members. A stream that ends by itself leaves a record of the link and
 * the held role, which the reconnection uses to ask for the same role and to restore the session.
 */
#include "device/vantrel_connection.h"

#include "device/vantrel_state.h"
#include "device/device_notices.h"
#include "device/observer_site.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "device/chat_room.h"
#include "platform/io_byte_channel.h"
#include "accounts/korvo_account.h"
#include "accounts/korvo_relay.h"
#include "accounts/relay_tunnel.h"
#include "device/role_manager.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_component.h"
#include "device/vantrel_frame.h"

#include <QPointer>

#include <cmath>
#include <exception>

namespace {

// How long the access request may stay unanswered before the role wait gives up.
constexpr int kRoleWaitMs = 10000;
constexpr int kRoleWaitThroughRelayMs = 30000;
// Bounds a joined connect attempt; the socket's own limit ends it long before.
constexpr int kAttemptWaitMs = 3 * 60 * 1000;
// The relay answers later than the device itself.
constexpr int kRelayOpenExtraMs = 10000;
// A direct socket's own limit, which only backs up the one on the process clock.
constexpr int kSocketBackstopExtraMs = 60000;
// The guider-service restart: the service gets this long to come back, with these pauses before
// the first and each later attempt, and the new role this long to settle.
constexpr qint64 kRestartDeadlineMs = 60000;
constexpr int kRestartFirstAttemptMs = 3000;
constexpr int kRestartNextAttemptMs = 2000;
constexpr int kRestartMasterSettleMs = 1000;
constexpr int kRestartViewerSettleMs = 5000;
// After reconnecting: before the camera scan, and before reading the asked imager type.
constexpr int kRestartBeforeScanMs = 2000;
constexpr int kRestartBeforeLiveViewMs = 500;

struct ProcessWide {
    QString host;
    std::function<quint16(quint16)> portMap;
    VantrelConnection::ChannelOpener opener;
};

// The values are built on first use, so code that runs during static initialisation can already
// read the host.
ProcessWide& processWide() {
    static ProcessWide values;
    return values;
}

// Rethrowing is the way to get at the type behind an exception_ptr. Something thrown that is not a
// std::exception carries no text and falls through to the fixed answer.
QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// A TCP connection with its time limit on the process clock. A socket that arrives after the
// limit is destroyed.
QCoro::Task<ByteChannelPtr> openDirect(QString host, quint16 port, int timeoutMs) {
    // What the connecting coroutine and the waiting one share. The first to complete the channel
    // decides the race; the error text is kept beside it because a completion with nothing carries
    // no reason.
    struct Race {
        Completion<ByteChannelPtr> channel;
        QString error;
    };
    // Shared ownership, because the connecting coroutine may still run after the time limit has
    // ended this function.
    auto race = std::make_shared<Race>();
    // The lambda captures nothing and takes its values as parameters: parameters are copied into
    // the coroutine's own frame, while captures would live in the lambda object, which ends with
    // this function.
    auto run = [](std::shared_ptr<Race> race, QString host, quint16 port, int timeoutMs) -> QCoro::Task<> {
        try {
            // With a limit of 10000 ms the socket's own limit becomes 70000 ms, so the wait on the
            // process clock below normally ends first.
            const std::chrono::milliseconds backstop(timeoutMs + kSocketBackstopExtraMs);
            std::shared_ptr<IoByteChannel> channel = co_await IoByteChannel::connectTo(host, port, backstop);
            if (!race->channel.complete(channel)) channel->destroy();
        } catch (const std::exception& error) {
            // Stored before the completion, so the waiter finds the reason when it wakes.
            race->error = QString::fromUtf8(error.what());
            race->channel.completeWithNothing();
        }
    };
    // Started without being awaited: a QCoro task runs at once up to its first suspension, and the
    // wait below then runs beside it.
    run(race, host, port, timeoutMs);
    std::optional<ByteChannelPtr> channel = co_await race->channel.wait(timeoutMs);
    if (!channel) {
        // An empty result means either that the limit passed or that the connect failed. If
        // completing succeeds here, nobody had completed before, so it was the limit, and a socket
        // arriving later finds the race closed. Otherwise the connect failed and its own text is
        // thrown.
        if (race->channel.completeWithNothing() || race->error.isEmpty())
            throw ByteChannelError(QStringLiteral("Connection timed out"));
        throw ByteChannelError(race->error);
    }
    co_return *channel;
}

} // namespace

// One run of the connect steps, shared by the callers that join it. The generation is the one it
// started under, which tells a later caller whether the run is still worth joining.
struct VantrelConnection::Attempt {
    quint64 generation;
    Completion<bool> result;
};

VantrelConnection::VantrelConnection(Parts parts) : _parts(std::move(parts)) {}

QString VantrelConnection::host() { return processWide().host; }

void VantrelConnection::resetForTests() { processWide() = ProcessWide{}; }

void VantrelConnection::setPortMapForTests(std::function<quint16(quint16)> map) { processWide().portMap = std::move(map); }

void VantrelConnection::setChannelOpenerForTests(ChannelOpener opener) { processWide().opener = std::move(opener); }

// Worked out from the host on each call, so the answer changes as soon as another host is saved,
// even while an older link is still up.
bool VantrelConnection::isOnRelay() const { return KorvoRelay::setupOf(host()).has_value(); }

// It is the completion of the decision that counts here, not its value; a caller that needs to
// know whether the decision was favourable must take the answer of waitForRoleDecision() as well.
bool VantrelConnection::hasRole() const {
    return _isConnected && _roleDecision && _roleDecision->isCompleted();
}

bool VantrelConnection::webGuestOnly() const { return RoleManager(RoleFacts::forLoginName(_login.name)).mustStayViewer(); }

// True means that the link is up, which may be before the role is decided; callers that need the
// role go on to waitForRoleDecision(). A login that must stay a viewer is marked view-only first,
// so that the access request built later can carry it.
QCoro::Task<bool> VantrelConnection::connect() {
    if (webGuestOnly()) _login.viewOnly = true;
    if (_isConnected) co_return true;
    // While a decision is open the caller joins that wait instead of opening a second channel. The
    // answer is then the role decision's, not merely that the link came up.
    if (isAwaitingRole()) co_return co_await waitForRoleDecision();
    // An attempt that a disconnect or switch has overtaken answers false: join only a current one.
    std::shared_ptr<Attempt> attempt = _attempt;
    // For example, an attempt begun under generation 4 is not joined once a disconnect has raised
    // the counter to 5; the caller starts its own.
    if (!attempt || attempt->generation != _connectionGeneration) {
        attempt = std::make_shared<Attempt>(Attempt{_connectionGeneration, {}});
        // Stored before the run starts, because the run may finish without suspending, and it
        // clears _attempt only when it finds itself there.
        _attempt = attempt;
        _runAttempt(attempt);
    }
    // Running out of time answers false for this caller alone; the attempt itself is not stopped.
    const std::optional<bool> result = co_await attempt->result.wait(kAttemptWaitMs);
    co_return result.value_or(false);
}

QCoro::Task<> VantrelConnection::_runAttempt(std::shared_ptr<Attempt> attempt) {
    AliveGuard alive(_parts.lifetime);
    const bool result = co_await _connectToBroadcastServer();
    // Forgotten before the result is given, so a caller that wakes and connects again does not
    // join a finished attempt. The attempt is shared, so its result can be completed even when the
    // client is gone.
    if (alive && _attempt == attempt) _attempt.reset();
    attempt->result.complete(result);
}

QCoro::Task<bool> VantrelConnection::_connectToBroadcastServer() {
    AliveGuard alive(_parts.lifetime);
    Completion<bool> decision;
    // The local copy and the member refer to the same decision. Keeping the copy lets this run
    // recognise its own decision after a newer attempt has replaced the member.
    _roleDecision = decision;
    VantrelClientHooks::run(_parts.hooks.guider.clearGuiderFrameBookkeeping);
    const quint64 generation = _connectionGeneration;
    // Only this attempt's decision: a newer attempt may hold the connection's by now.
    auto completeOwnDecision = [this, decision](bool value) mutable {
        if (_roleDecision == decision) decision.complete(value);
    };

    _signInRefusedAccount.reset();
    try {
        // Must come before the reset: it acts only while _listening is set, and
        // resetConnectionState() clears that flag. The other way round the old channel would not
        // be destroyed.
        stopListeningToServer();
        resetConnectionState();
        bindChatToHost();
        // The payload is prepared before the socket is opened, so the first frame can go out as
        // soon as the channel is there. Preparing it may take a while, hence the checks that
        // follow.
        const QByteArray request = co_await _parts.accessRequest();
        // The guard comes first in these tests, since reading _disposed or the generation of a
        // client that is gone would touch freed memory.
        if (!alive || _disposed) co_return false;
        if (generation != _connectionGeneration) {
            completeOwnDecision(false);
            co_return false;
        }

        addDebugMessage(QStringLiteral("Connecting to broadcast server on port %1...").arg(VantrelFrame::kBroadcastPort));
        ByteChannelPtr channel = co_await openSocket(VantrelFrame::kBroadcastPort, kSocketTimeoutMs);
        if (!alive || _disposed || generation != _connectionGeneration) {
            // The channel has not been stored in the member yet, so an overtaken attempt has to
            // end it here itself.
            if (channel) channel->destroy();
            if (alive) completeOwnDecision(false);
            co_return false;
        }
        _channel = channel;
        if (!_channel) throw VantrelClientError(QStringLiteral("Failed to create socket connection to broadcast server"));
        _channel->add(VantrelFrame::prepareCommand(VantrelCommands::GET_MASTER_PORT, request));
        // Marked up before listening starts, because the listener drops incoming data while
        // _isConnected is false.
        _isConnected = true;
        _parts.state.updateServerConnection(true);
        startListeningToServer();
        addDebugMessage(QStringLiteral("✓ Connected to broadcast server - waiting for role"));
        co_return true;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!alive || _disposed) co_return false;
        addDebugMessage(QStringLiteral("Connection failed: ") + error);
        _noteSignInRefusal(std::current_exception());
        completeOwnDecision(false);
        // The listener is stopped while _listening still tells the truth. dropChannel() then also
        // covers a channel that was stored but not yet listened on, which the stop leaves alone.
        stopListeningToServer();
        dropChannel();
        resetConnectionState();
        co_return false;
    }
}

// Waits up to 10 s for the role on a direct link and 30 s through the relay. Without a decision to
// wait for, the state of the link is the answer.
QCoro::Task<bool> VantrelConnection::waitForRoleDecision() {
    if (!_roleDecision) co_return _isConnected;
    AliveGuard alive(_parts.lifetime);
    // A copy of the handle, so this caller stays with the decision it began waiting for even if a
    // new attempt replaces the member.
    Completion<bool> decision = *_roleDecision;
    const int waitMs = isOnRelay() ? kRoleWaitThroughRelayMs : kRoleWaitMs;
    const std::optional<bool> value = co_await decision.wait(waitMs);
    if (!alive) co_return false;
    if (value) co_return *value;
    // Nobody answered in time, so the decision is settled with the state of the link. This ends
    // isAwaitingRole() and gives other waiters the same answer. The value is then read back from
    // the decision, so one completed meanwhile by someone else wins.
    if (!decision.isCompleted()) decision.complete(_isConnected);
    co_return decision.value().value_or(_isConnected);
}

// Sorts the failure by rethrowing it. A relay refusal counts when its code refuses the pass and an
// account is signed in; other failures are swallowed here and leave the noted account empty.
void VantrelConnection::_noteSignInRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RelayException& refusal) {
        KorvoAccount& account = KorvoAccount::instance();
        if (!KorvoAccount::refusesPass(refusal.code) || !account.isSignedIn()) return;
        _signInRefusedAccount = account.username();
        account.markSignInNeeded(account.username());
    } catch (...) {
    }
}

void VantrelConnection::completeRoleDecision(bool value) {
    // A link decided again is no longer lost, however it was taken up.
    if (value) _lostLink.reset();
    // The first answer stands: a decision that is already complete is left as it is. The handle is
    // copied before completing, so this stays the same decision even if a woken waiter replaces
    // the member.
    if (_roleDecision && !_roleDecision->isCompleted()) {
        Completion<bool> current = *_roleDecision;
        current.complete(value);
    }
}

QCoro::Task<ByteChannelPtr> VantrelConnection::openSocket(quint16 port, int timeoutMs) {
    // The relay is tried before the port map and the opener, so those two apply to direct hosts.
    // It is given the device's own port and a longer limit: 10000 ms becomes 20000 ms.
    if (const std::optional<QString> setup = KorvoRelay::setupOf(host()))
        co_return co_await connectRelayChannel(*setup, port, timeoutMs + kRelayOpenExtraMs);
    const ProcessWide& values = processWide();
    const quint16 tcpPort = values.portMap ? values.portMap(port) : port;
    const QString address = host();
    if (values.opener) co_return co_await values.opener(address, tcpPort, timeoutMs);
    co_return co_await openDirect(address, tcpPort, timeoutMs);
}

// An older channel must have been stopped before this call. If _listening were still set,
// startListeningToServer() would stop the listener by destroying the channel just stored here.
void VantrelConnection::adoptChannel(ByteChannelPtr channel) {
    _channel = std::move(channel);
    _isConnected = true;
    _parts.state.updateServerConnection(true);
    startListeningToServer();
}

// The member is emptied before close() runs, so code reached from the close already sees no
// channel, and a second call does nothing.
void VantrelConnection::dropChannel() {
    if (ByteChannelPtr channel = std::exchange(_channel, nullptr)) channel->close();
}

void VantrelConnection::startListeningToServer() {
    if (!_channel) {
        addDebugMessage(QStringLiteral("Cannot start listening: socket is null"));
        return;
    }
    if (_listening) {
        addDebugMessage(QStringLiteral("Already listening to server - stopping previous listener first"));
        stopListeningToServer();
        // Stopping destroys the channel it listened on; there is nothing left to listen to.
        if (!_channel) return;
    }
    addDebugMessage(QStringLiteral("Setting up listener on socket..."));
    // Weak, because the callbacks are handed to the channel itself: a strong pointer in them could
    // keep the channel alive through its own listener.
    const std::weak_ptr<ByteChannel> mine = _channel;
    // A disconnect or a switch raises the generation: the end of the stream it causes is no loss.
    const quint64 generation = _connectionGeneration;
    // Becomes null when the client object is destroyed. The callbacks test it before they use a
    // member, since the channel may outlive the client.
    QPointer<QObject> lifetime(_parts.lifetime);
    // Events of a channel the client has moved away from are stale.
    auto isStale = [this, lifetime, mine] {
        if (!lifetime || _disposed) return true;
        // An empty _channel does not make the event stale: a link let go without a replacement
        // still gets the clean-up of a loss. A different channel in its place does.
        return _channel && _channel != mine.lock();
    };
    try {
        _channel->listen(
            [this, lifetime](const QByteArray& chunk) {
                if (!lifetime || _disposed) return;
                // Bytes that arrive once the link is marked down are not handed on, so the remains
                // of an old stream do not reach parts that are being reset.
                if (!_isConnected || !_channel) {
                    addDebugMessage(QStringLiteral("Ignoring data during state transition: connected=%1, listening=%2, connecting=%3")
                                        .arg(trueFalse(_isConnected), trueFalse(_listening), trueFalse(_connecting)));
                    return;
                }
                _parts.deliver(chunk);
            },
            [this, isStale, generation](const QString& error) {
                if (isStale()) return;
                addDebugMessage(QStringLiteral("Error while listening to server: ") + error);
                // If listening began under generation 3 and a disconnect has raised it to 4, this
                // passes false: the clean-up runs, but no lost link is recorded and so no
                // reconnection is offered.
                _onConnectionLost(generation == _connectionGeneration);
            },
            [this, isStale, generation] {
                if (isStale()) return;
                addDebugMessage(QStringLiteral("Server connection closed"));
                _onConnectionLost(generation == _connectionGeneration);
            });
        _listening = true;
        addDebugMessage(QStringLiteral("Listener set up successfully"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Failed to set up listener: ") + QString::fromUtf8(error.what()));
        _listening = false;
        _isConnected = false;
        _parts.state.updateServerConnection(false);
    }
}

void VantrelConnection::_onConnectionLost(bool byItself) {
    VantrelState& state = _parts.state;
    // Read before _isConnected is cleared below. When an error is followed by the end of the
    // stream, the second event finds the link already down and records no further loss.
    const bool lost = byItself && _isConnected;
    // Kept from the first loss: a failed attempt to take the link up again loses nothing new.
    if (lost && !_lostLink) {
        LostLink link;
        link.kind = state.connectionType();
        link.name = state.connectionName();
        link.address = state.connectionAddress();
        link.displayName = state.getConnectionDisplayName();
        _noteHeldRole(link);
        _lostLink = link;
    }
    stopListeningToServer();
    _isConnected = false;
    state.updateServerConnection(false);
    // Before the replies are failed: the parts tell what the link cut off while they still know.
    _parts.components.reset(VantrelReset::connectionLost);
    failPendingReplies();
}

// The order of the tests matters. A borrower who holds control also has the master flag set, so
// the loan is tested first, or the role would be taken for the client's own seat. A lender who has
// control again counts as controller for the same reason.
void VantrelConnection::_noteHeldRole(LostLink& lost) const {
    const VantrelState& state = _parts.state;
    const PiUsers users = state.users();
    const QString me = state.userName();
    lost.lender = users.lenderName();
    lost.borrower = users.borrowerName();
    if (users.borrowedBy(me))
        lost.role = HeldRole::borrower;
    else if (_isMasterClient)
        lost.role = HeldRole::controller;
    else if (users.lentBy(me))
        lost.role = HeldRole::lender;
    else
        lost.role = HeldRole::viewer;
}

void VantrelConnection::_sayWhatBecameOfTheRole(const LostLink& lost) const {
    const VantrelState& state = _parts.state;
    const QString master = state.masterName();
    const AccessResult result = state.accessResult().value_or(AccessResult::unknown);
    // Said when the reply names who holds control; other outcomes the access decision says itself.
    const bool heldByOther =
        !_isMasterClient && !master.isEmpty() && (result == AccessResult::inUse || result == AccessResult::lent);
    using Kind = RoleAfterLossNotice::Kind;
    // Starts as the notice for a controller whose seat someone else now holds; the loan cases
    // below replace the kind. A former controller who finds the result inUse with another master
    // gets it unchanged, while one who is master again gets no notice.
    RoleAfterLossNotice notice{Kind::otherHasControl, master, lost.lender, lost.borrower};
    switch (lost.role) {
    case HeldRole::viewer:
        return;
    case HeldRole::controller:
        if (!heldByOther) return;
        break;
    case HeldRole::borrower:
        if (!heldByOther) return;
        notice.kind = Kind::loanEnded;
        break;
    case HeldRole::lender:
        // Having control again means the loan came back. Otherwise a result of inUse under another
        // master means that control went to someone outside the loan, and that is reported as
        // taken.
        if (_isMasterClient) {
            notice.kind = Kind::loanReturned;
            break;
        }
        // Still lent: the access decision said to whom.
        if (!heldByOther || result == AccessResult::lent) return;
        notice.kind = Kind::loanTaken;
        break;
    }
    DeviceNotices::instance().raise(notice);
}

void VantrelConnection::closeUnansweredLink() {
    if (!_isConnected || !_channel) return;
    // This leaves _isConnected set, which the next call needs: it records a loss only for a link
    // that still counts as up. The loss is reported directly rather than left to an event from the
    // channel.
    stopListeningToServer();
    _onConnectionLost(true);
}

QCoro::Task<bool> VantrelConnection::reconnectAfterLoss() {
    if (!_lostLink) co_return _isConnected;
    // Two attempts at once would compete for the same link and role, so a later caller waits for
    // the running one, and gets false if that takes longer than three minutes.
    if (_recovery) {
        const Completion<bool> running = *_recovery;
        const std::optional<bool> joined = co_await running.wait(kAttemptWaitMs);
        co_return joined.value_or(false);
    }
    AliveGuard alive(_parts.lifetime);
    const Completion<bool> recovery;
    _recovery = recovery;
    const bool reconnected = co_await _reconnectOnce();
    // Cleared before the result is given, so a caller that wakes and tries again starts a new
    // attempt instead of joining this finished one.
    if (alive && _recovery == recovery) _recovery.reset();
    Completion<bool> done = recovery;
    done.complete(reconnected);
    co_return reconnected;
}

QCoro::Task<bool> VantrelConnection::_reconnectOnce() {
    AliveGuard alive(_parts.lifetime);
    auto gone = [&] { return !alive || _disposed; };
    // A copy, because a favourable role decision clears _lostLink while this coroutine still needs
    // the names and the held role.
    const LostLink lost = *_lostLink;
    const quint64 generation = _connectionGeneration;
    addDebugMessage(QStringLiteral("Reconnecting to %1 after the link was lost...").arg(lost.displayName));
    // What ran over the old link is over; the settings it used stay for the new one.
    _stopSessionTimers();
    // The role it held, not the access first asked for: a viewer takes no control that came free.
    _login.stayViewer = lost.role == HeldRole::viewer;
    bool decided = false;
    if (co_await connect()) {
        if (gone()) co_return false;
        // If the client is destroyed during the wait, the wait answers false and hasRole() is not
        // run on it. Asking hasRole() as well catches a link that ended again just after the
        // decision.
        decided = co_await waitForRoleDecision() && hasRole();
    }
    if (gone()) co_return false;
    // The user disconnected or a switch began meanwhile: that decides, not this attempt.
    if (generation != _connectionGeneration) co_return false;
    if (!decided) {
        addDebugMessage(QStringLiteral("Reconnect to %1 failed").arg(lost.displayName));
        // The link came up but brought no role. It is taken down completely, since connect()
        // answers true at once while _isConnected is set and the next attempt would otherwise
        // reuse this link.
        if (_isConnected) {
            completeRoleDecision(false);
            stopListeningToServer();
            dropChannel();
            resetConnectionState();
        }
        // The decision may have cleared the record before the attempt failed. Putting it back
        // keeps linkLost() true, so the reconnection can be tried again.
        if (!_lostLink) _lostLink = lost;
        co_return false;
    }
    _lostLink.reset();
    _parts.state.restoreConnection(lost.kind, lost.name, lost.address);
    addDebugMessage(QStringLiteral("Reconnected to %1 after the link was lost").arg(lost.displayName));
    _sayWhatBecameOfTheRole(lost);
    // A controller gets 1 s to settle and a viewer 5 s. The link may end during that pause, so it
    // is checked again before the cameras are touched.
    const int settleMs = _isMasterClient ? kRestartMasterSettleMs : kRestartViewerSettleMs;
    co_await sleepFor(settleMs);
    if (gone() || !_isConnected) co_return !gone() && _isConnected;
    co_await _restoreCamerasAndLiveView();
    // Success is judged by the link alone: cameras that were not found or a live view that did not
    // start do not turn it into a failure.
    co_return !gone() && _isConnected;
}

// Ends the channel as well as the listening. _channel still points to the destroyed channel and
// _isConnected is unchanged, so the caller has to drop or replace the one and clear the other.
void VantrelConnection::stopListeningToServer() {
    if (!_listening || !_channel) return;
    try {
        _channel->destroy();
        addDebugMessage(QStringLiteral("Previous listener stopped and socket destroyed"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error stopping previous listener: ") + QString::fromUtf8(error.what()));
    }
    _listening = false;
}

void VantrelConnection::failPendingReplies() { _parts.components.reset(VantrelReset::repliesLost); }

// Leaves the channel, the role flags and the generation alone. Since it clears _listening, a
// channel still being listened on has to be stopped before this call.
void VantrelConnection::resetConnectionState() {
    addDebugMessage(QStringLiteral("Resetting connection state - cleaning up buffers and state"));
    _isConnected = false;
    _listening = false;
    _connecting = false;
    _parts.components.reset(VantrelReset::connectionReset);
    _parts.state.updateServerConnection(false);
    VantrelClientHooks::run(_parts.hooks.scripts.clearScriptTakeover);
    addDebugMessage(QStringLiteral("Connection state reset complete - buffer cleared, state reset"));
}

void VantrelConnection::cleanupSocket() {
    try {
        if (_channel) {
            addDebugMessage(QStringLiteral("Cleaning up existing socket connection..."));
            // The flags go down before the channel is closed, so data delivered during the close
            // is ignored by the listener.
            _isConnected = false;
            _connecting = false;
            // Closing and destroying are guarded separately: a close that throws must not keep the
            // channel from being destroyed and forgotten.
            try {
                _channel->close();
            } catch (const std::exception& error) {
                addDebugMessage(QStringLiteral("Error closing socket: ") + QString::fromUtf8(error.what()));
            }
            try {
                _channel->destroy();
            } catch (const std::exception& error) {
                addDebugMessage(QStringLiteral("Error destroying socket: ") + QString::fromUtf8(error.what()));
            }
            _channel.reset();
        }
        _isConnected = false;
        _connecting = false;
        _listening = false;
        _parts.components.reset(VantrelReset::socketCleanup);
        addDebugMessage(QStringLiteral("Socket cleanup completed"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error during socket cleanup: ") + QString::fromUtf8(error.what()));
    }
}

void VantrelConnection::bindChatToHost() { _parts.chatRoom.bindTo(host()); }

void VantrelConnection::setMasterClient(bool master) { _isMasterClient = master; }

void VantrelConnection::becomeViewer() {
    _isMasterClient = false;
    _isViewerMode = true;
}

void VantrelConnection::dropRedirectedLink() {
    // The refused channel is dropped as well, so nothing more is read from it.
    stopListeningToServer();
    _isConnected = false;
    _isMasterClient = false;
    _parts.state.updateServerConnection(false);
    _parts.state.updateMasterClientStatus(false);
    // Comes last, so whoever waits for the role finds the link and master flags already cleared.
    completeRoleDecision(false);
}

void VantrelConnection::abandonRunningAttempts() {
    // Raised before the waiters are answered, so a coroutine they wake already finds its own
    // generation out of date and gives up.
    ++_connectionGeneration;
    _lostLink.reset();
    _login.stayViewer = false;
    failPendingReplies();
    completeRoleDecision(false);
}

void VantrelConnection::clearRole() {
    _isMasterClient = false;
    _isViewerMode = false;
}

void VantrelConnection::_stopSessionActivity() {
    _parts.state.updateServerConnection(false);
    _parts.state.clearCurrentAPConnection();
    _stopSessionTimers();
}

void VantrelConnection::_stopSessionTimers() {
    const VantrelClientHooks& hooks = _parts.hooks;
    VantrelClientHooks::run(hooks.capture.stopCaptureStatusPolling);
    VantrelClientHooks::run(hooks.guider.stopGuiderFrameRequests);
    VantrelClientHooks::run(hooks.imaging.stopCcdLiveView);
    VantrelClientHooks::run(hooks.imaging.cancelDslrLiveViewTimers);
}

void VantrelConnection::disconnect() {
    // Raised before the channel is closed, so the end of the stream that the close causes is not
    // taken for a loss.
    ++_connectionGeneration;
    _lostLink.reset();
    _login.stayViewer = false;
    completeRoleDecision(false);
    // Closed but kept in the member; dispose() or the next attempt deals with the object itself.
    if (_channel) _channel->close();
    _isConnected = false;
    _stopSessionActivity();
    VantrelClientHooks::run(_parts.hooks.capture.clearCaptureBookkeeping);
    _parts.state.updateCaptureActive(false);
    _parts.components.reset(VantrelReset::disconnect);
    addDebugMessage(QStringLiteral("Command queue cleared on disconnect"));
    addDebugMessage(QStringLiteral("All timers stopped on disconnect"));
    addDebugMessage(QStringLiteral("Disconnected from server"));
}

// Unlike disconnect(), this leaves the generation and the lost-link record as they are, so the
// restart loop can call it between attempts. On a link that is already down it returns at once and
// none of the clean-up below runs.
QCoro::Task<> VantrelConnection::disconnectFromServer() {
    if (!_isConnected) {
        addDebugMessage(QStringLiteral("Already disconnected from server"));
        co_return;
    }
    addDebugMessage(QStringLiteral("Disconnecting from server..."));
    cleanupSocket();
    _stopSessionActivity();
    VantrelClientHooks::run(_parts.hooks.capture.clearCaptureRunning);
    VantrelClientHooks::run(_parts.hooks.capture.clearDslrPreviewWait);
    _parts.state.updateCaptureActive(false);
    _parts.components.reset(VantrelReset::disconnectFromServer);
    _isViewerMode = false;
    addDebugMessage(QStringLiteral("Command queue cleared on connection loss"));
    addDebugMessage(QStringLiteral("All timers stopped on connection loss"));
    addDebugMessage(QStringLiteral("Disconnected from server"));
}

void VantrelConnection::saveConnectionSettings(const QString& newHost) {
    processWide().host = newHost;
    bindChatToHost();
    // The site hint belongs to a telescope reached through the relay, so a direct host drops it. A
    // running link is not touched; the new host counts from the next channel that is opened.
    if (!KorvoRelay::setupOf(newHost)) clearRelaySiteHint();
    addDebugMessage(QStringLiteral("Vantrel host updated to: ") + newHost);
}

void VantrelConnection::setLoginCredentials(const std::optional<QString>& name) {
    _login.name = name;
    _login.setExplicitly = true;
    // Worked out anew for each login, so a view-only mark left by an earlier name does not stick
    // to the next one.
    _login.viewOnly = RoleManager(RoleFacts::forLoginName(name)).mustStayViewer();
}

// A login set without a name matches no name, not even an empty one, because an empty optional is
// unequal to any string.
bool VantrelConnection::loginMatches(const QString& name) const { return _login.setExplicitly && _login.name == name; }

void VantrelConnection::setRelaySiteHint(double latitude, double longitude, double elevation) {
    // Unusable coordinates remove the earlier hint instead of leaving it, so the site and the
    // clock offset do not stay behind from another telescope.
    if (!ObserverSite::isUsable(latitude, longitude)) {
        clearRelaySiteHint();
        return;
    }
    const double offset = ObserverSite::utcOffsetFromLongitude(longitude);
    _relaySite = RelaySite{latitude, longitude, elevation, offset};
    if (_parts.hooks.siteClock.setSiteClockOffset) _parts.hooks.siteClock.setSiteClockOffset(offset);
}

void VantrelConnection::clearRelaySiteHint() {
    _relaySite.reset();
    // An empty offset withdraws the one given with the hint, so the site clock no longer follows
    // the old longitude.
    if (_parts.hooks.siteClock.setSiteClockOffset) _parts.hooks.siteClock.setSiteClockOffset(std::nullopt);
}

void VantrelConnection::dispose() {
    disconnect();
    if (ByteChannelPtr channel = std::exchange(_channel, nullptr)) channel->destroy();
    _listening = false;
    failPendingReplies();
    // Callers joined to a connect or a reconnection would otherwise sit out their limit of 180000
    // ms. The members are emptied first, so a run that ends later finds nothing of its own to
    // clear.
    if (std::shared_ptr<Attempt> attempt = std::exchange(_attempt, nullptr)) attempt->result.complete(false);
    if (std::optional<Completion<bool>> recovery = std::exchange(_recovery, std::nullopt)) recovery->complete(false);
    _lostLink.reset();
    _disposed = true;
}

// Guider-service restart.

QCoro::Task<> VantrelConnection::resetForLinGuiderRestart() {
    AliveGuard alive(_parts.lifetime);
    VantrelState& state = _parts.state;
    addDebugMessage(QStringLiteral("Starting comprehensive reset for Lin Guider restart..."));
    // The restart takes the link up again itself.
    _lostLink.reset();
    // Taken before the disconnect below clears the connection record. A reset while already
    // offline keeps what was remembered earlier, so a repeated reset does not lose the telescope
    // to return to.
    if (state.connectionType() != ConnectionKind::offline) {
        _rememberedKind = state.connectionType();
        _rememberedName = state.connectionName();
        _rememberedAddress = state.connectionAddress();
    }
    co_await disconnectFromServer();
    if (!alive) co_return;
    _connecting = false;
    const VantrelClientHooks& hooks = _parts.hooks;
    // Partly repeats what disconnectFromServer() does, because that returns early when the link is
    // already down and the polling and live views must stop in that case too.
    VantrelClientHooks::run(hooks.capture.clearCaptureRunning);
    VantrelClientHooks::run(hooks.imaging.markDslrLiveViewOff);
    VantrelClientHooks::run(hooks.capture.stopCaptureStatusPolling);
    VantrelClientHooks::run(hooks.guider.stopGuiderFrameRequests);
    VantrelClientHooks::run(hooks.imaging.stopCcdLiveView);
    _parts.components.reset(VantrelReset::linGuiderRestart);
    state.resetForLinGuiderRestart();
    _isMasterClient = false;
    addDebugMessage(QStringLiteral("Master client status reset - server will decide on reconnection"));
    addDebugMessage(QStringLiteral("Comprehensive reset completed for Lin Guider restart"));
}

// Tries until a connection with a decided role has survived its settling time. The deadline is
// tested after each pause and not during an attempt, so one begun in time may run past it. If
// attempts failed at once they would start at 3 s, 5 s, 7 s and so on, the last at 59 s; the check
// at 61 s ends the loop.
QCoro::Task<> VantrelConnection::reconnectAfterLinGuiderRestart() {
    AliveGuard alive(_parts.lifetime);
    auto gone = [&] { return !alive || _disposed; };
    const qint64 deadline = Clock::instance().monotonicMs() + kRestartDeadlineMs;
    int attempt = 0;
    bool connected = false;
    while (true) {
        const int pauseMs = attempt == 0 ? kRestartFirstAttemptMs : kRestartNextAttemptMs;
        co_await sleepFor(pauseMs);
        if (gone()) co_return;
        if (Clock::instance().monotonicMs() > deadline) break;
        ++attempt;
        bool ok = false;
        if (co_await connect()) {
            if (gone()) co_return;
            if (co_await waitForRoleDecision()) {
                if (gone()) co_return;
                const int settleMs = _isMasterClient ? kRestartMasterSettleMs : kRestartViewerSettleMs;
                co_await sleepFor(settleMs);
                if (gone()) co_return;
                // The link may have ended again while the role was settling, for instance when the
                // service is still starting, so its present state decides.
                ok = _isConnected;
            }
        }
        if (gone()) co_return;
        if (ok) {
            connected = true;
            break;
        }
        addDebugMessage(QStringLiteral("Reconnect attempt %1 after the Lin Guider restart failed, retrying...").arg(attempt));
        // Without this a link that came up but got no role would stay marked as connected, and the
        // next connect() would answer true for it without trying again.
        co_await disconnectFromServer();
        if (gone()) co_return;
    }
    if (!connected) throw VantrelClientError(QStringLiteral("Lin Guider did not come back within 60 s"));

    addDebugMessage(QStringLiteral("Reconnected after the Lin Guider restart (attempt %1)").arg(attempt));
    // Put back once the link has held, since the reset before the restart cleared the connection
    // record.
    _parts.state.restoreConnection(_rememberedKind, _rememberedName, _rememberedAddress);
    co_await _restoreCamerasAndLiveView();
}

// Runs in steps that may each end it early: scan, imager found, control held, then live view.
// These ends are logged and not thrown, so the reconnection still counts. A viewer gets the camera
// scan too, but starts no live view.
QCoro::Task<> VantrelConnection::_restoreCamerasAndLiveView() {
    AliveGuard alive(_parts.lifetime);
    auto gone = [&] { return !alive || _disposed; };
    VantrelState& state = _parts.state;
    co_await sleepFor(kRestartBeforeScanMs);
    if (gone()) co_return;

    const VantrelClientHooks& hooks = _parts.hooks;
    std::optional<QString> scanError;
    bool imagerFound = false;
    if (hooks.cameras.scanAndInitializeCameras) {
        scanError = co_await hooks.cameras.scanAndInitializeCameras();
        if (gone()) co_return;
        // Read after the scan, as the scan is what may have set the type. Without a scan hook it
        // stays false and the restore ends below with no live view.
        imagerFound = state.activeImagerType() != ImagerType::none;
    }
    if (scanError) {
        addDebugMessage(QStringLiteral("Camera initialization warning: ") + *scanError);
        co_return;
    }
    if (!imagerFound) {
        addDebugMessage(QStringLiteral("⚠ No imager camera was detected or initialized"));
        co_return;
    }
    if (!_isMasterClient) {
        addDebugMessage(QStringLiteral("Viewer mode detected"));
        co_return;
    }
    // Asked before the pause, so the answer can reach the state before the type is read for the
    // live view.
    if (hooks.cameras.askActiveImagerType) {
        co_await hooks.cameras.askActiveImagerType();
        if (gone()) co_return;
    }
    co_await sleepFor(kRestartBeforeLiveViewMs);
    if (gone()) co_return;
    // A running capture is treated like having no imager: with a DSLR active and a capture in
    // progress the first case is taken, so no live view starts on top of the exposure.
    switch (state.captureActive() ? ImagerType::none : state.activeImagerType()) {
    case ImagerType::none:
        addDebugMessage(QStringLiteral("No active imager type or capture in progress - skipping live view start"));
        break;
    case ImagerType::dslr:
        // Started when the hook is set and the view is not already running, so a restore that
        // follows another does not start it twice.
        if (hooks.imaging.startDslrLiveView && !state.dslrLiveViewActive()) hooks.imaging.startDslrLiveView();
        else addDebugMessage(QStringLiteral("DSLR live view already active or not initialized"));
        break;
    case ImagerType::ccd:
        if (hooks.imaging.startCcdLiveView && !state.ccdLiveViewActive()) hooks.imaging.startCcdLiveView();
        else addDebugMessage(QStringLiteral("CCD live view already active or not initialized"));
        break;
    }
}
