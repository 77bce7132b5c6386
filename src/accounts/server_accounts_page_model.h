#pragma once

#include "accounts/server_account.h"
#include "platform/change_notifier.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The administrator's page of the account server's accounts, without its window: the list as
// last loaded, a row per account and the four actions with their confirmation and messages.
class ServerAccountsPageModel : public ChangeNotifier {
    Q_OBJECT
public:
    struct Row {
        QString username;
        bool disabled = false;
        QString subtitle;
    };

    using ChangeNotifier::ChangeNotifier;

    // Starts a new load; the page shows the last one started.
    void load();
    bool isLoading() const { return _loading; }
    // None while loading.
    std::optional<QString> headerText() const;
    QList<Row> rows() const;
    static QString subtitleOf(const ServerAccount& account);

    // The manage dialog, the confirmation for a delete, the request and its message; reloads
    // afterwards unless the dialog was dismissed or the delete not confirmed.
    QCoro::Task<> manage(ServerAccount account);

private:
    QCoro::Task<> _load(int generation);

    bool _loading = false;
    int _generation = 0;
    QList<ServerAccount> _accounts;
    std::optional<QString> _error;
};
