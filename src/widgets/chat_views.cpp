#include "widgets/chat_views.h"

#include "device/chat_room.h"
#include "widgets/account_view_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

ChatsOverlay::ChatsOverlay(ChatInputModel::SendCallback onSend, ChatRoom* room, QWidget* parent)
    : QWidget(parent), _model(std::move(onSend)), _field(new QLineEdit(this)), _limitNote(new QLabel(this)) {
    setObjectName(QStringLiteral("chatInput"));
    _field->setObjectName(QStringLiteral("chatField"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    _field->setPlaceholderText(QStringLiteral("Type a message..."));
    account_views::singleLine(_field);
    layout->addWidget(_field, 1);
    _limitNote->setObjectName(QStringLiteral("chatLimit"));
    _limitNote->setText(ChatInputModel::limitNote());
    _limitNote->setStyleSheet(QStringLiteral("color: #ffb300;"));
    _limitNote->hide();
    layout->addWidget(_limitNote);
    auto* sendButton = new QToolButton(this);
    sendButton->setObjectName(QStringLiteral("send"));
    sendButton->setText(QStringLiteral("➤"));
    layout->addWidget(sendButton);
    // An edit that goes over the byte limit is refused whole: the field keeps its previous text.
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString kept = ChatInputModel::formatEditUpdate(_accepted, text);
        if (kept != text) {
            const QSignalBlocker block(_field);
            _field->setText(kept);
        }
        _accepted = kept;
        // Said as it is reached, not only once an edit is refused.
        _limitNote->setVisible(kept != text || ChatRoom::textBytes(kept) >= ChatInputModel::kMaxBytes);
    });
    if (room) {
        connect(room, &ChatRoom::refused, this, [this](const QString& text) {
            // Whatever the user typed since stays; an empty field takes the refused text back.
            if (_field->text().isEmpty()) _field->setText(text);
        });
    }
    connect(_field, &QLineEdit::returnPressed, this, &ChatsOverlay::send);
    connect(sendButton, &QToolButton::clicked, this, &ChatsOverlay::send);
}

void ChatsOverlay::send() {
    const QString text = _field->text();
    if (text.trimmed().isEmpty()) return;
    const QString after = _model.send(text);
    if (after != text) _field->setText(after);
    _field->setFocus();
}

ChatsDisplayOverlay::ChatsDisplayOverlay(ChatRoom& room, VantrelState& state, QScrollArea* scroll, QWidget* parent)
    : QWidget(parent), _model(room, state), _scroll(scroll), _content(new QWidget), _lines(new QVBoxLayout(_content)),
      _corner(new QLabel(this)) {
    setObjectName(QStringLiteral("chatList"));
    // The bottom margin keeps the last line clear of the connection icon in the corner.
    _lines->setContentsMargins(8, 8, 8, 30);
    _lines->setSpacing(2);
    if (_scroll) {
        _scroll->setParent(this);
        _scroll->setWidget(_content);
        _scroll->setWidgetResizable(true);
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        // The lines are laid out after the request to scroll: follow the range as it grows.
        QScrollBar* bar = _scroll->verticalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
            if (!_stickToEnd) return;
            for (auto* running : bar->findChildren<QPropertyAnimation*>()) running->stop();
            bar->setValue(maximum);
        });
        connect(bar, &QScrollBar::actionTriggered, this, [this] { _stickToEnd = false; });
    }
    _model.isAtEnd = [this] {
        if (!_scroll) return true;
        const QScrollBar* bar = _scroll->verticalScrollBar();
        return bar->value() >= bar->maximum() - 24;
    };
    connect(&_model, &ChangeNotifier::changed, this, &ChatsDisplayOverlay::rebuild);
    connect(&_model, &ChatDisplayModel::scrollToEndRequested, this, &ChatsDisplayOverlay::scrollToEnd);
    rebuild();
}

QList<QLabel*> ChatsDisplayOverlay::lineLabels() const { return _content->findChildren<QLabel*>(); }

void ChatsDisplayOverlay::rebuild() {
    account_views::clear(_lines);
    const QString mono = QStringLiteral("font-family: monospace; font-size: 12pt;");
    if (const auto welcome = _model.welcomeText()) {
        _lines->addWidget(account_views::label(*welcome, _content, QStringLiteral("color: white;")));
    } else {
        for (const ChatDisplayModel::Line& line : _model.lines()) {
            auto* row = new QWidget(_content);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            // A wrapped text grows downwards: the time and the name stay on its first line.
            layout->addWidget(account_views::label(line.clock, row, mono + QStringLiteral("color: #777;")), 0, Qt::AlignTop);
            if (line.badge)
                layout->addWidget(account_views::label(QStringLiteral("🛡"), row, QStringLiteral("color: #ffd600;")), 0,
                                  Qt::AlignTop);
            QString colour = QStringLiteral("white");
            switch (line.colour) {
            case ChatDisplayModel::NameColour::own:
                colour = QStringLiteral("#81d4fa");
                break;
            case ChatDisplayModel::NameColour::badge:
                colour = QStringLiteral("#ffd600");
                break;
            case ChatDisplayModel::NameColour::muted:
                colour = QStringLiteral("#777777");
                break;
            case ChatDisplayModel::NameColour::normal:
                break;
            }
            QLabel* name = account_views::label(line.name, row, mono + QStringLiteral("font-weight: 600; color: ") + colour);
            name->setObjectName(QStringLiteral("name"));
            name->setWordWrap(false);
            layout->addWidget(name, 0, Qt::AlignTop);
            QLabel* text = account_views::label(line.text, row, mono + QStringLiteral("color: white;"));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            layout->addWidget(text, 1);
            _lines->addWidget(row);
        }
    }
    _lines->addStretch();
    const bool connected = _model.connected();
    _corner->setText(connected ? QStringLiteral("🔗") : QStringLiteral("⛓"));
    _corner->setStyleSheet(connected ? QStringLiteral("color: #ffd600;") : QStringLiteral("color: #9e9e9e;"));
}

void ChatsDisplayOverlay::scrollToEnd(bool animate) {
    _stickToEnd = true;
    QPointer<QScrollArea> scroll = _scroll;
    QTimer::singleShot(0, this, [scroll, animate] {
        if (!scroll) return;
        QScrollBar* bar = scroll->verticalScrollBar();
        if (!animate) {
            bar->setValue(bar->maximum());
            return;
        }
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void ChatsDisplayOverlay::showEvent(QShowEvent*) {
    if (_shownOnce) return;
    _shownOnce = true;
    QPointer<ChatsDisplayOverlay> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) self->_model.firstShown();
    });
}

void ChatsDisplayOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 153));
}

void ChatsDisplayOverlay::resizeEvent(QResizeEvent*) {
    if (_scroll) _scroll->setGeometry(rect());
    _corner->adjustSize();
    _corner->move(width() - _corner->width() - 6, height() - _corner->height() - 6);
    _corner->raise();
}
