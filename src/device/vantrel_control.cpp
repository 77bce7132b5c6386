#include "device/vantrel_control.h"

#include "device/vantrel_state.h"
#include "device/chat_reject.h"
#include "models/mount_notifiers.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "device/chat_room.h"
#include "platform/display_snack_bar.h"
#include "device/vantrel_access_flow.h"
#include "device/vantrel_client.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_role_switch.h"
#include "device/vantrel_access.h"

VantrelControl::VantrelControl(VantrelClient& client) : _client(client) {}

void VantrelControl::requestUsers() {
    if (_client.book().isConnected) _client.queueCommand(VantrelCommands::GET_USERS);
}

void VantrelControl::requestChatHistory() { _client.queueCommand(VantrelCommands::CHAT_HISTORY); }

void VantrelControl::failPendingReplies() {
    _askWait.clear();
    _lendWait.clear();
}

void VantrelControl::_handleUsers(const QByteArray& payload) {
    const std::optional<PiUsers> users = VantrelAccess::parseUsers(payload);
    if (!users) {
        addDebugMessage(QStringLiteral("Invalid GET_USERS payload (%1 bytes)").arg(payload.size()));
        return;
    }
    _client.state()->updateUsers(*users);
}

void VantrelControl::_handleControlRequest(const QByteArray& payload) {
    const std::optional<ControlRequest> request = VantrelAccess::parseControlRequest(payload);
    if (!request) {
        addDebugMessage(QStringLiteral("Invalid CONTROL_REQUEST payload (%1 bytes)").arg(payload.size()));
        return;
    }
    VantrelState& state = *_client.state();
    const QString& name = request->name;
    switch (request->kind) {
    case ControlAsk::ask:
        if (name.isEmpty()) return;
        addDebugMessage(name + QStringLiteral(" is asking for control"));
        state.addControlRequest(name);
        DisplaySnackBar::show(name + QStringLiteral(" is asking for control - tap the key to answer"));
        return;
    case ControlAsk::cancel: state.dismissControlRequest(name); return;
    case ControlAsk::decline:
        if (!state.controlAskTarget()) return;
        state.updateControlAsk(std::nullopt);
        DisplaySnackBar::show(name.isEmpty() ? QStringLiteral("Your request for control was turned down")
                                             : name + QStringLiteral(" turned down your request for control"));
        return;
    case ControlAsk::sent:
        state.updateControlAsk(name);
        _askWait.complete(ControlAsk::sent);
        return;
    case ControlAsk::free:
    case ControlAsk::refused:
    case ControlAsk::cannotLend: _askWait.complete(request->kind); return;
    }
}

QCoro::Task<std::optional<ControlAsk>> VantrelControl::askForControl() {
    const VantrelLinkBook& book = _client.book();
    if (book.isMasterClient || !book.isConnected) co_return ControlAsk::refused;
    AliveGuard alive(&_client);
    const PendingRequest<ControlAsk> wait = _askWait.begin();
    const bool sent = co_await _client._sendCommand(VantrelCommands::CONTROL_REQUEST,
                                                    VantrelAccess::buildControlRequest(ControlAsk::ask));
    if (!alive) co_return std::nullopt;
    if (!sent) {
        wait.release();
        co_return std::nullopt;
    }
    co_return co_await wait.wait(kAnswerWaitMs);
}

void VantrelControl::cancelControlAsk() {
    _client.state()->updateControlAsk(std::nullopt);
    const VantrelLinkBook& book = _client.book();
    if (book.isConnected && !book.isMasterClient)
        _client._sendCommand(VantrelCommands::CONTROL_REQUEST, VantrelAccess::buildControlRequest(ControlAsk::cancel));
}

void VantrelControl::declineControlRequest(const QString& name) {
    _client.state()->dismissControlRequest(name);
    const VantrelLinkBook& book = _client.book();
    if (book.isConnected && book.isMasterClient)
        _client._sendCommand(VantrelCommands::CONTROL_REQUEST, VantrelAccess::buildControlRequest(ControlAsk::decline, name));
}

QCoro::Task<std::optional<LendResult>> VantrelControl::lendControl(QString name) {
    const VantrelLinkBook& book = _client.book();
    if (!book.isMasterClient || !book.isConnected) co_return LendResult::notAllowed;
    AliveGuard alive(&_client);
    const PendingRequest<quint8> wait = _lendWait.begin();
    const bool sent = co_await _client._sendCommand(VantrelCommands::LEND_CONTROL, VantrelAccess::buildLendRequest(name));
    if (!alive) co_return std::nullopt;
    if (!sent) {
        wait.release();
        co_return std::nullopt;
    }
    const std::optional<quint8> answer = co_await wait.wait(kAnswerWaitMs);
    if (!alive || !answer) co_return std::nullopt;
    const LendResult result = lendResultFromByte(*answer);
    if (result == LendResult::ok) _client.accessFlow().setLentTo(name);
    co_return result;
}

void VantrelControl::_handleLendControl(const QByteArray& payload) {
    if (payload.isEmpty()) {
        _lendWait.clear();
        return;
    }
    const quint8 answer = quint8(payload[0]);
    _lendWait.complete(answer);
    if (answer == 0) {
        addDebugMessage(QStringLiteral("Control lent - reconnecting as viewer"));
        _client.roleSwitch()._switchConnection(200);
    }
}

QCoro::Task<bool> VantrelControl::_takeByReconnecting(Flag flag) {
    VantrelConnection& connection = _client.connection();
    if (connection._webGuestOnly()) co_return false;
    AliveGuard alive(&_client);
    VantrelLogin& login = connection.login();
    login.viewOnly = false;
    if (flag == Flag::takeControl) login.takeControl = true;
    if (flag == Flag::takeKeyBack) login.takeKeyBack = true;
    co_await _client.roleSwitch()._switchConnection();
    if (!alive) co_return false;
    co_return _client.book().isMasterClient;
}

QCoro::Task<bool> VantrelControl::requestControl() { return _takeByReconnecting(Flag::none); }
QCoro::Task<bool> VantrelControl::forceTakeControl() { return _takeByReconnecting(Flag::takeControl); }
QCoro::Task<bool> VantrelControl::takeBackControl() { return _takeByReconnecting(Flag::takeKeyBack); }

QCoro::Task<bool> VantrelControl::reconnectAsViewer() {
    if (!_client.book().isConnected) co_return false;
    AliveGuard alive(&_client);
    VantrelLogin& login = _client.connection().login();
    login.viewOnly = true;
    login.takeControl = false;
    login.takeKeyBack = false;
    co_await _client.roleSwitch()._switchConnection();
    if (!alive) co_return false;
    co_return _client.book().isConnected;
}

QCoro::Task<bool> VantrelControl::releaseControl() {
    const VantrelLinkBook& book = _client.book();
    if (!book.isMasterClient || !book.isConnected) co_return false;
    _client.connection().login().viewOnly = true;
    _client.roleSwitch()._clearDslrAfterLeavingControl();
    co_return co_await _client._sendCommand(VantrelCommands::RELEASE_CONTROL);
}

bool VantrelControl::_noticeDue(std::optional<qint64>& lastShownMs, qint64 intervalMs) {
    const qint64 now = Clock::instance().monotonicMs();
    if (lastShownMs && now - *lastShownMs <= intervalMs) return false;
    lastShownMs = now;
    return true;
}

bool VantrelControl::requireControl(const QString& action) {
    const VantrelLinkBook& book = _client.book();
    if (!(book.isViewerMode && !book.isMasterClient)) return true;
    addDebugMessage(QStringLiteral("Viewer mode: ") + action + QStringLiteral(" is for the controller only"));
    if (_noticeDue(_controlNoticeMs, 3000)) {
        const QString master = _client.state()->masterName();
        DisplaySnackBar::show(master.isEmpty() ? action + QStringLiteral(" is for the master")
                                               : action + QStringLiteral(" is for the master (") + master + QLatin1Char(')'));
    }
    return false;
}

bool VantrelControl::requireMountIdle(const QString& action) {
    const MountSlewPtr slew = mountSlewNotifier().value();
    const int seconds = slew ? slew->remainingSeconds() : 0;
    if (seconds < 1) return true;
    addDebugMessage(QStringLiteral("Mount slewing: %1 ignored (%2s left)").arg(action).arg(seconds));
    if (_noticeDue(_mountNoticeMs, 2000))
        DisplaySnackBar::show(QStringLiteral("Mount is slewing, controls locked"), seconds * 1000, seconds);
    return false;
}

bool VantrelControl::requireGuidingStopped(const QString& action) {
    if (!_client.state()->guidingActive()) return true;
    addDebugMessage(QStringLiteral("Autoguiding: ") + action + QStringLiteral(" ignored"));
    if (_noticeDue(_guidingNoticeMs, 2000)) DisplaySnackBar::show(QStringLiteral("Autoguiding is running — stop guiding first"));
    return false;
}

bool VantrelControl::requireMountControl(const QString& action) { return requireControl(action) && requireMountIdle(action); }

bool VantrelControl::requireSlewControl(const QString& action) {
    return requireMountControl(action) && requireGuidingStopped(action);
}

std::optional<QString> VantrelControl::sendChat(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("Message is empty");
    if (!_client.book().isConnected) return QStringLiteral("Not connected to the telescope");
    QByteArray bytes = encodeUtf8(trimmed);
    if (bytes.size() > kChatMaxBytes) return QStringLiteral("Message is too long");
    _client.queueCommand(VantrelCommands::CHAT_MESSAGE, std::move(bytes));
    return std::nullopt;
}

void VantrelControl::_handleChatMessage(const QByteArray& payload) {
    if (payload.size() == 1) {
        DisplaySnackBar::show(chatRejectMessage(chatRejectFromByte(quint8(payload[0]))));
        return;
    }
    _client.chatRoom().addMessage(payload);
}

void VantrelControl::_handleChatHistory(const QByteArray& payload) { _client.chatRoom().addHistory(payload); }
