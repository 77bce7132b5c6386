#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One account of the account server as an administrator sees it.
struct ServerAccount {
    QString username;
    QString role = QStringLiteral("user");
    bool disabled = false;
    QDateTime created;
    int devices = 0;
    std::optional<QDateTime> lastSeen;

    bool isAdmin() const { return role == QLatin1String("admin"); }

    static ServerAccount fromJson(const QJsonObject& object);
};

// What an administrator can do to an account; each ends its request path with its word.
enum class ServerAccountAction { disable, enable, signOut, delete_ };

QString serverAccountActionPathWord(ServerAccountAction action);
QString toString(ServerAccountAction action);
