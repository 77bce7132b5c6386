#pragma once

#include "accounts/account_notices.h"
#include "planner/moon_alarm_notice.h"
#include "platform/settings_notice.h"

#include <QObject>
#include <QString>

// The notices of the settings, the accounts and the moon alarms in words on the status line, while
// it lives. The application keeps one for its whole run.
class ServiceMessages : public QObject {
    Q_OBJECT
public:
    explicit ServiceMessages(QObject* parent = nullptr);

    static QString profileDefaultsText() {
        return QStringLiteral("Using default profile values. Please update your information.");
    }

    static void show(const SettingsNotSavedNotice& notice);
    static void show(const AccountNotice& notice);
    static void show(MoonAlarmRefusal refusal);
};
