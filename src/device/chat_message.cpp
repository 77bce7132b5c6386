#include "device/chat_message.h"

#include "platform/byte_codec.h"

std::optional<ChatMessage> ChatMessage::parse(QByteArrayView bytes) {
    ByteReader reader(bytes, Endian::Little);
    ChatMessage message;
    message.id = reader.u32();
    const quint32 stamp = reader.u32();
    const quint8 flags = reader.u8();
    const quint8 nameLength = reader.u8();
    const QByteArrayView name = reader.bytes(nameLength);
    if (!reader.ok()) return std::nullopt;
    message.time = DateTime::fromMillisecondsSinceEpoch(qint64(stamp) * 1000, false);
    message.badge = flags & 0x01;
    message.muted = flags & 0x02;
    message.name = decodeUtf8Lenient(name);
    QByteArrayView text = reader.rest();
    if (text.size() > kMaxTextBytes) {
        message.cutFrom = text.size();
        qsizetype end = kMaxTextBytes;
        // Back over the continuation bytes of a character that does not fit whole.
        while (end > 0 && (quint8(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.first(end);
    }
    message.text = decodeUtf8Lenient(text);
    return message;
}
