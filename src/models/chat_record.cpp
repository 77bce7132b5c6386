/*
 * Packs and unpacks chat messages and the length-prefixed lists that carry them.
 */
#include "models/chat_record.h"

#include "platform/byte_codec.h"

std::optional<ChatRecord> ChatRecord::read(QByteArrayView bytes) {
    ByteReader reader(bytes, Endian::Little);
    ChatRecord record;
    record.id = reader.u32();
    record.unixSeconds = reader.u32();
    record.flags = reader.u8();
    const quint8 nameLength = reader.u8();
    record.name = reader.bytes(nameLength).toByteArray();
    // One check covers all the reads above: a name length of 5 with 3 bytes left gives none. Text
    // may be empty, as it is simply what remains.
    if (!reader.ok()) return std::nullopt;
    record.text = reader.rest().toByteArray();
    return record;
}

QByteArray ChatRecord::write() const {
    // The cut keeps the length within its single byte, so it matches the name bytes written.
    const QByteArray shortName = name.left(255);
    ByteWriter writer(Endian::Little);
    writer.u32(id).u32(unixSeconds).u8(flags).u8(quint8(shortName.size())).bytes(shortName).bytes(text);
    return writer.take();
}

QByteArray writeChatHistory(const QList<QByteArray>& records) {
    ByteWriter writer(Endian::Little);
    writer.u8(quint8(records.size()));
    for (const QByteArray& record : records) writer.u16(quint16(record.size())).bytes(record);
    return writer.take();
}

// The views own nothing, so the payload's buffer must outlive the returned list.
QList<QByteArrayView> readChatHistory(QByteArrayView payload) {
    ByteReader reader(payload, Endian::Little);
    const int count = reader.u8();
    QList<QByteArrayView> records;
    for (int read = 0; read < count; ++read) {
        const quint16 length = reader.u16();
        const QByteArrayView record = reader.bytes(length);
        // Entries already read are kept: a count of 3 whose second entry is cut short yields one.
        if (!reader.ok()) break;
        records << record;
    }
    return records;
}
