#include "device/chat_message.h"

#include "models/chat_record.h"
#include "platform/byte_codec.h"

std::optional<ChatMessage> ChatMessage::parse(QByteArrayView bytes) {
    const std::optional<ChatRecord> record = ChatRecord::read(bytes);
    if (!record) return std::nullopt;
    ChatMessage message;
    message.id = record->id;
    message.time = DateTime::fromMillisecondsSinceEpoch(qint64(record->unixSeconds) * 1000, false);
    message.badge = record->flags & ChatRecord::kBadge;
    message.muted = record->flags & ChatRecord::kMuted;
    message.name = decodeUtf8Lenient(record->name);
    message.text = decodeUtf8Lenient(record->text);
    return message;
}
