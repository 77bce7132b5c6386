#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <optional>

// One message of the telescope's chat on the wire, as the server stamps and relays it
// (little-endian): id (4), time stamp in Unix seconds (4), flags (1), name length n (1), name
// (n bytes), text (to the end). Name and text are UTF-8 as sent; the reader decodes them.
struct ChatRecord {
    static constexpr quint8 kBadge = 0x01; // shown with the control badge
    static constexpr quint8 kMuted = 0x02; // the sender's name is dimmed

    quint32 id = 0; // the server's message number
    quint32 unixSeconds = 0;
    quint8 flags = 0;
    QByteArray name; // at most its first 255 bytes are written
    QByteArray text;

    // None unless it has 10 bytes and the whole name.
    static std::optional<ChatRecord> read(QByteArrayView bytes);
    QByteArray write() const;
};

// A chat history payload: count (1), then per entry a little-endian 16-bit length and a record.
QByteArray writeChatHistory(const QList<QByteArray>& records);
// Its entries, as far as the count and the bytes go: an entry that runs past the end ends the list.
QList<QByteArrayView> readChatHistory(QByteArrayView payload);
