/*
 * Checks how chat records become messages and how a room stores them. Payloads are built as bytes
 * by record() and history(), fed to ChatMessage::parse, addMessage or addHistory, and the room is
 * then read back through messages() or ids(). A signal spy counts change notifications, because a
 * call that alters nothing must stay silent. Binding the room to a telescope address decides
 * whether its conversation is kept.
 */
#include "device/chat_room.h"
#include "models/chat_record.h"

#include "platform/device_time_zone.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

QByteArray record(quint32 id, quint32 stamp, quint8 flags, const QByteArray& name, const QByteArray& text) {
    return ChatRecord{id, stamp, flags, name, text}.write();
}

// With another count than the entries it holds, when count is given.
QByteArray history(const QList<QByteArray>& records, int count = -1) {
    QByteArray payload = writeChatHistory(records);
    // The first payload byte holds the entry count, so overwriting it makes the count disagree
    // with the entries that follow.
    if (count >= 0) payload[0] = char(count);
    return payload;
}

QList<quint32> ids(const ChatRoom& room) {
    QList<quint32> out;
    for (const ChatMessage& m : room.messages()) out << m.id;
    return out;
}

} // namespace

TEST(ChatMessage, ParsesRecordFieldsAndRejectsShortOnes) {
    // Id and stamp both have the top bit set, so reading either as signed would turn it negative.
    // The lone \xff is not valid UTF-8 and has to come out as U+FFFD.
    const QByteArray full = record(0x80000001u, 0x80000000u, 0x03, "ann", "hello \xff");
    const std::optional<ChatMessage> m = ChatMessage::parse(full);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 0x80000001u);
    EXPECT_EQ(m->time.microsecondsSinceEpoch(), qint64(0x80000000u) * 1'000'000);
    EXPECT_FALSE(m->time.isUtc());
    EXPECT_TRUE(m->badge);
    EXPECT_TRUE(m->muted);
    EXPECT_EQ(m->name, "ann");
    EXPECT_EQ(m->text, QString("hello ") + QChar(0xFFFD));

    // Flag 0x04 lies outside the two bits that 0x03 set above, so neither badge nor muted may turn
    // on.
    const std::optional<ChatMessage> bare = ChatMessage::parse(record(1, 0, 0x04, "bob", ""));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->text, "");
    EXPECT_FALSE(bare->badge);
    EXPECT_FALSE(bare->muted);
    EXPECT_EQ(bare->time.microsecondsSinceEpoch(), 0);

    EXPECT_FALSE(ChatMessage::parse(full.first(9)));
    QByteArray nameTooLong = record(1, 0, 0, "bob", "");
    // Byte 9, after id (4), stamp (4) and flags (1), is the name length. Claiming 4 for the three
    // bytes of "bob" runs past the end, as the text is empty.
    nameTooLong[9] = 4;
    EXPECT_FALSE(ChatMessage::parse(nameTooLong));
}

TEST(ChatRoom, DeduplicatesAndNotifiesOncePerChange) {
    ChatRoom room;
    QSignalSpy changed(&room, &ChangeNotifier::changed);
    room.addMessage(record(7, 0, 0, "a", "x"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(room.unread().value());
    room.unread().setValue(false);
    room.addMessage(record(7, 0, 0, "a", "again"));
    room.addMessage(QByteArray(9, '\0'));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(room.unread().value());
    ASSERT_EQ(room.messages().size(), 1);
    EXPECT_EQ(room.messages()[0].text, "x");
}

TEST(ChatRoom, KeepsTheNewestHundred) {
    ChatRoom room;
    for (quint32 id = 1; id <= 101; ++id) room.addMessage(record(id, 0, 0, "a", "x"));
    ASSERT_EQ(room.messages().size(), 100);
    EXPECT_EQ(room.messages().first().id, 2u);
    // The dropped id is free again and lands at the end.
    room.addMessage(record(1, 0, 0, "a", "back"));
    // Adding id 1 makes 101 messages again, so id 2 is pushed out and 3 becomes the first.
    EXPECT_EQ(room.messages().last().id, 1u);
    EXPECT_EQ(room.messages().first().id, 3u);
}

TEST(ChatRoom, HistoryReadsWhatIsCompleteAndSkipsBadEntries) {
    const QByteArray r1 = record(1, 0, 0, "a", "one");
    const QByteArray r2 = record(2, 0, 0, "b", "two");
    const QByteArray r3 = record(3, 0, 0, "c", "three");
    struct Case {
        const char* name;
        QByteArray payload;
        QList<quint32> expected;
    };
    QByteArray truncatedSecond = history({r1, r2, r3});
    // Keeps the count byte, the two-byte length and body of r1, then the length of r2 with just
    // five bytes of its body.
    truncatedSecond.truncate(1 + 2 + r1.size() + 2 + 5);
    // The six-byte entry cannot be parsed, but its length still leads the reader on to r3.
    const QList<Case> cases = {
        {"count above entries", history({r1, r2}, 5), {1, 2}},
        {"second entry truncated", truncatedSecond, {1}},
        {"short record skipped", history({r1, QByteArray(6, '\1'), r3}), {1, 3}},
        {"count stops early", history({r1, r2, r3}, 2), {1, 2}},
        {"empty", QByteArray(), {}},
    };
    for (const Case& c : cases) {
        ChatRoom room;
        room.addHistory(c.payload);
        EXPECT_EQ(ids(room), c.expected) << c.name;
    }

    ChatRoom room;
    QSignalSpy changed(&room, &ChangeNotifier::changed);
    room.addHistory(history({r1, r2, r3}));
    EXPECT_EQ(changed.count(), 1);
    room.addHistory(history({r2, r1}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(ids(room), (QList<quint32>{1, 2, 3}));
}

TEST(ChatRoom, BindingAnotherTelescopeEmptiesTheRoom) {
    ChatRoom room;
    QSignalSpy changed(&room, &ChangeNotifier::changed);
    room.clear();
    room.bindTo(std::nullopt);
    EXPECT_EQ(changed.count(), 0);

    room.bindTo(QString("10.0.0.2"));
    room.addMessage(record(1, 0, 0, "a", "x"));
    room.bindTo(QString("10.0.0.2"));
    EXPECT_EQ(room.messages().size(), 1);
    EXPECT_TRUE(room.unread().value());

    room.bindTo(QString("relay:abc"));
    EXPECT_TRUE(room.messages().isEmpty());
    EXPECT_FALSE(room.unread().value());
    // One change for the added message and one for the emptying; the first binding found an empty
    // room and signalled nothing.
    EXPECT_EQ(changed.count(), 2);
}

TEST(ChatRoom, TextBytesCountsUtf8) {
    // One byte for "a" and three for the euro sign.
    EXPECT_EQ(ChatRoom::textBytes(QString::fromUtf8("a\xe2\x82\xac")), 4);
}
