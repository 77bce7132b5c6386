#pragma once

#include "charts/grid_painter.h"

#include <QImage>
#include <QMetaObject>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

// The widget that shows a sky chart over its dark background. A host gives it a new chart on every
// rebuild; between rebuilds it repaints when the chart's triggers fire (a bright-star load
// completing, the telescope cone moving). The chart is painted on a worker into an image, one paint
// at a time, and the last finished image stays on screen until the next is ready: a paint of the
// full star list keeps the event loop free, and the painting engine then fills its spans on that
// one worker rather than handing each batch to further threads. The labels are drawn here, over the
// finished image.
class SkyChartView : public QWidget {
    Q_OBJECT
public:
    explicit SkyChartView(QWidget* parent = nullptr);

    void setChart(GridPainter chart);
    const std::optional<GridPainter>& chart() const { return _chart; }
    // The texts of the labels drawn over the frame on screen, in the order they were drawn.
    const QStringList& shownLabels() const { return _frameLabels; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _invalidate();
    QCoro::Task<> _render();

    std::optional<GridPainter> _chart;
    QList<QMetaObject::Connection> _connections;
    quint64 _generation = 0;
    quint64 _frameGeneration = 0;
    QImage _frame;
    QStringList _frameLabels;
    QImage _spare; // the frame before, painted over by the next paint
    bool _rendering = false;
};
