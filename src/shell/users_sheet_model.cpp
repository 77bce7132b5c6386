/*
 * Answers what the users list and the control-request list show, and runs their lend and take-back
 * actions. Neither model stores its rows: a change of the account or the device state only
 * notifies, and the getters then work out their answers anew. Both lend actions go through one
 * shared coroutine for dialog, command and report, while a busy flag in each model keeps a second
 * action of that model from starting. Outcomes leave as shell notices and not through the models,
 * so they do not depend on the sheet still being open.
 */
#include "shell/users_sheet_model.h"

#include "accounts/dialog_service.h"
#include "accounts/korvo_account.h"
#include "device/role_manager.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "platform/async.h"
#include "shell/shell_notices.h"

namespace {

const QString kDot = QStringLiteral(" · ");

// The model is the context object of the account connection, so Qt drops it with the model and
// notify is not called on a destroyed one. Without a state only the account is followed.
void followAccountAndState(ChangeNotifier* model, VantrelState* state, const std::function<void()>& notify) {
    QObject::connect(&KorvoAccount::instance(), &ChangeNotifier::changed, model, notify);
    if (state)
        state->onConcerns(VantrelConcerns(VantrelConcern::connection) | VantrelConcern::usersAndControl, model, notify);
}

} // namespace

QCoro::Task<> confirmAndLend(QString name) {
    ConfirmRequest request;
    request.title = QStringLiteral("Lend control to ") + name + QLatin1Char('?');
    request.text = QStringLiteral("You become a viewer and they take control. They can only give it back to you; take "
                                  "it back from your profile at any time.");
    request.confirmLabel = QStringLiteral("Lend");
    if (!co_await DialogService::instance().confirm(request)) co_return;
    // The client may have gone while the dialog was open, so it is looked up only now; without one
    // the lend ends with no notice.
    if (!VantrelClient::isInitialized()) co_return;
    const std::optional<LendResult> answer = co_await VantrelClient::instance().control().lendControl(name);
    // A missing answer is raised too, as an empty result, so the observer hears of it.
    ShellNotices::instance().raise(LendNotice{name, answer});
}

UsersListModel::UsersListModel(VantrelClient& client, QObject* parent)
    : ChangeNotifier(parent), _client(&client), _state(client.state()) {
    followAccountAndState(this, _state, [this] { notifyListeners(); });
    // Requested after the notifications are connected, so that a change brought by the answer is
    // not missed.
    client.control().requestUsers();
}

// The account's name comes first; signed out, the name the device state holds is used. Empty when
// there is neither.
QString UsersListModel::ownName() const {
    if (KorvoAccount::instance().isSignedIn()) return KorvoAccount::instance().username();
    return _state ? _state->userName() : QString();
}

QString UsersListModel::header() const { return _state ? _state->getConnectionDisplayName() : QString(); }

std::optional<QString> UsersListModel::nobodyInControl() const {
    if (_state && _state->users().controller()) return std::nullopt;
    return QStringLiteral("Nobody has control - the first signed-in user to take it becomes the master");
}

std::optional<QString> UsersListModel::lentLine() const {
    if (!_state || !_state->users().isLent()) return std::nullopt;
    const PiUsers users = _state->users();
    return users.lenderName() + QStringLiteral(" lent control to ") + users.borrowerName();
}

// Others see the lent line without the button, because only a client whose current control action
// is takeBack may end the loan.
bool UsersListModel::showsTakeBack() const {
    return lentLine() && _client && RoleManager::now(*_client).controlAction() == ControlAction::takeBack;
}

std::optional<QString> UsersListModel::lendHint() const {
    if (!_client || !RoleManager::now(*_client).canLend()) return std::nullopt;
    return QStringLiteral("Lend control to a signed-in viewer. They can only give it back to you, and you can take it "
                          "back at any time.");
}

std::optional<QString> UsersListModel::waitingText() const {
    if (_state && !_state->users().users().isEmpty()) return std::nullopt;
    return QStringLiteral("Waiting for the telescope...");
}

// The flags combine, so one user can have several tags: kHoldsControl with kAdministrator and
// kSignedIn gives "in control" and "admin". A byte of 0 gives just "not signed in", which needs
// both kGuest and kSignedIn to be clear.
QStringList UsersListModel::tagsOf(quint8 flags) {
    QStringList tags;
    if (flags & PiUser::kHoldsControl) tags << QStringLiteral("in control");
    if (flags & PiUser::kAdministrator) tags << QStringLiteral("admin");
    if (flags & PiUser::kLentControl) tags << QStringLiteral("lent the key");
    if (flags & PiUser::kBorrowedControl) tags << QStringLiteral("has the key");
    if (flags & PiUser::kGuest) tags << QStringLiteral("guest");
    if (!(flags & (PiUser::kGuest | PiUser::kSignedIn))) tags << QStringLiteral("not signed in");
    return tags;
}

// The first match wins, so the order is a ranking: a borrower who holds control gets the
// controller icon, not the key.
UsersListModel::Icon UsersListModel::iconOf(quint8 flags) {
    if (flags & PiUser::kHoldsControl) return Icon::controller;
    if (flags & PiUser::kBorrowedControl) return Icon::key;
    if (flags & PiUser::kGuest) return Icon::person;
    return Icon::eye;
}

QList<UsersListModel::Row> UsersListModel::rows() const {
    QList<Row> rows;
    if (!_state || !_client) return rows;
    const bool canLend = RoleManager::now(*_client).canLend();
    const QString own = ownName();
    const QString telescopeName = _state->userName();
    const QString accountName = KorvoAccount::instance().isSignedIn() ? KorvoAccount::instance().username() : QString();
    const PiUsers users = _state->users(); // a copy: the loop must not run over a destroyed temporary
    for (const PiUser& user : users.users()) {
        Row row;
        row.name = user.name();
        // The account's name and the name in the device state can differ, so either one marks the
        // row. Empty names are left out, or a user without a name would be taken for this client.
        const bool isMe = (!own.isEmpty() && user.name() == own) || (!telescopeName.isEmpty() && user.name() == telescopeName);
        row.title = isMe ? user.name() + QStringLiteral(" (you)") : user.name();
        row.subtitle = tagsOf(user.flags()).join(kDot);
        row.icon = iconOf(user.flags());
        // The first condition is this client's right to lend, the others concern the row's user.
        // Signed out, accountName is empty and rules out no named user.
        row.canLend = canLend && user.isSignedIn() && !user.holdsControl() && user.name() != accountName;
        rows << row;
    }
    return rows;
}

void UsersListModel::refresh() {
    if (_client) _client->control().requestUsers();
}

QCoro::Task<> UsersListModel::lend(QString name) {
    if (_busy) co_return;
    // The model can be destroyed while the dialog is open; the guarded pointer lives in the
    // coroutine's frame and turns null then, so the members are left alone afterwards.
    QPointer<UsersListModel> self(this);
    _busy = true;
    notifyListeners();
    co_await confirmAndLend(name);
    if (!self) co_return;
    _busy = false;
    notifyListeners();
}

QCoro::Task<> UsersListModel::takeBack() {
    if (_busy || !_client) co_return;
    QPointer<UsersListModel> self(this);
    _busy = true;
    notifyListeners();
    QPointer<VantrelClient> client = _client;
    const bool again = co_await client->control().takeBackControl();
    if (self) {
        _busy = false;
        notifyListeners();
    }
    // Outside the check on self, so the outcome is reported even when the model went away during
    // the wait.
    ShellNotices::instance().raise(
        ControlNotice{again ? ControlNotice::Kind::tookBack : ControlNotice::Kind::takeBackFailed});
}

ControlRequestListModel::ControlRequestListModel(VantrelClient& client, QObject* parent)
    : ChangeNotifier(parent), _client(&client), _state(client.state()) {
    followAccountAndState(this, _state, [this] { notifyListeners(); });
}

// Also the null check for the methods below: after it returns true they use _client and _state
// directly.
bool ControlRequestListModel::isShown() const {
    return _client && _state && _client->connection().isMasterClient() && !_state->controlRequests().isEmpty();
}

QList<ControlRequestListModel::Row> ControlRequestListModel::rows() const {
    QList<Row> rows;
    if (!isShown()) return rows;
    // Asked once for all rows, since the right to lend belongs to this client and not to the one
    // asking.
    const bool canLend = RoleManager::now(*_client).canLend();
    for (const QString& name : _state->controlRequests())
        rows << Row{name, name + QStringLiteral(" is asking for control"), canLend};
    return rows;
}

void ControlRequestListModel::markSeen() {
    // The second test keeps a redraw with nothing unseen from touching the state.
    if (isShown() && _state->hasUnseenControlRequests()) _state->markControlRequestsSeen();
}

QCoro::Task<> ControlRequestListModel::lend(QString name) {
    // The flag is this model's own, so it does not block a lend started from the users list.
    if (_busy) co_return;
    QPointer<ControlRequestListModel> self(this);
    _busy = true;
    notifyListeners();
    co_await confirmAndLend(name);
    if (!self) co_return;
    _busy = false;
    notifyListeners();
}

// Removes no row itself: the list is read from the device state, so the row stays until the
// request is gone there.
void ControlRequestListModel::dismiss(const QString& name) {
    if (_client) _client->control().declineControlRequest(name);
}
