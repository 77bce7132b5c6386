#pragma once

#include "shell/chat_view_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ChatRoom;
class QLineEdit;
class QScrollArea;
class QLabel;
class QVBoxLayout;
class VantrelState;

// The chat input bar of the status line: one line limited to 240 UTF-8 bytes, a note beside it
// once the limit is reached, and a send button. A text the telescope refuses comes back into an
// empty field to send again.
class ChatsOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ChatsOverlay(ChatInputModel::SendCallback onSend, ChatRoom* room = nullptr, QWidget* parent = nullptr);
    QLineEdit* field() const { return _field; }
    QLabel* limitNote() const { return _limitNote; }
    void send();

private:
    ChatInputModel _model;
    QLineEdit* _field;
    QLabel* _limitNote;
    QString _accepted; // the field's text after the last accepted edit
};

// Draws the chat panel's symbols and its monospace lines off screen, one a turn from now on while
// owner lives, then calls then. The symbols come from fallback fonts and the lines' font is loaded
// at its first use: loaded ahead, they stay out of the panel's first opening.
void prepareChatGlyphs(QObject* owner, std::function<void()> then = {});

// The conversation over the camera picture: the welcome text or one line per message on a
// translucent dark panel, with the connection icon in its corner. The scroll area belongs to the
// owner, which also scrolls it after a send.
class ChatsDisplayOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChatHeaderClearance = 72;
    ChatsDisplayOverlay(ChatRoom& room, VantrelState& state, QScrollArea* scroll, QWidget* parent = nullptr);

    ChatDisplayModel& model() { return _model; }
    QList<QLabel*> lineLabels() const;
    QScrollArea* scrollArea() const { return _scroll; }
    // Brings the newest line into view and keeps it there as lines come, until the user scrolls.
    void scrollToEnd(bool animate);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild() { build(false); }
    // Spread: the newest lines now, the older ones a part a turn above them.
    void build(bool spread);
    void addOlderRows(QList<ChatDisplayModel::Line> lines, qsizetype end);
    QWidget* lineRow(const ChatDisplayModel::Line& line);

    ChatDisplayModel _model;
    QPointer<QScrollArea> _scroll;
    QWidget* _content;
    QVBoxLayout* _lines;
    QLabel* _corner;
    bool _shownOnce = false;
    bool _stickToEnd = false;
    int _generation = 0; // of the lines built, for the parts of a spread build still to come
};
