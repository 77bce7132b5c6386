#pragma once

#include "focus/bahtinov_focus_controller.h"
#include "focus/bahtinov_result.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <optional>

class QPainter;

// The spikes of one result in the 640 x 480 pick space, scaled onto the paint surface: the dashed
// in-focus line of the central spike, the outer spikes, the central spike coloured by the verdict
// and the star centre.
class BahtinovSpikePainter {
public:
    explicit BahtinovSpikePainter(BahtinovResult result) : _result(std::move(result)) {}

    void paint(QPainter& painter, QSizeF size) const;

private:
    BahtinovResult _result;
};

// The three lines in the top-left corner while the Bahtinov panel is open: the error, what to do
// (or the running phase) and the confidence. Rebuilt on every notification; presses pass through.
class BahtinovInfoOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BahtinovInfoOverlay(BahtinovFocusController* controller, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {220, 72}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<BahtinovFocusController> _controller;
};

// The spike painter over the picture, in pick space: an empty box of no size for a result without
// an overlay, else a 640 x 480 surface that the camera pane maps onto the displayed frame.
class BahtinovSpikeOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BahtinovSpikeOverlay(std::optional<BahtinovResult> result = std::nullopt, QWidget* parent = nullptr);

    // Every new result repaints.
    void setResult(std::optional<BahtinovResult> result);
    const std::optional<BahtinovResult>& result() const { return _result; }
    bool hasOverlay() const { return _result && _result->hasOverlay(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<BahtinovResult> _result;
};
