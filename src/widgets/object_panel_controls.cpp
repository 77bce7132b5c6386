/*
 * Paints two buttons that leave presses, keys and the clicked() signal to QAbstractButton.
 * setTracking() and setLabel() store what to show and ask for a repaint, and the paintEvent()
 * methods choose colours and shapes from that and from the widget's state. A click does not change
 * the tracking state here; that takes a call of setTracking().
 */
#include "widgets/object_panel_controls.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

StartStopButton::StartStopButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(60, 30);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void StartStopButton::setTracking(bool tracking) {
    if (_tracking == tracking) return;
    _tracking = tracking;
    setAccessibleName(tracking ? QStringLiteral("Stop tracking") : QStringLiteral("Start tracking"));
    update();
}

void StartStopButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled is tested first, so a disabled button is dim even while tracking.
    const QColor colour = !isEnabled() ? kObjectPanelDim.darker(150) : _tracking ? kObjectPanelHighlight : kObjectPanelText;
    // The pixel left free on each side holds the outer half of the 2 px focus outline, which is
    // centred on the frame.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(hasFocus() ? kObjectPanelHighlight : colour, hasFocus() ? 2 : 1));
    p.setBrush(isDown() ? QColor(255, 255, 255, 30) : QColor(Qt::transparent));
    p.drawRoundedRect(frame, 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF c = frame.center();
    if (_tracking) {
        p.drawRect(QRectF(c.x() - 6, c.y() - 6, 12, 12));
    } else {
        QPainterPath triangle;
        triangle.moveTo(c.x() - 5, c.y() - 7);
        triangle.lineTo(c.x() + 7, c.y());
        triangle.lineTo(c.x() - 5, c.y() + 7);
        triangle.closeSubpath();
        p.drawPath(triangle);
    }
}

PanelTextButton::PanelTextButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelTextButton::setLabel(const QString& prefix, const QString& value, bool highlighted) {
    _prefix = prefix;
    _value = value;
    _highlighted = highlighted;
    // paintEvent() draws the two parts, not this text; it gives the button its whole line as the
    // default accessible name.
    setText(prefix + value);
    setCursor(highlighted ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
    update();
}

QSize PanelTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(fullText()) + 8, metrics.height() + 6};
}

void PanelTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics metrics(font());
    // Centres ascent plus descent: at height 26 with ascent 15 and descent 5 the baseline is 18,
    // which leaves 3 px above and below.
    const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    p.setPen(_highlighted ? kObjectPanelText : kObjectPanelDim);
    const QString prefix = metrics.elidedText(_prefix, Qt::ElideRight, width() - 4);
    p.drawText(2, baseline, prefix);
    const int x = 2 + metrics.horizontalAdvance(prefix);
    QFont valueFont = font();
    valueFont.setUnderline(_highlighted);
    p.setFont(valueFont);
    p.setPen(_highlighted ? kObjectPanelHighlight : kObjectPanelDim);
    // The value gets what the prefix leaves, never less than 0: in 100 px a 60 px prefix puts it
    // at 62 with 36 px of room.
    p.drawText(x, baseline, QFontMetrics(valueFont).elidedText(_value, Qt::ElideRight, std::max(0, width() - x - 2)));
    if (hasFocus()) {
        p.setPen(QPen(kObjectPanelHighlight, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
