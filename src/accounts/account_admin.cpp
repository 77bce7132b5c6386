/*
 * Reads and changes the server's accounts through the signed requests of the shared KorvoAccount
 * instance. Neither function catches anything, so a failed request reaches the awaiting caller as
 * an exception.
 */
#include "accounts/account_admin.h"

#include "accounts/account_exception.h"
#include "accounts/korvo_account.h"

#include <QJsonArray>
#include <QJsonObject>

QCoro::Task<QList<ServerAccount>> fetchServerAccounts() {
    const QString path = QStringLiteral("/v1/admin/users");
    const QJsonObject reply = co_await KorvoAccount::instance().signedGet(path);
    const QJsonValue users = reply.value(QLatin1String("users"));
    // A missing or non-array "users" is an error, so a malformed reply can't pass for a server
    // without accounts.
    if (!users.isArray())
        throw AccountException(QStringLiteral("bad_reply"), QStringLiteral("The account server sent an unexpected reply"));
    QList<ServerAccount> accounts;
    for (const QJsonValue& element : users.toArray()) {
        // An element that is not an object is skipped, and the rest of the list still loads.
        if (!element.isObject()) continue;
        ServerAccount account = ServerAccount::fromJson(element.toObject());
        if (!account.isAdmin()) accounts.append(std::move(account));
    }
    co_return accounts;
}

QCoro::Task<> manageServerAccount(QString username, ServerAccountAction action) {
    QMap<QString, QString> body;
    body.insert(QStringLiteral("username"), username);
    const QString path = QStringLiteral("/v1/admin/users/") + serverAccountActionPathWord(action);
    co_await KorvoAccount::instance().signedPost(path, body);
}
