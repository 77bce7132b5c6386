#pragma once

#include "accounts/signing_key.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// One account saved on this computer, with its own device key. (Named without the leading
// underscore the account store's documents give it: that form is reserved in C++.)
struct SavedAccount {
    QString username;
    QByteArray seed;
    SigningKey signingKey;
    std::optional<QByteArray> pass;
    QString role = QStringLiteral("user");
    std::optional<qint64> expiresAt; // Unix seconds
    bool signInNeeded = false;

    static SavedAccount make(const QString& username, const QByteArray& seed);
    // None when the user name is missing or empty or the seed is not 32 bytes of hex.
    static std::optional<SavedAccount> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};
