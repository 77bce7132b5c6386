/*
 * Decides what the profile panel shows and does: its pages, account and access texts, the control
 * button, and the sign-in and control actions. Texts are worked out on request from the account,
 * the telescope client and its state, and changes in these or in the child models reach listeners
 * through notifyListeners(). Account actions change the account first and then log in to the
 * telescope again under the result. Control actions wait on dialogs or the telescope, during which
 * the panel or the client may vanish, so QPointers or a copied client source carry them across.
 */
#include "shell/profile_panel_model.h"

#include "accounts/dialog_service.h"
#include "accounts/korvo_account.h"
#include "accounts/korvo_relay.h"
#include "device/role_manager.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "platform/day_month_year.h"
#include "shell/shell_notices.h"

namespace {

KorvoAccount& account() { return KorvoAccount::instance(); }

} // namespace

QString ProfilePanelModel::title(Page page) {
    switch (page) {
    case Page::home:
        return QStringLiteral("User Profile");
    case Page::details:
        return QStringLiteral("Profile Details");
    case Page::users:
        return QStringLiteral("Telescope Users");
    case Page::accounts:
        return QStringLiteral("User Management");
    case Page::setups:
        return QStringLiteral("Telescopes");
    case Page::tokens:
        return QStringLiteral("Token Management");
    }
    return {};
}

QString ProfilePanelModel::pageText(Page page) {
    // Indexed by the enum's number, so the order here must follow the declaration of Page; a new
    // page needs its name at the same position.
    static const char* const names[] = {"home", "details", "users", "accounts", "setups", "tokens"};
    return QStringLiteral("_PanelPage.") + QLatin1String(names[int(page)]);
}

ProfilePanelModel::ProfilePanelModel(QObject* parent, ClientSource client)
    : ChangeNotifier(parent), _clientSource(std::move(client)), _details(this), _accounts(this), _setups(this) {
    // An empty source falls back to the shared client. The check comes before instance(), so a
    // panel opened before any client exists gets null.
    if (!_clientSource)
        _clientSource = []() -> VantrelClient* { return VantrelClient::isInitialized() ? &VantrelClient::instance() : nullptr; };
    const auto notify = [this] { notifyListeners(); };
    connect(&account(), &ChangeNotifier::changed, this, [this] {
        // An account's own pages have nothing to show once no account is signed in.
        if (!account().isSignedIn() && (_page == Page::details || _page == Page::accounts || _page == Page::tokens))
            _page = Page::home;
        notifyListeners();
    });
    // The child models' changes are passed on as the panel's own, so a view needs to listen only
    // here.
    connect(&_details, &ChangeNotifier::changed, this, notify);
    connect(&_accounts, &ChangeNotifier::changed, this, notify);
    connect(&_setups, &ChangeNotifier::changed, this, notify);
    // A client made or replaced while the panel is open is followed from then on.
    connect(&VantrelClient::instanceChanges(), &ChangeNotifier::changed, this, [this] {
        followState();
        notifyListeners();
    });
    // Attaches to the client that already exists; the connection above reports later changes only.
    followState();
    _details.load();
}

ProfilePanelModel::~ProfilePanelModel() = default;

VantrelClient* ProfilePanelModel::client() const { return _clientSource(); }

// Folds "no client" and "client not connected" into one null, so callers need a single check
// before using the telescope.
VantrelClient* ProfilePanelModel::connectedClient() const {
    VantrelClient* c = client();
    return c && c->connection().isConnected() ? c : nullptr;
}

void ProfilePanelModel::followState() {
    VantrelClient* c = client();
    VantrelState* state = c ? c->state() : nullptr;
    // Stopping at the same state matters because this runs on each page change too: connecting
    // again would add a second listener and notify twice for each change.
    if (state == _followedState) return;
    // Drops every connection from the old state to this panel, so a replaced client can no longer
    // wake it.
    if (_followedState) disconnect(_followedState, nullptr, this, nullptr);
    _followedState = state;
    // Only connection changes and changes of users or control wake the panel; other concerns of
    // the state do not.
    if (state)
        state->onConcerns(VantrelConcerns(VantrelConcern::connection) | VantrelConcern::usersAndControl, this,
                          [this] { notifyListeners(); });
}

void ProfilePanelModel::showPage(Page page) {
    // Looks for the state again, so one that appeared without an instance change is followed from
    // the next page on.
    followState();
    _page = page;
    notifyListeners();
}

QString ProfilePanelModel::accountTitle() const {
    if (!account().isSignedIn()) return QStringLiteral("Korvo account: Not signed in");
    return QStringLiteral("Korvo account: ") + account().username() +
           (account().isAdmin() ? QStringLiteral(" (admin)") : QString());
}

std::optional<QString> ProfilePanelModel::accountHint() const {
    if (!account().isSignedIn())
        return QStringLiteral("Sign in to take control of a telescope. One account works online and on the telescope "
                              "hotspot; it needs internet only to sign in.");
    // Tested before expiry: when both hold, the advice must be to sign in, since waiting for the
    // internet would not renew such a login.
    if (account().signInNeeded())
        return QStringLiteral("Sign in again to renew. Once the login expires telescopes only let you watch.");
    if (account().isExpired())
        return QStringLiteral("Login expired - connect to the internet to renew it. Until then telescopes only let "
                              "you watch.");
    return std::nullopt;
}

bool ProfilePanelModel::showsSignInButtons() const { return !account().isSignedIn(); }
bool ProfilePanelModel::showsSignInAgain() const { return account().isSignedIn() && account().signInNeeded(); }
bool ProfilePanelModel::showsSwitchAccount() const { return account().isSignedIn() && account().accounts().size() > 1; }

bool ProfilePanelModel::telescopeConnected() const { return connectedClient() != nullptr; }

QString ProfilePanelModel::accessTitle() const {
    VantrelClient* c = connectedClient();
    if (!c) return QStringLiteral("Not connected");
    const RoleManager roles = RoleManager::now(*c);
    QString label;
    switch (roles.place()) {
    case SessionPlace::master:
        // An administrator holding the master place is titled by role; an administrator in another
        // place is titled Viewer or Guest like anyone else.
        label = roles.facts().role == ClientRole::admin ? QStringLiteral("Admin") : QStringLiteral("Master");
        break;
    case SessionPlace::signedViewer:
        label = QStringLiteral("Viewer");
        break;
    case SessionPlace::guest:
        label = QStringLiteral("Guest");
        break;
    }
    // The name the telescope knows comes first and the local account's name is the fallback. With
    // neither, the label stands alone: "Viewer" instead of "Viewer: user1".
    QString name = c->state() ? c->state()->userName() : QString();
    if (name.isEmpty()) name = account().username();
    return name.isEmpty() ? label : label + QStringLiteral(": ") + name;
}

bool ProfilePanelModel::accessIconIsMaster() const {
    VantrelClient* c = connectedClient();
    return c && c->connection().isMasterClient();
}

QString ProfilePanelModel::accessHint() const {
    if (!account().isSignedIn()) return QStringLiteral("Guest: sign in with a Korvo account to take control of the telescope.");
    // Comes before the lending test, so an administrator never reads that only the permanent
    // master controls here.
    if (account().isAdmin()) return QStringLiteral("Admin control.");
    if (connectedSetupAllowsLend())
        return QStringLiteral("The master can release it or lend it to a viewer who asks, and that viewer can only give "
                              "it back.");
    return QStringLiteral("Online private: only the permanent master controls here; AP and home Wi-Fi stay open.");
}

bool ProfilePanelModel::connectedSetupAllowsLend() const {
    const std::optional<QString> setup = KorvoRelay::setupOf(VantrelConnection::host());
    // Lending is refused only when the host belongs to a setup and the loaded list says that setup
    // does not lend. A host without a setup, such as a direct connection, and a setup not in the
    // list both count as allowing it.
    return !setup || _setups.allowsLend(*setup);
}

// RoleManager picks the action, and this gives it a label and, where someone else is in control,
// that person's name. None means no button: not connected, no state yet, no action open to this
// client, or a setup that does not lend.
std::optional<ProfilePanelModel::ControlButton> ProfilePanelModel::controlButton() const {
    VantrelClient* c = connectedClient();
    if (!c || !c->state()) return std::nullopt;
    const RoleManager roles = RoleManager::now(*c);
    const std::optional<ControlAction> action = roles.controlAction();
    if (!action) return std::nullopt;
    const PiUsers users = c->state()->users();
    const std::optional<PiUser> controller = users.controller();
    // The name the access decision gave stands only until the users list says who is in control.
    const QString controllerName = controller                ? controller->name()
                                   : users.users().isEmpty() ? c->state()->masterName()
                                                             : QString();
    switch (*action) {
    case ControlAction::release:
        return ControlButton{QStringLiteral("Release control"), *action, {}};
    case ControlAction::returnBorrowed:
        return ControlButton{QStringLiteral("Return control to ") + users.lenderName(), *action, {}};
    case ControlAction::takeBack:
        return ControlButton{QStringLiteral("Take back from ") + users.borrowerName(), *action, {}};
    case ControlAction::forceTake:
        // The name travels with the button because pressControlButton() uses it to decide whether
        // to ask for confirmation.
        return ControlButton{controllerName.isEmpty() ? QStringLiteral("Take control")
                                                      : QStringLiteral("Take control from ") + controllerName,
                             *action, controllerName};
    case ControlAction::takeControl:
        return ControlButton{QStringLiteral("Take control"), *action, {}};
    case ControlAction::requestControl:
        // Asking makes sense only where the master may lend, so the button disappears instead of
        // leading to a certain refusal.
        if (!connectedSetupAllowsLend()) return std::nullopt;
        return ControlButton{controllerName.isEmpty() ? QStringLiteral("Request control")
                                                      : QStringLiteral("Request control from ") + controllerName,
                             *action, controllerName};
    }
    return std::nullopt;
}

std::optional<QString> ProfilePanelModel::pendingRequestText() const {
    VantrelClient* c = connectedClient();
    if (!c || !c->state()) return std::nullopt;
    const std::optional<QString> target = c->state()->controlAskTarget();
    if (!target) return std::nullopt;
    return QStringLiteral("Waiting for ") + *target + QStringLiteral(" to approve your request");
}

bool ProfilePanelModel::showsAdminSection() const { return account().isSignedIn() && account().isAdmin(); }

std::optional<QString> ProfilePanelModel::cardTitle() const {
    if (!account().isSignedIn()) return std::nullopt;
    return QStringLiteral("Korvo account: ") + account().username() +
           (account().isAdmin() ? QStringLiteral(" (admin)") : QString());
}

std::optional<QString> ProfilePanelModel::cardHint() const {
    if (!account().isSignedIn()) return std::nullopt;
    // Same order as in accountHint(): a login that cannot renew itself must not be told that it
    // will.
    if (account().signInNeeded())
        return QStringLiteral("This login can no longer renew itself - sign in again from the home page.");
    if (account().isExpired()) return QStringLiteral("Login expired - it renews next time the phone is online.");
    // A login without a known expiry gets no hint at all.
    if (const std::optional<QDateTime> expires = account().expiresAt())
        return QStringLiteral("Login valid until ") + dayMonthYearText(*expires) + QStringLiteral("; it renews itself online.");
    return std::nullopt;
}

bool ProfilePanelModel::cardShowsChangePassword() const { return account().isSignedIn() && !account().signInNeeded(); }

std::optional<QString> ProfilePanelModel::usersPageText() const {
    if (connectedClient()) return std::nullopt;
    return QStringLiteral("Not connected to a telescope");
}

// Runs one action at a time: a call made while another is busy returns at once without running its
// action or reporting it. The action is taken by value so that the callable and its captures live
// in this coroutine's frame until the awaited task ends.
QCoro::Task<> ProfilePanelModel::runGuarded(std::function<QCoro::Task<>()> action) {
    if (_busy) co_return;
    QPointer<ProfilePanelModel> self(this);
    _busy = true;
    notifyListeners();
    try {
        co_await action();
    } catch (...) {
        // Clears the flag before passing the exception on, otherwise the panel would stay busy and
        // ignore every later action. If the panel is gone there is no flag to clear, but the
        // caller still gets the exception.
        if (self) {
            _busy = false;
            notifyListeners();
        }
        throw;
    }
    if (!self) co_return;
    _busy = false;
    notifyListeners();
}

QCoro::Task<> ProfilePanelModel::signIn(bool create) {
    // The panel may close meanwhile; what follows goes on without it.
    const ClientSource source = _clientSource;
    if (!co_await showAccountDialog(create)) co_return;
    // Read after the dialog, when the account is already the new one.
    const QString name = account().username();
    ShellNotices::instance().raise(
        AccountChangeNotice{create ? AccountChangeNotice::Kind::created : AccountChangeNotice::Kind::signedIn, name});
    co_await loginAgain(source);
}

QCoro::Task<> ProfilePanelModel::switchAccount() {
    const ClientSource source = _clientSource;
    ChoiceRequest choice;
    choice.title = QStringLiteral("Switch account");
    choice.radio = true;
    const QString active = account().username();
    for (const QString& name : account().accounts()) {
        ChoiceOption option;
        option.value = name;
        option.title = name;
        option.checked = name == active;
        choice.options << option;
    }
    const std::optional<QString> picked = co_await DialogService::instance().choose(choice);
    // Compared with the account active now, not the one noted before the dialog, as it may have
    // changed while the dialog was open. Picking the active account does nothing.
    if (!picked || *picked == account().username()) co_return;
    const QString name = *picked;
    co_await account().switchTo(name);
    ShellNotices::instance().raise(AccountChangeNotice{AccountChangeNotice::Kind::switched, name});
    co_await loginAgain(source);
}

QCoro::Task<> ProfilePanelModel::confirmSignOut() {
    const ClientSource source = _clientSource;
    const QString name = account().username();
    std::optional<QString> other;
    // Finds the first saved account that is not the current one, for the dialog's text only. With
    // accounts A, B and C and A signed in, the text names B; with A alone it warns of guest
    // treatment.
    for (const QString& saved : account().accounts())
        if (saved != name) {
            other = saved;
            break;
        }
    ConfirmRequest confirm;
    confirm.title = QStringLiteral("Sign out ") + name + QLatin1Char('?');
    confirm.text = other ? QStringLiteral("This computer switches to ") + *other + QStringLiteral(". Signing in to ") + name +
                               QStringLiteral(" again needs internet.")
                         : QStringLiteral("Telescopes will treat this computer as a guest until you sign in again, which "
                                          "needs internet.");
    confirm.confirmLabel = QStringLiteral("Sign out");
    if (!co_await DialogService::instance().confirm(confirm)) co_return;
    co_await account().signOut();
    // Reads the account as the sign-out left it: if another one is now active this asks for
    // control under its name, otherwise it reconnects as a viewer.
    co_await loginAgain(source);
}

QCoro::Task<> ProfilePanelModel::changePassword() {
    QPointer<ProfilePanelModel> self(this);
    const bool changed = co_await showChangePasswordDialog();
    if (changed && self)
        ShellNotices::instance().raise(AccountChangeNotice{AccountChangeNotice::Kind::passwordChanged, {}});
}

QCoro::Task<> ProfilePanelModel::loginToTelescopeAgain() { return loginAgain(_clientSource); }

// Works from the source it is handed and not from the panel's members, so callers can still finish
// after the panel has closed. Without a connected client there is nothing to renew and it ends
// quietly.
QCoro::Task<> ProfilePanelModel::loginAgain(ClientSource source) {
    QPointer<VantrelClient> c = source();
    if (!c || !c->connection().isConnected()) co_return;
    if (account().isSignedIn()) {
        // The name must be set before the request, so that the telescope is asked on behalf of the
        // current account and not the previous one.
        c->connection().setLoginCredentials(account().username());
        co_await c->control().requestControl();
        co_return;
    }
    // Without an account the telescope must stop treating this client as the account that
    // signed out, which may still hold control: a guest asks for viewing only, so it reconnects
    // as a viewer rather than asking for control, which a guest name may not do.
    c->connection().setLoginCredentials(std::nullopt);
    co_await c->control().reconnectAsViewer();
}

QCoro::Task<> ProfilePanelModel::pressControlButton() {
    // Worked out afresh at the press, so the action follows the telescope's state now and not the
    // label last drawn. If the button no longer applies, nothing happens.
    const std::optional<ControlButton> button = controlButton();
    QPointer<VantrelClient> c = connectedClient();
    if (!button || !c) co_return;
    switch (button->action) {
    case ControlAction::release:
    // Giving back borrowed control and giving up one's own are the same call; only the label
    // differs.
    case ControlAction::returnBorrowed:
        if (!co_await c->control().releaseControl())
            ShellNotices::instance().raise(ControlNotice{ControlNotice::Kind::releaseFailed});
        break;
    case ControlAction::takeBack:
        if (!co_await c->control().takeBackControl())
            ShellNotices::instance().raise(ControlNotice{ControlNotice::Kind::takeBackFailed});
        break;
    case ControlAction::forceTake: {
        // Named: GCC 12 frees a temporary of a co_await expression while it is still in use.
        std::optional<QString> controller;
        // An empty name stays none, which makes forceTakeControl() skip the confirmation, as there
        // is nobody to name in it.
        if (!button->controllerName.isEmpty()) controller = button->controllerName;
        co_await forceTakeControl(controller);
        break;
    }
    case ControlAction::takeControl:
        co_await c->control().requestControl();
        break;
    case ControlAction::requestControl:
        co_await askForControl();
        break;
    }
}

QCoro::Task<> ProfilePanelModel::forceTakeControl(std::optional<QString> name) {
    if (name) {
        ConfirmRequest confirm;
        confirm.title = QStringLiteral("Take control from ") + *name + QLatin1Char('?');
        confirm.text = QStringLiteral("They become a viewer until you release control, then they get it back.");
        confirm.confirmLabel = QStringLiteral("Take control");
        confirm.destructive = true;
        QPointer<ProfilePanelModel> self(this);
        // The panel must outlive the dialog because the next step looks up the client through it.
        if (!co_await DialogService::instance().confirm(confirm) || !self) co_return;
    }
    // Fetched only after the dialog, since the connection may have dropped or the client been
    // replaced while it was open.
    QPointer<VantrelClient> c = connectedClient();
    if (!c) co_return;
    if (!co_await c->control().forceTakeControl())
        ShellNotices::instance().raise(ControlNotice{ControlNotice::Kind::forceTakeFailed});
}

QCoro::Task<> ProfilePanelModel::askForControl() {
    QPointer<VantrelClient> c = connectedClient();
    if (!c) co_return;
    const std::optional<ControlAsk> answer = co_await c->control().askForControl();
    // The client may have been destroyed during the wait, and the branches below use it again.
    if (!c) co_return;
    if (answer == ControlAsk::sent) co_return;
    // Nobody holds control, so there is no one to ask and it is requested directly.
    if (answer == ControlAsk::free) {
        co_await c->control().requestControl();
        co_return;
    }
    if (answer == ControlAsk::refused) {
        ShellNotices::instance().raise(ControlNotice{ControlNotice::Kind::askRefused});
        co_return;
    }
    if (answer == ControlAsk::cannotLend) {
        ShellNotices::instance().raise(MasterCannotLendNotice{c->state() ? c->state()->masterName() : QString()});
        co_return;
    }
    // What remains is an ask without an answer, or an answer not handled above.
    ShellNotices::instance().raise(ControlNotice{ControlNotice::Kind::askUnanswered});
}

void ProfilePanelModel::cancelControlAsk() {
    // Uses client() and not connectedClient(), so a waiting request can be dropped even while the
    // connection is down.
    if (VantrelClient* c = client()) c->control().cancelControlAsk();
}

void ProfilePanelModel::openSetups() {
    // Loading starts first, so the page already has its loading state when it is shown, not the
    // list of the previous visit.
    _setups.load();
    showPage(Page::setups);
}

void ProfilePanelModel::openAccounts() {
    // Loaded anew at each opening, before the page is shown, as in openSetups().
    _accounts.load();
    showPage(Page::accounts);
}
