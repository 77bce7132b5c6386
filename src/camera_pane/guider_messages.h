#pragma once

#include "device/guider_notices.h"

#include <QObject>

// The guider's notices in words on the status line, while it lives. The application keeps one for
// its whole run, so they show whether the pane is open or not.
class GuiderMessages : public QObject {
    Q_OBJECT
public:
    explicit GuiderMessages(QObject* parent = nullptr);

    static void show(const GuiderNotice& notice);
};
