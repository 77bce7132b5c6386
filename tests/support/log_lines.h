#pragma once

#include "platform/debug_log.h"

#include <QStringList>

// The debug-log lines that begin with prefix, oldest first.
inline QStringList loggedLines(const QString& prefix) {
    QStringList lines;
    for (const QString& line : *debugMessages().value())
        if (line.startsWith(prefix)) lines << line;
    return lines;
}
