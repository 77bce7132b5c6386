/*
 * Builds a displayable chat message from one raw record, decoding the name and text leniently and
 * bounding the text's size.
 */
#include "device/chat_message.h"

#include "models/chat_record.h"
#include "platform/byte_codec.h"

std::optional<ChatMessage> ChatMessage::parse(QByteArrayView bytes) {
    const std::optional<ChatRecord> record = ChatRecord::read(bytes);
    if (!record) return std::nullopt;
    ChatMessage message;
    message.id = record->id;
    // Widened before the multiplication so that the milliseconds do not overflow 32 bits.
    message.time = DateTime::fromMillisecondsSinceEpoch(qint64(record->unixSeconds) * 1000, false);
    message.badge = record->flags & ChatRecord::kBadge;
    message.muted = record->flags & ChatRecord::kMuted;
    message.name = decodeUtf8Lenient(record->name);
    QByteArrayView text = record->text;
    if (text.size() > kMaxTextBytes) {
        message.cutFrom = text.size();
        // A three-byte character starting at byte 4095 has a continuation byte at 4096, so the cut
        // moves back to 4095.
        qsizetype end = kMaxTextBytes;
        // Back over the continuation bytes of a character that does not fit whole.
        while (end > 0 && (quint8(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.first(end);
    }
    message.text = decodeUtf8Lenient(text);
    return message;
}
