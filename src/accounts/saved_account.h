#pragma once

#include "accounts/signing_key.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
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
    // Takes the pass, user name, role and expiry of a sign-in or renewal reply. Throws
    // AccountException "invalid_reply" and leaves the account as it was when the reply lacks them.
    void applyPassReply(const QJsonObject& reply);
};

// The record of saved accounts as the secure store keeps it: the readable accounts in order
// (unreadable ones are skipped) and the key of the active one.
struct SavedAccountsRecord {
    QList<SavedAccount> accounts;
    std::optional<QString> active;
    // Set when "active" is present but no text: the accounts still count, the active one is unknown.
    bool activeUnreadable = false;

    // Throws std::runtime_error naming the fault, never the record's contents, when the text as
    // a whole cannot be read.
    static SavedAccountsRecord parse(const QString& text);
};
