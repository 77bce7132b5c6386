/*
 * Converts saved sign-ins between their JSON form and memory, and updates one from the server's
 * pass reply. SavedAccountsRecord::parse reads the whole record and hands each entry to
 * SavedAccount::fromJson, which rebuilds the signing key through make(). Faults are graded: a
 * broken record throws, a broken entry is dropped, and a broken optional field merely falls back.
 */
#include "accounts/saved_account.h"

#include "accounts/account_exception.h"
#include "accounts/json_fields.h"
#include "platform/formats.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

// The key is derived from the seed, so the two are set together here; fromJson checks the seed's
// length before calling.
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
    // Without a name and a full-length seed the account could not sign anything, so the entry is
    // dropped; the fields read after this are optional.
    if (!seed || seed->size() != SigningKey::kSeedBytes) return std::nullopt;
    SavedAccount account = make(username.toString(), *seed);
    const QJsonValue pass = object.value(QLatin1String("pass"));
    // A pass that does not decode leaves the account without one but keeps its seed.
    if (pass.isString()) account.pass = base64UrlDecodeAnyPadding(pass.toString());
    account.role = jsonText(object.value(QLatin1String("role"))).value_or(QStringLiteral("user"));
    account.expiresAt = jsonUnixSeconds(object.value(QLatin1String("expires_at")));
    return account;
}

// The signing key is left out because fromJson derives it again from the seed. A missing pass or
// expiry is written as null, which reads back as none.
QJsonObject SavedAccount::toJson() const {
    QJsonObject object;
    object.insert(QLatin1String("username"), username);
    object.insert(QLatin1String("seed"), hexEncode(seed));
    object.insert(QLatin1String("pass"), pass ? QJsonValue(base64UrlEncode(*pass)) : QJsonValue(QJsonValue::Null));
    object.insert(QLatin1String("role"), role);
    object.insert(QLatin1String("expires_at"), expiresAt ? QJsonValue(*expiresAt) : QJsonValue(QJsonValue::Null));
    return object;
}

// Everything required is checked before the first assignment, so a reply that throws leaves the
// account exactly as it was.
void SavedAccount::applyPassReply(const QJsonObject& reply) {
    const QJsonValue passValue = reply.value(QLatin1String("pass"));
    const QJsonValue usernameValue = reply.value(QLatin1String("username"));
    const std::optional<qint64> expires = jsonUnixSeconds(reply.value(QLatin1String("expires_at")));
    const auto invalid = [] {
        return AccountException(QStringLiteral("invalid_reply"), QStringLiteral("The account server sent an unexpected reply"));
    };
    if (!passValue.isString() || !usernameValue.isString() || !expires) throw invalid();
    const std::optional<QByteArray> passBytes = base64UrlDecodeAnyPadding(passValue.toString());
    if (!passBytes || passBytes->isEmpty() || usernameValue.toString().isEmpty()) throw invalid();
    pass = *passBytes;
    username = usernameValue.toString();
    const QJsonValue roleValue = reply.value(QLatin1String("role"));
    // A reply without a text role resets it to "user" rather than keeping the earlier one.
    role = roleValue.isString() ? roleValue.toString() : QStringLiteral("user");
    expiresAt = *expires;
    signInNeeded = false;
}

SavedAccountsRecord SavedAccountsRecord::parse(const QString& text) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // The error text names the fault and its offset, never the record's contents.
    if (parseError.error != QJsonParseError::NoError)
        throw std::runtime_error(
            QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset).toStdString());
    if (!document.isObject()) throw std::runtime_error("the record is not a JSON object");
    const QJsonObject root = document.object();
    const QJsonValue list = root.value(QLatin1String("accounts"));
    // A missing or null list is a record without accounts, and toArray() then gives an empty
    // array; another type means the record is damaged.
    if (!list.isArray() && !list.isNull() && !list.isUndefined()) throw std::runtime_error("\"accounts\" is not an array");
    SavedAccountsRecord record;
    for (const QJsonValue& element : list.toArray()) {
        // One unreadable entry must not cost the user the other accounts.
        if (!element.isObject()) continue;
        if (auto account = SavedAccount::fromJson(element.toObject())) record.accounts.append(std::move(*account));
    }
    const QJsonValue active = root.value(QLatin1String("active"));
    if (active.isString()) record.active = active.toString();
    else if (!active.isNull() && !active.isUndefined()) record.activeUnreadable = true;
    return record;
}
