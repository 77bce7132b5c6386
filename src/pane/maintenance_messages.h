#pragma once

#include "maintenance/maintenance_notices.h"

#include <QObject>
#include <QString>

// The maintenance flows' notices in words on the status line, while it lives. The application
// keeps one for its whole run, like the device's.
class MaintenanceMessages : public QObject {
    Q_OBJECT
public:
    explicit MaintenanceMessages(QObject* parent = nullptr);

    static QString text(const MaintenanceNotice& notice);
    static void show(const MaintenanceNotice& notice);
};
