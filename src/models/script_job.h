#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// One observing script the telescope stores and runs by itself at its time: the exchange record
// between the script controller and the device's script store (JSON, keys as the device names them).
struct ScriptJob {
    static constexpr int kAstroSlots = 13;

    QString id;
    qint64 scheduled = 0; // UTC Unix seconds
    QString targetName;
    double targetRa = 0;  // hours
    double targetDec = 0; // degrees
    QString kind = QStringLiteral("unknown");
    QString exposureKey = QStringLiteral("A");
    QStringList filters;
    double exposeSeconds = 0;
    double shutterSeconds = 0;
    qint64 frameCount = 0;
    double intervalSeconds = 0;
    QList<qint64> astro = QList<qint64>(kAstroSlots, 0);
    QString savedBy;

    QJsonObject toJson() const;
    // None without a time ("scheduled" as Unix seconds or a date text, else "scheduledIso"),
    // without a target name, or with a number that no integer field can hold; why, when given,
    // receives the reason.
    static std::optional<ScriptJob> fromJson(const QJsonObject& json, QString* why = nullptr);
};
