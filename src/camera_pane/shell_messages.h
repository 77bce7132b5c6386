#pragma once

#include "shell/shell_notices.h"

#include <QObject>

// The shell models' notices in words on the status line, while it lives. The application keeps
// one for its whole run, beside the device client's.
class ShellMessages : public QObject {
    Q_OBJECT
public:
    explicit ShellMessages(QObject* parent = nullptr);

    static void show(const ShellNotice& notice);
};
