/*
 * Lets the users of one telescope share control and chat, and guards actions that need control.
 * Replies come in through handlers registered with the link's dispatcher; they complete the wait
 * of a suspended ask or lend, or they update the device state, the chat room or the notices. A
 * change of role is made by setting flags on the login and then switching the connection, so the
 * flags must be in place before the switch starts. The guards return false to block an action and
 * limit how often they tell the user why.
 */
#include "device/vantrel_control.h"

#include "device/vantrel_state.h"
#include "device/chat_reject.h"
#include "device/device_notices.h"
#include "models/mount_notifiers.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "device/chat_room.h"
#include "device/vantrel_access.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_link.h"
#include "device/vantrel_role_switch.h"

namespace {

// A lend the server accepted ends in a reconnection as viewer after this.
constexpr int kLentSwitchMs = 200;
// Each guard shows its notice at most once in this long.
constexpr qint64 kControlNoticeMs = 3000;
constexpr qint64 kMountNoticeMs = 2000;
constexpr qint64 kGuidingNoticeMs = 2000;

} // namespace

// The handlers hold a bare pointer to this object, so it must stay alive for as long as the
// dispatcher can deliver replies.
VantrelControl::VantrelControl(Parts parts) : _parts(parts) {
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(VantrelCommands::CHAT_MESSAGE, [this](const QByteArray& p) { _handleChatMessage(p); });
    dispatcher.setHandler(VantrelCommands::CHAT_HISTORY, [this](const QByteArray& p) { _handleChatHistory(p); });
    dispatcher.setHandler(VantrelCommands::LEND_CONTROL, [this](const QByteArray& p) { _handleLendControl(p); });
    dispatcher.setHandler(VantrelCommands::GET_USERS, [this](const QByteArray& p) { _handleUsers(p); });
    dispatcher.setHandler(VantrelCommands::CONTROL_REQUEST, [this](const QByteArray& p) { _handleControlRequest(p); });
}

void VantrelControl::requestUsers() {
    if (_parts.connection.isConnected()) _parts.link.queue().queueCommand(VantrelCommands::GET_USERS);
}

void VantrelControl::requestChatHistory() { _parts.link.queue().queueCommand(VantrelCommands::CHAT_HISTORY); }

// Other reasons leave a running ask or lend to its answer or its timeout. The lent-to name, the
// notice times and the unanswered chat texts are kept in either case.
void VantrelControl::reset(VantrelReset reason) {
    if (reason != VantrelReset::repliesLost) return;
    _askWait.clear();
    _lendWait.clear();
}

void VantrelControl::_handleUsers(const QByteArray& payload) {
    const std::optional<PiUsers> users = VantrelAccess::parseUsers(payload);
    if (!users) {
        addDebugMessage(QStringLiteral("Invalid GET_USERS payload (%1 bytes)").arg(payload.size()));
        return;
    }
    _parts.state.updateUsers(*users);
}

// One command carries both directions: ask and cancel tell of another user's request for control,
// while the remaining kinds answer an ask made by this client.
void VantrelControl::_handleControlRequest(const QByteArray& payload) {
    const std::optional<ControlRequest> request = VantrelAccess::parseControlRequest(payload);
    if (!request) {
        addDebugMessage(QStringLiteral("Invalid CONTROL_REQUEST payload (%1 bytes)").arg(payload.size()));
        return;
    }
    VantrelState& state = _parts.state;
    const QString& name = request->name;
    switch (request->kind) {
    case ControlAsk::ask:
        if (name.isEmpty()) return;
        addDebugMessage(name + QStringLiteral(" is asking for control"));
        state.addControlRequest(name);
        DeviceNotices::instance().raise(ControlAskNotice{ControlAskNotice::Kind::asking, name});
        return;
    case ControlAsk::cancel: state.dismissControlRequest(name); return;
    case ControlAsk::decline:
        // A decline counts only while an ask is open. One that arrives after cancelControlAsk has
        // cleared the target raises no notice.
        if (!state.controlAskTarget()) return;
        state.updateControlAsk(std::nullopt);
        DeviceNotices::instance().raise(ControlAskNotice{ControlAskNotice::Kind::turnedDown, name});
        return;
    // This ends the wait in askForControl but not the ask itself: the target stays in the state,
    // so that a later decline is recognised.
    case ControlAsk::sent:
        state.updateControlAsk(name);
        _askWait.complete(ControlAsk::sent);
        return;
    case ControlAsk::free:
    case ControlAsk::refused:
    case ControlAsk::cannotLend: _askWait.complete(request->kind); return;
    }
}

// Answers refused without asking the server when this client already has control or is not
// connected. None means the request could not be sent, no answer came in time, or this object's
// lifetime ended.
QCoro::Task<std::optional<ControlAsk>> VantrelControl::askForControl() {
    const VantrelConnection& connection = _parts.connection;
    if (connection.isMasterClient() || !connection.isConnected()) co_return ControlAsk::refused;
    AliveGuard alive(_parts.lifetime);
    // The slot is opened before the send, so a reply that arrives while the send is still being
    // awaited finds its wait. Under the Replace policy a second ask takes the slot over from the
    // first.
    const PendingRequest<ControlAsk> wait = _askWait.begin();
    const QByteArray request = VantrelAccess::buildControlRequest(ControlAsk::ask);
    const bool sent = co_await _parts.link.wire().sendCommand(VantrelCommands::CONTROL_REQUEST, request);
    // The object may be gone after a suspension, so this test comes before any member is used
    // again.
    if (!alive) co_return std::nullopt;
    if (!sent) {
        wait.release();
        co_return std::nullopt;
    }
    co_return co_await wait.wait(kAnswerWaitMs);
}

// The open ask is dropped locally first, connected or not; the server is told only when this
// client is a connected viewer.
void VantrelControl::cancelControlAsk() {
    _parts.state.updateControlAsk(std::nullopt);
    const VantrelConnection& connection = _parts.connection;
    if (connection.isConnected() && !connection.isMasterClient())
        _parts.link.wire().sendCommand(VantrelCommands::CONTROL_REQUEST, VantrelAccess::buildControlRequest(ControlAsk::cancel));
}

// The mirror of cancelControlAsk for the side that has control: the request leaves the local list
// in any case, and the message goes out only from a connected master.
void VantrelControl::declineControlRequest(const QString& name) {
    _parts.state.dismissControlRequest(name);
    const VantrelConnection& connection = _parts.connection;
    if (connection.isConnected() && connection.isMasterClient())
        _parts.link.wire().sendCommand(VantrelCommands::CONTROL_REQUEST,
                                       VantrelAccess::buildControlRequest(ControlAsk::decline, name));
}

// The name is taken by value because it is used after the suspensions, when a caller's string may
// no longer exist.
QCoro::Task<std::optional<LendResult>> VantrelControl::lendControl(QString name) {
    const VantrelConnection& connection = _parts.connection;
    if (!connection.isMasterClient() || !connection.isConnected()) co_return LendResult::notAllowed;
    AliveGuard alive(_parts.lifetime);
    const PendingRequest<quint8> wait = _lendWait.begin();
    const QByteArray request = VantrelAccess::buildLendRequest(name);
    const bool sent = co_await _parts.link.wire().sendCommand(VantrelCommands::LEND_CONTROL, request);
    if (!alive) co_return std::nullopt;
    if (!sent) {
        wait.release();
        co_return std::nullopt;
    }
    const std::optional<quint8> answer = co_await wait.wait(kAnswerWaitMs);
    if (!alive || !answer) co_return std::nullopt;
    const LendResult result = lendResultFromByte(*answer);
    // Remembered only on acceptance, so a refusal or a timeout leaves the earlier value of _lentTo
    // as it was.
    if (result == LendResult::ok) _lentTo = name;
    co_return result;
}

void VantrelControl::_handleLendControl(const QByteArray& payload) {
    // A reply without a result byte ends the wait with none, so lendControl does not sit out its
    // timeout.
    if (payload.isEmpty()) {
        _lendWait.clear();
        return;
    }
    const quint8 answer = quint8(payload[0]);
    _lendWait.complete(answer);
    // Byte 0 is acceptance. The reconnection depends on this byte alone, so it also happens when
    // the lend has stopped waiting; other values complete the wait and leave the role unchanged.
    if (answer == 0) {
        addDebugMessage(QStringLiteral("Control lent - reconnecting as viewer"));
        _parts.roleSwitch.switchConnection(kLentSwitchMs);
    }
}

// Shared path of the three ways to get control, which differ only in the flag raised on the login.
// The result is the role held after the switch, so a reconnection that ends as viewer gives false.
QCoro::Task<bool> VantrelControl::_takeByReconnecting(Flag flag) {
    VantrelConnection& connection = _parts.connection;
    if (connection.webGuestOnly()) co_return false;
    AliveGuard alive(_parts.lifetime);
    VantrelLogin& login = connection.login();
    login.viewOnly = false;
    // Flag::none matches neither test, so requestControl logs in with the two take flags as they
    // stand.
    if (flag == Flag::takeControl) login.takeControl = true;
    if (flag == Flag::takeKeyBack) login.takeKeyBack = true;
    co_await _parts.roleSwitch.switchConnection();
    if (!alive) co_return false;
    co_return connection.isMasterClient();
}

QCoro::Task<bool> VantrelControl::requestControl() { return _takeByReconnecting(Flag::none); }
QCoro::Task<bool> VantrelControl::forceTakeControl() { return _takeByReconnecting(Flag::takeControl); }
QCoro::Task<bool> VantrelControl::takeBackControl() { return _takeByReconnecting(Flag::takeKeyBack); }

QCoro::Task<bool> VantrelControl::reconnectAsViewer() {
    VantrelConnection& connection = _parts.connection;
    if (!connection.isConnected()) co_return false;
    AliveGuard alive(_parts.lifetime);
    VantrelLogin& login = connection.login();
    // The take flags are cleared together with this, so that one left from an earlier take does
    // not travel with a view-only login.
    login.viewOnly = true;
    login.takeControl = false;
    login.takeKeyBack = false;
    co_await _parts.roleSwitch.switchConnection();
    if (!alive) co_return false;
    co_return connection.isConnected();
}

QCoro::Task<bool> VantrelControl::releaseControl() {
    VantrelConnection& connection = _parts.connection;
    if (!connection.isMasterClient() || !connection.isConnected()) co_return false;
    // Set before the command goes out, so that a later login made from these settings asks to view
    // and does not claim control again.
    connection.login().viewOnly = true;
    _parts.roleSwitch.clearDslrAfterLeavingControl();
    // The result tells whether the command was sent, not whether the server has acted on it.
    co_return co_await _parts.link.wire().sendCommand(VantrelCommands::RELEASE_CONTROL);
}

// Decides and records in one step: a true result restarts the interval, so call it only when the
// notice will be raised. A false result leaves the time alone, so repeated attempts do not
// lengthen the silence.
bool VantrelControl::_noticeDue(std::optional<qint64>& lastShownMs, qint64 intervalMs) {
    const qint64 now = Clock::instance().monotonicMs();
    // With an interval of 3000 and a notice shown at 10000, a call at 13000 is still too early and
    // one at 13001 is due.
    if (lastShownMs && now - *lastShownMs <= intervalMs) return false;
    lastShownMs = now;
    return true;
}

// With the action "Focus" and the master "Guest1" the text is "Focus is for the master (Guest1)";
// with no name known the brackets are left out.
QString controlRefusalText(const QString& action, const QString& masterName) {
    return masterName.isEmpty() ? action + QStringLiteral(" is for the master")
                                : action + QStringLiteral(" is for the master (") + masterName + QLatin1Char(')');
}

bool VantrelControl::requireControl(const QString& action) {
    const VantrelConnection& connection = _parts.connection;
    // Blocks only a client that is in viewer mode and is not the master; either condition failing
    // lets the action through.
    if (!(connection.isViewerMode() && !connection.isMasterClient())) return true;
    addDebugMessage(QStringLiteral("Viewer mode: ") + action + QStringLiteral(" is for the controller only"));
    if (_noticeDue(_controlNoticeMs, kControlNoticeMs))
        DeviceNotices::instance().raise(
            ControlRefusalNotice{ControlRefusalNotice::Reason::notController, action, _parts.state.masterName()});
    return false;
}

bool VantrelControl::requireMountIdle(const QString& action) {
    const MountSlewPtr slew = mountSlewNotifier().value();
    // No slew counts as 0 seconds, and below 1 the action passes, so a slew that has run out does
    // not block even if the notifier still holds it.
    const int seconds = slew ? slew->remainingSeconds() : 0;
    if (seconds < 1) return true;
    addDebugMessage(QStringLiteral("Mount slewing: %1 ignored (%2s left)").arg(action).arg(seconds));
    if (_noticeDue(_mountNoticeMs, kMountNoticeMs))
        DeviceNotices::instance().raise(
            ControlRefusalNotice{ControlRefusalNotice::Reason::mountSlewing, action, {}, seconds});
    return false;
}

bool VantrelControl::requireGuidingStopped(const QString& action) {
    if (!_parts.state.guidingActive()) return true;
    addDebugMessage(QStringLiteral("Autoguiding: ") + action + QStringLiteral(" ignored"));
    // Each guard keeps its own last-shown time, so a recent mount or control notice does not
    // silence this one. The action is refused whether or not a notice is due.
    if (_noticeDue(_guidingNoticeMs, kGuidingNoticeMs))
        DeviceNotices::instance().raise(
            ControlRefusalNotice{.reason = ControlRefusalNotice::Reason::guiding, .action = action});
    return false;
}

// The order matters: evaluation stops at the first guard that refuses, so a viewer is told about
// control and not about the slew, and one call raises at most one notice.
bool VantrelControl::requireMountControl(const QString& action) { return requireControl(action) && requireMountIdle(action); }

bool VantrelControl::requireSlewControl(const QString& action) {
    return requireMountControl(action) && requireGuidingStopped(action);
}

std::optional<QString> VantrelControl::sendChat(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("Message is empty");
    if (!_parts.connection.isConnected()) return QStringLiteral("Not connected to the telescope");
    // The queue drops every command until the role is decided; the view keeps the text meanwhile.
    if (_parts.connection.isAwaitingRole()) return QStringLiteral("Still connecting to the telescope - try again in a moment");
    QByteArray bytes = encodeUtf8(trimmed);
    // The limit is on UTF-8 bytes, not characters: 240 plain ASCII letters fit, while 121 letters
    // of two bytes each make 242 and are refused.
    if (bytes.size() > kChatMaxBytes) return QStringLiteral("Message is too long");
    _parts.link.queue().queueCommand(VantrelCommands::CHAT_MESSAGE, std::move(bytes));
    // Bounded: a text whose answer a lost link took is not paired with a later one for long.
    constexpr int kUnansweredKept = 8;
    // The trimmed text is kept, the same one that was sent, because _handleChatMessage compares
    // the returned text with it.
    _chatUnanswered.append(trimmed);
    while (_chatUnanswered.size() > kUnansweredKept)
        _chatUnanswered.removeFirst();
    return std::nullopt;
}

void VantrelControl::_handleChatMessage(const QByteArray& payload) {
    // A single byte is a refusal code, not a message. It does not say which text it refuses, so
    // the oldest unanswered one is taken and handed to the chat room.
    if (payload.size() == 1) {
        DeviceNotices::instance().raise(ChatRefusedNotice{chatRejectFromByte(quint8(payload[0]))});
        if (!_chatUnanswered.isEmpty()) _parts.chatRoom.refuse(_chatUnanswered.takeFirst());
        return;
    }
    // Our own text back is the answer to the oldest one sent.
    const std::optional<ChatMessage> message = ChatMessage::parse(payload);
    // The sender's name must match as well as the text, or the same words from another user would
    // use up the entry of our own message.
    if (message && !_chatUnanswered.isEmpty() && message->text == _chatUnanswered.first() &&
        message->name == _parts.state.userName())
        _chatUnanswered.removeFirst();
    _parts.chatRoom.addMessage(payload);
}

void VantrelControl::_handleChatHistory(const QByteArray& payload) { _parts.chatRoom.addHistory(payload); }
