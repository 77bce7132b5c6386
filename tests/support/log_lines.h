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

// How many times a line was logged: the log keeps a repeated line once, with its count.
inline int loggedTimes(const QString& line) {
    int times = 0;
    const QString counted = line + QStringLiteral(" (×");
    for (const QString& shown : *debugMessages().value()) {
        if (shown == line)
            times += 1;
        else if (shown.startsWith(counted) && shown.endsWith(u')'))
            times += shown.mid(counted.size()).chopped(1).toInt();
    }
    return times;
}
