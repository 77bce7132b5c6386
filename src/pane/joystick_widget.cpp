/*
 * Draws a five-button pad, four arrows around a centre, and turns clicks and keys into taps on the
 * joystick object it holds. That object decides what a tap does and which direction and centre
 * look to show; its change signal triggers a repaint. Painting and hit testing share one geometry
 * function, so the visible buttons and the clickable areas agree. New inputs reach the joystick
 * through the widget, which also disables itself while they carry a lock reason.
 */
#include "pane/joystick_widget.h"

#include "widgets/widget_changes.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Both painting and hit testing walk this list; none stands for the centre button. The rectangles
// do not overlap, so the order does not affect which one a click finds.
constexpr JoystickDirection kJoystickButtons[] = {JoystickDirection::up, JoystickDirection::down, JoystickDirection::left,
                                                  JoystickDirection::right, JoystickDirection::none};

// The white look leaves the switch for the shared return, which also covers a value outside the
// enum. The zoom and yellow stop looks share a colour and differ by symbol.
QColor joystickCenterColour(JoystickCenterLook look) {
    switch (look) {
    case JoystickCenterLook::stopOrange: return QColor(0xFF, 0x98, 0x00);
    case JoystickCenterLook::focusLightBlue: return QColor(0x03, 0xA9, 0xF4);
    case JoystickCenterLook::focusGreen: return QColor(0x4C, 0xAF, 0x50);
    case JoystickCenterLook::zoomYellow:
    case JoystickCenterLook::stopYellow: return QColor(0xFF, 0xEB, 0x3B);
    case JoystickCenterLook::stopDarkRed: return QColor(0xB7, 0x1C, 0x1C);
    case JoystickCenterLook::circleWhite: break;
    }
    return QColor::fromRgbF(1, 1, 1, 0.7f);
}

// Draws in the colour of the pen the caller has set, at a fixed pixel size whatever the button's
// size. Arrows build a path that is stroked at the end; the centre symbols draw directly and
// return.
void joystickSymbol(QPainter& p, JoystickDirection button, JoystickCenterLook look, const QRectF& r) {
    const QPointF c = r.center();
    const double s = 12; // half of the 24-px symbol
    QPainterPath path;
    switch (button) {
    case JoystickDirection::up: path.moveTo(c + QPointF(-s * 0.6, s * 0.3)); path.lineTo(c + QPointF(0, -s * 0.3)); path.lineTo(c + QPointF(s * 0.6, s * 0.3)); break;
    case JoystickDirection::down: path.moveTo(c + QPointF(-s * 0.6, -s * 0.3)); path.lineTo(c + QPointF(0, s * 0.3)); path.lineTo(c + QPointF(s * 0.6, -s * 0.3)); break;
    case JoystickDirection::left: path.moveTo(c + QPointF(s * 0.3, -s * 0.6)); path.lineTo(c + QPointF(-s * 0.3, 0)); path.lineTo(c + QPointF(s * 0.3, s * 0.6)); break;
    case JoystickDirection::right: path.moveTo(c + QPointF(-s * 0.3, -s * 0.6)); path.lineTo(c + QPointF(s * 0.3, 0)); path.lineTo(c + QPointF(-s * 0.3, s * 0.6)); break;
    case JoystickDirection::none:
        switch (look) {
        case JoystickCenterLook::stopOrange:
        case JoystickCenterLook::stopDarkRed:
        case JoystickCenterLook::stopYellow: p.fillRect(QRectF(c.x() - 7, c.y() - 7, 14, 14), p.pen().color()); return;
        case JoystickCenterLook::focusLightBlue:
        case JoystickCenterLook::focusGreen:
            for (int i = 0; i < 4; ++i) {
                // The two low bits of i choose the corner: 0 is top left, 1 top right, 2 bottom
                // left, 3 bottom right. Each corner gets two 5-pixel arms pointing inwards.
                const double sx = (i & 1) ? 1 : -1, sy = (i & 2) ? 1 : -1;
                p.drawLine(c + QPointF(sx * 9, sy * 9), c + QPointF(sx * 4, sy * 9));
                p.drawLine(c + QPointF(sx * 9, sy * 9), c + QPointF(sx * 9, sy * 4));
            }
            return;
        case JoystickCenterLook::zoomYellow:
            // A magnifier with a plus: the lens is shifted up and left by 2, so its edge on the
            // diagonal, about -2 + 7 * 0.71 = 3, meets the start of the handle.
            p.drawEllipse(c + QPointF(-2, -2), 7, 7);
            p.drawLine(c + QPointF(3, 3), c + QPointF(9, 9));
            p.drawLine(c + QPointF(-5, -2), c + QPointF(1, -2));
            p.drawLine(c + QPointF(-2, -5), c + QPointF(-2, 1));
            return;
        case JoystickCenterLook::circleWhite:
            p.setBrush(p.pen().color());
            p.drawEllipse(c, 7, 7);
            p.setBrush(Qt::NoBrush);
            return;
        }
    }
    p.drawPath(path);
}

} // namespace

JoystickWidget::JoystickWidget(std::shared_ptr<PaneImagingDevice> device, QWidget* parent)
    : QWidget(parent), _joystick(std::move(device), this) {
    setObjectName(QStringLiteral("JoystickWidget"));
    setFocusPolicy(Qt::StrongFocus);
    // qOverload picks the update() without arguments from its overloads.
    connect(&_joystick, &ChangeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void JoystickWidget::setInputs(JoystickInputs inputs) {
    // The lock reason is read here and for the tooltip before the inputs are moved away below.
    // Disabling the widget is what keeps mouse and key events from reaching the joystick while
    // locked.
    setEnabled(!inputs.lockedReason);
    setToolTipIfChanged(this, inputs.lockedReason.value_or(QString()));
    _joystick.setInputs(std::move(inputs));
}

// Lays the pad out in the largest centred square and gives nothing when that square is empty. In a
// 200 by 300 widget the square is 200 wide and starts at y = 50; a button is 50 wide, so up sits
// at (75, 60) and the centre at (75, 125).
std::optional<QRectF> JoystickWidget::buttonRect(JoystickDirection direction) const {
    const double a = std::min(width(), height());
    if (!(a > 0) || !std::isfinite(a)) return std::nullopt;
    const QPointF origin((width() - a) / 2, (height() - a) / 2);
    const double b = 0.25 * a, mid = (a - b) / 2, edge = 0.05 * a;
    QPointF at;
    switch (direction) {
    case JoystickDirection::up: at = {mid, edge}; break;
    case JoystickDirection::down: at = {mid, a - edge - b}; break;
    case JoystickDirection::left: at = {edge, mid}; break;
    case JoystickDirection::right: at = {a - edge - b, mid}; break;
    case JoystickDirection::none: at = {mid, mid}; break;
    }
    return QRectF(origin + at, QSizeF(b, b));
}

void JoystickWidget::paintEvent(QPaintEvent*) {
    // One check serves all buttons, because only the size, not the direction, can make the result
    // empty. The dereferences below depend on it.
    if (!buttonRect(JoystickDirection::none)) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.38);
    const JoystickDirection lit = _joystick.highlightedDirection();
    const JoystickCenterLook look = _joystick.centerLook();
    for (JoystickDirection button : kJoystickButtons) {
        const QRectF r = *buttonRect(button);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.38f), 1));
        p.setBrush(Qt::NoBrush);
        // Pulled in by half a pixel so that the 1-pixel outline stays inside the button's
        // rectangle.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The centre is tested first, so it takes its colour from the look and never from the lit
        // direction.
        const QColor colour = button == JoystickDirection::none ? joystickCenterColour(look)
                              : button == lit                   ? QColor(0xFF, 0xEB, 0x3B)
                                                                : QColor::fromRgbF(1, 1, 1, 0.7f);
        p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        joystickSymbol(p, button, look, r);
    }
    // The focus ring goes round the centre button, 3 pixels outside it, and stands for the whole
    // pad.
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(buttonRect(JoystickDirection::none)->adjusted(-3, -3, 3, 3), 10, 10);
    }
}

void JoystickWidget::mousePressEvent(QMouseEvent* event) {
    for (JoystickDirection button : kJoystickButtons) {
        const std::optional<QRectF> r = buttonRect(button);
        if (!r || !r->contains(event->position())) continue;
        if (button == JoystickDirection::none) _joystick.tapCenter();
        else _joystick.tapDirection(button);
        event->accept();
        return;
    }
    // A press between the buttons is left for the parent widget.
    event->ignore();
}

// The first switch only filters repeats and the second acts. A key added to the second must be
// added to the first too, or holding it would tap over and over.
void JoystickWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A move runs from one tap to the next: a held key's repeats would toggle it on and off.
        if (event->isAutoRepeat()) {
            event->accept();
            return;
        }
        break;
    default: break;
    }
    switch (event->key()) {
    case Qt::Key_Up: _joystick.tapDirection(JoystickDirection::up); break;
    case Qt::Key_Down: _joystick.tapDirection(JoystickDirection::down); break;
    case Qt::Key_Left: _joystick.tapDirection(JoystickDirection::left); break;
    case Qt::Key_Right: _joystick.tapDirection(JoystickDirection::right); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: _joystick.tapCenter(); break;
    // Other keys go to the base class and skip the accept below, so the parent can still handle
    // them.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}
