#pragma once

#include "charts/autofocus_painters.h"
#include "focus/autofocus_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// Readings along the top of the camera picture while the focus panel is open: three lines of text on
// the left, the quality indicator and the metric tag on the right. Rebuilt on every notification of
// the controller. Presses pass on to the picture below, except on an enabled metric tag.
class AutoFocusInfoOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 8;
    static constexpr int kIndicatorSize = 36;

    AutoFocusInfoOverlay(AutoFocusController* controller, QWidget* parent = nullptr);

    // The metric follows the tracked target (the camera pane sets it unless the user chose by hand).
    void setAutoMetric(bool autoMetric);
    void setOnMetricTap(std::function<void()> onMetricTap) { _onMetricTap = std::move(onMetricTap); }

    // Where the metric tag is drawn, in the overlay's coordinates.
    QRectF metricTagRect() const;
    QRectF indicatorRect() const;

    QSize sizeHint() const override { return {320, 72}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<AutoFocusController> _controller;
    bool _autoMetric = false;
    bool _pressedOnTag = false;
    std::function<void()> _onMetricTap;
};

// The V-curve of a run, or the live trail between runs, along the bottom of the picture (the camera
// pane gives it 0.38 of the picture's height). Presses pass through.
class AutoFocusCurveOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 6;

    AutoFocusCurveOverlay(AutoFocusController* controller, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {320, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AutoFocusController> _controller;
};
