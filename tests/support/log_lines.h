#pragma once

#include "platform/debug_log.h"

#include <QRegularExpression>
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

// How many times lines beginning with prefix were logged, repeats counted.
inline int loggedTimesWithPrefix(const QString& prefix) {
    static const QRegularExpression countSuffix(QStringLiteral(" \\(×(\\d+)\\)\\z"));
    int times = 0;
    for (const QString& line : loggedLines(prefix)) {
        const QRegularExpressionMatch match = countSuffix.match(line);
        times += match.hasMatch() ? match.captured(1).toInt() : 1;
    }
    return times;
}
