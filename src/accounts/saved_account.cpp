#include "accounts/saved_account.h"

#include "accounts/json_fields.h"
#include "platform/formats.h"

SavedAccount SavedAccount::make(const QString& username, const QByteArray& seed) {
    SavedAccount account;
    account.username = username;
    account.seed = seed;
    account.signingKey = SigningKey::fromSeed(seed);
    return account;
}

std::optional<SavedAccount> SavedAccount::fromJson(const QJsonObject& object) {
    const QJsonValue username = object.value(QLatin1String("username"));
    if (!username.isString() || username.toString().isEmpty()) return std::nullopt;
    const QJsonValue seedText = object.value(QLatin1String("seed"));
    if (!seedText.isString()) return std::nullopt;
    const std::optional<QByteArray> seed = hexDecode(seedText.toString());
    if (!seed || seed->size() != SigningKey::kSeedBytes) return std::nullopt;
    SavedAccount account = make(username.toString(), *seed);
    const QJsonValue pass = object.value(QLatin1String("pass"));
    if (pass.isString()) account.pass = base64UrlDecodeAnyPadding(pass.toString());
    account.role = jsonText(object.value(QLatin1String("role"))).value_or(QStringLiteral("user"));
    account.expiresAt = jsonInteger(object.value(QLatin1String("expires_at")));
    return account;
}

QJsonObject SavedAccount::toJson() const {
    QJsonObject object;
    object.insert(QLatin1String("username"), username);
    object.insert(QLatin1String("seed"), hexEncode(seed));
    object.insert(QLatin1String("pass"), pass ? QJsonValue(base64UrlEncode(*pass)) : QJsonValue(QJsonValue::Null));
    object.insert(QLatin1String("role"), role);
    object.insert(QLatin1String("expires_at"), expiresAt ? QJsonValue(*expiresAt) : QJsonValue(QJsonValue::Null));
    return object;
}
