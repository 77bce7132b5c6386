#pragma once

#include "device/device_notices.h"

#include <QObject>

// The device client's notices in words on the status line, while it lives. The application keeps
// one for its whole run, so they show whether the pane is open or not.
class DeviceMessages : public QObject {
    Q_OBJECT
public:
    explicit DeviceMessages(QObject* parent = nullptr);

    static void show(const DeviceNotice& notice);
};
