/*
 * Works out a session's place, its label and the control action to offer from one set of facts.
 * now() gathers those facts from the account, the client and its state, and the answers are
 * computed from them alone, so a later change needs a new RoleManager.
 */
#include "device/role_manager.h"

#include "device/vantrel_state.h"
#include "accounts/korvo_account.h"
#include "device/vantrel_client.h"
#include "device/vantrel_access.h"

// Only the name is filled in, which is enough for mustStayViewer().
RoleFacts RoleFacts::forLoginName(const std::optional<QString>& name) {
    RoleFacts facts;
    facts.username = name;
    return facts;
}

bool RoleManager::_guestName() const { return VantrelAccess::isGuestName(_facts.username); }

bool RoleManager::_isGuest() const {
    if (!_facts.signedIn) return true;
    return _guestName() || _facts.accessResult == AccessResult::guest;
}

QString RoleManager::_myName() const { return _facts.signedIn ? _facts.username.value_or(QString()) : QString(); }

SessionPlace RoleManager::place() const {
    // Tested before the guest rules, so a guest who holds the master connection counts as master.
    if (_facts.isMasterClient) return SessionPlace::master;
    return _isGuest() ? SessionPlace::guest : SessionPlace::signedViewer;
}

QString RoleManager::label() const {
    if (_facts.isMasterClient && _facts.role == ClientRole::admin) return QStringLiteral("Admin");
    switch (place()) {
    case SessionPlace::master: return QStringLiteral("Master");
    case SessionPlace::signedViewer: return QStringLiteral("Signed viewer");
    case SessionPlace::guest: break;
    }
    return QStringLiteral("Guest");
}

std::optional<ControlAction> RoleManager::controlAction() const {
    const QString me = _myName();
    const PiUsers& users = _facts.users;
    if (_facts.isMasterClient) {
        // A signed-out master has an empty name; without the first test it would match an empty
        // borrower and be offered the return of a loan that does not exist.
        if (!users.borrowerName().isEmpty() && users.borrowerName() == me) return ControlAction::returnBorrowed;
        return ControlAction::release;
    }
    if (place() != SessionPlace::signedViewer) return std::nullopt;
    // The order decides: an admin who lent control gets takeBack, not forceTake.
    if (users.isLent() && users.lenderName() == me) return ControlAction::takeBack;
    if (_facts.isAdmin) return ControlAction::forceTake;
    if (!users.controller()) return ControlAction::takeControl;
    if (!_facts.pendingAsk) return ControlAction::requestControl;
    // A request is already pending, so no second one is offered.
    return std::nullopt;
}

bool RoleManager::mustStayViewer() const { return _guestName(); }

bool RoleManager::canLend() const {
    if (!_facts.isMasterClient || _facts.role != ClientRole::master || _facts.users.isLent() || !_facts.signedIn)
        return false;
    const std::optional<PiUser> controller = _facts.users.controller();
    // The users list must agree with the connection: its first controller has to bear this user's
    // name.
    return controller && controller->name() == _facts.username.value_or(QString());
}

RoleManager RoleManager::now(const VantrelClient& client) {
    const KorvoAccount& account = KorvoAccount::instance();
    const VantrelState& state = *client.state();
    RoleFacts facts;
    // An account without a pass counts as signed out, and its name is then withheld below.
    facts.signedIn = account.isSignedIn() && account.pass().has_value();
    facts.isAdmin = account.isAdmin();
    facts.isMasterClient = client.connection().isMasterClient();
    facts.role = state.clientRole();
    facts.accessResult = state.accessResult();
    facts.username = facts.signedIn ? std::optional<QString>(account.username()) : std::nullopt;
    facts.users = state.users();
    facts.pendingAsk = state.controlAskTarget();
    return RoleManager(std::move(facts));
}
