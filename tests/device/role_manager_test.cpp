/*
 * Builds role facts by hand and checks what RoleManager derives from them: the place in the
 * session, the label, the control action on offer and whether control can be lent. No connection
 * or clock takes part, so a result depends on the facts alone. The table test copies facts from
 * one case into a later one and changes a field or two, so the order in which the cases are built
 * matters. The second test ties the duty to stay a viewer to the login name.
 */
#include "device/role_manager.h"

#include <gtest/gtest.h>

namespace {

PiUser user(const QString& name, quint8 flags) { return PiUser(name, flags); }

// The role, the users and a pending ask keep their defaults, so a case built on this states only
// what sets it apart from a plain viewer.
RoleFacts signedViewer(const QString& name = "ann") {
    RoleFacts facts;
    facts.signedIn = true;
    facts.username = name;
    facts.accessResult = AccessResult::inUse;
    return facts;
}

} // namespace

TEST(RoleManager, DecisionTable) {
    struct Case {
        const char* name;
        RoleFacts facts;
        SessionPlace place;
        QString label;
        std::optional<ControlAction> action;
        bool canLend;
    };
    QList<Case> cases;

    RoleFacts notSignedMaster;
    notSignedMaster.isMasterClient = true;
    notSignedMaster.role = ClientRole::master;
    cases.append({"master not signed in", notSignedMaster, SessionPlace::master, "Master", ControlAction::release, false});

    RoleFacts adminMaster = signedViewer();
    adminMaster.isMasterClient = true;
    adminMaster.role = ClientRole::admin;
    adminMaster.users = PiUsers("", "", {user("ann", 0x21)});
    cases.append({"admin master", adminMaster, SessionPlace::master, "Admin", ControlAction::release, false});

    // Apart from the role these are the facts of the admin master: the same user entry with flags
    // 0x21 allows lending for ClientRole::master and not for ClientRole::admin.
    RoleFacts lender = signedViewer();
    lender.isMasterClient = true;
    lender.role = ClientRole::master;
    lender.users = PiUsers("", "", {user("ann", 0x21)});
    cases.append({"master who may lend", lender, SessionPlace::master, "Master", ControlAction::release, true});

    // Copied from the lender, so only the users differ. That turns release into returnBorrowed and
    // stops the control from being lent on.
    RoleFacts borrower = lender;
    borrower.users = PiUsers("bob", "ann", {user("ann", 0x29)});
    cases.append({"master who borrowed", borrower, SessionPlace::master, "Master", ControlAction::returnBorrowed, false});

    // The access outcome outweighs the sign-in: a signed-in user with a guest outcome gets no
    // action.
    RoleFacts guestResult = signedViewer();
    guestResult.accessResult = AccessResult::guest;
    cases.append({"signed in, guest outcome", guestResult, SessionPlace::guest, "Guest", std::nullopt, false});

    cases.append({"placeholder name", signedViewer("username"), SessionPlace::guest, "Guest", std::nullopt, false});

    RoleFacts lentAway = signedViewer();
    // Shows precedence: takeBack wins here, although isAdmin gives the next case forceTake.
    lentAway.isAdmin = true;
    lentAway.users = PiUsers("ann", "bob", {user("bob", 0x29)});
    cases.append({"lender viewer, even admin", lentAway, SessionPlace::signedViewer, "Signed viewer",
                  ControlAction::takeBack, false});

    RoleFacts adminViewer = signedViewer();
    adminViewer.isAdmin = true;
    adminViewer.users = PiUsers("", "", {user("bob", 0x21)});
    cases.append({"admin viewer, someone in control", adminViewer, SessionPlace::signedViewer, "Signed viewer",
                  ControlAction::forceTake, false});
    RoleFacts adminFree = adminViewer;
    adminFree.users = PiUsers{};
    cases.append({"admin viewer, control free", adminFree, SessionPlace::signedViewer, "Signed viewer",
                  ControlAction::forceTake, false});

    RoleFacts free = signedViewer();
    // Listed users do not mean that control is held: flags 0x20 and 0x10 leave it free, while 0x21
    // in the next case does not.
    free.users = PiUsers("", "", {user("bob", 0x20), user("cat", 0x10)});
    cases.append({"nobody in control", free, SessionPlace::signedViewer, "Signed viewer", ControlAction::takeControl,
                  false});

    RoleFacts asking = signedViewer();
    asking.users = PiUsers("", "", {user("bob", 0x21)});
    cases.append({"viewer may ask", asking, SessionPlace::signedViewer, "Signed viewer", ControlAction::requestControl,
                  false});
    // The previous case holds its own copy of the facts, so this change reaches only the next one.
    asking.pendingAsk = "bob";
    cases.append({"request pending", asking, SessionPlace::signedViewer, "Signed viewer", std::nullopt, false});

    cases.append({"not signed in", RoleFacts{}, SessionPlace::guest, "Guest", std::nullopt, false});

    for (const Case& c : cases) {
        const RoleManager manager(c.facts);
        EXPECT_EQ(manager.place(), c.place) << c.name;
        EXPECT_EQ(manager.label(), c.label) << c.name;
        EXPECT_EQ(manager.controlAction(), c.action) << c.name;
        EXPECT_EQ(manager.canLend(), c.canLend) << c.name;
    }
}

TEST(RoleManager, MustStayViewerFollowsTheNameOnly) {
    // The placeholder is compared with its case: "username" forces viewing, "Username" is an
    // ordinary name.
    for (const auto& [name, expected] : std::vector<std::pair<std::optional<QString>, bool>>{
             {std::nullopt, true}, {QString(""), true}, {QString("username"), true}, {QString("Username"), false},
             {QString("ann"), false}}) {
        EXPECT_EQ(RoleManager(RoleFacts::forLoginName(name)).mustStayViewer(), expected) << name.value_or("<none>").toStdString();
    }
    RoleFacts signedPlaceholder = signedViewer("username");
    EXPECT_TRUE(RoleManager(signedPlaceholder).mustStayViewer());
}
