/*
 * Packs a list of fields into one line of text and unpacks it again, escaping the characters that
 * would otherwise end a field or the line.
 */
#include "window_protocol.h"

namespace window_protocol {

QByteArray line(const QStringList& fields) {
    QStringList escaped;
    // Backslashes go first, or those added for tabs and new lines would be doubled.
    for (QString field : fields)
        escaped << field.replace(u'\\', QStringLiteral("\\\\")).replace(u'\t', QStringLiteral("\\t")).replace(u'\n', QStringLiteral("\\n"));
    return escaped.join(u'\t').toUtf8() + '\n';
}

QStringList fields(const QByteArray& line) {
    // Starts with one field, so an empty line gives one empty field, not none.
    QStringList out{QString()};
    const QString text = QString::fromUtf8(line.endsWith('\n') ? line.chopped(1) : line);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\t') {
            out << QString();
        } else if (c == u'\\' && i + 1 < text.size()) {
            // The pair \t becomes a tab.
            const QChar next = text[++i];
            out.last() += next == u't' ? QChar(u'\t') : next == u'n' ? QChar(u'\n') : next;
        } else {
            out.last() += c;
        }
    }
    return out;
}

std::optional<QStringList> okFields(const QByteArray& replyLine) {
    QStringList parts = fields(replyLine);
    if (parts.size() < 2 || parts[0] != QLatin1String(kReplyMarker) || parts[1] != QLatin1String("ok")) return std::nullopt;
    return parts.mid(2);
}

} // namespace window_protocol
