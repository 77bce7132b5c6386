/*
 * A push button that paints itself as a rounded box with an icon and bold label centred together.
 * setLook stores the whole look and asks for a repaint; paintEvent then draws from that and from
 * the focus and pressed states.
 */
#include "widgets/status_button.h"

#include <QKeyEvent>
#include <QPainter>

StatusButton::StatusButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(46);
    setFocusPolicy(Qt::StrongFocus);
}

void StatusButton::setLook(const QString& label, ShellIcon icon, const QColor& colour, bool enabled) {
    setText(label);
    _icon = icon;
    _colour = colour;
    setEnabled(enabled);
    update();
}

void StatusButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The keyboard's place is drawn in the theme's focus yellow.
    painter.setPen(hasFocus() ? QPen(QColor(0xff, 0xeb, 0x3b), 2) : QPen(QColor(255, 255, 255, 60), 1));
    painter.setBrush(isDown() ? QColor(255, 255, 255, 40) : QColor(255, 255, 255, 22));
    // The box is inset 2.5 above and below, so a button 46 high shows a box 41 high.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 2.5, -0.5, -2.5), 10, 10);

    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    const int textWidth = painter.fontMetrics().horizontalAdvance(text());
    const int iconSide = 22;
    // Icon, gap of 10 and text are centred as one: with a width of 200 and text of 80 the total is
    // 112, the icon starts at 44 and the text at 76.
    const int total = iconSide + 10 + textWidth;
    const int left = (width() - total) / 2;
    paintShellIcon(painter, _icon, QRectF(left, (height() - iconSide) / 2.0, iconSide, iconSide), _colour);
    painter.setPen(Qt::white);
    painter.drawText(QRect(left + iconSide + 10, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

void StatusButton::keyPressEvent(QKeyEvent* event) {
    // Enter presses a button that has the keyboard, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled()) click();
        // Accepted even when no click follows, so the key does not travel on to the parent widget.
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
