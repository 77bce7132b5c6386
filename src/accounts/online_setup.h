#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A setup id as it may enter an online address or a request path. Ids come from the account
// server, so one that could change what a path names ("." or "..", control characters, an
// absurd length) is refused rather than sent.
bool isValidSetupId(const QString& id);

// One online telescope as the account server lists it.
struct OnlineSetup {
    QString id;
    QString name;
    bool online = false;
    bool suspended = false;
    QString accessMode;
    QString master;
    int maxViewers = 0;
    std::optional<double> latitude;
    std::optional<double> longitude;

    bool isPrivate() const { return accessMode == QLatin1String("private") || accessMode == QLatin1String("semi"); }
    bool allowsLend() const { return accessMode == QLatin1String("public") || accessMode.isEmpty(); }

    // The access file pushed to the telescope's computer, one key=value line each. None when the
    // server's mode or master text holds a line break or another control character: written as it
    // stands, such a text would add lines of its own to the file the telescope reads.
    std::optional<QString> setupAccessConfig() const;

    static QList<OnlineSetup> parseList(const QJsonObject& reply);
};

// A reply's number as a viewer count: any number with its fraction dropped, nothing for the rest.
std::optional<int> maxViewersFrom(const QJsonValue& value);
