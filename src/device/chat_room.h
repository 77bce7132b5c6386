#pragma once

#include "device/chat_message.h"
#include "platform/change_notifier.h"
#include "platform/value_notifier.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The conversation of the telescope the device client is bound to: the newest messages, oldest
// first, without duplicates. One room serves the whole process and outlives any one device
// client, so a client that is replaced keeps the conversation of the same telescope.
class ChatRoom : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kCapacity = 100;

    ChatRoom();

    static ChatRoom& instance();
    // Tests: the next instance() is a fresh, empty room.
    static void resetForTests();

    const QList<ChatMessage>& messages() const { return _messages; }
    // Set once a message was added; the chat display sets it back to false when shown.
    ValueNotifier<bool>& unread() { return _unread; }
    const std::optional<QString>& boundKey() const { return _key; }

    static int textBytes(const QString& text);

    // Binding to another telescope (none counts as a key of its own) empties the room.
    void bindTo(const std::optional<QString>& key);
    void clear();
    // One chat record; an invalid or already held record changes nothing.
    void addMessage(QByteArrayView bytes);
    // A history payload (models/chat_record.h); records that do not parse are skipped.
    void addHistory(QByteArrayView bytes);
    // The telescope refused this text of ours; the input gives it back to send again.
    void refuse(const QString& text) { Q_EMIT refused(text); }

Q_SIGNALS:
    void refused(const QString& text);

private:
    bool _add(ChatMessage message);

    QList<ChatMessage> _messages;
    QSet<quint32> _ids;
    std::optional<QString> _key;
    ValueNotifier<bool> _unread{false};
};
