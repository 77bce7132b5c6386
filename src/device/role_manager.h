#pragma once

#include "device/access_result.h"
#include "device/client_role.h"
#include "device/control_action.h"
#include "device/pi_users.h"
#include "device/session_place.h"

#include <QString>

#include <optional>

class VantrelClient;

// What the account store and the telescope have said about the present user, taken at one moment.
struct RoleFacts {
    bool signedIn = false;
    bool isAdmin = false;
    bool isMasterClient = false;
    ClientRole role = ClientRole::viewer;
    std::optional<AccessResult> accessResult;
    std::optional<QString> username;
    PiUsers users;
    std::optional<QString> pendingAsk;

    // The facts of a login name alone, for asking mustStayViewer before connecting.
    static RoleFacts forLoginName(const std::optional<QString>& name);
};

// Decides the user's place, label and control action from one snapshot of facts. Views ask a new
// one on every rebuild; nothing is cached.
class RoleManager {
public:
    explicit RoleManager(RoleFacts facts) : _facts(std::move(facts)) {}

    // The facts now, from the account store and the client's device state.
    static RoleManager now(const VantrelClient& client);

    const RoleFacts& facts() const { return _facts; }

    SessionPlace place() const;
    QString label() const;
    std::optional<ControlAction> controlAction() const;
    bool mustStayViewer() const;
    bool canLend() const;

private:
    bool _isGuest() const;
    bool _guestName() const;
    // The user name when signed in (empty when it is none); empty when not signed in.
    QString _myName() const;

    RoleFacts _facts;
};
