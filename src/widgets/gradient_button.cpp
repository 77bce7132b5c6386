/*
 * Paints a whole button itself and ties its enabled state to whether a callback is set. Mouse and
 * keyboard presses end in the clicked signal, which runs the stored callback. The label is
 * QAbstractButton's own text; sizeHint and paintEvent measure it with the same bold 14 pixel font
 * and the same icon widths, so a change to one belongs in the other.
 */
#include "widgets/gradient_button.h"

#include <QKeyEvent>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

GradientButton::GradientButton(QWidget* parent) : GradientButton({}, QString(), {}, std::nullopt, parent) {}

GradientButton::GradientButton(std::function<void()> onPressed, const QString& label, IconPainter icon,
                               std::optional<QColor> iconColor, QWidget* parent)
    : QAbstractButton(parent), _icon(std::move(icon)), _iconColor(iconColor) {
    setText(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::StrongFocus);
    // Connected once and read at click time, so setOnPressed can swap the callback without
    // touching the connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed) _onPressed();
    });
    // Goes through the setter so that the first enabled state and cursor are set there too.
    setOnPressed(std::move(onPressed));
}

GradientButton::IconPainter GradientButton::shellIcon(ShellIcon icon) {
    // Holds the icon by value, as the painter function outlives this call.
    return [icon](QPainter& painter, const QRectF& square, const QColor& colour) {
        paintShellIcon(painter, icon, square, colour);
    };
}

void GradientButton::setOnPressed(std::function<void()> onPressed) {
    _onPressed = std::move(onPressed);
    // A page refreshes its button at every change of its model: only whether it presses is news.
    const bool presses = bool(_onPressed);
    // WA_ForceDisabled is this button's own state, while isEnabled() would also be false under a
    // disabled parent. No cursor is set before the first call, so that one passes on. Swapping one
    // callback for another ends here, with the new one already stored.
    if (presses == !testAttribute(Qt::WA_ForceDisabled) && testAttribute(Qt::WA_SetCursor)) return;
    setEnabled(presses);
    setCursor(presses ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void GradientButton::setLabel(const QString& label) {
    setText(label);
    update();
}

void GradientButton::setIcon(IconPainter icon, std::optional<QColor> iconColor) {
    _icon = std::move(icon);
    _iconColor = iconColor;
    update();
}

QSize GradientButton::sizeHint() const {
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(14);
    const int textWidth = QFontMetrics(bold).horizontalAdvance(text());
    // The 32 leaves 16 on each side of the centred content: a 60 pixel label with an icon asks for
    // 60 + 22 + 32 = 114.
    return {textWidth + (_icon ? kIconSize + kIconGap : 0) + 32, 42};
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QPainterPath shape;
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, QColor(0x21, 0x21, 0x21));
    gradient.setColorAt(0.5, QColor(0x30, 0x30, 0x30));
    gradient.setColorAt(1.0, QColor(0x42, 0x42, 0x42));
    painter.fillPath(shape, gradient);
    // Press feedback only while enabled: a disabled button looks as it does at rest.
    if (isEnabled() && isDown()) painter.fillPath(shape, QColor(255, 255, 255, 30));

    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(14);
    painter.setFont(bold);
    const int textWidth = painter.fontMetrics().horizontalAdvance(text());
    const int content = textWidth + (_icon ? kIconSize + kIconGap : 0);
    // Icon and label are centred as one block: at 200 wide with a 60 pixel label, the content is
    // 82, the icon starts at 59 and the label at 81.
    qreal left = (width() - content) / 2.0;
    if (_icon) {
        _icon(painter, QRectF(left, (height() - kIconSize) / 2.0, kIconSize, kIconSize), iconColor());
        left += kIconSize + kIconGap;
    }
    QColor labelColour = Qt::white;
    labelColour.setAlphaF(0.7);
    painter.setPen(labelColour);
    painter.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        painter.setPen(QPen(QColor(0xFF, 0xD6, 0x00), 1, Qt::DotLine));
        // The icon function drew with this same painter and may have left a brush, which would
        // fill the focus frame over the label.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1.5, 1.5, -1.5, -1.5), kCornerRadius - 1, kCornerRadius - 1);
    }
}

void GradientButton::keyPressEvent(QKeyEvent* event) {
    // Space clicks through QAbstractButton; Return and Enter press it too, once per key press.
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Repeats of a held key are accepted too, though they do not click, so they do not travel
        // on to the parent widget.
        event->accept();
        if (!event->isAutoRepeat() && isEnabled()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
