#include "widgets/chat_views.h"

#include "device/chat_room.h"
#include "platform/idle_turns.h"
#include "widgets/account_view_parts.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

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

namespace {

QString connectedSymbol(bool connected) {
    return connected ? QStringLiteral("🔗") : QStringLiteral("⛓");
}
QString badgeSymbol() {
    return QStringLiteral("🛡");
}

// What the panel's sheet gives its lines: the family and size, on the widgets' own font.
QFont lineFont(bool bold) {
    QFont font = QApplication::font("QLabel");
    font.setFamilies(QStringList{QStringLiteral("monospace")});
    font.setPointSize(12);
    if (bold) font.setWeight(QFont::DemiBold);
    return font;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The corner's two symbols, the badge and a line in the lines' font, plain and bold: the first use
// of each font is a few milliseconds.
void prepareChatGlyph(int which) {
    QImage canvas(64, 32, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    switch (which) {
    case 0:
    case 1:
        p.setFont(QApplication::font("QLabel"));
        p.drawText(canvas.rect(), Qt::AlignCenter, connectedSymbol(which == 0));
        break;
    case 2:
        p.setFont(lineFont(false));
        p.drawText(canvas.rect(), Qt::AlignCenter, badgeSymbol());
        break;
    default:
        p.setFont(lineFont(which == 4));
        p.drawText(canvas.rect(), Qt::AlignCenter, QStringLiteral("21:09 Ann: clear skies"));
        break;
    }
}

// A line's text, selectable with the mouse. A selectable label is laid out as a text document, and
// the layout asks each label its size and its height for a width many times over: with a history
// of ninety lines the chat's opening was a long turn. So a line becomes selectable when the pointer
// first comes over it, which is before any selection can start; its hints come from the font's
// measures (the widest word, at most eighty characters on a line) and each height for a width is
// laid out once. The text is set once; a change of font, style or margins clears what was kept.
class ChatLineText : public QLabel {
public:
    ChatLineText(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }
    int heightForWidth(int width) const override {
        if (const auto known = _heights.constFind(width); known != _heights.constEnd()) return *known;
        const int height = QLabel::heightForWidth(width);
        _heights.insert(width, height);
        return height;
    }
    QSize minimumSizeHint() const override {
        if (!_minimum.isValid()) {
            const QFontMetrics metrics = fontMetrics();
            int widest = 0;
            for (const QString& word : text().split(u' ', Qt::SkipEmptyParts))
                widest = std::max(widest, metrics.horizontalAdvance(word));
            _minimum = margined(QSize(widest, metrics.height()));
        }
        return _minimum;
    }
    QSize sizeHint() const override {
        if (!_hint.isValid()) {
            const QFontMetrics metrics = fontMetrics();
            const int line = std::min(metrics.horizontalAdvance(text()), 80 * metrics.averageCharWidth());
            _hint = margined(QSize(line, metrics.height())).expandedTo(minimumSizeHint());
        }
        return _hint;
    }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::Enter:
            if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) {
                setTextInteractionFlags(Qt::TextSelectableByMouse);
                forget();
                updateGeometry();
            }
            break;
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
        case QEvent::Polish:
            forget();
            break;
        default:
            break;
        }
        return QLabel::event(event);
    }

private:
    void forget() {
        _heights.clear();
        _minimum = _hint = QSize();
    }
    QSize margined(QSize size) const {
        const QMargins m = contentsMargins();
        const int inner = 2 * margin();
        return size + QSize(m.left() + m.right() + inner, m.top() + m.bottom() + inner);
    }

    mutable QHash<int, int> _heights;
    mutable QSize _minimum, _hint;
};

} // namespace

void prepareChatGlyphs(QObject* owner, std::function<void()> then) {
    runOneStepPerTurn(owner, 5, prepareChatGlyph, std::move(then));
}

ChatsDisplayOverlay::ChatsDisplayOverlay(ChatRoom& room, VantrelState& state, QScrollArea* scroll, QWidget* parent)
    : QWidget(parent), _model(room, state), _scroll(scroll), _content(new QWidget), _lines(new QVBoxLayout(_content)),
      _corner(new QLabel(this)) {
    setObjectName(QStringLiteral("chatList"));
    // The lines take their look as a font and a palette: a style sheet here had each of a
    // history's hundreds of labels polished by the sheet's style on the panel's first opening.
    QPalette palette = _content->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    _content->setPalette(palette);
    // The lines start below the display's session label and request keys in its top right corner
    // (three 16 to 20 px rows from 12 px down), which the panel lies over.
    _lines->setContentsMargins(8, kChatHeaderClearance, 8, 8);
    _lines->setSpacing(2);
    if (_scroll) {
        _scroll->setParent(this);
        _scroll->setWidget(_content);
        _scroll->setWidgetResizable(true);
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->viewport()->setAutoFillBackground(false);
        // setWidget turns the content's filling on; the panel's own translucent dark shows through.
        _content->setAutoFillBackground(false);
        _scroll->verticalScrollBar()->setStyleSheet(QStringLiteral("background: transparent;"));
        _scroll->horizontalScrollBar()->setStyleSheet(QStringLiteral("background: transparent;"));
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
    // The panel opens on its newest lines; a long history's first opening would build and lay out
    // hundreds of labels in one turn.
    build(true);
}

QList<QLabel*> ChatsDisplayOverlay::lineLabels() const {
    // In the order shown: older lines of a spread build come after the newest ones among the children.
    QList<QLabel*> labels;
    for (int i = 0; i < _lines->count(); ++i) {
        QWidget* widget = _lines->itemAt(i)->widget();
        if (auto* label = qobject_cast<QLabel*>(widget)) labels << label;
        else if (widget) labels << widget->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    }
    return labels;
}

namespace {
// More than the panel shows at once, and a few milliseconds of one turn to build and lay out.
constexpr qsizetype kLinesAtOnce = 30;
} // namespace

void ChatsDisplayOverlay::build(bool spread) {
    ++_generation;
    account_views::clear(_lines);
    if (const auto welcome = _model.welcomeText()) {
        _lines->addWidget(account_views::label(*welcome, _content));
    } else {
        const QList<ChatDisplayModel::Line> lines = _model.lines();
        const qsizetype first = spread ? std::max<qsizetype>(0, lines.size() - kLinesAtOnce) : 0;
        for (qsizetype i = first; i < lines.size(); ++i)
            _lines->addWidget(lineRow(lines[i]));
        if (first > 0) addOlderRows(lines, first);
    }
    _lines->addStretch();
    const bool connected = _model.connected();
    _corner->setText(connectedSymbol(connected));
    _corner->setStyleSheet(connected ? QStringLiteral("color: #ffd600;") : QStringLiteral("color: #9e9e9e;"));
}

void ChatsDisplayOverlay::addOlderRows(QList<ChatDisplayModel::Line> lines, qsizetype end) {
    QTimer::singleShot(0, this, [this, lines = std::move(lines), end, generation = _generation]() mutable {
        if (generation != _generation) return; // built again meanwhile
        const qsizetype first = std::max<qsizetype>(0, end - kLinesAtOnce);
        for (qsizetype i = first; i < end; ++i)
            _lines->insertWidget(int(i - first), lineRow(lines[i]));
        if (first > 0) addOlderRows(std::move(lines), first);
    });
}

QWidget* ChatsDisplayOverlay::lineRow(const ChatDisplayModel::Line& line) {
    auto* row = new QWidget(_content);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A wrapped text grows downwards: the time and the name stay on its first line.
    QLabel* clock = account_views::label(line.clock, row);
    clock->setObjectName(QStringLiteral("chatClock"));
    clock->setFont(lineFont(false));
    setTextColour(clock, QColor(0x77, 0x77, 0x77));
    clock->setWordWrap(false);
    layout->addWidget(clock, 0, Qt::AlignTop);
    if (line.badge) {
        QLabel* badge = account_views::label(badgeSymbol(), row);
        badge->setObjectName(QStringLiteral("chatBadge"));
        setTextColour(badge, QColor(0xff, 0xd6, 0x00));
        badge->setWordWrap(false);
        layout->addWidget(badge, 0, Qt::AlignTop);
    }
    QLabel* name = account_views::label(line.name, row);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(lineFont(true));
    switch (line.colour) {
    case ChatDisplayModel::NameColour::own: setTextColour(name, QColor(0x81, 0xd4, 0xfa)); break;
    case ChatDisplayModel::NameColour::badge: setTextColour(name, QColor(0xff, 0xd6, 0x00)); break;
    case ChatDisplayModel::NameColour::muted: setTextColour(name, QColor(0x77, 0x77, 0x77)); break;
    case ChatDisplayModel::NameColour::normal: break;
    }
    name->setWordWrap(false);
    layout->addWidget(name, 0, Qt::AlignTop);
    auto* text = new ChatLineText(line.text, row);
    text->setObjectName(QStringLiteral("chatText"));
    text->setFont(lineFont(false));
    layout->addWidget(text, 1);
    return row;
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
    _corner->adjustSize();
    // The lines and their scroll bar end above the connection icon in the corner.
    if (_scroll) _scroll->setGeometry(rect().adjusted(0, 0, 0, -(_corner->height() + 10)));
    _corner->move(width() - _corner->width() - 6, height() - _corner->height() - 6);
    _corner->raise();
}
