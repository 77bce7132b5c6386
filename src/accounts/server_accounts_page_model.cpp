/*
 * Loads the account list through a coroutine, turns it into header and row texts, and carries out
 * the action picked for one account. A load sets the loading state, tells the listeners, and tells
 * them again once its reply is stored; a finished request in manage raises a notice and starts a
 * new load. Both coroutines can outlive the model, so they hold a QPointer to it and look at that
 * before touching members after a wait.
 */
#include "accounts/server_accounts_page_model.h"

#include "accounts/account_admin.h"
#include "accounts/account_exception.h"
#include "accounts/account_notices.h"
#include "accounts/dialog_service.h"
#include "platform/day_month_year.h"

#include <QPointer>

void ServerAccountsPageModel::load() {
    _loading = true;
    notifyListeners();
    // The new number marks this load as the current one, which makes the reply of any load still
    // under way stale.
    _load(++_generation);
}

QCoro::Task<> ServerAccountsPageModel::_load(int generation) {
    QPointer<ServerAccountsPageModel> self(this);
    std::optional<QList<ServerAccount>> accounts;
    std::optional<QString> error;
    try {
        accounts = co_await fetchServerAccounts();
    } catch (const AccountException& e) {
        error = e.message;
    }
    // The pointer is tested first because _generation is itself a member. With two loads started,
    // the reply of load 1 finds _generation at 2 and is dropped, leaving _loading true until load
    // 2 ends.
    if (!self || generation != _generation) co_return;
    _loading = false;
    _error = error;
    // A failed load also drops the earlier list, so old accounts do not stay behind an error.
    if (accounts) _accounts = *accounts;
    else _accounts.clear();
    notifyListeners();
}

std::optional<QString> ServerAccountsPageModel::headerText() const {
    if (_loading) return std::nullopt;
    if (_error) return QStringLiteral("Accounts not loaded: ") + *_error;
    const qsizetype count = _accounts.size();
    // One account gives "1 user registered", none gives "0 users registered".
    return QString::number(count) + QStringLiteral(" user") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" registered - click one to manage it");
}

QString ServerAccountsPageModel::subtitleOf(const ServerAccount& account) {
    QStringList parts;
    // The word appears only for a disabled account, for example "disabled · 1 phone · joined ... ·
    // never active".
    if (account.disabled) parts << QStringLiteral("disabled");
    parts << (account.devices == 1 ? QStringLiteral("1 phone") : QString::number(account.devices) + QStringLiteral(" phones"));
    parts << QStringLiteral("joined ") + dayMonthYearText(account.created);
    parts << (account.lastSeen ? QStringLiteral("last active ") + dayMonthYearText(*account.lastSeen) : QStringLiteral("never active"));
    return parts.join(QStringLiteral(" · "));
}

QList<ServerAccountsPageModel::Row> ServerAccountsPageModel::rows() const {
    QList<Row> rows;
    // _accounts still holds the previous list during a reload, so the state decides here and not
    // the list.
    if (_loading || _error) return rows;
    for (const ServerAccount& account : _accounts) rows << Row{account.username, account.disabled, subtitleOf(account)};
    return rows;
}

// The account is taken by value: a reload during the dialog replaces _accounts, and a reference
// into it would dangle.
QCoro::Task<> ServerAccountsPageModel::manage(ServerAccount account) {
    QPointer<ServerAccountsPageModel> self(this);
    const QString name = account.username;
    ChoiceRequest choice;
    choice.title = name;
    if (account.disabled)
        choice.options << ChoiceOption{QStringLiteral("enable"), QStringLiteral("Enable account"),
                                       QStringLiteral("Lets the account sign in again")};
    else
        choice.options << ChoiceOption{QStringLiteral("disable"), QStringLiteral("Disable account"),
                                       QStringLiteral("Blocks signing in and online use; can be undone")};
    choice.options << ChoiceOption{QStringLiteral("signOut"), QStringLiteral("Sign out all phones"),
                                   QStringLiteral("Every phone has to sign in again with the password")};
    choice.options << ChoiceOption{QStringLiteral("delete"), QStringLiteral("Delete account"),
                                   QStringLiteral("Permanent; the name can be registered again"), true};
    const std::optional<QString> picked = co_await DialogService::instance().choose(choice);
    if (!picked || !self) co_return;

    // Stands for the "disable" choice, which has no branch of its own below; an unknown choice
    // returns before the request.
    ServerAccountAction action = ServerAccountAction::disable;
    if (*picked == QLatin1String("enable")) {
        action = ServerAccountAction::enable;
    } else if (*picked == QLatin1String("signOut")) {
        action = ServerAccountAction::signOut;
    } else if (*picked == QLatin1String("delete")) {
        action = ServerAccountAction::delete_;
        ConfirmRequest confirm;
        confirm.title = QStringLiteral("Delete ") + name + QLatin1Char('?');
        confirm.text = QStringLiteral("The account and its phones are removed for good, and anyone can register the "
                                      "name again. To block it for a while instead, disable it.");
        confirm.confirmLabel = QStringLiteral("Delete");
        confirm.destructive = true;
        // From here to the notice only local values are used, so neither needs the model; the
        // reload at the end does.
        if (!co_await DialogService::instance().confirm(confirm)) co_return;
    } else if (*picked != QLatin1String("disable")) {
        co_return;
    }
    try {
        co_await manageServerAccount(name, action);
        AccountNotices::raise(ServerAccountNotice{name, action, std::nullopt});
    } catch (const AccountException& e) {
        AccountNotices::raise(ServerAccountNotice{name, action, e.message});
    }
    // Reloads after a failure too, so the list shows what the server holds now.
    if (self) self->load();
}
