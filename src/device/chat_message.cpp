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
    message.text = decodeUtf8Lenient(reader.rest());
    return message;
}
