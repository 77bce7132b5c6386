#pragma once

#include "browser/finder_celestial_object.h"
#include "browser/finder_chart_inputs.h"
#include "browser/finder_chart_state.h"
#include "charts/finder_star_chart_painter.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class Timer;

// The interactive finder chart: follows the requested centre while tracking, turns with the sky
// at a fixed hour angle otherwise, and goes wherever the observer drags it. A tap reports the
// object under it (or none). An arrow key moves the view the way it points.
class StarChartWidget : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        FinderChartInputs chart;
        double centerRA = 12;
        double centerDec = 0;
        bool isTracking = false;
        int recenterToken = 0;
    };
    using SelectionHandler = std::function<void(std::optional<CelestialObject>)>;

    static constexpr double kHitRadius = 20;
    static constexpr int kFrameMs = 16;

    StarChartWidget(Inputs inputs, SelectionHandler onObjectSelected, QWidget* parent = nullptr);
    ~StarChartWidget() override;

    // A rebuild of the stars panel.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return _inputs; }
    // The painter a paint would use now.
    StarChartPainter painter() const;

    // What a tap at the position hits on a chart of the size; reported through the handler.
    void handleTap(QPointF position, QSizeF size);
    static std::optional<CelestialObject> objectAt(const StarChartPainter& painter, QPointF tap, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class DragAxis { none, horizontal, vertical };
    static FinderChartState::Inputs stateInputs(const Inputs& inputs);
    void onFrame();
    void repaintIfChanged();

    Inputs _inputs;
    SelectionHandler _onObjectSelected;
    FinderChartState _state;
    std::optional<StarChartPainter> _lastPainted;
    Timer* _ticker;
    std::optional<QPointF> _pressPoint;
    QPointF _lastFocalPoint;
    DragAxis _dragAxis = DragAxis::none;
};
