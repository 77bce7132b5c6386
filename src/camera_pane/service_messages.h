#pragma once

#include "platform/settings_notice.h"

#include <QObject>
#include <QString>

// The notices of the stored settings in words on the status line, while it lives. The application
// keeps one for its whole run.
class ServiceMessages : public QObject {
    Q_OBJECT
public:
    explicit ServiceMessages(QObject* parent = nullptr);

    static void show(const SettingsNotSavedNotice& notice);
};
