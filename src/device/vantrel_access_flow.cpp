#include "device/vantrel_access_flow.h"

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/sleep.h"
#include "platform/display_snack_bar.h"
#include "accounts/korvo_account.h"
#include "device/vantrel_client.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_control.h"
#include "device/vantrel_role_switch.h"

namespace {

// Renewal runs on its own; its failure is the account store's to report, and the request goes
// out with the pass held.
QCoro::Task<> renewQuietly(Completion<std::monostate> done) {
    try {
        co_await KorvoAccount::instance().renewIfDue();
    } catch (...) {
    }
    done.complete(std::monostate{});
}

} // namespace

VantrelAccessFlow::VantrelAccessFlow(VantrelClient& client) : _client(client) {}

QCoro::Task<QByteArray> VantrelAccessFlow::_buildMasterPortRequest() {
    AliveGuard alive(&_client);
    const QString deviceId = VantrelAccess::loadOrCreateDeviceId();
    KorvoAccount& account = KorvoAccount::instance();
    co_await account.load();
    if (!alive) co_return QByteArray();

    VantrelLogin& login = _client.connection().login();
    if (!login.setExplicitly) login.name = account.isSignedIn() ? std::optional<QString>(account.username()) : std::nullopt;
    const std::optional<QString> name = login.name ? std::optional<QString>(login.name->trimmed()) : std::nullopt;
    const bool takeKeyBack = std::exchange(login.takeKeyBack, false);
    const bool takeControl = std::exchange(login.takeControl, false);

    if (!VantrelAccess::isGuestName(name) && account.hasAccount(*name)) {
        co_await account.switchTo(*name);
        if (!alive) co_return QByteArray();
        Completion<std::monostate> renewed;
        renewQuietly(renewed);
        if (account.isExpired() && !renewed.isCompleted()) {
            co_await renewed.wait(kRenewalWaitMs);
            if (!alive) co_return QByteArray();
        }
        if (const std::optional<QByteArray> pass = account.pass()) {
            QString suffix;
            if (login.viewOnly) suffix = QStringLiteral(" (view only)");
            else if (takeKeyBack) suffix = QStringLiteral(" (taking the key back)");
            else if (takeControl) suffix = QStringLiteral(" (taking control)");
            addDebugMessage(QStringLiteral("Connecting with Korvo account ") + account.username() + suffix);
            co_return VantrelAccess::buildPassRequest(deviceId, *pass, login.viewOnly, takeKeyBack, takeControl);
        }
    }
    addDebugMessage(QStringLiteral("Connecting as guest"));
    co_return VantrelAccess::buildMasterPortRequest(deviceId, login.viewOnly);
}

void VantrelAccessFlow::_handleAuthChallenge(const QByteArray& payload) {
    const std::optional<QByteArray> nonce = VantrelAccess::challengeNonce(payload);
    std::optional<QByteArray> signature;
    if (nonce && quint8(payload[0]) == 2) signature = KorvoAccount::instance().signPiChallenge(*nonce);
    if (signature) {
        _client._sendCommand(VantrelCommands::AUTH_RESPONSE, *signature);
        return;
    }
    const QString mode = nonce ? QString::number(quint8(payload[0])) : QStringLiteral("null");
    addDebugMessage(QStringLiteral("Cannot answer AUTH_CHALLENGE (%1 bytes, mode %2)").arg(payload.size()).arg(mode));
}

void VantrelAccessFlow::_handleGetMasterPortResponse(const QByteArray& payload) {
    VantrelLinkBook& book = _client.book();
    const std::optional<MasterPortReply> reply = VantrelAccess::parseMasterPortReply(payload);
    if (!reply) {
        addDebugMessage(QStringLiteral("Invalid MASTER_STATUS_RESPONSE payload length: %1").arg(payload.size()));
        _client.connection()._completeRoleDecision(book.isConnected);
        return;
    }
    if (reply->port == VantrelConnection::kMainPort) {
        addDebugMessage(QStringLiteral("Control granted - redirecting to main server (port %1)").arg(reply->port));
        _lentTo.reset();
        _keptReply = reply;
        _client.roleSwitch().startRedirect(VantrelConnection::kMainPort);
        return;
    }
    if (reply->port != VantrelConnection::kBroadcastPort)
        addDebugMessage(QStringLiteral("Unknown target port: %1 - staying as viewer").arg(reply->port));
    book.isMasterClient = false;
    book.isViewerMode = true;
    const VantrelClientHooks& hooks = _client.hooks();
    if (hooks.sshShellAllowed && !hooks.sshShellAllowed()) VantrelClientHooks::run(hooks.disconnectSsh);
    if (!reply->role) {
        _client.state()->updateMasterClientStatus(false);
    } else {
        _client.state()->updateAccessInfo(reply->masterName, reply->userName, reply->accessResult.value_or(AccessResult::unknown), ClientRole::viewer);
        _announceViewerResult(*reply);
    }
    _client.connection()._completeRoleDecision(true);
    _beginViewerSession(reply->userName);
}

void VantrelAccessFlow::_announceViewerResult(const MasterPortReply& reply) {
    const QString login = _client.connection().login().name.value_or(QString());
    QString text;
    switch (reply.accessResult.value_or(AccessResult::unknown)) {
    case AccessResult::wrongPassword: text = QStringLiteral("Wrong password for ") + login + QStringLiteral(" - connected as viewer"); break;
    case AccessResult::inUse:
        text = reply.masterName.isEmpty() ? QStringLiteral("Viewing - control is in use")
                                          : QStringLiteral("Viewing - ") + reply.masterName + QStringLiteral(" has control");
        break;
    case AccessResult::busy: text = QStringLiteral("Telescope is busy - connected as viewer"); break;
    case AccessResult::guest:
        text = QStringLiteral("Connected as ") + reply.userName + QStringLiteral(" - sign in with a Korvo account to take control");
        break;
    case AccessResult::viewOnly: text = QStringLiteral("Connected as viewer"); break;
    case AccessResult::badPass: text = QStringLiteral("The telescope did not accept your login - sign in again in your profile"); break;
    case AccessResult::passExpired: text = QStringLiteral("Your login has expired - connect to the internet once to renew it"); break;
    case AccessResult::needAccount: text = login + QStringLiteral(" has no account on this telescope - sign in with a Korvo account"); break;
    case AccessResult::lent:
        text = _lentTo && *_lentTo == reply.masterName
                   ? QStringLiteral("You lent control to ") + reply.masterName + QStringLiteral(" - take it back from your profile")
                   : QStringLiteral("Viewing - control is lent to someone else");
        break;
    case AccessResult::granted:
    case AccessResult::legacyBlocked:
    case AccessResult::unknown: return;
    }
    DisplaySnackBar::show(text);
}

void VantrelAccessFlow::_beginViewerSession(const QString& userName) {
    for (VantrelCommands command : {VantrelCommands::GET_ACTIVE_IMAGER_TYPE, VantrelCommands::GET_GUIDE_STATUS,
                                    VantrelCommands::GET_CAMERA_DRIVER_TYPE, VantrelCommands::GET_CAPTURE_STATUS,
                                    VantrelCommands::GET_HW_STATUS, VantrelCommands::GET_RA_DEC_SWAP_STATUS,
                                    VantrelCommands::GET_BACKLASH_STATUS})
        _client.queueCommand(command);
    const VantrelClientHooks& hooks = _client.hooks();
    VantrelClientHooks::run(hooks.requestTrackingState);
    _client.control().requestChatHistory();
    _client.control().requestUsers();
    VantrelClientHooks::run(hooks.requestScriptList);
    VantrelClientHooks::run(hooks.requestScriptState);
    _finishViewerStatusSetup();
    addDebugMessage(QStringLiteral("Viewer mode setup complete - staying on broadcast server as ") + userName);
}

QCoro::Task<> VantrelAccessFlow::_finishViewerStatusSetup() {
    AliveGuard alive(&_client);
    co_await sleepFor(800);
    if (!alive || _client.isDisposed()) co_return;
    const VantrelLinkBook& book = _client.book();
    if (!book.isConnected || !book.isViewerMode || book.isMasterClient) co_return;
    const VantrelState& state = *_client.state();
    const VantrelClientHooks& hooks = _client.hooks();
    const bool polling = hooks.captureStatusPollingRunning && hooks.captureStatusPollingRunning();
    if (state.captureActive() && !polling) {
        addDebugMessage(QStringLiteral("Viewer: active capture detected - starting status polling"));
        VantrelClientHooks::run(hooks.startCaptureStatusPolling);
    } else if (state.activeImagerType() != QLatin1String("none") && !state.dslrLiveViewActive() &&
               !state.ccdLiveViewActive()) {
        addDebugMessage(QStringLiteral("Viewer: starting live view receive for ") + state.activeImagerType());
        if (hooks.startViewerLiveView) hooks.startViewerLiveView(state.activeImagerType());
    }
}
