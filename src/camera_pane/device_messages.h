#pragma once

#include "device/device_notices.h"

#include <QObject>
#include <QString>

// The device client's notices in words on the status line, while it lives. The application keeps
// one for its whole run, so they show whether the pane is open or not.
class DeviceMessages : public QObject {
    Q_OBJECT
public:
    explicit DeviceMessages(QObject* parent = nullptr);

    static void show(const DeviceNotice& notice);

    static QString silenceText(qint64 seconds) {
        return QStringLiteral("No answer from the telescope for %1 s").arg(seconds);
    }
    static QString answersAgainText() { return QStringLiteral("The telescope answers again"); }
    static QString pictureWaitsText() {
        return QStringLiteral("The picture is waiting for a whole frame from the telescope");
    }
};
