#include "widgets/gradient_button.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

GradientButton::GradientButton(const QString& label, std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setOnPressed(std::move(onPressed));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed) _onPressed();
    });
}

void GradientButton::setOnPressed(std::function<void()> onPressed) {
    _onPressed = std::move(onPressed);
    setEnabled(bool(_onPressed));
    update();
}

void GradientButton::setIcon(IconPainter icon, std::optional<QColor> iconColor) {
    _icon = std::move(icon);
    _iconColor = iconColor;
    update();
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0.0, QColor(0x21, 0x21, 0x21));
    gradient.setColorAt(0.5, QColor(0x30, 0x30, 0x30));
    gradient.setColorAt(1.0, QColor(0x42, 0x42, 0x42));
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    painter.fillPath(shape, gradient);
    if (isDown()) painter.fillPath(shape, QColor(255, 255, 255, 20));

    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const qreal iconWidth = _icon ? 16 + 6 : 0;
    qreal x = box.center().x() - (textWidth + iconWidth) / 2;
    if (_icon) {
        _icon(painter, QRectF(x, box.center().y() - 8, 16, 16), _iconColor.value_or(Qt::white));
        x += iconWidth;
    }
    painter.setPen(QColor(255, 255, 255, 179));
    painter.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
