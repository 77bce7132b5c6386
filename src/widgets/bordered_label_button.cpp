/*
 * Draws a square label button entirely by hand and turns its clicks into calls of the callback.
 * Mouse, Space and Enter all end in the base class's clicked signal, the only place the callback
 * is run from.
 */
#include "widgets/bordered_label_button.h"

#include "widgets/colour_opacity.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

const QColor kBorderedLabelYellow(0xFF, 0xD6, 0x00);

} // namespace

BorderedLabelButton::BorderedLabelButton(QString label, std::function<void()> onTap, bool selected, bool enabled,
                                         QWidget* parent)
    : QAbstractButton(parent), _onTap(std::move(onTap)), _selected(selected) {
    setText(std::move(label));
    setEnabled(enabled);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isEnabled() && _onTap) _onTap();
    });
}

void BorderedLabelButton::setSelected(bool selected) {
    if (_selected == selected) return;
    _selected = selected;
    update();
}

QColor BorderedLabelButton::labelColor() const {
    // Selection is tested before the enabled state, so a selected button keeps its yellow label
    // even when disabled.
    if (_selected) return kBorderedLabelYellow;
    return isEnabled() ? whiteAt(87) : whiteAt(30);
}

void BorderedLabelButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a 1-pixel outline on whole pixels: an edge at 0.5 covers 0 to 1.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() ? kBorderedLabelYellow : whiteAt(isEnabled() ? 38 : 20), hasFocus() ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 8, 8);
    QFont font = p.font();
    font.setPixelSize(18);
    font.setBold(true);
    p.setFont(font);
    p.setPen(labelColor());
    p.drawText(box, Qt::AlignCenter, text());
}

void BorderedLabelButton::keyPressEvent(QKeyEvent* event) {
    // The base class handles Space itself but not Enter; click() does nothing on a disabled
    // button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
