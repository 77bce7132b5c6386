/*
 * Pins the byte layout of a chat record and of a history payload by comparing written bytes with
 * hex, then reading them back.
 */
#include "models/chat_record.h"

#include <gtest/gtest.h>

TEST(ChatRecord, WritesTheLayoutItReadsBack) {
    const ChatRecord sent{0x01020304u, 0x80000000u, ChatRecord::kBadge | ChatRecord::kMuted, "ann", "hi \xff"};
    const QByteArray bytes = sent.write();
    // Numbers are little-endian: id 0x01020304 becomes 04 03 02 01. The flags byte and the name's
    // length byte follow the seconds; the text has no length and runs to the end.
    EXPECT_EQ(bytes, QByteArray::fromHex("04030201000000800303616e6e") + "hi \xff");
    const std::optional<ChatRecord> read = ChatRecord::read(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, sent.id);
    EXPECT_EQ(read->unixSeconds, sent.unixSeconds);
    EXPECT_EQ(read->flags, sent.flags);
    EXPECT_EQ(read->name, sent.name);
    EXPECT_EQ(read->text, sent.text);

    // The length byte holds no more than 255: a longer name is cut, and the text still follows it.
    const QByteArray longName = ChatRecord{1, 0, 0, QByteArray(300, 'n'), "t"}.write();
    EXPECT_EQ(quint8(longName[9]), 255);
    EXPECT_EQ(ChatRecord::read(longName)->text, "t");
}

TEST(ChatRecord, HistoryEntriesAsFarAsCountAndBytesGo) {
    const QByteArray payload = writeChatHistory({"one", "", "three"});
    EXPECT_EQ(payload, QByteArray::fromHex("030300") + "one" + QByteArray::fromHex("0000 0500") + "three");
    EXPECT_EQ(readChatHistory(payload), (QList<QByteArrayView>{"one", "", "three"}));
    // The payload is 15 bytes. Losing the last one leaves "three" short of its length of 5, so the
    // whole entry is dropped, not cut.
    EXPECT_EQ(readChatHistory(payload.first(payload.size() - 1)), (QList<QByteArrayView>{"one", ""}));
    EXPECT_EQ(readChatHistory(payload.first(7)), (QList<QByteArrayView>{"one"})) << "half a length";
    QByteArray fewer = payload;
    fewer[0] = 1;
    EXPECT_EQ(readChatHistory(fewer), (QList<QByteArrayView>{"one"}));
    EXPECT_TRUE(readChatHistory({}).isEmpty());
}
