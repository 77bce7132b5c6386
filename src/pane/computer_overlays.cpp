/*
 * Shows the maintenance shell's terminal text with a connection sign, and offers a line for typing
 * commands. The two overlays do not speak to each other: a command goes from the field to the
 * shell, and text comes back through the terminalOutput signal to the display. The display also
 * attaches itself to the shell as its view and reports its scroll position there, while isAtEnd
 * and jumpToEnd let that position be read and moved from outside.
 */
#include "pane/computer_overlays.h"

#include "platform/display_snack_bar.h"
#include "widgets/colour_opacity.h"
#include "widgets/terminal_font.h"

#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>

ComputerDisplayOverlay::ComputerDisplayOverlay(std::shared_ptr<MaintenanceShell> shell, QWidget* parent)
    : QWidget(parent), _shell(std::move(shell)), _text(new QPlainTextEdit(this)), _link(new TerminalLinkSign(this)) {
    setObjectName(QStringLiteral("ComputerDisplayOverlay"));
    _text->setReadOnly(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setFrameShape(QFrame::NoFrame);
    _text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _text->setFont(terminalFont(12));
    // Opaque: the display's own labels beneath must not show through the text.
    _text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgb(8,8,12); color: white; }"));
    _text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Read here because the signals bring later changes; otherwise a display opened in mid-session
    // would start out empty and unlinked.
    _connected = _shell->isConnected();
    _terminal = _shell->terminalText();
    _link->setLinked(_connected);
    connect(_shell.get(), &MaintenanceShell::connectionState, this, [this](bool connected) {
        _connected = connected;
        _link->setLinked(connected);
        // The terminal text is the same, but while it is empty the placeholder depends on the
        // connection.
        showText(_terminal);
    });
    connect(_shell.get(), &MaintenanceShell::terminalOutput, this, [this](const QString& text) {
        _terminal = text;
        showText(text);
    });
    connect(_text->verticalScrollBar(), &QScrollBar::valueChanged, this, &ComputerDisplayOverlay::reportScroll);
    connect(_text->verticalScrollBar(), &QScrollBar::sliderReleased, this, &ComputerDisplayOverlay::reportScroll);
    _shell->attachTerminalView(this);
    showText(_terminal);
}

ComputerDisplayOverlay::~ComputerDisplayOverlay() {
    // The shell is shared and may outlive this display, so the display takes itself off before it
    // goes.
    _shell->detachTerminalView(this);
}

QString ComputerDisplayOverlay::shownText() const {
    return _text->toPlainText();
}

void ComputerDisplayOverlay::showText(const QString& text) {
    QScrollBar* bar = _text->verticalScrollBar();
    const int position = bar->value();
    const QString shown = !text.isEmpty() ? text
                          : _connected    ? QStringLiteral("Connected. Waiting for command...")
                                          : QStringLiteral("Not Connected");
    // Skipping equal text keeps the user's selection, which setPlainText clears. The blocker keeps
    // the bar's jumps during the replacement from reaching reportScroll as if the user had
    // scrolled.
    if (_text->toPlainText() != shown) {
        const QSignalBlocker quiet(bar);
        _text->setPlainText(shown);
        // The manager moves the view to the end while it follows new text.
        bar->setValue(position);
    }
}

bool ComputerDisplayOverlay::isAtEnd() const {
    const QScrollBar* bar = _text->verticalScrollBar();
    // Text that fits without scrolling has a maximum of 0, so it counts as being at the end.
    return bar->value() >= bar->maximum();
}

void ComputerDisplayOverlay::jumpToEnd() {
    QScrollBar* bar = _text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ComputerDisplayOverlay::reportScroll() {
    const QScrollBar* bar = _text->verticalScrollBar();
    // The scroll bar counts lines; the manager's rule is in pixels.
    const double lineHeight = QFontMetricsF(_text->font()).lineSpacing();
    // With a line height of 15, a maximum of 200 and a value of 180 give 3000 and 2700, which is
    // 300 pixels short of the end.
    _shell->onTerminalScrolled({bar->maximum() * lineHeight, bar->value() * lineHeight});
}

void ComputerDisplayOverlay::resizeEvent(QResizeEvent*) {
    _text->setGeometry(rect());
    // Leaves 14 pixels to the right of the sign and 9 below it; raise() keeps it above the text
    // view, which fills the whole area.
    _link->setGeometry(width() - 40, height() - 30, 26, 21);
    _link->raise();
}

void ComputerDisplayOverlay::paintEvent(QPaintEvent*) {}

void TerminalLinkSign::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_linked ? QColor(0xff, 0xd5, 0x4a) : whiteAt(38), 2.2));
    p.setBrush(Qt::NoBrush);
    // Two chain links, overlapping while linked and drawn apart when broken.
    const double gap = _linked ? 0 : 4;
    p.drawRoundedRect(QRectF(2, 7, 11, 7), 3.5, 3.5);
    // Linked, the shapes span 2 to 13 and 9 to 20. A gap of 4 moves the second to 13 to 24, so
    // they no longer overlap and still fit the sign's 26 pixels.
    p.drawRoundedRect(QRectF(9 + gap, 7, 11, 7), 3.5, 3.5);
    if (!_linked) {
        p.drawLine(QPointF(13.5, 3), QPointF(12, 6));
        p.drawLine(QPointF(13.5, 18), QPointF(12, 15));
    }
}

ComputerControlsOverlay::ComputerControlsOverlay(std::shared_ptr<MaintenanceShell> shell,
                                                 std::shared_ptr<MaintenanceAccounts> accounts, QWidget* parent)
    : QWidget(parent), _shell(std::move(shell)), _accounts(std::move(accounts)), _field(new QLineEdit(this)),
      _send(new QToolButton(this)) {
    setObjectName(QStringLiteral("ComputerControlsOverlay"));
    _field->setPlaceholderText(QStringLiteral("Type a command..."));
    _field->setStyleSheet(QStringLiteral("QLineEdit { background: #202028; color: white; border: 1px solid #555; "
                                         "border-radius: 10px; padding: 4px 8px; } "
                                         "QLineEdit:focus { border: 1px solid #ffd54a; }"));
    _field->setFont(terminalFont());
    _send->setText(QStringLiteral("➤"));
    _send->setToolTip(QStringLiteral("Send"));
    _send->setStyleSheet(
        QStringLiteral("QToolButton { color: white; font-size: 18px; background: transparent; border: none; } "
                       "QToolButton:focus { color: #ffd54a; }"));
    connect(_field, &QLineEdit::returnPressed, this, &ComputerControlsOverlay::send);
    connect(_send, &QToolButton::clicked, this, &ComputerControlsOverlay::send);
}

void ComputerControlsOverlay::send() {
    const QString text = _field->text();
    if (text.isEmpty()) return;
    // The user name is asked for at the send, not kept from construction. A refused text stays in
    // the field and can be sent after signing in.
    if (isGuestUser(_accounts->username())) {
        DisplaySnackBar::show(QStringLiteral("Guests cannot use the terminal. Sign in with your account first."));
        return;
    }
    _shell->sendCommand(text);
    _field->clear();
}

void ComputerControlsOverlay::resizeEvent(QResizeEvent*) {
    const int buttonWidth = 40;
    // At 300 x 48 the field gets 256 x 40 and the button the last 40 pixels, with 4 between them.
    // Below a width of 44 the field is held at 0 instead of going negative.
    _field->setGeometry(0, 4, std::max(0, width() - buttonWidth - 4), std::max(0, height() - 8));
    _send->setGeometry(width() - buttonWidth, 0, buttonWidth, height());
}
