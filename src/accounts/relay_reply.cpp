/*
 * Turns the raw bytes of a relay reply into a status, a header list and, for chunked refusals, a
 * plain body, without touching the socket.
 */
#include "accounts/relay_reply.h"

QByteArray RelayReplyHead::header(const char* name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

std::optional<RelayReplyHead> parseRelayReplyHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    // "HTTP/1.1 101 Switching Protocols" splits into four parts, of which only the first two are
    // checked; the reason phrase may be missing.
    if (parts.size() < 2 || !parts[0].startsWith("HTTP/1.") || parts[1].size() != 3) return std::nullopt;
    bool ok = false;
    RelayReplyHead result;
    result.status = parts[1].toInt(&ok);
    if (!ok || result.status < 100) return std::nullopt;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const int colon = line.indexOf(':');
        if (colon <= 0) return std::nullopt;
        result.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return result;
}

// Keeps no state between calls: the caller passes every byte since the body began, and decoding
// starts over each time.
std::optional<QByteArray> decodeRelayChunkedBody(const QByteArray& data, bool& malformed) {
    QByteArray body;
    qsizetype at = 0;
    while (true) {
        const qsizetype lineEnd = data.indexOf("\r\n", at);
        if (lineEnd < 0) return std::nullopt;
        bool ok = false;
        const qint64 size = data.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || size > kMaxRelayRefusalBodyBytes) {
            malformed = true;
            return std::nullopt;
        }
        at = lineEnd + 2;
        if (size == 0) return body;
        // For "4\r\nWiki\r\n" the chunk's data starts at 3, so 3 + 4 + 2 = 9 bytes must be there
        // before it is taken.
        if (data.size() < at + size + 2) return std::nullopt;
        body += data.mid(at, size);
        at += size + 2;
    }
}
