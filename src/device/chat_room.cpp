/*
 * Keeps the process-wide chat conversation, fed by single live records and by history payloads.
 * Both paths go through _add, which drops duplicates and enforces the capacity, while the callers
 * notify listeners. _messages and _ids must change together, since the id set decides what counts
 * as a duplicate.
 */
#include "device/chat_room.h"

#include "models/chat_record.h"
#include "platform/byte_codec.h"
#include "platform/debug_log.h"

#include <memory>

namespace {
std::unique_ptr<ChatRoom>& roomSlot() {
    static std::unique_ptr<ChatRoom> room;
    return room;
}
} // namespace

ChatRoom::ChatRoom() = default;

ChatRoom& ChatRoom::instance() {
    auto& room = roomSlot();
    if (!room) room = std::make_unique<ChatRoom>();
    return *room;
}

void ChatRoom::resetForTests() {
    // Listeners of the old room may still hold it; it goes with the next event-loop turn.
    if (auto& room = roomSlot()) room.release()->deleteLater();
}

int ChatRoom::textBytes(const QString& text) { return int(encodeUtf8(text).size()); }

void ChatRoom::bindTo(const std::optional<QString>& key) {
    // Rebinding to the same key, as after a reconnect, keeps the conversation.
    if (key == _key) return;
    _key = key;
    clear();
}

void ChatRoom::clear() {
    if (_messages.isEmpty() && !_unread.value()) return;
    _messages.clear();
    _ids.clear();
    _unread.setValue(false);
    notifyListeners();
}

// Returns whether the list changed; notifying is left to the caller so that a history payload
// causes one notification, not one per record.
bool ChatRoom::_add(ChatMessage message) {
    if (_ids.contains(message.id)) return false;
    if (message.cutFrom > 0)
        addDebugMessage(QStringLiteral("Chat: a message of %1 bytes from %2 was cut to %3 bytes")
                            .arg(message.cutFrom)
                            .arg(message.name.left(64))
                            .arg(ChatMessage::kMaxTextBytes));
    _ids.insert(message.id);
    _messages.append(std::move(message));
    _unread.setValue(true);
    // The 101st message pushes out the oldest along with its id, so that id would be accepted
    // again.
    if (_messages.size() > kCapacity) _ids.remove(_messages.takeFirst().id);
    return true;
}

void ChatRoom::addMessage(QByteArrayView bytes) {
    std::optional<ChatMessage> message = ChatMessage::parse(bytes);
    if (message && _add(std::move(*message))) notifyListeners();
}

void ChatRoom::addHistory(QByteArrayView bytes) {
    bool added = false;
    // _add stands left of the || so that it still runs once added is true.
    for (const QByteArrayView record : readChatHistory(bytes))
        if (std::optional<ChatMessage> message = ChatMessage::parse(record)) added = _add(std::move(*message)) || added;
    if (added) notifyListeners();
}
