#pragma once

#include <QPoint>
#include <QScrollArea>

// A one-row scroll area that a mouse can move: a vertical or horizontal wheel and a drag scroll it
// sideways. A drag that starts on a child button scrolls too and does not click it, and the area
// keeps every press and drag to itself so no enclosing view takes it for a swipe.
class StripScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit StripScrollArea(QWidget* parent = nullptr);

    // Child buttons start drags too: call for each one the content gets.
    void watchChild(QWidget* child);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pressAt(const QPoint& global);
    // True once the move has become a drag.
    bool moveTo(const QPoint& global);

    QPoint _pressGlobal;
    int _pressValue = 0;
    bool _pressed = false;
    bool _dragging = false;
};
