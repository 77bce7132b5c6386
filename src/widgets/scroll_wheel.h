#pragma once

#include "camera_pane/scroll_wheel_steps.h"

#include <QWidget>

#include <functional>

class QVariantAnimation;

// A thumb-wheel value picker: a strip of ticks dragged sideways, stepping the value at every
// fourth tick and wrapping at its limits. It shows no number; the caller shows the value and
// stores what onChanged reports.
class ScrollWheel : public QWidget {
    Q_OBJECT
public:
    ScrollWheel(double value, double min, double max, double step, std::function<void(double)> onChanged,
                QWidget* parent = nullptr);

    // The caller's own value changed: shown without a report.
    void setValue(double value);
    double value() const { return _steps.value(); }
    double offset() const { return _offset; }
    // Moves the strip as a drag would (the offset grows as the content moves left).
    void scrollTo(double offset);
    // The drag came to rest: the strip returns to its middle.
    void endScroll();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double stripWidth() const;

    ScrollWheelSteps _steps;
    std::function<void(double)> _onChanged;
    double _offset = ScrollWheelSteps::kMiddleOffset;
    double _dragX = 0;
    bool _jumpScheduled = false;
    QVariantAnimation* _settle;
};
