#pragma once

#include "pointing/pointing_notices.h"

#include <QObject>
#include <QString>

// The notices of GoTos and of the home panel in words on the status line, while it lives. The
// application keeps one for its whole run.
class PointingMessages : public QObject {
    Q_OBJECT
public:
    explicit PointingMessages(QObject* parent = nullptr);

    // Without the sidereal time the telescope takes the request for a position only and does not slew.
    static QString gotoNeedsSiderealTimeText() {
        return QStringLiteral("GoTo not sent: waiting for the sidereal time");
    }

    static void show(const PointingNotice& notice);
};
