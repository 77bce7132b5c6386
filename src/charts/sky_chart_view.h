#pragma once

#include "charts/grid_painter.h"

#include <QMetaObject>
#include <QWidget>

#include <memory>
#include <optional>

// The widget that shows a sky chart: it fills its dark background, clips to itself and lets the
// chart paint. A host gives it a new chart on every rebuild; between rebuilds it repaints when the
// chart's triggers fire (a bright-star load completing, the telescope cone moving).
class SkyChartView : public QWidget {
    Q_OBJECT
public:
    explicit SkyChartView(QWidget* parent = nullptr);

    void setChart(GridPainter chart);
    const std::optional<GridPainter>& chart() const { return _chart; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<GridPainter> _chart;
    QList<QMetaObject::Connection> _connections;
};
