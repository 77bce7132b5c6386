#pragma once

#include "accounts/profile_details_model.h"
#include "accounts/server_accounts_page_model.h"
#include "device/control_action.h"
#include "platform/change_notifier.h"
#include "shell/online_setups_model.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class VantrelClient;
class VantrelState;

// The profile panel without its window: who is signed in, where the user stands at the connected
// telescope, the one control action open to them, and every account and control action. One
// exists while the panel is open; it notifies on every change of the account store, the device
// state, its page, its busy flag or the lists of its pages.
class ProfilePanelModel : public ChangeNotifier {
    Q_OBJECT
public:
    enum class Page { home, details, users, accounts, setups, tokens };
    static QString title(Page page);
    // "_PanelPage.<name>"
    static QString pageText(Page page);

    struct ControlButton {
        QString label;
        ControlAction action;
        QString controllerName; // for forceTake: the name the confirmation names (may be empty)
    };

    // The device client, read at every use: the process-wide one when it exists.
    using ClientSource = std::function<VantrelClient*()>;
    explicit ProfilePanelModel(QObject* parent = nullptr, ClientSource client = {});
    ~ProfilePanelModel() override;

    bool isLoading() const { return _details.isLoading(); }
    Page page() const { return _page; }
    void showPage(Page page);
    bool busy() const { return _busy; }

    ProfileDetailsModel& details() { return _details; }
    ServerAccountsPageModel& serverAccounts() { return _accounts; }
    OnlineSetupsModel& onlineSetups() { return _setups; }

    // Account section.
    QString accountTitle() const;
    std::optional<QString> accountHint() const;
    bool showsSignInButtons() const;    // "Sign in" and "Create account" (no account)
    bool showsSignInAgain() const;      // "Sign in again"
    bool showsSwitchAccount() const;    // "Switch account"

    // Access section.
    bool telescopeConnected() const;
    QString accessTitle() const;
    bool accessIconIsMaster() const;
    QString accessHint() const;
    std::optional<ControlButton> controlButton() const;
    // "Waiting for <name> to approve your request" while a request is pending.
    std::optional<QString> pendingRequestText() const;
    bool connectedSetupAllowsLend() const;

    bool showsAdminSection() const;

    // Account card of the details page: none without an active account.
    std::optional<QString> cardTitle() const;
    std::optional<QString> cardHint() const;
    bool cardShowsChangePassword() const;

    // Users page: the text shown in place of the users list, or none while connected.
    std::optional<QString> usersPageText() const;
    static QString tokensTitle() { return QStringLiteral("Coming soon"); }
    static QString tokensHint() { return QStringLiteral("Token management for every account will live here."); }

    // Every action button runs through here: while one runs, all are disabled. A failure clears
    // busy and is passed on unchanged.
    QCoro::Task<> runGuarded(std::function<QCoro::Task<>()> action);

    // Account actions.
    QCoro::Task<> signIn(bool create);
    QCoro::Task<> switchAccount();
    QCoro::Task<> confirmSignOut();
    QCoro::Task<> changePassword();
    QCoro::Task<> loginToTelescopeAgain();
    // Control actions.
    QCoro::Task<> pressControlButton();
    QCoro::Task<> askForControl();
    QCoro::Task<> forceTakeControl(std::optional<QString> name);
    void cancelControlAsk();
    // Admin section.
    void openSetups();
    void openAccounts();

private:
    static QCoro::Task<> loginAgain(ClientSource source);
    VantrelClient* client() const;
    VantrelClient* connectedClient() const;
    void followState();

    ClientSource _clientSource;
    QPointer<VantrelState> _followedState;
    Page _page = Page::home;
    bool _busy = false;
    ProfileDetailsModel _details;
    ServerAccountsPageModel _accounts;
    OnlineSetupsModel _setups;
};
