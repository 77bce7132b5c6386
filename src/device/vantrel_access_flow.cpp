/*
 * Carries a connection on the broadcast port from the first request to a settled role.
 * buildMasterPortRequest chooses between the account and the guest form; the server may then send
 * a challenge to be signed, and its port reply decides whether the client is redirected to the
 * main server or stays as a viewer. A staying viewer has its access details stored, its role
 * decision completed and its status requests queued, and a delayed step then picks up a running
 * capture or live view. The coroutines can outlive this object, so after each wait they test the
 * lifetime guard before touching a member.
 */
#include "device/vantrel_access_flow.h"

#include "device/vantrel_state.h"
#include "device/device_notices.h"
#include "platform/debug_log.h"
#include "platform/sleep.h"
#include "accounts/korvo_account.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_control.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_link.h"
#include "device/vantrel_role_switch.h"

namespace {

// A viewer looks at what the device is doing once its first answers are in.
constexpr int kViewerSetupMs = 800;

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

// Both handlers keep a bare pointer to this object, so the dispatcher must not deliver these
// commands once it is destroyed.
VantrelAccessFlow::VantrelAccessFlow(Parts parts) : _parts(parts) {
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(VantrelCommands::GET_MASTER_PORT, [this](const QByteArray& p) { _handleGetMasterPortResponse(p); });
    dispatcher.setHandler(VantrelCommands::AUTH_CHALLENGE, [this](const QByteArray& p) { _handleAuthChallenge(p); });
}

// Returns an empty array when the client went away during a wait, so the caller must not take an
// empty result for a request. The account form needs a non-guest name with a stored account and a
// pass at hand; in every other case the guest form is built.
QCoro::Task<QByteArray> VantrelAccessFlow::buildMasterPortRequest() {
    AliveGuard alive(_parts.lifetime);
    const QString deviceId = VantrelAccess::loadOrCreateDeviceId();
    KorvoAccount& account = KorvoAccount::instance();
    co_await account.load();
    if (!alive) co_return QByteArray();

    VantrelLogin& login = _parts.connection.login();
    // Without an explicit choice the name follows the signed-in account on each request, so a name
    // left from an earlier connection is overwritten, or cleared after a sign-out.
    if (!login.setExplicitly) login.name = account.isSignedIn() ? std::optional<QString>(account.username()) : std::nullopt;
    const std::optional<QString> name = login.name ? std::optional<QString>(login.name->trimmed()) : std::nullopt;
    // These wishes hold for one request only and are cleared as they are read, even if the request
    // ends up in the guest form, which does not carry them. A later reconnect therefore does not
    // take the key or control again.
    const bool takeKeyBack = std::exchange(login.takeKeyBack, false);
    const bool takeControl = std::exchange(login.takeControl, false);
    // The exchange stands on the left of the || so that it always runs. The other way round, a set
    // viewOnly would skip it and leave stayViewer standing for a later connection.
    const bool viewOnly = std::exchange(login.stayViewer, false) || login.viewOnly;

    if (!VantrelAccess::isGuestName(name) && account.hasAccount(*name)) {
        // The switch comes before the expiry check and the pass below, which are both read from
        // the account store's present account.
        co_await account.switchTo(*name);
        if (!alive) co_return QByteArray();
        Completion<std::monostate> renewed;
        // The renewal is started without being awaited. A pass that is still valid goes out at
        // once while the renewal carries on; only an expired one makes the request wait, for 4000
        // ms at most, and then whatever pass is held is used.
        renewQuietly(renewed);
        if (account.isExpired() && !renewed.isCompleted()) {
            co_await renewed.wait(kRenewalWaitMs);
            if (!alive) co_return QByteArray();
        }
        if (const std::optional<QByteArray> pass = account.pass()) {
            // The suffix names just one wish for the log, with view-only first; the request itself
            // carries all three flags.
            QString suffix;
            if (viewOnly) suffix = QStringLiteral(" (view only)");
            else if (takeKeyBack) suffix = QStringLiteral(" (taking the key back)");
            else if (takeControl) suffix = QStringLiteral(" (taking control)");
            addDebugMessage(QStringLiteral("Connecting with Korvo account ") + account.username() + suffix);
            co_return VantrelAccess::buildPassRequest(deviceId, *pass, viewOnly, takeKeyBack, takeControl);
        }
    }
    addDebugMessage(QStringLiteral("Connecting as guest"));
    co_return VantrelAccess::buildMasterPortRequest(deviceId, viewOnly);
}

void VantrelAccessFlow::_handleAuthChallenge(const QByteArray& payload) {
    const std::optional<QByteArray> nonce = VantrelAccess::challengeNonce(payload);
    std::optional<QByteArray> signature;
    // A nonce exists only for payloads longer than 32 bytes, so testing it first also makes
    // reading byte 0 valid. Only mode 2 is signed; another mode, a short payload or a missing
    // signature is logged and gets no answer.
    if (nonce && quint8(payload[0]) == 2) signature = KorvoAccount::instance().signPiChallenge(*nonce);
    if (signature) {
        _parts.link.wire().sendCommand(VantrelCommands::AUTH_RESPONSE, *signature);
        return;
    }
    const QString mode = nonce ? QString::number(quint8(payload[0])) : QStringLiteral("null");
    addDebugMessage(QStringLiteral("Cannot answer AUTH_CHALLENGE (%1 bytes, mode %2)").arg(payload.size()).arg(mode));
}

// The port alone decides the role: the main port means a redirect, and any other value, known or
// not, means staying as a viewer.
void VantrelAccessFlow::_handleGetMasterPortResponse(const QByteArray& payload) {
    VantrelConnection& connection = _parts.connection;
    const std::optional<MasterPortReply> reply = VantrelAccess::parseMasterPortReply(payload);
    if (!reply) {
        addDebugMessage(QStringLiteral("Invalid MASTER_STATUS_RESPONSE payload length: %1").arg(payload.size()));
        // An unreadable reply still completes the role decision, with the present connection state
        // as its result, so that whoever waits for it is not left hanging.
        connection.completeRoleDecision(connection.isConnected());
        return;
    }
    if (reply->port == VantrelFrame::kMainPort) {
        addDebugMessage(QStringLiteral("Control granted - redirecting to main server (port %1)").arg(reply->port));
        // With control back, the record of whom it was lent to no longer applies. This path
        // returns without completing the role decision or starting a viewer session.
        _parts.control.forgetLentTo();
        _parts.roleSwitch.startRedirect(VantrelFrame::kMainPort, *reply);
        return;
    }
    if (reply->port != VantrelFrame::kBroadcastPort)
        addDebugMessage(QStringLiteral("Unknown target port: %1 - staying as viewer").arg(reply->port));
    connection.becomeViewer();
    const VantrelClientHooks& hooks = _parts.hooks;
    // The permission is asked after becomeViewer, and an open SSH session is closed if it is
    // refused. When the hook is not set, the session is left alone.
    if (hooks.ssh.sshShellAllowed && !hooks.ssh.sshShellAllowed()) VantrelClientHooks::run(hooks.ssh.disconnectSsh);
    // A port-only reply has no names or result to store or announce, so only the master flag is
    // cleared.
    if (!reply->role) {
        _parts.state.updateMasterClientStatus(false);
    } else {
        // The role is stored as viewer whatever role byte came in, because the port has already
        // settled it; reply->role only tells that the details are present.
        _parts.state.updateAccessInfo(reply->masterName, reply->userName, reply->accessResult.value_or(AccessResult::unknown),
                                      ClientRole::viewer);
        _announceViewerResult(*reply);
    }
    connection.completeRoleDecision(true);
    _beginViewerSession(reply->userName);
}

// Raises a notice for results the user should hear about. granted, legacyBlocked and unknown
// return silently, while badPass both marks the account and raises the notice.
void VantrelAccessFlow::_announceViewerResult(const MasterPortReply& reply) {
    ViewerAccessNotice notice;
    notice.result = reply.accessResult.value_or(AccessResult::unknown);
    notice.login = _parts.connection.login().name.value_or(QString());
    notice.userName = reply.userName;
    notice.masterName = reply.masterName;
    const std::optional<QString>& lentTo = _parts.control.lentTo();
    // Tells the case where the present master is the very user this client lent control to.
    notice.lentToMaster = lentTo && *lentTo == reply.masterName;
    switch (notice.result) {
    case AccessResult::badPass: {
        // Shown again, the pass is refused again: the profile offers the new sign-in.
        KorvoAccount& account = KorvoAccount::instance();
        if (account.isSignedIn()) account.markSignInNeeded(account.username());
        break;
    }
    case AccessResult::granted:
    case AccessResult::legacyBlocked:
    case AccessResult::unknown: return;
    default: break;
    }
    DeviceNotices::instance().raise(notice);
}

void VantrelAccessFlow::_beginViewerSession(const QString& userName) {
    for (VantrelCommands command : {VantrelCommands::GET_ACTIVE_IMAGER_TYPE, VantrelCommands::GET_GUIDE_STATUS,
                                    VantrelCommands::GET_CAMERA_DRIVER_TYPE, VantrelCommands::GET_CAPTURE_STATUS,
                                    VantrelCommands::GET_HW_STATUS, VantrelCommands::GET_RA_DEC_SWAP_STATUS,
                                    VantrelCommands::GET_BACKLASH_STATUS})
        _parts.link.queue().queueCommand(command);
    const VantrelClientHooks& hooks = _parts.hooks;
    VantrelClientHooks::run(hooks.pointing.requestTrackingState);
    VantrelClientHooks::run(hooks.pointing.startViewerStatusPolling);
    _parts.control.requestChatHistory();
    _parts.control.requestUsers();
    VantrelClientHooks::run(hooks.scripts.requestScriptList);
    VantrelClientHooks::run(hooks.scripts.requestScriptState);
    // Not awaited: the delayed part runs on its own, and the message below is logged before it has
    // finished.
    _finishViewerStatusSetup();
    addDebugMessage(QStringLiteral("Viewer mode setup complete - staying on broadcast server as ") + userName);
}

QCoro::Task<> VantrelAccessFlow::_finishViewerStatusSetup() {
    AliveGuard alive(_parts.lifetime);
    co_await sleepFor(kViewerSetupMs);
    // The client may be gone: nothing of this object is read before the guard.
    if (!alive) co_return;
    const VantrelConnection& connection = _parts.connection;
    if (connection.isDisposed()) co_return;
    // During the 800 ms the connection may have dropped or this client may have become master; the
    // viewer steps would then be wrong.
    if (!connection.isConnected() || !connection.isViewerMode() || connection.isMasterClient()) co_return;
    const VantrelState& state = _parts.state;
    const VantrelClientHooks& hooks = _parts.hooks;
    // A missing hook counts as "not polling", so a running capture still leads to a start attempt.
    const bool polling = hooks.capture.captureStatusPollingRunning && hooks.capture.captureStatusPollingRunning();
    if (state.captureActive() && !polling) {
        addDebugMessage(QStringLiteral("Viewer: active capture detected - starting status polling"));
        VantrelClientHooks::run(hooks.capture.startCaptureStatusPolling);
    } else if (state.activeImagerType() != ImagerType::none && !state.dslrLiveViewActive() && !state.ccdLiveViewActive()) {
        addDebugMessage(QStringLiteral("Viewer: starting live view receive for ") + toText(state.activeImagerType()));
        if (hooks.imaging.startViewerLiveView) hooks.imaging.startViewerLiveView(state.activeImagerType());
    }
}
