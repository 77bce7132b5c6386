/*
 * Scrolls a row of widgets sideways by wheel or drag, with both scroll bars hidden but the
 * horizontal one still holding the position. Presses arrive through the mouse handlers on bare
 * area and through the event filter on watched children; both feed pressAt and moveTo, which share
 * the press point, the bar's value at that moment and the pressed and dragging flags. A release
 * clears the flags, and one that ends a drag on a child is swallowed.
 */
#include "widgets/strip_scroll_area.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

StripScrollArea::StripScrollArea(QWidget* parent) : QScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void StripScrollArea::watchChild(QWidget* child) {
    child->installEventFilter(this);
}

void StripScrollArea::wheelEvent(QWheelEvent* event) {
    // Either wheel direction moves the row; a mouse only has the vertical one.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    int delta = 0;
    if (!pixels.isNull())
        delta = std::abs(pixels.y()) >= std::abs(pixels.x()) ? pixels.y() : pixels.x();
    else
        delta = (std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : angle.x()) / 2; // 60 px a notch
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - delta);
    event->accept();
}

void StripScrollArea::pressAt(const QPoint& global) {
    // Global, since a child's local coordinates shift as the row scrolls under the cursor.
    _pressGlobal = global;
    _pressValue = horizontalScrollBar()->value();
    _pressed = true;
    _dragging = false;
}

bool StripScrollArea::moveTo(const QPoint& global) {
    if (!_pressed) return false;
    const int dx = global.x() - _pressGlobal.x();
    // Below this distance the press may still become a click. Once a drag has begun, coming back
    // near the press point goes on scrolling.
    if (!_dragging && std::abs(dx) < QApplication::startDragDistance()) return false;
    _dragging = true;
    // Counted from the press, not from the last move: pressed at x 300 with the bar at 100, a move
    // to 260 gives dx -40 and sets 140.
    horizontalScrollBar()->setValue(_pressValue - dx);
    return true;
}

bool StripScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() || watched == viewport() || !watched->isWidgetType())
        return QScrollArea::eventFilter(watched, event);
    // A button reached with Tab comes into view.
    if (event->type() == QEvent::FocusIn) ensureWidgetVisible(static_cast<QWidget*>(watched), 8, 0);
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    // A move carries NoButton, which is below LeftButton, so this turns away only events of the
    // other buttons.
    if (!mouse || mouse->button() > Qt::LeftButton) return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        pressAt(mouse->globalPosition().toPoint());
        break; // the button still sees the press
    case QEvent::MouseMove:
        if (!(mouse->buttons() & Qt::LeftButton)) break;
        if (moveTo(mouse->globalPosition().toPoint())) {
            // The button has seen the press and would stay sunk, as its moves are withheld from
            // here on.
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) button->setDown(false);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        _pressed = false;
        if (_dragging) {
            _dragging = false;
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) button->setDown(false);
            return true; // a drag is no click
        }
        break;
    default: break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void StripScrollArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressAt(event->globalPosition().toPoint());
    event->accept();
}

void StripScrollArea::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) moveTo(event->globalPosition().toPoint());
    event->accept();
}

void StripScrollArea::mouseReleaseEvent(QMouseEvent* event) {
    _pressed = false;
    _dragging = false;
    event->accept();
}
