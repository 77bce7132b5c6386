/*
 * Turns an account object from a server reply into a ServerAccount, and an administrator's action
 * into fixed text. Reading is lenient: a field the JSON helpers give no value for falls back to a
 * default, so fromJson returns an account without reporting what was absent.
 */
#include "accounts/server_account.h"

#include "accounts/json_fields.h"

ServerAccount ServerAccount::fromJson(const QJsonObject& object) {
    ServerAccount account;
    account.username = jsonText(object.value(QLatin1String("username"))).value_or(QString());
    account.role = jsonText(object.value(QLatin1String("role"))).value_or(QStringLiteral("user"));
    // Only a JSON true disables; a missing field, the text "true" or the number 1 leaves this
    // false.
    account.disabled = object.value(QLatin1String("disabled")) == QJsonValue(true);
    const auto created = jsonUnixSeconds(object.value(QLatin1String("created_at")));
    // Without a positive time this becomes the epoch, 1 January 1970, whereas lastSeen below stays
    // empty.
    account.created = QDateTime::fromSecsSinceEpoch(created && *created > 0 ? *created : 0);
    account.devices = static_cast<int>(jsonInteger(object.value(QLatin1String("devices"))).value_or(0));
    const auto lastSeen = jsonUnixSeconds(object.value(QLatin1String("last_seen")));
    if (lastSeen && *lastSeen > 0) account.lastSeen = QDateTime::fromSecsSinceEpoch(*lastSeen);
    return account;
}

QString serverAccountActionPathWord(ServerAccountAction action) {
    switch (action) {
    case ServerAccountAction::disable: return QStringLiteral("disable");
    case ServerAccountAction::enable: return QStringLiteral("enable");
    case ServerAccountAction::signOut: return QStringLiteral("sign-out");
    case ServerAccountAction::delete_: return QStringLiteral("delete");
    }
    // Reached only by a value outside the enumeration; having no default case lets compilers warn
    // about an unhandled new action.
    return {};
}

QString toString(ServerAccountAction action) {
    switch (action) {
    case ServerAccountAction::disable: return QStringLiteral("ServerAccountAction.disable");
    case ServerAccountAction::enable: return QStringLiteral("ServerAccountAction.enable");
    case ServerAccountAction::signOut: return QStringLiteral("ServerAccountAction.signOut");
    case ServerAccountAction::delete_: return QStringLiteral("ServerAccountAction.delete");
    }
    return {};
}
