/*
 * Sends what is typed in the chat pane and turns a room's messages into display lines.
 * ChatInputModel hands the field's text to its callback and clears the field only on true, the
 * answer sendChatFromPane gives for an accepted message. In the other direction, a change in the
 * room reaches onRoomChanged, which marks it read, may ask for a scroll and notifies listeners,
 * who can then read lines() and welcomeText() again.
 */
#include "shell/chat_view_model.h"

#include "device/chat_room.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "platform/formats.h"
#include "shell/shell_notices.h"

bool sendChatFromPane(const QString& text, const std::function<void()>& scrollToEnd) {
    // With no client or no state the name stays empty, so that case is refused below just like a
    // guest.
    const QString name = VantrelClient::isInitialized() && VantrelClient::instance().state()
                             ? VantrelClient::instance().state()->userName()
                             : QString();
    if (name.isEmpty() || name.startsWith(QLatin1String("guest_"))) {
        ShellNotices::instance().raise(ChatNotSentNotice{});
        return false;
    }
    // An empty optional means the message was accepted. A client surely exists here, since the
    // name could not be filled without one.
    if (const std::optional<QString> error = VantrelClient::instance().control().sendChat(text)) {
        ShellNotices::instance().raise(ChatNotSentNotice{error});
        return false;
    }
    if (scrollToEnd) scrollToEnd();
    return true;
}

QString ChatInputModel::formatEditUpdate(const QString& oldValue, const QString& newValue) {
    // With 239 bytes in the field, adding "e" makes 240 and is kept; adding "é", two bytes in
    // UTF-8, makes 241 and gives the old text back.
    return ChatRoom::textBytes(newValue) <= kMaxBytes ? newValue : oldValue;
}

QString ChatInputModel::limitNote() {
    return QStringLiteral("240-byte limit reached");
}

QString ChatInputModel::send(const QString& fieldText) const {
    if (fieldText.trimmed().isEmpty()) return fieldText;
    // A missing callback counts as a refusal, so the text stays in the field. The callback gets
    // the text untrimmed.
    return _onSend && _onSend(fieldText) ? QString() : fieldText;
}

ChatDisplayModel::ChatDisplayModel(ChatRoom& room, VantrelState& state, QObject* parent)
    : ChangeNotifier(parent), _state(&state) {
    // The chat shows only whether the link is up and who this client is: a guider frame, a
    // capture's progress or the mount's status never rebuild its lines.
    _shownConnected = connected();
    _shownUserName = state.userName();
    state.onConcerns(VantrelConcerns(VantrelConcern::connection) | VantrelConcern::usersAndControl, this, [this] {
        const bool nowConnected = connected();
        const QString nowUserName = _state ? _state->userName() : QString();
        if (nowConnected == _shownConnected && nowUserName == _shownUserName) return;
        _shownConnected = nowConnected;
        _shownUserName = nowUserName;
        notifyListeners();
    });
    setRoom(room);
}

ChatDisplayModel::~ChatDisplayModel() = default;

void ChatDisplayModel::setRoom(ChatRoom& room) {
    if (_room == &room) return;
    // Without this the former room would go on calling onRoomChanged for a display that no longer
    // shows it.
    if (_room) disconnect(_room, nullptr, this, nullptr);
    _room = &room;
    // Messages already in the room count as seen, so they don't trigger an animated scroll at its
    // next change.
    _seenCount = int(room.messages().size());
    connect(&room, &ChangeNotifier::changed, this, &ChatDisplayModel::onRoomChanged);
    notifyListeners();
}

void ChatDisplayModel::firstShown() {
    Q_EMIT scrollToEndRequested(false);
    if (_room) _room->unread().setValue(false);
}

void ChatDisplayModel::onRoomChanged() {
    if (!_room) return;
    _room->unread().setValue(false);
    // Asked before listeners are notified, because new lines would move the end away from the
    // user. A missing function counts as being at the end.
    const bool atEnd = !isAtEnd || isAtEnd();
    const int count = int(_room->messages().size());
    // Going from 12 messages to 13 scrolls a user who sits at the end; one who has scrolled up
    // stays put, yet 13 is still recorded as seen.
    if (count != _seenCount && atEnd) Q_EMIT scrollToEndRequested(true);
    _seenCount = count;
    notifyListeners();
}

bool ChatDisplayModel::connected() const { return _state && _state->serverConnected(); }

std::optional<QString> ChatDisplayModel::welcomeText() const {
    if (_room && !_room->messages().isEmpty()) return std::nullopt;
    if (connected())
        return QStringLiteral("Welcome to Korvo Chats ") + _state->userName() +
               QStringLiteral("!\nAsk questions and share what you see with everyone on this telescope.");
    return QStringLiteral("Welcome to Chats!\nConnect to the telescope to chat with everyone on it.");
}

ChatDisplayModel::Line ChatDisplayModel::lineOf(const ChatMessage& message) const {
    Line line;
    const DateTime local = message.time.toLocal();
    // Five past nine becomes "09:05 ", in the reader's local time.
    line.clock = zeroPadded(local.hour(), 2) + QLatin1Char(':') + zeroPadded(local.minute(), 2) + QLatin1Char(' ');
    line.badge = message.badge;
    line.name = message.name + QStringLiteral(": ");
    line.text = message.text;
    const QString own = _state ? _state->userName() : QString();
    // The first match wins: own name, then badge, then muted, else normal. The empty check keeps a
    // nameless message from passing as one's own while no user name is known.
    if (!own.isEmpty() && message.name == own) line.colour = NameColour::own;
    else if (message.badge) line.colour = NameColour::badge;
    else if (message.muted) line.colour = NameColour::muted;
    return line;
}

QList<ChatDisplayModel::Line> ChatDisplayModel::lines() const {
    QList<Line> lines;
    if (!_room) return lines;
    for (const ChatMessage& message : _room->messages()) lines << lineOf(message);
    return lines;
}
