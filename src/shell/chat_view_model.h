#pragma once

#include "device/chat_message.h"
#include "platform/change_notifier.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class ChatRoom;
class VantrelState;

// The camera pane's chat send: refuses guests (no telescope user name, or one beginning
// "guest_"), asks the device client to send and shows its answer on the status line. True when
// the message was queued, after which scrollToEnd runs.
bool sendChatFromPane(const QString& text, const std::function<void()>& scrollToEnd);

// The chat input bar without its window: the 240-byte limiter and what a send does to the field.
class ChatInputModel {
public:
    static constexpr int kMaxBytes = 240;
    using SendCallback = std::function<bool(const QString& text)>;

    explicit ChatInputModel(SendCallback onSend) : _onSend(std::move(onSend)) {}

    // The text the field keeps after an edit: the new one when it fits in 240 UTF-8 bytes, else the
    // old one, so an edit that goes over is refused whole.
    static QString formatEditUpdate(const QString& oldValue, const QString& newValue);
    // The note shown beside the field while its text is at the limit or an edit went over it.
    static QString limitNote();
    // What the field holds after a send: empty when the callback accepted the message, unchanged
    // otherwise (and when only blanks were typed, the callback is not asked).
    QString send(const QString& fieldText) const;

private:
    SendCallback _onSend;
};

// The conversation display without its window: the welcome text, the message lines with their
// colours, the corner icon and the read marking while it is shown.
class ChatDisplayModel : public ChangeNotifier {
    Q_OBJECT
public:
    enum class NameColour { own, badge, muted, normal };
    struct Line {
        QString clock; // "HH:mm "
        bool badge = false;
        QString name; // the sender's name followed by ": "
        QString text;
        NameColour colour = NameColour::normal;
    };

    ChatDisplayModel(ChatRoom& room, VantrelState& state, QObject* parent = nullptr);
    ~ChatDisplayModel() override;

    // None while the room holds messages.
    std::optional<QString> welcomeText() const;
    QList<Line> lines() const;
    bool connected() const;

    // The first frame was drawn: the room is read.
    void firstShown();
    // The owner gave the display another room.
    void setRoom(ChatRoom& room);

Q_SIGNALS:
    // The view scrolls to the end: animated after a new message, or a jump on the first frame.
    void scrollToEndRequested(bool animate);

public:
    // Whether the user sits at the end of the list; the view keeps it up to date.
    std::function<bool()> isAtEnd = [] { return true; };

private:
    void onRoomChanged();
    Line lineOf(const ChatMessage& message) const;

    QPointer<ChatRoom> _room;
    QPointer<VantrelState> _state;
    bool _shownConnected = false;
    QString _shownUserName;
    int _seenCount = 0;
};
