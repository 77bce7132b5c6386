#include "ssh/ssh_commands.h"

#include "accounts/online_setup.h"

#include <QRegularExpression>

QString boardTypeName(BoardType board) {
    switch (board) {
    case BoardType::unknown:
        return QStringLiteral("unknown");
    case BoardType::raspberryPi:
        return QStringLiteral("raspberry_pi");
    case BoardType::bananaPi:
        return QStringLiteral("banana_pi");
    }
    return {};
}

QString SshCommands::shellQuote(QStringView text) {
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(u'\'');
    for (const QChar c : text) {
        if (c == u'\'') {
            quoted.append(u"'\\''");
        } else {
            quoted.append(c);
        }
    }
    quoted.append(u'\'');
    return quoted;
}

QString SshCommands::boardProbeCommand() {
    return QStringLiteral("{ tr -d '\\000' < /proc/device-tree/model; echo; "
                          "[ -d /var/lib/bananapi ] && echo bananapi; "
                          "grep -o -m 1 sun8i /proc/cpuinfo; } 2>/dev/null");
}

BoardType SshCommands::classifyBoard(QStringView output, BoardType current) {
    static const QRegularExpression bananaWords(QStringLiteral("banana|bpi|sun8i"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (bananaWords.match(output).hasMatch()) return BoardType::bananaPi;
    if (output.startsWith(u"Raspberry Pi")) return BoardType::raspberryPi;
    return current;
}

QString SshCommands::relayKeyCommand() {
    return QStringLiteral("sed -n 's/^setup=//p' /home/pi/korvo/link.conf 2>/dev/null | head -n 1; "
                          "echo '--'; cat /home/pi/.ssh/korvo_app 2>/dev/null");
}

std::optional<RelayKeyReport> SshCommands::parseRelayKeyOutput(QStringView output) {
    // The separator is a line of its own: the key's "-----BEGIN ...-----" line also holds "--" and a
    // line feed, and must not pass for it when the separator is missing.
    qsizetype separator = output.startsWith(u"--\n") ? 0 : output.indexOf(u"\n--\n");
    if (separator < 0) return std::nullopt;
    if (separator > 0) ++separator;
    RelayKeyReport report{output.left(separator).trimmed().toString(),
                          output.mid(separator + 3).trimmed().toString()};
    // The setup id names the key's secret and the relay session that reads it back, which take
    // only a setup id: one of several lines or with control characters would be stored unread.
    if (!isValidSetupId(report.setupId) || !report.keyText.contains(u"PRIVATE KEY")) return std::nullopt;
    return report;
}

QString SshCommands::delayedRootCommand(QStringView command) {
    return QStringLiteral("sudo sh -c ") + shellQuote(QStringLiteral("sleep 1; ") + command.toString()) +
           QStringLiteral(" < /dev/null > /dev/null 2>&1 &");
}

QString SshCommands::mountSerialDevice(BoardType board) {
    return board == BoardType::bananaPi ? QStringLiteral("/dev/ttyS3") : QStringLiteral("/dev/serial0");
}

QString SshCommands::mountPiOffCommand(BoardType board) {
    const QString device = mountSerialDevice(board);
    return QStringLiteral("stty -F %1 9600 raw cs8 -cstopb -parenb 2>/dev/null; printf 'CI0#' > %1").arg(device);
}
