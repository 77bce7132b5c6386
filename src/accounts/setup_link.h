#pragma once

#include <QJsonObject>
#include <QString>

// A setup id and the token that lets the telescope's computer attach itself to the relay as it.
struct SetupLink {
    QString id;
    QString token;

    // The link file installed on the telescope's computer.
    QString config(const QString& serverBaseUrl) const;

    // Throws AccountException "invalid_reply" when the id or the token is missing or empty.
    static SetupLink parse(const QJsonObject& reply);
};
